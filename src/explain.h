// relalg-explain: runs a query as relalg does and tells, in words, what each
// step did, why a query could not be evaluated, and where a query that runs
// will very likely not mean what its writer meant.
//
// The tool has two halves that meet in RunRecord, a plain record of one run:
// RecordRun fills it from the real evaluation (through the run's observer;
// nothing is evaluated twice), and Explain turns a record into text, or
// ExplainHtml into a page that draws the query tree. Tests build records by
// hand to pin the text.
#ifndef RELALG_EXPLAIN_H_
#define RELALG_EXPLAIN_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "main.h"
#include "relacio.h"

namespace relalg {

// What the command line asked for.
struct ExplainOptions {
  std::string input;                 // the input file's path
  std::optional<std::string> query;  // --query: in place of the first line
  // --relations-only: with --query, INPUT holds relations from its first
  // line on, so the query is put in front of it rather than in place of
  // its first line.
  bool relations_only = false;
  std::size_t rows = 10;  // --rows: tuples shown per relation
  bool color = false;     // escape sequences for a terminal
  // --html: the page is written to this file ("-": standard output) in
  // place of the account on standard output.
  std::optional<std::string> html;
  // --open: the page shows every box's tuples without a click.
  bool open = false;
};

// A tuple line whose number of values differs from the header's number of
// attributes.
struct CountMismatch {
  std::uint64_t line = 0;
  std::size_t values = 0;
};

// A relation block of the input file, as loading read it.
struct LoadedBlock {
  std::string name;
  std::uint64_t header_line = 0;  // the query is line 1
  bool stored = true;             // false: an earlier block has the name
  Relacio relation;
  std::vector<DeclaredAttribute> declared;  // literals as written
  std::uint64_t tuple_lines = 0;
  std::vector<CountMismatch> mismatches;  // the first few
  std::uint64_t mismatch_count = 0;
};

// A text that the records of a run keep once however many of them hold
// it: the names and arguments of a deep query's steps, each over 500 bytes,
// recur from one step to the next. Never changed once made, so copies
// share it; held by one pointer, since every step holds one. Made from and
// read as a std::string without a word, so that whatever reads or builds a
// record reads and builds it as text.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text)
      : text_(text.empty()
                  ? nullptr
                  : std::make_shared<const std::string>(std::move(text))) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}

  // Texts this long or longer are worth finding again to share: a shorter
  // one is as cheap to hold twice as to look up.
  static constexpr std::size_t kSharedFrom = 64;

  const std::string& str() const { return text_ ? *text_ : Empty(); }
  operator const std::string&() const { return str(); }
  operator std::string_view() const { return str(); }
  bool empty() const { return str().empty(); }
  std::size_t size() const { return str().size(); }

  // One for each kind of text it meets, so that no comparison has two
  // ways to convert.
  friend bool operator==(const SharedText& text, const SharedText& other) {
    return text.str() == other.str();
  }
  friend bool operator==(const SharedText& text, const std::string& other) {
    return text.str() == other;
  }
  friend bool operator==(const SharedText& text, std::string_view other) {
    return text.str() == other;
  }
  friend bool operator==(const SharedText& text, const char* other) {
    return text.str() == other;
  }
  friend std::string operator+(std::string left, const SharedText& right) {
    return left += right.str();
  }

 private:
  friend class NameText;
  using Shared = std::shared_ptr<const std::string>;
  static const std::string& Empty();

  Shared text_;  // nullptr: the empty text
};

// The word of a step: one of the few words that calls begin with, kept
// once for the whole process, so that each step of a deep query holds
// where its word is rather than a copy of it. Read as a std::string.
class WordText {
 public:
  WordText() : WordText(std::string_view()) {}
  WordText(std::string_view text) : text_(&Kept(text)) {}
  WordText(const std::string& text) : WordText(std::string_view(text)) {}
  WordText(const char* text) : WordText(std::string_view(text)) {}

  const std::string& str() const { return *text_; }
  operator const std::string&() const { return str(); }
  operator std::string_view() const { return str(); }
  bool empty() const { return str().empty(); }
  std::size_t size() const { return str().size(); }

  friend bool operator==(const WordText& word, std::string_view other) {
    return word.str() == other;
  }
  friend std::string operator+(const WordText& left, std::string_view right) {
    return std::string(left.str()).append(right);
  }

 private:
  // The one copy of `text`, which lasts as long as the process.
  static const std::string& Kept(std::string_view text);

  const std::string* text_;  // never nullptr
};

