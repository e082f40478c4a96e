// relalg-check: grades queries against a reference query over a database
// and shows each wrong one the smallest sub-database on which it and the
// reference disagree.
//
// DATABASE is an input file whose first line is the reference query; a
// submission is a query. Every result compared is relalg's own evaluation
// (RunText in a RunContext of the checking thread's own) and is compared as
// relalg writes it: the schema line and the set of tuple lines, never the
// result's name. A counterexample is a sub-database (the same lines, some
// tuple lines left out) on which both queries run and their written results
// differ; it is evaluated again before it is reported.
#ifndef RELALG_CHECK_H_
#define RELALG_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main.h"

namespace relalg {

enum class CheckFormat { kText, kCsv, kJson };

// What the command line asked for.
struct CheckOptions {
  std::string database;                       // DATABASE: reference and data
  std::vector<std::string> submissions;       // SUBMISSION files, in order
  std::optional<std::string> query;           // --query: one more submission
  std::optional<std::string> counterexample;  // --counterexample PATH
  CheckFormat format = CheckFormat::kText;
  std::size_t jobs = 0;  // --jobs: threads; 0 is one per core
  // --search-limit: the sub-databases the search for one smaller than a
  // 1-minimal counterexample may evaluate before it gives up its proof.
  std::uint64_t search_limit = 20000;
  // --max-tuples: a DATABASE with more tuple lines gets no search.
  std::uint64_t max_tuples = 10000;
};

// A result as relalg writes it, without its name.
struct WrittenResult {
  ExitStatus status = ExitStatus::kDone;
  std::string schema_line;          // "()" for an empty result
  std::vector<std::string> tuples;  // tuple lines in byte order

  // True iff both were evaluated and wrote the same schema line and tuples.
  bool SameAs(const WrittenResult& other) const {
    return status == ExitStatus::kDone && other.status == ExitStatus::kDone &&
           schema_line == other.schema_line && tuples == other.tuples;
  }
  // True iff both were evaluated and wrote different results.
  bool DiffersFrom(const WrittenResult& other) const {
    return status == ExitStatus::kDone && other.status == ExitStatus::kDone &&
           !SameAs(other);
  }
};

enum class Verdict { kSame, kDiffers, kNotEvaluable };

// A counterexample: which tuple lines of DATABASE it keeps.
struct Counterexample {
  std::vector<std::size_t> tuples;  // indices into Database's tuple lines
  bool proven_smallest = false;
  WrittenResult reference;   // on the counterexample
  WrittenResult submission;  // likewise
  std::string input;  // the whole input file: the submission's query first
  // For a person: the header of each block that keeps a tuple, then them.
  std::vector<std::string> shown;
  std::uint64_t evaluations = 0;  // sub-databases the search evaluated
};

// What was found for one submission.
struct CheckRecord {
  std::string name;   // the file as named, or "query" for --query
  std::string query;  // its first line
  Verdict verdict = Verdict::kSame;
  bool attributes_differ = false;  // both have tuples, schema lines differ
  std::string reference_schema;
  std::string submission_schema;
  std::vector<std::string> missing;  // the reference's tuples it lacks
  std::vector<std::string> extra;    // its tuples the reference lacks
  std::optional<Counterexample> counterexample;
  // Why a differing submission got no counterexample (DATABASE too large).
  std::string no_search_reason;
  std::vector<std::string> diagnostics;  // errors and warnings, as printed
  std::string first_diagnostic;          // the first line of the first one
  std::string counterexample_file;       // where it was written, if it was
  double seconds = 0;
};

// The program relalg-check: reads the command line, checks every
// submission, prints the report on standard output and returns 0 when
// every submission gives the reference's result, 1 when one does not, 2
// for trouble (the reason on standard error).
int RunCheck(int argc, const char* const* argv);

}  // namespace relalg

#endif  // RELALG_CHECK_H_
