// A whole run of the interpreter: the command line, the loading of the input
// file into the catalogue, and the evaluation of the query by rewriting its
// text one innermost call at a time. Also the line normalisation that
// loading applies to every line, the reading of a line's calls as written,
// and the interface through which a program can watch a run step by step. All
// that a run reads and builds lives in its RunContext, so that runs in one
// process never share a literal table or a catalogue.
#ifndef RELALG_MAIN_H_
#define RELALG_MAIN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "io.h"
#include "karakterlanc.h"
#include "lista.h"
#include "relacio.h"
#include "sor.h"

namespace relalg {

// Exit statuses of a run.
enum class ExitStatus : int {
  kDone = 0,          // the query was evaluated and its result written
  kUsage = 1,         // not exactly two arguments, or a file cannot be opened
  kNotEvaluable = 2,  // the query cannot be evaluated; output kept as written
  kOutOfMemory = 3,   // memory ran out; output kept as written
  kWriteFailed = 4,   // the output file could not be written in full
};

// What an evaluation step does with its call, decided by the word in front
// of the call's '('.
enum class StepKind : std::uint8_t {
  kUnion,       // union(A,B): stores [AUB]
  kMinus,       // minus(A,B): stores [A-B]
  kProduct,     // product(A,B): stores [A\xD7B]
  kProject,     // project(A,names): stores Pr[A]
  kRename,      // rename(A,N,names): the relation A is named N
  kSelect,      // select(A,condition): stores Sel[A]
  kGroup,       // AND(..), OR(..) (so NAND, NOR): the parentheses become braces
  kCondition,   // any other word: the '(' becomes ',' and the ')' goes
  kWholeQuery,  // no step: the query as a whole was refused
};

// Why the evaluation stopped.
enum class Refusal : std::uint8_t {
  kNone,                     // nothing was refused
  kNotACall,                 // the call text holds no '('
  kCallNotFound,             // the call text does not occur in the query
  kTooFewArguments,          // a relational call without a second argument
  kEmptyName,                // an operand or a new name that is empty
  kUnknownOperand,           // an operand that names no relation
  kNameTaken,                // rename onto a name another relation bears
  kConditionWithoutMeaning,  // a select condition Kivalaszt cannot read
  kUnpairedParentheses,      // a group whose '(' no ')' balances
  kNoProgress,               // the step left as many '(' as there were
  kTooDeep,                  // the query holds more '(' than are evaluated
  kNoResult,                 // the text left names no relation
};

// A stretch of a text: its first character and one past its last.
struct TextSpan {
  std::size_t from = 0;
  std::size_t to = 0;
};

// At most kCapacity values, held in place: a step has two operands and two
// argument spans at most, and a vector of them would cost an allocation
// for each step of a run that is watched. Adding one past the capacity
// throws std::length_error.
template <class Value, std::size_t kCapacity>
class FixedVector {
 public:
  FixedVector() = default;
  FixedVector(std::initializer_list<Value> values) {
    for (const Value& value : values) push_back(value);
  }

