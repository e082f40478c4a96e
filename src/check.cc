// The run of relalg-check. Everything that can be trouble is found before
// any submission is checked or any file written: the command line, DATABASE
// and every SUBMISSION read, each counterexample file's place compared (by
// device and inode) with every input, the reference evaluated. Then the
// submissions are checked on --jobs threads, each with run contexts of its
// own, into one record per submission kept in submission order; the report
// is printed from the records after all are done, so that it is the same
// whatever the number of threads. Counterexample files are written last.
#include "check.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <latch>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "check_command_line.h"
#include "check_eval.h"
#include "check_report.h"
#include "check_search.h"
#include "explain.h"
#include "karakterlanc.h"

#ifndef RELALG_VERSION
#define RELALG_VERSION "unknown"
#endif

namespace relalg {

namespace {

// A submission to check.
struct Submission {
  std::string name;       // as shown in the report
  std::string query;      // its first line
  std::string file_name;  // of its counterexample file in a folder
};

// Reads the first line as relalg does. False when the file cannot be read.
bool FirstLine(const std::string& path, std::string& line,
               std::string& problem) {
  try {
    Input input(path);
    Status status = Status::kMore;
    input.Read(line, status);
    return true;
  } catch (Exception) {
    problem = errno != 0 ? std::strerror(errno) : "cannot be opened";
    return false;
  }
}

bool ReadWhole(const std::string& path, std::string& text,
               std::string& problem) {
  if (ReadWholeFile(path, text)) return true;
  problem = errno == EISDIR ? "is a folder"
            : errno == EIO  ? "cannot be read"
                            : std::strerror(errno);
  return false;
}

// The device and inode of an existing file.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator<(const FileIdentity& other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
};

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

// A name not yet in `taken`: `name` itself, else with -2, -3, ... before
// its extension.
std::string UniqueName(const std::string& name, std::set<std::string>& taken) {
  std::string unique = name;
  const std::filesystem::path path(name);
  for (int k = 2; !taken.insert(unique).second; ++k) {
    unique = path.stem().string() + "-" + std::to_string(k) +
             path.extension().string();
  }
  return unique;
}

std::string FirstLineOf(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

// What a submission's own run over the whole database gave: all that its
// verdict needs of it, without the run's relations, so that a run can end
// before the reference's does.
struct SubmissionRun {
  ExitStatus status = ExitStatus::kDone;
  WrittenResult result;
  std::set<std::string> read_names;  // operands of steps, the result
  std::vector<std::string> diagnostics;
  std::chrono::steady_clock::duration took{};
};

// The input file of `query` over the whole of DATABASE: its text with the
// query in place of its first line, which reads as DATABASE does.
std::string WholeInput(std::string_view query, std::string_view database) {
  const std::size_t feed = database.find('\n');
  std::string input(query);
  if (feed == std::string_view::npos) return input;
  input.reserve(query.size() + database.size() - feed);
  input.append(database.substr(feed));
  return input;
}

// What a submission's run tells a check, from the record of the run.
SubmissionRun Outcome(const RunRecord& run,
                      std::chrono::steady_clock::time_point start) {
  SubmissionRun outcome;
  // Diagnostics about the lines of DATABASE concern the reference's data,
  // not the submission, and notes are no fault.
  for (const DiagnosticText& diagnostic : Diagnostics(run)) {
    if (diagnostic.line != 1 || diagnostic.note) continue;
    outcome.diagnostics.push_back(diagnostic.text);
  }
  outcome.status = run.status;
  if (run.status == ExitStatus::kDone) outcome.result = WrittenForm(run.result);
  if (run.result_name) outcome.read_names.insert(*run.result_name);
  for (const StepRecord& step : run.steps) {
    for (const Operand& operand : run.OperandsOf(step))
      outcome.read_names.insert(operand.name);
  }
  outcome.took = std::chrono::steady_clock::now() - start;
  return outcome;
}

SubmissionRun RunSubmission(std::string_view database_text,
                            const Submission& submission) {
  const auto start = std::chrono::steady_clock::now();
  return Outcome(RecordRunOfText(submission.name,
                                 WholeInput(submission.query, database_text)),
                 start);
}

// The submission's run over the relations that `context` loaded as `log`
// tells, which is the run over the whole of DATABASE when its query may
// share that loading (SharesLoading).
SubmissionRun RunSubmissionOverLoaded(RunContext& context,
                                      const LoadingLog& log,
                                      const Submission& submission) {
  const auto start = std::chrono::steady_clock::now();
  context.catalogue = log.loaded;
  return Outcome(RecordRunOverLoaded(submission.name, context, submission.query,
                                     [&log](EvaluationObserver& observer) {
                                       log.Replay(observer);
                                     }),
                 start);
}

// True iff the run of `query` over DATABASE loads exactly what the run of
// its reference query does: the query reads back as itself on the first
// line of an input, and interns the literals of the reference query.
bool SharesLoading(std::string_view query, std::string_view reference_query) {
  return FirstLineAsRead(std::string(query) + '\n') == query &&
         InternsAlike(query, reference_query);
}

CheckRecord CheckOne(const Database& database, const ObservedRun& reference,
                     const Submission& submission, SubmissionRun run,
                     const CheckOptions& options, RunContext& context,
                     ReferenceResults& known) {
  const auto start = std::chrono::steady_clock::now();
  CheckRecord record;
  record.name = submission.name;
  record.query = submission.query;
  record.diagnostics = std::move(run.diagnostics);
  if (!record.diagnostics.empty()) {
    record.first_diagnostic = FirstLineOf(record.diagnostics.front());
  }
  const auto finish = [&] {
    record.seconds = std::chrono::duration<double>(
                         run.took + (std::chrono::steady_clock::now() - start))
                         .count();
    return record;
  };
  if (run.status != ExitStatus::kDone) {
    record.verdict = Verdict::kNotEvaluable;
    return finish();
  }
  const WrittenResult& result = run.result;
  if (result.SameAs(reference.result)) return finish();
  record.verdict = Verdict::kDiffers;
  record.reference_schema = reference.result.schema_line;
  record.submission_schema = result.schema_line;
  record.attributes_differ = !reference.result.tuples.empty() &&
                             !result.tuples.empty() &&
                             result.schema_line != reference.result.schema_line;
  if (record.attributes_differ) {
    record.missing = reference.result.tuples;
    record.extra = result.tuples;
  } else {
    std::set_difference(reference.result.tuples.begin(),
                        reference.result.tuples.end(), result.tuples.begin(),
                        result.tuples.end(),
                        std::back_inserter(record.missing));
    std::set_difference(result.tuples.begin(), result.tuples.end(),
                        reference.result.tuples.begin(),
                        reference.result.tuples.end(),
                        std::back_inserter(record.extra));
  }
  if (database.TupleCount() > options.max_tuples) {
    record.no_search_reason = "DATABASE has " +
                              std::to_string(database.TupleCount()) +
                              " tuple lines, more than --max-tuples " +
                              std::to_string(options.max_tuples);
    return finish();
  }
  std::set<std::string> read_names = reference.read_names;
  read_names.merge(run.read_names);
  record.counterexample = FindCounterexample(
      database, database.ReferenceQuery(), submission.query,
      database.Candidates(read_names), options.search_limit, context, &known);
  if (record.counterexample) {
    record.counterexample->shown =
        database.Shown(record.counterexample->tuples);
  }
  return finish();
}

// The lines of DATABASE after its query: at least its tuple lines.
std::size_t LinesAfterQuery(std::string_view database) {
  return static_cast<std::size_t>(
      std::count(database.begin(), database.end(), '\n'));
}

int Trouble(const std::string& message) {
  std::cerr << "relalg-check: " << message << "\n";
  return 2;
}

// Reads DATABASE whole and the first line of every SUBMISSION; --query is
// the last submission. Why one cannot be read, when one cannot.
std::optional<std::string> ReadInputs(const CheckOptions& options,
                                      std::string& database_text,
                                      std::vector<Submission>& submissions) {
  std::string problem;
  if (!ReadWhole(options.database, database_text, problem)) {
    return options.database + ": cannot be read: " + problem;
  }
  std::set<std::string> file_names;
  for (const std::string& path : options.submissions) {
    Submission submission;
    submission.name = path;
    errno = 0;
    if (!FirstLine(path, submission.query, problem)) {
      return std::string(path).append(": cannot be read: ").append(problem);
    }
    submission.file_name =
        UniqueName(std::filesystem::path(path).filename().string(), file_names);
    submissions.push_back(std::move(submission));
  }
  if (options.query) {
    submissions.push_back(
        {"query", *options.query, UniqueName("query.txt", file_names)});
  }
  return std::nullopt;
}

// Where each submission's counterexample would go: none without
// --counterexample. Why they cannot go there, when a path is a folder where
// a file is wanted (or the other way round) or is an input file.
std::optional<std::string> CounterexampleTargets(
    const CheckOptions& options, const std::vector<Submission>& submissions,
    std::vector<std::string>& targets) {
  targets.assign(submissions.size(), std::string());
  if (!options.counterexample) return std::nullopt;
  const std::string& path = *options.counterexample;
  std::error_code error;
  const bool folder = submissions.size() > 1;
  if (folder && std::filesystem::exists(path, error) &&
      !std::filesystem::is_directory(path, error)) {
    return path +
           ": is not a folder (several submissions are "
           "checked: --counterexample names a folder)";
  }
  if (!folder && std::filesystem::is_directory(path, error)) {
    return path +
           ": is a folder (one submission is checked: "
           "--counterexample names a file)";
  }
  std::set<FileIdentity> inputs;
  if (auto identity = IdentityOf(options.database)) inputs.insert(*identity);
  for (const std::string& input : options.submissions) {
    if (auto identity = IdentityOf(input)) inputs.insert(*identity);
  }
  for (std::size_t k = 0; k < submissions.size(); ++k) {
    targets[k] =
        folder
            ? (std::filesystem::path(path) / submissions[k].file_name).string()
            : path;
    const std::optional<FileIdentity> identity = IdentityOf(targets[k]);
    if (identity && inputs.count(*identity) > 0) {
      return targets[k] +
             ": is an input file; a counterexample is never "
             "written onto DATABASE or a SUBMISSION";
    }
  }
  return std::nullopt;
}

// The reference and the submissions' own runs load the database each in a
// context of its own, so they run side by side: the first thread runs the
// reference while the others run submissions, which wait for it only to be
// judged. The lines of DATABASE are kept only for a search, which a
// database of more tuple lines than --max-tuples never gets.
//
// Loading dominates a database too large for a search: there the
// submissions whose runs would load exactly what the reference's does are
// evaluated by the first thread over the relations it loaded, once the
// reference is done, and only the others load the database again.
class Checking {
 public:
  Checking(const CheckOptions& options, const std::string& database_text,
           const std::vector<Submission>& submissions)
      : options_(options),
        database_text_(database_text),
        submissions_(submissions),
        keep_lines_(LinesAfterQuery(database_text) <= options.max_tuples),
        over_loaded_(submissions.size(), 0),
        runs_over_loaded_(submissions.size()),
        records_(submissions.size()) {
    if (!keep_lines_) {
      const std::string_view reference_query = FirstLineAsRead(database_text);
      for (std::size_t k = 0; k < submissions.size(); ++k) {
        over_loaded_[k] = SharesLoading(submissions[k].query, reference_query);
      }
    }
    share_loading_ = std::find(over_loaded_.begin(), over_loaded_.end(), 1) !=
                     over_loaded_.end();
  }

  // Checks every submission on the threads --jobs asks for. False when the
  // reference cannot be evaluated; then no submission is judged.
  bool Run() {
    std::size_t jobs = options_.jobs != 0
                           ? options_.jobs
                           : std::max(1U, std::thread::hardware_concurrency());
    jobs = std::min(jobs, submissions_.size() + 1);
    const auto first = [this] {
      RunReference();
      if (reference_done_) Work();
    };
    if (jobs <= 1) {
      first();
    } else {
      std::vector<std::jthread> threads;
      threads.emplace_back(first);
      for (std::size_t k = 1; k < jobs; ++k) {
        threads.emplace_back([this] { Work(); });
      }
    }
    return reference_done_;
  }

  // REQUIRES: Run returned true.
  const Database& CheckedOver() const { return *database_; }
  std::vector<CheckRecord>& Records() { return records_; }

 private:
  void RunReference() {
    LoadReference(keep_lines_);
    if (reference_.result.status == ExitStatus::kDone && !keep_lines_ &&
        database_->TupleCount() <= options_.max_tuples) {
      // Fewer tuple lines than lines: the search needs the lines after all.
      LoadReference(true);
    }
    reference_done_ = reference_.result.status == ExitStatus::kDone;
    if (reference_done_ && share_loading_) {
      for (std::size_t k = 0; k < submissions_.size(); ++k) {
        if (!over_loaded_[k]) continue;
        runs_over_loaded_[k] =
            RunSubmissionOverLoaded(reference_context_, *log_, submissions_[k]);
      }
    }
    log_.reset();
    // Only the lines and the written result are needed from here on.
    reference_context_.Urit();
    reference_ready_.count_down();
  }

  void LoadReference(bool keep_lines) {
    if (share_loading_) log_.emplace();
    database_.emplace(reference_context_, database_text_, reference_,
                      keep_lines, log_ ? &*log_ : nullptr);
  }

  // Takes submissions in turn until none is left.
  void Work() {
    RunContext context;
    ReferenceResults known;
    for (std::size_t k = next_++; k < submissions_.size(); k = next_++) {
      SubmissionRun run = over_loaded_[k]
                              ? SubmissionRun()
                              : RunSubmission(database_text_, submissions_[k]);
      reference_ready_.wait();
      if (over_loaded_[k]) run = std::move(runs_over_loaded_[k]);
      if (!reference_done_) return;
      records_[k] = CheckOne(*database_, reference_, submissions_[k],
                             std::move(run), options_, context, known);
    }
  }

  const CheckOptions& options_;
  const std::string& database_text_;
  const std::vector<Submission>& submissions_;
  const bool keep_lines_;
  std::vector<char> over_loaded_;  // run over the reference's loading
  bool share_loading_ = false;     // some submission is
  RunContext reference_context_;
  ObservedRun reference_;
  std::optional<Database> database_;
  std::optional<LoadingLog> log_;
  bool reference_done_ = false;
  std::latch reference_ready_{1};
  std::vector<SubmissionRun> runs_over_loaded_;
  std::vector<CheckRecord> records_;
  std::atomic<std::size_t> next_{0};
};

// Why the reference query cannot be evaluated: its errors as the account
// of its run gives them.
std::string ReferenceTrouble(const CheckOptions& options,
                             const std::string& database_text) {
  std::string message =
      "the reference query of " + options.database + " cannot be evaluated";
  for (const DiagnosticText& diagnostic :
       Diagnostics(RecordRunOfText(options.database, database_text))) {
    if (diagnostic.error) message += "\n" + diagnostic.text;
  }
  while (!message.empty() && message.back() == '\n') message.pop_back();
  return message;
}

// Writes each counterexample found to its target and names the file in its
// record. The lines for standard error about those that could not be
// written.
std::string WriteCounterexamples(const CheckOptions& options,
                                 const std::vector<std::string>& targets,
                                 std::vector<CheckRecord>& records) {
  std::string troubles;
  if (!options.counterexample) return troubles;
  const bool folder = records.size() > 1;
  std::error_code error;
  bool folder_made = !folder;
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (!records[k].counterexample) continue;
    if (!folder_made) {
      std::filesystem::create_directories(*options.counterexample, error);
      if (error) {
        troubles += "relalg-check: " + *options.counterexample +
                    ": cannot be made: " + error.message() + "\n";
        break;
      }
      folder_made = true;
    }
    std::ofstream file(targets[k], std::ios::binary | std::ios::trunc);
    file << records[k].counterexample->input;
    file.flush();
    if (!file) {
      troubles += "relalg-check: " + targets[k] +
                  ": cannot be written: " + std::strerror(errno) + "\n";
      continue;
    }
    records[k].counterexample_file = targets[k];
  }
  return troubles;
}

}  // namespace

