// A sub-database is DATABASE with some tuple lines left out and every other
// line kept in its place, so that loading takes each kept line for what it
// took it for in DATABASE: a header stays a header, an empty line still
// ends a block. One trap is the end: a non-empty last line is read as a
// tuple line whatever precedes it, and the file ends where DATABASE's last
// line ended. So the lines are joined by line ends, DATABASE's last line
// unterminated as it was read; when that line is a tuple line left out, a
// line end closes the input instead, so that a header now last stays a
// header.
//
// Results are compared by their written form (schema line and tuple lines
// as texts), never by literal keys: two runs intern their literals in their
// own orders.
#include "check_eval.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "relacio.h"

namespace relalg {

namespace {

// Watches a run for what a check needs, and keeps the lines when asked.
class CheckObserver : public EvaluationObserver {
 public:
  CheckObserver(bool lines, LoadingLog* log)
      : lines_wanted_(lines), log_(log) {}

  bool WantsLines() const override { return lines_wanted_; }
  void LineRead(std::uint64_t /*line_number*/, std::string_view line,
                LineKind kind) override {
    lines.emplace_back(line);
    kinds.push_back(kind);
  }
  void HeaderCut(std::uint64_t line_number,
                 const std::vector<DeclaredAttribute>& declared) override {
    if (log_ != nullptr) log_->HeaderCut(line_number, declared);
  }
  void TupleCut(std::uint64_t line_number, std::size_t values) override {
    if (log_ != nullptr) log_->TupleCut(line_number, values);
    ++tuple_lines;
  }
  void RelationLoaded(std::string_view name, const Relacio& relation,
                      std::uint64_t header_line, bool stored) override {
    if (log_ != nullptr) {
      log_->RelationLoaded(name, relation, header_line, stored);
    }
    blocks.push_back({std::string(name), stored});
    header_lines.push_back(header_line);
  }
  // Only the operands are read, which are told whole.
  std::size_t ArgumentsWanted() const override { return 0; }
  void StepDone(const EvaluationStep& step) override {
    for (const std::string_view operand : step.operands) {
      run.read_names.emplace(operand);
    }
  }
  void ResultWritten(std::string_view name, const Relacio& result) override {
    // A bare relation name is read without a step.
    run.read_names.emplace(name);
    run.result = WrittenForm(result);
  }
  void RunEnded(ExitStatus status) override { run.result.status = status; }

  ObservedRun run;
  std::vector<std::string> lines;
  std::vector<LineKind> kinds;
  std::vector<Database::Block> blocks;
  std::vector<std::uint64_t> header_lines;
  std::size_t tuple_lines = 0;

