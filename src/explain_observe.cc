// The record of a run is filled by watching the real run: relalg's own Run
// is called with an observer and an output that drops what it is given
// (OutputMode::kDiscard: no file, no writer process), so every step,
// result and status is the one relalg gives. The observer only copies what
// it is told (relations are shared, not copied) and keeps two things of its
// own: the relations by the names the query can use (to show a step's
// operands), and the first query text it sees, which is the normalised
// query. Where a step's call stands in the raw line, it reads from the
// run's map of the query text to the raw line, which the run keeps in step
// with the text for as long as it is watched.
//
// The run reads the input file itself, once (with --query, the given line
// in place of its first): the tool never opens it, so a pipe works as well
// as a file and no copy is written. Standard input ("-"), and a file of
// relations only that --query is put in front of, are read into memory and
// run from there (with --relations-only the line numbers are then taken
// back by one).
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "explain.h"
#include "explain_columns.h"
#include "sor.h"

namespace relalg {

namespace {

// Where the record holds a name the query can use.
struct RecordedName {
  bool block = false;  // a loaded block's name, else a step's result name
  std::size_t index = 0;

  std::string_view Text(const RunRecord& record) const {
    return block ? record.blocks[index].name : record.steps[index].result_name;
  }
};

// A name as the record keeps it: whole when short, else its start and a
// hash of the whole. The names of a deep query's results are as long as
// the query, and each step names two of them: kept whole, they would take
// memory that grows with the square of the query's length.
std::string NameKey(std::string_view name) {
  if (name.size() <= kArgumentsKept) return std::string(name);
  constexpr char kHex[] = "0123456789abcdef";
  constexpr std::string_view kMark = "\xE2\x80\xA6#";
  constexpr std::size_t kHexDigits = 16;
  // Sized once: grown by appending, every key of a deep query's results
  // would hold twice the bytes it needs.
  std::string key;
  key.reserve(kArgumentsKept + kMark.size() + kHexDigits);
  key += name.substr(0, kArgumentsKept);
  key += kMark;
  for (std::size_t hash = std::hash<std::string_view>{}(name), k = 0;
       k < kHexDigits; ++k, hash >>= 4) {
    key += kHex[hash & 0xF];
  }
  return key;
}

// The comparisons and groups of the select step under way, with the
// tuples each kept. Long condition texts are cut, as arguments are.
class ConditionCounter : public SelectionObserver {
 public:
  void Compared(std::string_view comparison, std::size_t kept) override {
    counts_.push_back({std::string(comparison.substr(0, kArgumentsKept)), kept,
                       /*group=*/false});
  }
  void Grouped(std::string_view group, std::size_t kept) override {
    counts_.push_back(
        {std::string(group.substr(0, kArgumentsKept)), kept, /*group=*/true});
  }
  // Where the condition went wrong is told from the query line itself.
  void Refused(SelectionRefusal /*reason*/,
               std::string_view /*text*/) override {}

  std::vector<ConditionCount> Take() { return std::exchange(counts_, {}); }

 private:
  std::vector<ConditionCount> counts_;
};

// The relations the query can use, by their names as the record keeps
// them. A name is found again where the record holds it (a loaded block's
// name, a step's result name) rather than copied: the keys of a deep
// query's results are each over 500 bytes, one per step.
class NamedRelations {
 public:
  explicit NamedRelations(const RunRecord& record)
      : relations_(0, TextHash{&record}, SameText{&record}) {}

  // Whoever had the name before, the relation is now the one under it.
  void Name(RecordedName name, const Relacio& relation) {
    const auto [at, added] = relations_.try_emplace(name, relation);
    if (!added) at->second = relation;
  }

  // The relation under `name`, or nullptr when none has it.
  const Relacio* Find(std::string_view name) const {
    const auto found = relations_.find(name);
    return found == relations_.end() ? nullptr : &found->second;
  }

 private:
  struct TextHash {
    using is_transparent = void;
    const RunRecord* record;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
    std::size_t operator()(RecordedName name) const {
      return (*this)(name.Text(*record));
    }
  };
  struct SameText {
    using is_transparent = void;
    const RunRecord* record;
    std::string_view Text(std::string_view text) const { return text; }
    std::string_view Text(RecordedName name) const {
      return name.Text(*record);
    }
    template <class Left, class Right>
    bool operator()(const Left& left, const Right& right) const {
      return Text(left) == Text(right);
    }
  };

  std::unordered_map<RecordedName, Relacio, TextHash, SameText> relations_;
};

class Recorder : public EvaluationObserver {
 public:
  Recorder(RunRecord& record, const RunContext& context)
      : record_(record), context_(context) {}

