// Messages about a run: the error that stopped it, the warnings about what
// it did that its writer very likely did not mean, and the note on an empty
// result; each tied to a line and column of the input file. Private to the
// explain unit.
#ifndef RELALG_EXPLAIN_DIAGNOSTIC_H_
#define RELALG_EXPLAIN_DIAGNOSTIC_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "explain.h"
#include "explain_columns.h"
#include "explain_text.h"

namespace relalg {

enum class Severity { kError, kWarning, kNote };

struct Diagnostic {
  Severity severity = Severity::kError;
  std::uint64_t line = 1;
  // false: about a line of the input file, even line 1 (a file of
  // relations only, or the line --query took the place of).
  bool in_query = true;
  // In the query line (line 1): the raw index the caret goes under.
  std::size_t raw_at = 0;
  std::string message;
  std::vector<std::string> help;  // suggestions, a line each
  std::string tag;                // the warning's name, shown as [tag]
};

// Why the run was refused, in words, when it was: the fault the run
// stopped at, and another fault the line shows when the run stopped before
// reaching it.
std::vector<Diagnostic> DiagnoseRefusal(const RunRecord& record);

// The warning about a query line cut short or left unclosed, then those
// about loading (line order), then those about the steps
// (step order), then the note on an empty result.
std::vector<Diagnostic> FindWarnings(const RunRecord& record);

// Likewise, given the record's call tree (CallTree of its raw query and
// calls), for a caller that has already built it.
std::vector<Diagnostic> FindWarnings(const RunRecord& record,
                                     const std::vector<CallNode>& calls);

// INPUT:LINE:COL: severity: message [tag], then, for the query line, the
// line and a caret under the column, then the suggestions.
std::string FormatDiagnostic(const Diagnostic& diagnostic,
                             const RunRecord& record, const Painter& paint);

// Helpers shared by the messages.

// A step's position in the raw query; the end of the line when the
// position is not known.
std::size_t RawAt(const RunRecord& record, std::size_t at);

// The call of the raw query whose word starts at `raw_at`, if any.
const CallNode* CallAt(const std::vector<CallNode>& calls, std::size_t raw_at);

// The call written as argument k of `call`, if the argument is a call.
const CallNode* CallInArgument(const std::vector<CallNode>& calls,
                               const CallNode& call, std::size_t k);

// The raw index of argument k's first character that the evaluation reads.
std::size_t ArgumentStart(const CallNode& call, std::size_t k);

// The names the query can use: the input relations and the new names of
// renames done so far.
std::vector<std::string> RelationNames(const RunRecord& record);

// The attribute names of a relation's first tuple, in stored order; none
// when it is empty.
std::vector<std::string> AttributeNames(const Relacio& relation);

// "1 tuple", "2 tuples": the count and the word that goes with it.
std::string Counted(std::uint64_t count, std::string_view one,
                    std::string_view many);

// The call that made the relation named `name`, as the user wrote it, for
// a result of an earlier step; the name itself for any other relation. In
// quotes.
std::string ShownRelation(const RunRecord& record, std::string_view name);

// The call of a step as written in the raw line, its first 1024 bytes: a
// view into the record, valid while it lives.
std::string_view WrittenCall(const RunRecord& record, const StepRecord& step);

// Text in quotes for a message: `name`.
std::string Quoted(std::string_view text);

// "error", "warning" or "note".
std::string_view SeverityWord(Severity severity);

// What an exit status of a run means, as the last line of an account says.
std::string_view StatusMeaning(ExitStatus status);

}  // namespace relalg

#endif  // RELALG_EXPLAIN_DIAGNOSTIC_H_