  void push_back(Value value) {
    if (size_ == kCapacity) throw std::length_error("FixedVector is full");
    values_[size_++] = std::move(value);
  }
  template <class... Arguments>
  Value& emplace_back(Arguments&&... arguments) {
    push_back(Value(std::forward<Arguments>(arguments)...));
    return values_[size_ - 1];
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Value& operator[](std::size_t k) { return values_[k]; }
  const Value& operator[](std::size_t k) const { return values_[k]; }
  Value* begin() { return values_.data(); }
  Value* end() { return values_.data() + size_; }
  const Value* begin() const { return values_.data(); }
  const Value* end() const { return values_.data() + size_; }

 private:
  std::array<Value, kCapacity> values_{};
  // A byte where it holds a few: records hold these by the thousand.
  std::conditional_t<(kCapacity < 256), std::uint8_t, std::size_t> size_ = 0;
};

// One evaluation step, in plain values. Positions count in the text
// before the step. The step is told as the edit it made, not as the texts
// before and after it: a deep query is as long as its calls are many, and
// two copies of it per step would cost the square of its length.
struct EvaluationStep {
  StepKind kind = StepKind::kWholeQuery;
  // The query text as the step left it: a view of the run's own text,
  // valid only while the observer is told of the step. The text before
  // the step when it was refused for anything but making no progress.
  std::string_view query_after;
  // The stretch of the text before the step that the step rewrote, as it
  // stood there (empty for a step that rewrote nothing, and not kept for
  // a step whose call is told cut): query_after holds Replacement() in its
  // place.
  std::string replaced;
  // The call text the step was given: the text the evaluation loop cut in
  // front of the word (lead), the word, '(' and the arguments; no ')'.
  // Like every text of the step but `replaced`, views valid only while the
  // observer is told of the step: the arguments of a deep query's calls
  // are as long as the query. A step that put its result's name in place
  // of its call may tell `call` and `arguments` cut after as many bytes of
  // arguments as the observer wants (EvaluationObserver::ArgumentsWanted);
  // call_size is the length of the whole call text all the same.
  std::string_view call;
  std::string_view lead;
  std::string_view word;
  std::string_view arguments;
  std::size_t call_size = 0;
  // The '(' the evaluation loop cut at; npos for a step not cut by it.
  std::size_t cut_at = std::string::npos;
  // Where the step found the call text; npos when it was not found.
  std::size_t call_at = std::string::npos;
  // Where `replaced` stood in the text before the step, its length, and
  // the length of what query_after holds in its place.
  std::size_t replaced_from = 0;
  std::size_t replaced_length = 0;
  std::size_t replacement_length = 0;
  // Names of the relations used, whole: where the result's name holds
  // them, views of it.
  FixedVector<std::string_view, 2> operands;
  // For each operand, where its text stands in result_name; npos where it
  // does not (a rename's). An observer that keeps the result name by its
  // operands' need not look for them in it.
  FixedVector<std::size_t, 2> operands_in_result;
  // A relational step's arguments as the evaluation reads them: the
  // relation before the first comma, then all after it (the second
  // operand, the names, or the condition). Empty when the call text was
  // not found.
  FixedVector<TextSpan, 2> argument_spans;
  std::string_view result_name;  // relational steps
  Relacio result;                // relational steps: what was stored
  // Refused for an unknown operand or a taken name: that name.
  std::string_view refused_name;

  // Returns the text that stands in query_after in place of the rewritten
  // stretch.
  std::string_view Replacement() const {
    return query_after.substr(replaced_from, replacement_length);
  }

  // Returns the query text the step was given, put back together from the
  // edit: for an observer that needs it whole, once or rarely.
  // REQUIRES: the call is told whole (call_size == call.size()), or the
  // step was refused.
  std::string QueryBefore() const {
    if (replaced.empty() && replacement_length == 0) {
      return std::string(query_after);
    }
    // Sized once: grown by appending, a deep query's text would take up
    // to twice its length.
    std::string before;
    before.reserve(query_after.size() - replacement_length + replaced.size());
    before += query_after.substr(0, replaced_from);
    before += replaced;
    before += query_after.substr(replaced_from + replacement_length);
    return before;
  }
};

// A call of a line as written: where its word, its parentheses and each
// of its arguments stand in the line (indices of the line's bytes), and
// the call whose argument it is.
struct QueryCall {
  TextSpan word;         // the text in front of its '(', without leading blanks
  std::size_t open = 0;  // its '('
  std::size_t close = std::string::npos;   // its ')'; npos: never closed
  std::size_t depth = 0;                   // the calls around it
  std::size_t parent = std::string::npos;  // the call around it, by index
  // Where its arguments start in QueryCalls::arguments.
  std::size_t first_argument = 0;
};

// The calls of a line and the parentheses that pair with none, as the
// line stands before any step.
// Invariants: every call has at least one argument, and the arguments
// stand call by call, in the order of the calls: a deep query has tens of
// thousands of calls, and one vector of each holds them without an
// allocation per call.
struct QueryCalls {
  // In the order their words stand, so each call after the one around it.
  std::vector<QueryCall> calls;
  // Each argument as written, blanks included: from after the '(' or ','
  // to the ',' or ')' after it, or to the line's end for the last argument
  // of a call never closed.
  std::vector<TextSpan> arguments;
  // The first ')' that closes no call; npos when there is none.
  std::size_t stray_close = std::string::npos;