 private:
  bool lines_wanted_;
  LoadingLog* log_;
};

}  // namespace

WrittenResult WrittenForm(const Relacio& relation) {
  WrittenResult written;
  written.schema_line = relation.SchemaLine();
  const int count = relation.Elemszam();
  written.tuples.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    written.tuples.push_back(relation.TupleLine(i));
  // Tuples that tie in the tuple order have no fixed relative order.
  std::sort(written.tuples.begin(), written.tuples.end());
  return written;
}

void LoadingLog::HeaderCut(std::uint64_t line_number,
                           const std::vector<DeclaredAttribute>& declared) {
  events_.emplace_back(Header{line_number, declared});
}

void LoadingLog::TupleCut(std::uint64_t line_number, std::size_t values) {
  if (!events_.empty()) {
    auto* last = std::get_if<TupleLines>(&events_.back());
    if (last != nullptr && last->values == values &&
        last->first_line + last->lines == line_number) {
      ++last->lines;
      return;
    }
  }
  events_.emplace_back(TupleLines{line_number, 1, values});
}

void LoadingLog::RelationLoaded(std::string_view name, const Relacio& relation,
                                std::uint64_t header_line, bool stored) {
  events_.emplace_back(Block{std::string(name), relation, header_line, stored});
}

void LoadingLog::Replay(EvaluationObserver& observer) const {
  for (const auto& event : events_) {
    if (const auto* header = std::get_if<Header>(&event)) {
      observer.HeaderCut(header->line, header->declared);
    } else if (const auto* tuples = std::get_if<TupleLines>(&event)) {
      for (std::uint64_t k = 0; k < tuples->lines; ++k) {
        observer.TupleCut(tuples->first_line + k, tuples->values);
      }
    } else {
      const Block& block = std::get<Block>(event);
      observer.RelationLoaded(block.name, block.relation, block.header_line,
                              block.stored);
    }
  }
}

ObservedRun Evaluate(RunContext& context, std::string input) {
  CheckObserver observer(/*lines=*/false, /*log=*/nullptr);
  RunText(context, std::move(input), &observer);
  if (observer.run.result.status != ExitStatus::kDone) {
    observer.run.result.schema_line.clear();
    observer.run.result.tuples.clear();
  }
  return std::move(observer.run);
}

Database::Database(RunContext& context, std::string text,
                   ObservedRun& reference, bool keep_lines, LoadingLog* log)
    : has_lines_(keep_lines) {
  CheckObserver observer(keep_lines, log);
  if (log == nullptr) {
    RunText(context, std::move(text), &observer);
  } else if (LoadText(context, std::move(text), &observer) ==
             ExitStatus::kDone) {
    log->loaded = context.catalogue;
    EvaluateLoaded(context, context.query, &observer);
  }
  reference = std::move(observer.run);
  if (reference.result.status != ExitStatus::kDone) {
    reference.result.schema_line.clear();
    reference.result.tuples.clear();
  }
  reference_query_ = context.query;
  tuple_count_ = observer.tuple_lines;
  lines_ = std::move(observer.lines);
  kinds_ = std::move(observer.kinds);
  blocks_ = std::move(observer.blocks);
  for (const std::uint64_t header_line : observer.header_lines) {
    // The query is line 1, the first line kept here line 2.
    block_header_.push_back(static_cast<std::size_t>(header_line - 2));
  }
  std::size_t block = std::string::npos;
  std::size_t next_block = 0;
  for (std::size_t k = 0; k < lines_.size(); ++k) {
    if (kinds_[k] == LineKind::kTuple) {
      tuple_lines_.push_back(k);
      tuple_block_.push_back(block);
      continue;
    }
    other_lines_.push_back(k);
    if (kinds_[k] == LineKind::kHeader) {
      while (next_block < block_header_.size() &&
             block_header_[next_block] < k) {
        ++next_block;
      }
      if (next_block < block_header_.size() && block_header_[next_block] == k) {
        block = next_block++;
      }
    }
  }
  ends_in_tuple_ = !kinds_.empty() && kinds_.back() == LineKind::kTuple;
}

std::string Database::Text(std::string_view query,
                           const std::vector<std::size_t>& kept) const {
  std::string text(query);
  if (lines_.empty()) return text;
  std::size_t bytes = text.size();
  for (const std::size_t k : other_lines_) bytes += lines_[k].size() + 1;
  for (const std::size_t t : kept) bytes += TupleLine(t).size() + 1;
  text.reserve(bytes + 1);
  // The kept tuple lines and the other lines, merged in file order.
  auto other = other_lines_.begin();
  auto tuple = kept.begin();
  while (other != other_lines_.end() || tuple != kept.end()) {
    std::size_t line;
    if (tuple == kept.end() ||
        (other != other_lines_.end() && *other < tuple_lines_[*tuple])) {
      line = *other++;
    } else {
      line = tuple_lines_[*tuple++];
    }
    text += '\n';
    text += lines_[line];
  }
  const bool last_kept = !kept.empty() && kept.back() + 1 == TupleCount();
  if (ends_in_tuple_ && !last_kept) text += '\n';
  return text;
}

std::string Database::WholeText(std::string_view query) const {
  std::vector<std::size_t> all(TupleCount());
  for (std::size_t t = 0; t < all.size(); ++t) all[t] = t;
  return Text(query, all);
}

std::vector<std::size_t> Database::Candidates(
    const std::set<std::string>& read_names) const {
  std::vector<bool> read_block(blocks_.size(), false);
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    read_block[b] = blocks_[b].stored && read_names.count(blocks_[b].name) > 0;
  }
  std::vector<std::size_t> candidates;
  std::vector<std::unordered_set<std::string_view>> seen(blocks_.size());
  for (std::size_t t = 0; t < TupleCount(); ++t) {
    const std::size_t block = tuple_block_[t];
    if (block == std::string::npos || !read_block[block]) continue;
    // The same line again makes the same tuple, which a relation holds once.
    if (!seen[block].insert(TupleLine(t)).second) continue;
    candidates.push_back(t);
  }
  return candidates;
}

std::vector<std::string> Database::Shown(
    const std::vector<std::size_t>& kept) const {
  std::vector<std::string> shown;
  std::size_t last_block = std::string::npos - 1;
  for (const std::size_t t : kept) {
    const std::size_t block = tuple_block_[t];
    if (block != last_block && block != std::string::npos) {
      shown.push_back(lines_[block_header_[block]]);
    }
    last_block = block;
    shown.push_back(TupleLine(t));
  }
  return shown;
}

}  // namespace relalg