  bool WantsCalls() const override { return true; }
  void CallsRead(const QueryCalls& calls) override { record_.calls = calls; }

  // A block's facts come as loading cuts its lines: its header, then its
  // tuple lines, then the block as stored.
  void HeaderCut(std::uint64_t line_number,
                 const std::vector<DeclaredAttribute>& declared) override {
    reading_ = LoadedBlock();
    reading_.header_line = line_number;
    reading_.declared = declared;
  }

  void TupleCut(std::uint64_t line_number, std::size_t values) override {
    if (reading_.header_line == 0) return;  // before any header
    ++reading_.tuple_lines;
    if (values == reading_.declared.size()) return;
    if (reading_.mismatches.size() < kMismatchesKept) {
      reading_.mismatches.push_back({line_number, values});
    }
    ++reading_.mismatch_count;
  }

  void RelationLoaded(std::string_view name, const Relacio& relation,
                      std::uint64_t header_line, bool stored) override {
    LoadedBlock block = std::exchange(reading_, LoadedBlock());
    block.header_line = header_line;
    for (DeclaredAttribute& attribute : block.declared) {
      attribute.name = RestoreLiterals(attribute.name, relation.Literals());
      attribute.type = RestoreLiterals(attribute.type, relation.Literals());
    }
    block.name = NameKey(name);
    block.stored = stored;
    block.relation = relation;
    record_.blocks.push_back(std::move(block));
    if (stored) {
      relations_.Name({/*block=*/true, record_.blocks.size() - 1}, relation);
    }
  }

  void StepDone(const EvaluationStep& step) override {
    Begin(step);
    StepRecord done = Describe(step);
    done.conditions = conditions_.Take();
    record_.steps.push_back(std::move(done));
    const StepRecord& kept = record_.steps.back();
    if (!kept.result_name.empty()) {
      relations_.Name({/*block=*/false, record_.steps.size() - 1}, kept.result);
    }
  }

  void StepRefused(const EvaluationStep& step, Refusal reason) override {
    Begin(step);
    RefusalRecord refusal;
    refusal.reason = reason;
    refusal.step = Describe(step);
    refusal.step.conditions = conditions_.Take();
    refusal.query_before = step.QueryBefore();
    refusal.refused_name = NameKey(step.refused_name);
    record_.refusal = std::move(refusal);
  }

  void ResultWritten(std::string_view name, const Relacio& result) override {
    // A query with no call is a name, written without a step.
    if (!begun_) Begin(std::string(name));
    record_.result_name = NameKey(name);
    record_.result = result;
  }

  void RunEnded(ExitStatus status) override { record_.status = status; }

  SelectionObserver* SelectionWatcher() override { return &conditions_; }

 private:
  // The first query text seen is the query as normalised: put back
  // together for the first step only.
  void Begin(const EvaluationStep& step) {
    if (!begun_) Begin(step.QueryBefore());
  }
  void Begin(std::string query) {
    begun_ = true;
    record_.normalised_query = std::move(query);
  }

  // Where in the raw line the character at `index` of the step's query
  // text stands: the run's map is still that of the text before the step.
  std::size_t RawIndex(std::size_t index) const {
    const QueryColumns& columns = context_.query_columns;
    return index < columns.size() ? columns[index] : kNowhere;
  }

  // The key of a name that may be the last result's: a step's operand is
  // most often the result of the step before, and keying a long name
  // hashes the whole of it.
  std::string KeyOf(std::string_view name) const {
    if (name.size() > kArgumentsKept && name == last_result_) return last_key_;
    return NameKey(name);
  }

  StepRecord Describe(const EvaluationStep& step) {
    StepRecord described;
    described.kind = step.kind;
    described.word = std::string(step.word);
    described.arguments = std::string(step.arguments.substr(0, kArgumentsKept));
    if (step.kind == StepKind::kRename) {
      const std::vector<std::string_view> names = CutNames(step.arguments);
      for (std::size_t k = 2; k < names.size(); ++k) {
        described.new_names.emplace_back(names[k]);
      }
    }
    if (step.call_at != std::string::npos) {
      described.at = RawIndex(step.call_at + step.lead.size());
      described.end = RawIndex(step.call_at + step.call.size());
    } else if (step.cut_at != std::string::npos) {
      described.at = RawIndex(step.cut_at);
    }
    for (const TextSpan& span : step.argument_spans) {
      described.argument_spans.push_back(
          {RawIndex(span.from), RawIndex(span.to)});
    }
    for (const std::string_view name : step.operands) {
      Operand operand;
      operand.name = KeyOf(name);
      const Relacio* const found = relations_.Find(operand.name);
      operand.known = found != nullptr;
      if (operand.known) operand.relation = *found;
      described.operands.push_back(std::move(operand));
    }
    described.result_name = KeyOf(step.result_name);
    if (step.result_name.size() > kArgumentsKept) {
      last_result_.assign(step.result_name);
      last_key_ = described.result_name;
    }
    described.result = step.result;
    return described;
  }