  // The arguments of calls[call], in the order they are written.
  std::span<const TextSpan> ArgumentsOf(std::size_t call) const;
};

// Reads the calls of a line: every '(' outside a quoted literal opens a
// call, whose word is the text back to the '(', ')' or ',' before it, and
// every ',' and ')' outside one ends an argument of the innermost open
// call. Literals pair their quotes as loading does (NextQuoted). Nesting
// of any depth costs no recursion.
QueryCalls CallsOf(std::string_view line);

// What loading took a line of the input file for.
enum class LineKind : std::uint8_t {
  kEmpty,   // empty once normalised: it ends the block before it
  kHeader,  // the header line of a block
  kTuple,   // a tuple line of the block whose header came last
};

// An attribute as a header line declares it, as loading cut it: the text
// before the field's first space is the name, the rest the type. Literals
// stand as their keys' texts (see RestoreLiterals).
struct DeclaredAttribute {
  std::string name;
  std::string type;
  bool typed = true;  // false: no type was written, so the type is the name
};

// Watches a run. Every hook does nothing unless overridden; the run calls
// them in the order of the events and never depends on what they do.
class EvaluationObserver {
 public:
  virtual ~EvaluationObserver() = default;

  // A relation block was read: its name, its relation, the number of its
  // header line in the input file (the query is line 1), and whether it
  // was stored (a name already taken keeps its first block).
  virtual void RelationLoaded(std::string_view /*name*/,
                              const Relacio& /*relation*/,
                              std::uint64_t /*header_line*/, bool /*stored*/) {}

  // Whether LineRead is wanted: telling it costs a copy of every line.
  // Asked once, when loading starts.
  virtual bool WantsLines() const { return false; }

  // A line of the input file after the query was read: its number (the
  // query is line 1), its text as read, and what loading took it for.
  // Told before the block the line belongs to is reported as loaded.
  virtual void LineRead(std::uint64_t /*line_number*/,
                        std::string_view /*line*/, LineKind /*kind*/) {}

  // A header line was cut: the attributes its list declares, one a field.
  // Told after the block before it is reported as loaded.
  virtual void HeaderCut(std::uint64_t /*line_number*/,
                         const std::vector<DeclaredAttribute>& /*declared*/) {}

  // A tuple line was cut into `values` values, which loading pairs with the
  // attributes of the header before it (a count that differs from theirs
  // leaves the last value or the last attribute with the rest).
  virtual void TupleCut(std::uint64_t /*line_number*/, std::size_t /*values*/) {
  }

  // Whether CallsRead is wanted: finding the calls reads the whole query
  // line once more. Asked once, when the query is read.
  virtual bool WantsCalls() const { return false; }

  // The calls of the query line (see CallsOf), told when the query is read,
  // before loading: a run stopped by a refusal, or before its first step,
  // has them all the same. Given away: an observer that keeps them takes
  // them without a copy (a deep query's calls are tens of thousands).
  virtual void CallsRead(QueryCalls&& /*calls*/) {}

  // How many bytes of a step's arguments are wanted (see
  // EvaluationStep::call): the call of a deep query's step is as long as
  // the query, and keeping it whole for the observer costs a copy of it
  // at each step. Asked before each step.
  virtual std::size_t ArgumentsWanted() const { return std::string::npos; }

  // A step was done.
  virtual void StepDone(const EvaluationStep& /*step*/) {}

  // A step, or the query as a whole (kind kWholeQuery), was refused; the
  // run ends with ExitStatus::kNotEvaluable.
  virtual void StepRefused(const EvaluationStep& /*step*/, Refusal /*reason*/) {
  }

  // The final result was written under its name.
  virtual void ResultWritten(std::string_view /*name*/,
                             const Relacio& /*result*/) {}

  // The run ended with this status.
  virtual void RunEnded(ExitStatus /*status*/) {}

  // The observer of the comparisons and groups of the select steps, if
  // any; asked before each step.
  virtual SelectionObserver* SelectionWatcher() { return nullptr; }
};

// For each character of a query text that is rewritten one stretch at a
// time, the index in the raw query line of the character it stands for.
// Each stretch a run rewrites lies next to the one before (the innermost
// call, then the call around it), so the map is kept as two stacks split
// at the last stretch rewritten, and as runs: characters that stand for
// consecutive raw characters, or a result's name, whose characters all
// stand for the call it replaced. A rewrite then costs the runs between it
// and the last one, not the length of the text or of the name.
class QueryColumns {
 public:
  QueryColumns() = default;
  explicit QueryColumns(const std::vector<std::size_t>& columns);

  std::size_t size() const { return front_size_ + back_size_; }
  bool empty() const { return size() == 0; }
  void clear() { *this = QueryColumns(); }

  // The index in the raw line of the text's character at `index`; costs
  // the runs between it and the last rewrite. REQUIRES: index < size().
  std::size_t operator[](std::size_t index) const;

