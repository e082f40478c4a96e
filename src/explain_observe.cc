// The record of a run is filled by watching the real run: relalg's own Run
// is called with an observer and an output that drops what it is given
// (OutputMode::kDiscard: no file, no writer process), so every step,
// result and status is the one relalg gives. The observer only copies what
// it is told (relations are shared, not copied) and keeps three things of
// its own: the relations by the names the query can use (to show a step's
// operands), the origin of each character of the query text (to tell
// columns in the raw line), and the first query text it sees, which is the
// normalised query.
//
// With --query, the run reads a temporary file: the given line, then the
// input file from its second line on, so line numbers stay the same. An
// input that is no regular file (a pipe) is copied the same way.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "explain.h"
#include "explain_columns.h"
#include "explain_scan.h"
#include "sor.h"

namespace relalg {

namespace {

// A name as the record keeps it: whole when short, else its start and a
// hash of the whole. The names of a deep query's results are as long as
// the query, and each step names two of them: kept whole, they would take
// memory that grows with the square of the query's length.
std::string NameKey(std::string_view name) {
  if (name.size() <= kArgumentsKept) return std::string(name);
  constexpr char kHex[] = "0123456789abcdef";
  std::string key(name.substr(0, kArgumentsKept));
  key += "\xE2\x80\xA6#";
  for (std::size_t hash = std::hash<std::string_view>{}(name), k = 0; k < 16;
       ++k, hash >>= 4) {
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

class Recorder : public EvaluationObserver {
 public:
  explicit Recorder(RunRecord& record) : record_(record) {}

  void RelationLoaded(std::string_view name, const Relacio& relation,
                      std::uint64_t header_line, bool stored) override {
    LoadedBlock block;
    block.name = NameKey(name);
    block.header_line = header_line;
    block.stored = stored;
    block.relation = relation;
    if (stored) relations_[block.name] = relation;
    record_.blocks.push_back(std::move(block));
  }

  void StepDone(const EvaluationStep& step) override {
    Begin(step.query_before);
    StepRecord done = Describe(step);
    done.conditions = conditions_.Take();
    if (!done.result_name.empty()) relations_[done.result_name] = done.result;
    record_.steps.push_back(std::move(done));
    origins_.Apply(step.kind, step.replaced_from, step.replaced_length,
                   step.Replacement().size());
  }

  void StepRefused(const EvaluationStep& step, Refusal reason) override {
    Begin(step.query_before);
    RefusalRecord refusal;
    refusal.reason = reason;
    refusal.step = Describe(step);
    refusal.step.conditions = conditions_.Take();
    refusal.query_before = step.query_before;
    refusal.refused_name = NameKey(step.refused_name);
    record_.refusal = std::move(refusal);
  }

  void ResultWritten(std::string_view name, const Relacio& result) override {
    Begin(name);
    record_.result_name = NameKey(name);
    record_.result = result;
  }

  void RunEnded(ExitStatus status) override { record_.status = status; }

  SelectionObserver* SelectionWatcher() override { return &conditions_; }

 private:
  // The first query text seen is the query as normalised.
  void Begin(std::string_view query) {
    if (begun_) return;
    begun_ = true;
    record_.normalised_query = std::string(query);
    origins_ = QueryOrigins(query.size());
  }

  StepRecord Describe(const EvaluationStep& step) const {
    StepRecord described;
    described.kind = step.kind;
    described.word = step.word;
    described.arguments = step.arguments.substr(0, kArgumentsKept);
    if (step.kind == StepKind::kRename) {
      const std::vector<std::string_view> names = CutNames(step.arguments);
      for (std::size_t k = 2; k < names.size(); ++k) {
        described.new_names.emplace_back(names[k]);
      }
    }
    if (step.call_at != std::string::npos) {
      described.at = origins_.Origin(step.call_at + step.lead.size());
      described.end = origins_.Origin(step.call_at + step.call.size());
    } else if (step.cut_at != std::string::npos) {
      described.at = origins_.Origin(step.cut_at);
    }
    for (const std::string& name : step.operands) {
      Operand operand;
      operand.name = NameKey(name);
      const auto found = relations_.find(operand.name);
      operand.known = found != relations_.end();
      if (operand.known) operand.relation = found->second;
      described.operands.push_back(std::move(operand));
    }
    described.result_name = NameKey(step.result_name);
    described.result = step.result;
    return described;
  }

  RunRecord& record_;
  ConditionCounter conditions_;
  bool begun_ = false;
  QueryOrigins origins_{0};
  std::unordered_map<std::string, Relacio> relations_;
};

// A file removed when its owner goes.
class TemporaryFile {
 public:
  TemporaryFile() {
    const char* directory = std::getenv("TMPDIR");
    path_ = std::string(directory != nullptr && *directory != '\0' ? directory
                                                                   : "/tmp") +
            "/relalg-explain.XXXXXX";
    const int descriptor = ::mkstemp(path_.data());
    if (descriptor < 0) {
      path_.clear();
      return;
    }
    ::close(descriptor);
  }
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Reads the first line as Input does: without its line feed, and without a
// carriage return right before it.
std::string FirstLine(std::istream& input) {
  std::string line;
  std::getline(input, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Writes the query line and the rest of `input` into `path`.
bool WriteWithQuery(const std::string& path, const std::string& query,
                    std::istream& input) {
  std::ofstream out(path, std::ios::binary);
  out << query << '\n';
  if (input.peek() != std::char_traits<char>::eof()) out << input.rdbuf();
  return static_cast<bool>(out.flush());
}

// Adds what the scan of the file saw to the blocks the run loaded.
void MergeScan(std::vector<LoadedBlock> scanned, RunRecord& record) {
  std::size_t next = 0;
  for (LoadedBlock& block : record.blocks) {
    while (next < scanned.size() &&
           scanned[next].header_line < block.header_line) {
      ++next;
    }
    if (next == scanned.size()) return;
    LoadedBlock& seen = scanned[next];
    if (seen.header_line != block.header_line) continue;
    block.declared = std::move(seen.declared);
    block.tuple_lines = seen.tuple_lines;
    block.mismatches = std::move(seen.mismatches);
    block.mismatch_count = seen.mismatch_count;
  }
}

}  // namespace

RunRecord RecordRun(const ExplainOptions& options) {
  RunRecord record;
  record.input_name = options.input;
  std::ifstream input(options.input, std::ios::binary);
  if (!input) record.open_error = std::strerror(errno);
  record.raw_query = FirstLine(input);
  // The run reads its input by name, and so does the scan after it: a pipe
  // would be empty by then, so what is not a regular file is read once,
  // into a copy.
  std::error_code error;
  const bool regular = std::filesystem::is_regular_file(options.input, error);
  std::string path = options.input;
  std::optional<TemporaryFile> temporary;  // made only when a copy is read
  if (input && (options.query || !regular)) {
    if (options.query) record.raw_query = *options.query;
    temporary.emplace();
    if (temporary->Path().empty() ||
        !WriteWithQuery(temporary->Path(), record.raw_query, input)) {
      record.status = ExitStatus::kUsage;
      record.open_error = "cannot write a temporary file";
      return record;
    }
    path = temporary->Path();
  }
  Recorder recorder(record);
  // The output's path only fills its place on the command line: in
  // kDiscard mode it is never opened.
  const char* const arguments[] = {"relalg-explain", path.c_str(), "/dev/null"};
  auto context = std::make_shared<RunContext>();
  Run(*context, 3, arguments, &recorder, OutputMode::kDiscard);
  record.context = std::move(context);
  if (record.status != ExitStatus::kUsage) {
    std::ifstream scan(path, std::ios::binary);
    FirstLine(scan);
    MergeScan(ScanBlocks(scan), record);
  }
  record.raw_index =
      RawIndexOfNormalised(record.raw_query, record.normalised_query);
  return record;
}

// The run reads the text itself, and so does the scan after it: no
// temporary file is written, whatever the size of the input.
RunRecord RecordRunOfText(std::string input_name, const std::string& input) {
  RunRecord record;
  record.input_name = std::move(input_name);
  std::istringstream lines(input);
  record.raw_query = FirstLine(lines);
  Recorder recorder(record);
  auto context = std::make_shared<RunContext>();
  RunText(*context, input, &recorder);
  record.context = std::move(context);
  if (record.status != ExitStatus::kUsage) MergeScan(ScanBlocks(lines), record);
  record.raw_index =
      RawIndexOfNormalised(record.raw_query, record.normalised_query);
  return record;
}

}  // namespace relalg