  // Counts no more tuple lines of a kind than this, one by one.
  static constexpr std::size_t kMismatchesKept = 3;

  RunRecord& record_;
  const RunContext& context_;
  LoadedBlock reading_;  // the block whose lines are being cut
  ConditionCounter conditions_;
  bool begun_ = false;
  NamedRelations relations_{record_};
  std::string last_result_;  // the last long result name, and its key
  std::string last_key_;
};

// Reads the whole of the file at `path`, or of standard input for "-".
// Returns false, with errno set, when it cannot be read.
bool ReadWhole(const std::string& path, std::string& text) {
  if (path != "-") return ReadWholeFile(path, text);
  std::ostringstream whole;
  if (std::cin.peek() != std::char_traits<char>::eof())
    whole << std::cin.rdbuf();
  text = std::move(whole).str();
  return !std::cin.bad();
}

// Cuts the first line off `text` and returns it as Input reads it: without
// its line feed, and without a carriage return right before it.
std::string CutFirstLine(std::string& text) {
  const std::size_t feed = text.find('\n');
  std::string first = text.substr(0, feed);
  text.erase(0, feed == std::string::npos ? text.size() : feed + 1);
  if (!first.empty() && first.back() == '\r') first.pop_back();
  return first;
}

// The file's line numbers of a run over the query put in front of a file
// of relations: one less than the run's.
void TakeBackLineNumbers(RunRecord& record) {
  for (LoadedBlock& block : record.blocks) {
    --block.header_line;
    for (CountMismatch& mismatch : block.mismatches) --mismatch.line;
  }
}

}  // namespace

RunRecord RecordRunOfText(std::string input_name, std::string input) {
  RunRecord record;
  record.input_name = std::move(input_name);
  auto context = std::make_shared<RunContext>();
  Recorder recorder(record, *context);
  RunText(*context, std::move(input), &recorder);
  record.raw_query = context->query;
  record.context = std::move(context);
  return record;
}

RunRecord RecordRunOverLoaded(
    std::string input_name, RunContext& context, std::string query,
    const std::function<void(EvaluationObserver&)>& replay_loading) {
  RunRecord record;
  record.input_name = std::move(input_name);
  Recorder recorder(record, context);
  replay_loading(recorder);
  EvaluateLoaded(context, std::move(query), &recorder);
  record.raw_query = context.query;
  // Not owned: the caller keeps the context alive.
  record.context = std::shared_ptr<const RunContext>(
      std::shared_ptr<const RunContext>(), &context);
  return record;
}

RunRecord RecordRun(const ExplainOptions& options) {
  const bool from_stdin = options.input == "-";
  const bool query_in_front = options.query && options.relations_only;
  if (!from_stdin && !query_in_front) {
    RunRecord record;
    record.input_name = options.input;
    auto context = std::make_shared<RunContext>();
    Recorder recorder(record, *context);
    if (options.query) {
      RunQuery(*context, options.input, *options.query, &recorder);
      record.replaced_line = context->replaced_line;
    } else {
      // The output's path only fills its place on the command line: in
      // kDiscard mode it is never opened.
      const char* const arguments[] = {"relalg-explain", options.input.c_str(),
                                       "/dev/null"};
      Run(*context, 3, arguments, &recorder, OutputMode::kDiscard);
    }
    // Why the run could not read its input, asked without reading it.
    if (record.status == ExitStatus::kUsage &&
        ::access(options.input.c_str(), R_OK) != 0) {
      record.open_error = std::strerror(errno);
    }
    record.raw_query = context->query;
    record.context = std::move(context);
    return record;
  }
  std::string name = from_stdin ? "<stdin>" : options.input;
  std::string text;
  if (!ReadWhole(options.input, text)) {
    RunRecord record;
    record.input_name = std::move(name);
    record.status = ExitStatus::kUsage;
    record.open_error = std::strerror(errno);
    return record;
  }
  std::string replaced;
  if (options.query) {
    if (!query_in_front) replaced = CutFirstLine(text);
    text.insert(0, *options.query + "\n");
  }
  RunRecord record = RecordRunOfText(std::move(name), std::move(text));
  if (options.query && !query_in_front) record.replaced_line = replaced;
  if (query_in_front) TakeBackLineNumbers(record);
  return record;
}

// The run reads the text itself, and so does the scan after it: no
// temporary file is written, whatever the size of the input.

}  // namespace relalg