  // Puts `head`, then `tail_length` entries of `tail_column`, in place of
  // the `length` entries at `from`. REQUIRES: from + length <= size().
  void Replace(std::size_t from, std::size_t length,
               const std::vector<std::size_t>& head, std::size_t tail_length,
               std::size_t tail_column);

 private:
  struct Run {
    std::size_t column;  // of the run's first character
    std::size_t length;
    bool constant;  // all stand for `column`; else column, column + 1, ...
    std::size_t At(std::size_t k) const {
      return constant ? column : column + k;
    }
  };
  void Push(std::vector<Run>& stack, Run run);
  void SplitAt(std::size_t index);

  std::vector<Run> front_;  // runs of the entries before the split
  std::vector<Run> back_;   // runs of the others, the last one first
  std::size_t front_size_ = 0;
  std::size_t back_size_ = 0;
};

// What one run reads and builds: its literal table, its catalogue and its
// query. The relations of the catalogue (and every relation computed from
// them, wherever it is kept) read their literal keys through `literals`, so
// a context is neither copied nor moved, and outlives those relations.
struct RunContext {
  RunContext() = default;
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  // Makes the context empty, as a run starts it.
  void Urit();

  Karakterlanc literals;
  Lista catalogue;
  std::string query;  // the first line of the input file, as read
  // The first line as read when a query was given in its place (RunQuery).
  std::string replaced_line;
  // The query text that evaluation rewrites: `query` with its literals
  // interned and its blanks dropped by loading, then one call shorter after
  // each step; at the end, the name of the result.
  std::string query_text;
  // For each character of query_text, the index in `query` of the character
  // it stands for: a literal's key stands for its opening quote, a result
  // name for the first character of the call it replaced. Kept only while
  // an observer watches the run (empty otherwise); while the observer is
  // told of a step, it is still that of the text before the step.
  QueryColumns query_columns;
};

// Runs relalg with the program's arguments (argv[1] the input file, argv[2]
// the output file) and returns the exit status. The output reaches its file
// as `mode` says.
int Run(int argc, const char* const* argv,
        OutputMode mode = OutputMode::kWriterProcess);

// Like the above, telling `observer` (when not nullptr) what happens.
int Run(int argc, const char* const* argv, EvaluationObserver* observer,
        OutputMode mode = OutputMode::kWriterProcess);

// Like the above, in `context`, which the run empties first and leaves
// holding what it loaded and computed.
int Run(RunContext& context, int argc, const char* const* argv,
        EvaluationObserver* observer,
        OutputMode mode = OutputMode::kWriterProcess);

// Runs relalg in `context` on `input` as the contents of the input file,
// writing no output file, telling `observer` (when not nullptr) what
// happens, and returns the exit status. For a program that evaluates many
// inputs it builds itself.
int RunText(RunContext& context, std::string input,
            EvaluationObserver* observer);

// Runs relalg in `context` on the input file at `input_path` with `query`
// read in place of its first line, writing no output file, telling
// `observer` (when not nullptr) what happens, and returns the exit status.
// The rest of the file is read as it stands, so its lines keep their
// numbers. For a program that asks other queries of an input file.
int RunQuery(RunContext& context, const std::string& input_path,
             const std::string& query, EvaluationObserver* observer);

// The first half of RunText: loads `input` into `context` (its query
// normalised, its literals interned before any of the relations'), telling
// `observer` what loading does. Returns kDone when loading finished; any
// other status ended the run, and `observer` was told so.
ExitStatus LoadText(RunContext& context, std::string input,
                    EvaluationObserver* observer);

// The second half: evaluates `query` over the catalogue of `context`,
// writing no output file, as a run of the same input with `query` on its
// first line would. That holds only when `query` interns the same literal
// texts in the same order as the query the context was loaded with (see
// InternsAlike), and its catalogue is as loading left it: evaluation stores
// its results there, so a caller that evaluates again puts back a copy
// taken after loading. Tells `observer` of the evaluation only.
int EvaluateLoaded(RunContext& context, std::string query,
                   EvaluationObserver* observer);

// True iff runs of the queries `a` and `b` over the same relations build the
// same literal table: their quoted literal texts, each counted at its first
// appearance, come in the same order.
bool InternsAlike(std::string_view a, std::string_view b);

// Removes the spaces after and then before every comma, and the spaces at
// the end of the text. Loading applies it to every line (main_load.cc).
void Space(std::string& text);

}  // namespace relalg

#endif  // RELALG_MAIN_H_
