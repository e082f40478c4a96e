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

constexpr std::string_view kUsage =
    "usage: relalg-check DATABASE SUBMISSION... [--query TEXT]\n"
    "                    [--counterexample PATH] [--format text|csv|json]\n"
    "                    [--jobs N] [--search-limit N] [--max-tuples N]\n"
    "       relalg-check --help | --version\n";

constexpr std::string_view kHelp =
    "Checks each SUBMISSION (a file whose first line is a query) against the\n"
    "reference query on the first line of DATABASE, over DATABASE's\n"
    "relations, and prints for each whether it gives the same result, a\n"
    "different one, or cannot be evaluated. For a query that differs it\n"
    "shows the missing and extra tuples and the smallest sub-database of\n"
    "DATABASE it finds on which the two results differ.\n"
    "\n"
    "  --query TEXT           one more submission, given as its query\n"
    "  --counterexample PATH  write each counterexample as an input file:\n"
    "                         the submission's query, then DATABASE's blocks\n"
    "                         with only its tuples; PATH is the file for one\n"
    "                         submission, a folder for several (one file per\n"
    "                         submission, named after it; query.txt for\n"
    "                         --query)\n"
    "  --format FORMAT        text (default), csv or json: one record per\n"
    "                         submission\n"
    "  --jobs N               check on N threads (default: one per core)\n"
    "  --search-limit N       evaluate at most N sub-databases smaller than a\n"
    "                         1-minimal counterexample (default 20000)\n"
    "  --max-tuples N         search no counterexample when DATABASE has more\n"
    "                         than N tuple lines (default 10000)\n"
    "  --help                 show this help\n"
    "  --version              show the version\n"
    "\n"
    "Exit status: 0 every submission gives the reference's result; 1 one\n"
    "differs or cannot be evaluated; 2 trouble: a wrong command line, a file\n"
    "that cannot be read or written, a reference that cannot be evaluated.\n";

struct CommandLine {
  CheckOptions options;
  bool help = false;
  bool version = false;
  std::string problem;  // empty when the command line was read
};

void ReadOption(std::string_view argument, int& k, int argc,
                const char* const* argv, CommandLine& line) {
  const std::string_view name = argument.substr(0, argument.find('='));
  if (name == "--help" || name == "-h") {
    line.help = true;
    return;
  }
  if (name == "--version") {
    line.version = true;
    return;
  }
  if (name != "--query" && name != "--counterexample" && name != "--format" &&
      name != "--jobs" && name != "--search-limit" && name != "--max-tuples") {
    line.problem = "unknown option " + std::string(argument);
    return;
  }
  std::string value;
  if (argument.size() > name.size()) {
    value = std::string(argument.substr(name.size() + 1));
  } else if (k + 1 < argc) {
    value = argv[++k];
  } else {
    line.problem = std::string(name) + " needs a value";
    return;
  }
  CheckOptions& options = line.options;
  if (name == "--query") {
    if (options.query) line.problem = "--query given twice";
    if (value.find('\n') != std::string::npos) {
      line.problem = "--query takes one line";
    }
    options.query = value;
  } else if (name == "--counterexample") {
    if (value.empty()) line.problem = "--counterexample needs a path";
    options.counterexample = value;
  } else if (name == "--format") {
    if (value == "text") {
      options.format = CheckFormat::kText;
    } else if (value == "csv") {
      options.format = CheckFormat::kCsv;
    } else if (value == "json") {
      options.format = CheckFormat::kJson;
    } else {
      line.problem = "--format takes text, csv or json, not " + value;
    }
  } else {
    const std::optional<std::uint64_t> count = DecimalCount(value, 18);
    if (!count || (name == "--jobs" && (*count == 0 || *count > 1024))) {
      line.problem = std::string(name) +
                     (name == "--jobs" ? " takes a number from 1 to 1024"
                                       : " takes a number") +
                     ", not " + value;
    } else if (name == "--jobs") {
      options.jobs = static_cast<std::size_t>(*count);
    } else if (name == "--search-limit") {
      options.search_limit = *count;
    } else {
      options.max_tuples = *count;
    }
  }
}