// A name as the record keeps it: whole when short, else its key, the
// start of the name then a mark and the hash of the whole (see
// kArgumentsKept). A key holds its start shared: the results of a deep
// query have names as long as the query, all but the first few beginning
// alike, so their keys differ only in their hashes. Read as a
// std::string, made on demand.
class NameText {
 public:
  NameText() = default;
  // A short name is held in place, a long one shared.
  NameText(SharedText text) {
    if (text.size() < SharedText::kSharedFrom) {
      text_ = text.str();
    } else {
      text_ = std::move(text.text_);
    }
  }
  NameText(std::string text) {
    if (text.size() < SharedText::kSharedFrom) {
      text_ = std::move(text);
    } else {
      text_ = std::make_shared<const std::string>(std::move(text));
    }
  }
  NameText(const char* text) : NameText(std::string(text)) {}
  // The key of a long name: its start and the hash of the whole.
  NameText(std::shared_ptr<const std::string> start, std::uint64_t hash) {
    if (start) text_ = Key{std::move(start), hash};
  }

  // The whole text: the name, or the key written out.
  std::string str() const;
  operator std::string() const { return str(); }
  bool empty() const { return KeyOf() == nullptr && Whole().empty(); }
  std::size_t size() const;
  // The text as held: the whole name, or a key's start alone (then shorter
  // than size()). A reader that shows only the start of a long name need
  // not write out the key.
  std::string_view Start() const {
    const Key* key = KeyOf();
    return key != nullptr ? std::string_view(*key->start) : Whole();
  }

  // A hash of the whole text, alike for equal texts however they are held:
  // a key's is the hash it holds, so its text is never written out for it.
  std::size_t Hash() const;

  // True iff the two hold their text, or a key's start, in one place.
  bool SharesTextWith(const NameText& other) const {
    const Key* key = KeyOf();
    const Key* other_key = other.KeyOf();
    if (key != nullptr) {
      return other_key != nullptr && key->start == other_key->start;
    }
    return other_key == nullptr && &Whole() == &other.Whole();
  }

  friend bool operator==(const NameText& text, const NameText& other) {
    const Key* key = text.KeyOf();
    const Key* other_key = other.KeyOf();
    if (key != nullptr && other_key != nullptr) {
      return key->hash == other_key->hash && (key->start == other_key->start ||
                                              *key->start == *other_key->start);
    }
    if (key == nullptr && other_key == nullptr) {
      return text.Whole() == other.Whole();
    }
    return text.str() == other.str();
  }
  // Any text a std::string_view can view: one template, so that no
  // comparison has two ways to convert.
  template <class Text>
  requires std::convertible_to<const Text&, std::string_view>
  friend bool operator==(const NameText& text, const Text& other) {
    if (text.KeyOf() == nullptr) return text.Whole() == std::string_view(other);
    return text.str() == std::string_view(other);
  }
  friend std::string operator+(std::string left, const NameText& right) {
    return left += right.str();
  }

 private:
  struct Key {
    std::shared_ptr<const std::string> start;  // never nullptr
    std::uint64_t hash = 0;
  };
  const Key* KeyOf() const { return std::get_if<Key>(&text_); }
  // REQUIRES: not a key.
  const std::string& Whole() const {
    const auto* shared = std::get_if<SharedText::Shared>(&text_);
    return shared != nullptr ? **shared : std::get<std::string>(text_);
  }

  // A name held whole, short or shared, or a key: one at a time, since
  // each step holds two or three names. The bytes its end leaves unused
  // may hold a small field of whatever holds it.
  [[no_unique_address]] std::variant<std::string, SharedText::Shared, Key>
      text_;
};

// A relation a step used, under the name the call gave.
struct Operand {
  // The flag is held in the bytes the name leaves unused at its end.
  [[no_unique_address]] NameText name;
  bool known = true;  // false: no relation has the name
  Relacio relation;
};

// Where the record holds a relation a step used: the name's place (a
// loaded block's name or a step's result name, where the name was first
// held) and the relation's (the last block or step that named it). A deep
// query's steps each use one or two relations that the record already
// holds, and a copy of each name and relation in every step would take
// more memory than the rest of the step.
struct OperandPlace {
  static constexpr std::uint32_t kBlock = std::uint32_t{1} << 31;
  // `name` when the step holds the operand itself (see
  // StepRecord::HoldOperand); `holder` is then its index there.
  static constexpr std::uint32_t kHeld = ~std::uint32_t{0};

  std::uint32_t name = kHeld;  // an index, kBlock set for a block's
  std::uint32_t holder = 0;    // the same, for the relation
};

// How many tuples one comparison or one group of a select kept.
struct ConditionCount {
  std::string text;  // WORD,left,right or CONNECTIVE{..}, as evaluated
  std::size_t kept = 0;
  bool group = false;
};

inline constexpr std::size_t kArgumentsKept = 512;

