// The evaluation phase of a run: the loop that cuts the innermost call out
// of the query text, the evaluation step that rewrites the query text (and
// stores a relational call's result in the catalogue), and the writing of
// the final result. Private to the main unit.
#ifndef RELALG_MAIN_EVAL_H_
#define RELALG_MAIN_EVAL_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io.h"
#include "lista.h"
#include "main.h"
#include "relacio.h"

namespace relalg {

// The evaluation loop cuts at most this many characters in front of the
// last '(' as the text of the call's word; a word nested behind an earlier
// argument comes with the end of that argument in front of it.
inline constexpr std::size_t kWordWindow = 7;

// Queries with more '(' than this are refused: a step whose call may stand
// elsewhere in the text searches all of it, so time can grow with the
// square of the nesting.
inline constexpr std::size_t kMaxCalls = 50000;

// A call text cut apart: lead, word, '(', arguments. Views into the text.
struct Call {
  StepKind kind;
  std::string_view text;
  std::string_view lead;  // what the loop's cut left in front of the word
  std::string_view word;
  std::string_view arguments;  // after the first '('; no ')'

  // Position in `text` of the call's '('.
  std::size_t Open() const { return lead.size() + word.size(); }
};

// Cuts the call text apart and recognises its word; std::nullopt when it
// holds no '('.
std::optional<Call> ParseCall(std::string_view text);

// The position of the last '(' in the text; npos when it holds none.
std::size_t LastOpening(std::string_view text);

// What a step did. Positions count in the query text the step was given.
struct StepOutcome {
  Refusal refusal = Refusal::kNone;
  StepKind kind = StepKind::kWholeQuery;  // the call's, once parsed
  // The '(' in the rewritten stretch before the step, and after it.
  std::size_t openings_removed = 0;
  std::size_t openings_added = 0;
  std::size_t call_at = std::string::npos;
  std::size_t replaced_from = 0;
  std::size_t replaced_length = 0;
  // The stretch as it stood before the step, when the step was asked to
  // keep it (StepHints::keep_replaced): an observer is told the step as
  // this edit.
  std::string replaced;
  bool keep_replaced = false;
  // Copied from StepHints::plain_arguments.
  bool plain_arguments = false;
  // Relational steps: views the query text the step left, where the name
  // took the call's place.
  std::string_view result_name;
  // Relational steps but rename: the operands' texts where the step put
  // them, within result_name (second empty for project and select).
  std::string_view first_in_name;
  std::string_view second_in_name;
  Relacio result;  // relational steps
  // The name an unknown operand or a taken name refusal is about; views
  // the call text.
  std::string_view refused_name;
};

// What the caller of a step already knows, so that the step need not find
// it by reading the query text, which a deep query makes long: where the
// call text is found (see PerformStep), and the operands of a relational
// call (its first argument, and the rest after the comma) by the kept names
// their texts equal.
struct StepHints {
  std::size_t call_at = std::string::npos;  // npos: not known
  std::optional<Lista::Found> first;
  std::optional<Lista::Found> rest;
  // The position of the first ',' in the call's arguments; npos: not known.
  std::size_t comma = std::string::npos;
  // The call's '(' is the text's last: no step follows it.
  bool last_call = false;
  // The call's arguments hold no parenthesis (it was cut at the text's
  // last '('): a result name made of them need not be read for a '('.
  bool plain_arguments = false;
  // Not a thing known but one asked for: keep the stretch the step
  // rewrites in StepOutcome::replaced.
  bool keep_replaced = false;
};

// Performs one step of the call text on the query text and the catalogue.
// A refused step changes neither. A select tells `selection` (when not
// nullptr) about its comparisons and groups. Throws std::bad_alloc when the
// result name would take too much of the memory left.
// REQUIRES: call_text does not view the query text, or views it exactly
// where known.call_at says (the step then moves the operands' texts within
// the query text instead of copying them); what `known` says holds for the
// call's operands.
StepOutcome PerformStep(Lista& catalogue, std::string_view call_text,
                        std::string& query,
                        SelectionObserver* selection = nullptr,
                        const StepHints& known = {});

// The evaluation phase of a context, one step at a time, so that a program
// can evaluate the queries of several contexts side by side. Tells
// `observer` (when not nullptr) about every step. REQUIRES: the context is
// loaded, and outlives the evaluation.
class Evaluation {
 public:
  Evaluation(RunContext& context, EvaluationObserver* observer);

  // Performs the next step on the context's query text and catalogue, and
  // returns true iff it was done. Returns false when it was refused, and,
  // doing nothing, when no call is left or something was refused before
  // (the query as a whole, too deep, is refused before the first step).
  bool Step();

  // Writes the final result, unless something was refused, and returns
  // kDone or kNotEvaluable. REQUIRES: Step() returned false.
  ExitStatus Finish(Output& output);

 private:
  // Where a result name the evaluation put in the query text stands, and
  // the entry that bears it, while that text is there unchanged. Made of
  // arguments and brackets, the name holds no parenthesis.
  struct Placed {
    std::size_t at;
    std::size_t length;
    NameId name;
    std::size_t position;  // the entry's, counted from the oldest
    // False when the name is known to hold no ',': made of a first
    // argument (which ends at the first comma), or of such a name.
    bool may_hold_comma;
  };
  std::string_view Cut(std::size_t open);
  bool KeepStart(std::string_view call, std::size_t arguments_wanted);
  StepHints Hints(std::size_t open);
  std::size_t LocateCall(std::size_t open);
  void IndexOpenings(std::size_t limit);
  void Reindex(std::size_t open, std::size_t size_before,
               const StepOutcome& outcome);
  void Track(std::size_t size_before, const StepOutcome& outcome,
             const StepHints& known);

  RunContext& context_;
  EvaluationObserver* observer_;
  std::size_t openings_ = 0;  // '(' left in the query text
  bool refused_ = false;
  // The call text of the step: a view of the query text where the loop
  // cut it, or, where it is not found there in one piece or an observer
  // reads it after the step, a copy in call_ (reused from step to step).
  // A step that moves its operands into its result's name in place keeps
  // in call_ only the start of its call text that the observer wants.
  std::string_view cut_;
  std::size_t cut_word_ = 0;  // the position of its last '('
  std::string call_;
  std::vector<Placed> placed_;
  // The '(' in front of scanned_ in the query text, in order, each with the
  // longest stretch free of parentheses that follows a '(' up to it: a
  // call text, whose arguments hold none, occurs only after a '(' with a
  // stretch as long as its arguments.
  struct Opening {
    std::size_t at;
    std::size_t longest;
  };
  std::vector<Opening> opening_index_;
  std::size_t scanned_ = 0;
  std::size_t last_open_ = std::string::npos;
  std::uint64_t renames_ = 0;  // the catalogue's count when placed_ was true
  // False when Hints() found the second operand placed by a name that
  // holds no ','.
  bool rest_may_hold_comma_ = true;
};

// The evaluation phase: evaluates the context's query text step by step,
// writes the final result, and returns kDone or kNotEvaluable.
ExitStatus Evaluate(RunContext& context, Output& output,
                    EvaluationObserver* observer);

}  // namespace relalg

#endif  // RELALG_MAIN_EVAL_H_