CommandLine Read(int argc, const char* const* argv) {
  CommandLine line;
  bool options_end = false;
  bool database = false;
  for (int k = 1; k < argc && line.problem.empty(); ++k) {
    const std::string_view argument = argv[k];
    if (!options_end && argument == "--") {
      options_end = true;
    } else if (!options_end && argument.size() > 1 && argument[0] == '-') {
      ReadOption(argument, k, argc, argv, line);
    } else if (!database) {
      line.options.database = std::string(argument);
      database = true;
    } else {
      line.options.submissions.emplace_back(argument);
    }
  }
  if (line.problem.empty() && !line.help && !line.version) {
    if (!database) {
      line.problem = "no DATABASE given";
    } else if (line.options.submissions.empty() && !line.options.query) {
      line.problem = "no SUBMISSION given (a file, or --query TEXT)";
    }
  }
  return line;
}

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
    for (const Operand& operand : step.operands)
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

}  // namespace

int RunCheck(int argc, const char* const* argv) {
  const CommandLine line = Read(argc, argv);
  if (!line.problem.empty()) {
    std::cerr << "relalg-check: " << line.problem << "\n" << kUsage;
    return 2;
  }
  if (line.help || line.version) {
    std::cout << (line.help ? std::string(kUsage) + "\n" + std::string(kHelp)
                            : std::string("relalg-check " RELALG_VERSION "\n"));
    std::cout.flush();
    return std::cout ? 0 : 2;
  }
  const CheckOptions& options = line.options;

  std::string database_text;
  std::string problem;
  if (!ReadWhole(options.database, database_text, problem)) {
    return Trouble(options.database + ": cannot be read: " + problem);
  }
  std::vector<Submission> submissions;
  std::set<std::string> file_names;
  for (const std::string& path : options.submissions) {
    Submission submission;
    submission.name = path;
    errno = 0;
    if (!FirstLine(path, submission.query, problem)) {
      return Trouble(
          std::string(path).append(": cannot be read: ").append(problem));
    }
    submission.file_name =
        UniqueName(std::filesystem::path(path).filename().string(), file_names);
    submissions.push_back(std::move(submission));
  }
  if (options.query) {
    submissions.push_back(
        {"query", *options.query, UniqueName("query.txt", file_names)});
  }

  // Where each counterexample would go, refused when it is an input.
  std::vector<std::string> targets(submissions.size());
  if (options.counterexample) {
    const std::string& path = *options.counterexample;
    std::error_code error;
    const bool folder = submissions.size() > 1;
    if (folder && std::filesystem::exists(path, error) &&
        !std::filesystem::is_directory(path, error)) {
      return Trouble(path +
                     ": is not a folder (several submissions are "
                     "checked: --counterexample names a folder)");
    }
    if (!folder && std::filesystem::is_directory(path, error)) {
      return Trouble(path +
                     ": is a folder (one submission is checked: "
                     "--counterexample names a file)");
    }
    std::set<FileIdentity> inputs;
    if (auto identity = IdentityOf(options.database)) inputs.insert(*identity);
    for (const std::string& input : options.submissions) {
      if (auto identity = IdentityOf(input)) inputs.insert(*identity);
    }
    for (std::size_t k = 0; k < submissions.size(); ++k) {
      targets[k] =
          folder ? (std::filesystem::path(path) / submissions[k].file_name)
                       .string()
                 : path;
      const std::optional<FileIdentity> identity = IdentityOf(targets[k]);
      if (identity && inputs.count(*identity) > 0) {
        return Trouble(targets[k] +
                       ": is an input file; a counterexample is never "
                       "written onto DATABASE or a SUBMISSION");
      }
    }
  }

  // The reference and the submissions' own runs load the database each in
  // a context of its own, so they run side by side: the first thread runs
  // the reference while the others run submissions, which wait for it only
  // to be judged. The lines of DATABASE are kept only for a search, which
  // a database of more tuple lines than --max-tuples never gets.
  //
  // Loading dominates a database too large for a search: there the
  // submissions whose runs would load exactly what the reference's does
  // are evaluated by the first thread over the relations it loaded, once
  // the reference is done, and only the others load the database again.
  RunContext reference_context;
  ObservedRun reference;
  std::optional<Database> database;
  bool reference_done = false;
  std::latch reference_ready(1);
  const bool keep_lines = LinesAfterQuery(database_text) <= options.max_tuples;
  std::vector<char> over_loaded(submissions.size(), 0);
  if (!keep_lines) {
    const std::string_view reference_query = FirstLineAsRead(database_text);
    for (std::size_t k = 0; k < submissions.size(); ++k) {
      over_loaded[k] = SharesLoading(submissions[k].query, reference_query);
    }
  }
  const bool share_loading =
      std::find(over_loaded.begin(), over_loaded.end(), 1) != over_loaded.end();
  std::optional<LoadingLog> log;
  std::vector<SubmissionRun> runs_over_loaded(submissions.size());
  const auto run_reference = [&] {
    if (share_loading) log.emplace();
    database.emplace(reference_context, database_text, reference, keep_lines,
                     log ? &*log : nullptr);
    if (reference.result.status == ExitStatus::kDone && !keep_lines &&
        database->TupleCount() <= options.max_tuples) {
      // Fewer tuple lines than lines: the search needs the lines after all.
      if (share_loading) log.emplace();
      database.emplace(reference_context, database_text, reference, true,
                       log ? &*log : nullptr);
    }
    reference_done = reference.result.status == ExitStatus::kDone;
    if (reference_done && share_loading) {
      for (std::size_t k = 0; k < submissions.size(); ++k) {
        if (!over_loaded[k]) continue;
        runs_over_loaded[k] =
            RunSubmissionOverLoaded(reference_context, *log, submissions[k]);
      }
    }
    log.reset();
    // Only the lines and the written result are needed from here on.
    reference_context.Urit();
    reference_ready.count_down();
  };

  std::vector<CheckRecord> records(submissions.size());
  std::size_t jobs = options.jobs != 0
                         ? options.jobs
                         : std::max(1U, std::thread::hardware_concurrency());
  jobs = std::min(jobs, submissions.size() + 1);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    RunContext context;
    ReferenceResults known;
    for (std::size_t k = next++; k < submissions.size(); k = next++) {
      SubmissionRun run = over_loaded[k]
                              ? SubmissionRun()
                              : RunSubmission(database_text, submissions[k]);
      reference_ready.wait();
      if (over_loaded[k]) run = std::move(runs_over_loaded[k]);
      if (!reference_done) return;
      records[k] = CheckOne(*database, reference, submissions[k],
                            std::move(run), options, context, known);
    }
  };
  if (jobs <= 1) {
    run_reference();
    if (reference_done) work();
  } else {
    std::vector<std::jthread> threads;
    threads.emplace_back([&] {
      run_reference();
      if (reference_done) work();
    });
    for (std::size_t k = 1; k < jobs; ++k) threads.emplace_back(work);
  }
  if (!reference_done) {
    std::string message =
        "the reference query of " + options.database + " cannot be evaluated";
    for (const DiagnosticText& diagnostic :
         Diagnostics(RecordRunOfText(options.database, database_text))) {
      if (diagnostic.error) message += "\n" + diagnostic.text;
    }
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return Trouble(message);
  }
  database_text = std::string();

  int status = 0;
  for (const CheckRecord& record : records) {
    if (record.verdict != Verdict::kSame) status = 1;
  }
  std::string troubles;
  if (options.counterexample) {
    const bool folder = submissions.size() > 1;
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
  }
  const std::string report = Report(options.format, options.database,
                                    database->ReferenceQuery(), records);
  std::cout << report;
  std::cout.flush();
  if (!std::cout)
    troubles += "relalg-check: the report cannot be written in full\n";
  if (!troubles.empty()) {
    std::cerr << troubles;
    return 2;
  }
  return status;
}

}  // namespace relalg