// A position in the raw query line, held in 32 bits: a deep query's steps
// each hold six. Read and set as a std::size_t. A position from 4 GiB on
// is held as not known (npos), as one the run could not tell is: a call
// that far into a query line is shown without its place, never at a wrong
// one.
class RawPosition {
 public:
  RawPosition(std::size_t at = std::string::npos)
      : at_(at < kNotKnown ? static_cast<std::uint32_t>(at) : kNotKnown) {}
  operator std::size_t() const {
    return at_ == kNotKnown ? std::string::npos : at_;
  }

 private:
  static constexpr std::uint32_t kNotKnown = ~std::uint32_t{0};
  std::uint32_t at_;
};

// A span of the raw query line, as TextSpan, held as RawPositions.
struct RawSpan {
  RawPosition from;
  RawPosition to;
};

// One evaluation step. Positions are indices in the raw query line (see
// RunRecord); npos when not known.
struct StepRecord {
  WordText word;
  // The arguments as evaluated (names of earlier results in place of
  // their calls), cut to kArgumentsKept bytes: results of a deep query
  // have names as long as the query.
  SharedText arguments;
  StepKind kind = StepKind::kCondition;
  RawPosition at;   // the word's first character
  RawPosition end;  // the ')' that closes the call
  // Relational steps: the relation argument and the rest, as the run read
  // them (see EvaluationStep::argument_spans), in the raw line; the end of
  // each is the raw index of the ',' or ')' after it.
  FixedVector<RawSpan, 2> argument_spans;
  NameText result_name;
  Relacio result;

  // The relations the step used, in the order the call names them: read
  // them with RunRecord::OperandsOf.
  std::size_t OperandCount() const { return operands_.size(); }
  const FixedVector<OperandPlace, 2>& OperandPlaces() const {
    return operands_;
  }
  // An operand the record holds elsewhere.
  void AddOperandAt(OperandPlace place) { operands_.push_back(place); }
  // An operand the step holds itself: one no relation has, or any operand
  // of a record built by hand.
  void HoldOperand(Operand operand);
  // REQUIRES: k < the operands held.
  const Operand& HeldOperand(std::size_t k) const {
    return detail_.get()->held_operands[k];
  }

  // rename: the attribute names given.
  const std::vector<std::string>& NewNames() const {
    return (detail_.get() != nullptr ? *detail_.get() : NoDetail()).new_names;
  }
  void SetNewNames(std::vector<std::string> new_names);
  // select, when they were seen.
  const std::vector<ConditionCount>& Conditions() const {
    return (detail_.get() != nullptr ? *detail_.get() : NoDetail()).conditions;
  }
  void SetConditions(std::vector<ConditionCount> conditions);

 private:
  // What only a rename or a select records: held apart, since most steps
  // of a deep query have neither.
  struct Detail {
    std::vector<std::string> new_names;
    std::vector<ConditionCount> conditions;
    std::vector<Operand> held_operands;
  };
  // Owns a step's detail, if any, and copies it with the step: one pointer
  // in every step, where a shared one would be two.
  class OwnedDetail {
   public:
    OwnedDetail() = default;
    OwnedDetail(const OwnedDetail& other)
        : detail_(other.detail_ ? std::make_unique<const Detail>(*other.detail_)
                                : nullptr) {}
    OwnedDetail(OwnedDetail&&) noexcept = default;
    OwnedDetail& operator=(const OwnedDetail& other) {
      return *this = OwnedDetail(other);
    }
    OwnedDetail& operator=(OwnedDetail&&) noexcept = default;
    ~OwnedDetail() = default;

    const Detail* get() const { return detail_.get(); }
    void Set(std::unique_ptr<const Detail> detail) {
      detail_ = std::move(detail);
    }

   private:
    std::unique_ptr<const Detail> detail_;  // nullptr: nothing recorded
  };
  static const Detail& NoDetail();
  // A copy of the detail to change, or a new one.
  Detail EditedDetail() const {
    return detail_.get() != nullptr ? *detail_.get() : Detail();
  }
  void Keep(Detail detail);

  FixedVector<OperandPlace, 2> operands_;
  OwnedDetail detail_;
};

// Why the query could not be evaluated.
struct RefusalRecord {
  Refusal reason = Refusal::kNone;
  StepRecord step;           // the step refused (kind kWholeQuery: none)
  std::string query_before;  // the query text the step was given
  std::string refused_name;  // the unknown operand or the taken name
};