int RunCheck(int argc, const char* const* argv) {
  const CheckCommandLine line = ReadCheckCommandLine(argc, argv);
  if (!line.problem.empty()) {
    std::cerr << "relalg-check: " << line.problem << "\n" << CheckUsage();
    return 2;
  }
  if (line.help || line.version) {
    std::cout << (line.help ? std::string(CheckUsage()) + "\n" +
                                  std::string(CheckHelp())
                            : std::string("relalg-check " RELALG_VERSION "\n"));
    std::cout.flush();
    return std::cout ? 0 : 2;
  }
  const CheckOptions& options = line.options;
  std::string database_text;
  std::vector<Submission> submissions;
  if (auto problem = ReadInputs(options, database_text, submissions)) {
    return Trouble(*problem);
  }
  std::vector<std::string> targets;
  if (auto problem = CounterexampleTargets(options, submissions, targets)) {
    return Trouble(*problem);
  }
  Checking checking(options, database_text, submissions);
  if (!checking.Run()) return Trouble(ReferenceTrouble(options, database_text));
  database_text = std::string();

  std::vector<CheckRecord>& records = checking.Records();
  const bool all_same = std::all_of(
      records.begin(), records.end(),
      [](const CheckRecord& r) { return r.verdict == Verdict::kSame; });
  std::string troubles = WriteCounterexamples(options, targets, records);
  std::cout << Report(options.format, options.database,
                      checking.CheckedOver().ReferenceQuery(), records);
  std::cout.flush();
  if (!std::cout)
    troubles += "relalg-check: the report cannot be written in full\n";
  if (!troubles.empty()) {
    std::cerr << troubles;
    return 2;
  }
  return all_same ? 0 : 1;
}

}  // namespace relalg