// One run, as the explanation needs it.
struct RunRecord {
  std::string input_name;  // as the user named the input file
  std::string raw_query;   // the first line as read (or --query)
  // The calls of raw_query, as the run read them before its first step.
  QueryCalls calls;
  // With --query (and not --relations-only): the input's first line, which
  // the query took the place of.
  std::string replaced_line;
  // The query after literals were replaced by their keys and the blanks
  // around commas dropped: the text that the steps rewrite.
  std::string normalised_query;
  std::vector<LoadedBlock> blocks;
  std::vector<StepRecord> steps;
  std::optional<RefusalRecord> refusal;
  std::optional<std::string> result_name;  // the final result, when written
  Relacio result;
  ExitStatus status = ExitStatus::kDone;
  std::string open_error;  // why the input file could not be opened
  // The context the run ran in: the relations above read their literals
  // through its table, which it keeps alive for as long as the record (and
  // any copy of it) lasts. nullptr for a record of no run.
  std::shared_ptr<const RunContext> context;

  // The literal table of the run, through which the texts recorded above
  // are shown; an empty one for a record of no run.
  const Karakterlanc& Literals() const {
    return context ? context->literals : NoLiterals();
  }

  // The relations `step` used, in the order its call names them, each
  // under the name the call gave it. `step` is one of this record's.
  FixedVector<Operand, 2> OperandsOf(const StepRecord& step) const;
};

// Evaluates the input file (or the --query text over its relations) as
// relalg does, writing no output file, and records what happened.
RunRecord RecordRun(const ExplainOptions& options);

// Like RecordRun, over `input` as the contents of an input file named
// `input_name` (its first line the query): for a program that builds the
// inputs it explains in memory.
RunRecord RecordRunOfText(std::string input_name, std::string input);

// Like RecordRunOfText over `query` and the relations that `context` has
// loaded (see EvaluateLoaded, whose conditions it shares): `replay_loading`
// tells the recording observer what that loading did, as the run would
// have. The record reads its literals through `context`, which must
// outlive it.
RunRecord RecordRunOverLoaded(
    std::string input_name, RunContext& context, std::string query,
    const std::function<void(EvaluationObserver&)>& replay_loading);

// The account of a run, as relalg-explain prints it.
std::string Explain(const RunRecord& record, const ExplainOptions& options);

// Takes the bytes of an account in order, in pieces of any size.
using ByteSink = std::function<void(std::string_view)>;

// Hands the account of a run to `out` as it is made, the same bytes as
// Explain gives: the account of a deep query runs to tens of MiB, and kept
// whole it would add as much to the tool's peak memory.
void WriteExplanation(const RunRecord& record, const ExplainOptions& options,
                      const ByteSink& out);

// An error, warning or note of the account.
struct DiagnosticText {
  bool error = false;  // an error, not a warning or a note
  bool note = false;
  std::uint64_t line = 1;  // of the input file; the query is line 1
  // As the account prints it without colour: the first line, then for the
  // query line the line with a caret, then the help lines.
  std::string text;
};

// The errors, warnings and notes of the account of a run, in its order.
std::vector<DiagnosticText> Diagnostics(const RunRecord& record);

// The account of a run as one self-contained HTML page: the query tree with
// every intermediate relation, the diagnostics of Explain marked on the
// calls they concern, the input relations and the result. No script, no
// reference to another file or address.
std::string ExplainHtml(const RunRecord& record, const ExplainOptions& options);

// Whether --color auto turns colours on, given the NO_COLOR and TERM
// variables (nullptr when unset) and whether standard output is a
// terminal: only on a terminal that shows them, and not when NO_COLOR is
// set to anything or TERM is "dumb".
bool AutoColor(const char* no_color, const char* term, bool terminal);

// Reads a command line as relalg-explain and relalg-check do, left to
// right: options may stand before or after the operands, `--` ends the
// options, and "-" alone is an operand. Each option goes to
// `read_option(argument, k, argc, argv, line)`, which moves k past a value
// it takes (OptionValue); the reading ends at the first option that leaves
// `line.problem` non-empty. Returns the operands read, in order.
template <typename CommandLine, typename OptionReader>
std::vector<std::string_view> ReadCommandLine(int argc, const char* const* argv,
                                              CommandLine& line,
                                              OptionReader read_option) {
  std::vector<std::string_view> operands;
  bool options_end = false;
  for (int k = 1; k < argc && line.problem.empty(); ++k) {
    const std::string_view argument = argv[k];
    if (!options_end && argument == "--") {
      options_end = true;
    } else if (!options_end && argument.size() > 1 && argument[0] == '-') {
      read_option(argument, k, argc, argv, line);
    } else {
      operands.push_back(argument);
    }
  }
  return operands;
}

// The value of option `name`, which `argument` (argv[k]) starts: after its
// '=', else the next argument, and then k moves to it. False when there is
// none.
bool OptionValue(std::string_view argument, std::string_view name, int& k,
                 int argc, const char* const* argv, std::string& value);

// The program relalg-explain: reads the command line, explains the run on
// standard output, and returns the exit status relalg would give (1, with
// a usage message, for a wrong command line).
int RunExplain(int argc, const char* const* argv);

}  // namespace relalg

#endif  // RELALG_EXPLAIN_H_
