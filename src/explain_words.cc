// The language has seventeen words; everything else a user writes in front
// of a '(' is a mistake with a likely cause. A word that differs from one
// of the seventeen by a letter or by case is a slip; a word from another
// query language (intersect, join, divide, GE, >=) asks for something this
// language writes differently, and the suggestion shows how. Conditions
// are read from the call tree of the raw line with a stack of pending
// arguments, in the order they are written, so that the first fault found
// is the first one in the line.
#include "explain_words.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace relalg {

namespace {

// Knows which words the language has and finds the advice that fits text it cannot read. Tables
// map foreign spellings to Word values, and Meant turns a hit into the language's own spelling.
// SuggestForWord tries its causes from the surest to the vaguest and returns the first that fits.
// ConditionDiagnostic walks the condition of a refused select: an argument that is no call goes to
// NotACall, each call goes to ArityFault, and that one falls back on SuggestForWord for a word
// that makes no condition. Nothing is kept from one call to the next.
template <std::size_t N>
bool Among(std::string_view word, const std::string_view (&words)[N]) {
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

// Meant compares written with text already lowered, so an entry with a capital letter would never
// match. Keeping a Word instead of its spelling leaves the spelling to the language table.
struct Alias {
  std::string_view written;  // lower case
  Word meant;
};

// Comparisons as other languages write them.
constexpr Alias kComparisonAliases[] = {
    {"=", Word::kEq},      {"==", Word::kEq},   {"!=", Word::kNeq},
    {"<>", Word::kNeq},    {"<", Word::kLt},    {"<=", Word::kLte},
    {">", Word::kGt},      {">=", Word::kGte},  {"ge", Word::kGte},
    {"le", Word::kLte},    {"ne", Word::kNeq},  {"eq", Word::kEq},
    {"neq", Word::kNeq},   {"lt", Word::kLt},   {"lte", Word::kLte},
    {"gt", Word::kGt},     {"gte", Word::kGte}, {"equal", Word::kEq},
    {"equals", Word::kEq},
};

// Operators under the names other courses give them.
constexpr Alias kOperatorAliases[] = {
    {"difference", Word::kMinus},   {"except", Word::kMinus},
    {"subtract", Word::kMinus},     {"cartesian", Word::kProduct},
    {"cross", Word::kProduct},      {"times", Word::kProduct},
    {"projection", Word::kProject}, {"pi", Word::kProject},
    {"selection", Word::kSelect},   {"sigma", Word::kSelect},
    {"where", Word::kSelect},       {"filter", Word::kSelect},
    {"rho", Word::kRename},
};

// Works by taking away twice: for A = {1, 2, 3} and B = {2, 3, 4} the inner minus gives {1}, and A
// without that is {2, 3}. The schema lines must agree, or minus takes nothing away.
constexpr std::string_view kIntersection =
    "the language has no intersection: minus(A, minus(A, B)) gives the "
    "tuples of A that are also in B (A and B with the same schema line)";
// The rename has to come first: product keeps only the left value of a shared attribute, and
// nothing would be left to compare in the select.
constexpr std::string_view kJoin =
    "the language has no join: rename the attributes the right relation "
    "shares with the left one, take the product, select the matching pairs "
    "and project, as in project(select(product(R, rename(S, T, b2, c)), "
    "EQ(b, b2)), a, b, c) for R(a, b) and S(b, c)";
// The product pairs each s with each c, and taking E away leaves the pairs that are missing; their
// s are the ones to drop. For E = {(1, x), (1, y), (2, x)} and C = {x, y} the missing pair is (2,
// y), so 1 remains.
constexpr std::string_view kDivision =
    "the language has no division: for E(s, c) and C(c), minus(project(E, "
    "s), project(minus(product(project(E, s), C), E), s)) gives the s that "
    "go with every c";

// Expects lowered text and gives an empty view when the word asks for none of these operators. The
// views lead to constants, so they stay valid after the call.
std::string_view MissingOperator(std::string_view lower) {
  constexpr std::string_view kIntersections[] = {"intersect", "intersection"};
  constexpr std::string_view kJoins[] = {
      "join",  "natural",   "naturaljoin", "natural_join", "njoin",
      "theta", "thetajoin", "theta_join",  "equijoin",     "semijoin"};
  constexpr std::string_view kDivisions[] = {"divide", "division", "div"};
  if (Among(lower, kIntersections)) return kIntersection;
  if (Among(lower, kJoins)) return kJoin;
  if (Among(lower, kDivisions)) return kDivision;
  return {};
}

// An empty view means that no entry matched, and callers test for that.
template <std::size_t N>
std::string_view Meant(std::string_view lower, const Alias (&aliases)[N]) {
  for (const Alias& alias : aliases) {
    if (alias.written == lower) return Spelling(alias.meant);
  }
  return {};
}

std::vector<std::string> LanguageWords() {
  std::vector<std::string> words;
  for (const LanguageWord& entry : kLanguage) {
    words.emplace_back(entry.spelling);
  }
  return words;
}

// The six comparison words, in one line.
std::string ComparisonWords() {
  return SpellingsOf(WordKind::kComparison, ", ", ", ");
}

// The connectives of two conditions, in one line.
std::string GroupWords() {
  std::string joined;
  for (const LanguageWord& entry : WordsOf(WordKind::kConnective)) {
    // Leaves out the connective that takes a single condition, as the text around this list speaks
    // of two.
    if (entry.operands != 2) continue;
    if (!joined.empty()) joined += ", ";
    joined += entry.spelling;
  }
  return joined;
}

std::string ComparisonHelp(std::string_view meant) {
  return "the comparisons are " + ComparisonWords() + "; write " +
         Quoted(meant);
}

}  // namespace

bool IsComparisonWord(std::string_view word) {
  return IsWordOfKind(word, WordKind::kComparison);
}

// Narrower than asking for the kind: the word for not is a connective too but has one operand, and
// ArityFault checks it separately.
bool IsConnectiveWord(std::string_view word) {
  const LanguageWord* entry = FindWord(word);
  return entry != nullptr && entry->kind == WordKind::kConnective &&
         entry->operands == 2;
}

bool IsLanguageWord(std::string_view word) { return FindWord(word) != nullptr; }

std::string ExampleCall(Word word) {
  return std::string(Spelling(word)) + "(" +
         std::string(EntryOf(word).example_arguments) + ")";
}

// Works by exclusion, so a kind added to StepKind counts as relational until it is named here.
bool IsRelational(StepKind kind) {
  return kind != StepKind::kGroup && kind != StepKind::kCondition &&
         kind != StepKind::kWholeQuery;
}

// Gives 0 for an unknown word as well as for one that takes no relation, so the result alone does
// not tell the two apart.
std::size_t RelationArguments(std::string_view word) {
  const LanguageWord* entry = FindWord(word);
  if (entry == nullptr || entry->kind != WordKind::kRelational) return 0;
  return entry->operands;
}

// The doubled backslash makes the message show the escape in visible characters instead of the
// invisible mark.
std::string ByteOrderMarkHelp(std::string_view rest) {
  return "the file starts with a UTF-8 byte-order mark (\\ufeff), invisible "
         "in most editors, which is read as part of " +
         Quoted(rest) + ": save the file without it";
}

std::string JoinQuoted(const std::vector<std::string>& words,
                       std::string_view separator) {
  std::string joined;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k > 0) joined += separator;
    joined += Quoted(words[k]);
  }
  return joined;
}

std::vector<std::string> SuggestForWord(const CallNode& call) {
  // Has to come first: the mark is invisible but part of the word, so no lookup below could match,
  // and advice on spelling would hide the cause.
  if (call.Word().starts_with(kByteOrderMark)) {
    return {ByteOrderMarkHelp(call.Word().substr(kByteOrderMark.size()))};
  }
  const std::string trimmed = TrimBlanks(call.Word());
  // Tested before the word is lowered, so it speaks only when the blank is the sole fault and the
  // letters are right as they stand.
  if (trimmed != call.Word() && IsLanguageWord(trimmed)) {
    return {"the blank between " + Quoted(trimmed) +
            " and '(' keeps the word from being read: write " +
            Quoted(trimmed + "(")};
  }
  const std::string lower = Lower(trimmed);
  // Words known from elsewhere are looked up before similar spellings, because an exact hit tells
  // what was meant, while a language word that merely looks alike could mislead.
  if (const std::string_view recipe = MissingOperator(lower); !recipe.empty()) {
    return {std::string(recipe)};
  }
  if (const std::string_view meant = Meant(lower, kComparisonAliases);
      !meant.empty()) {
    return {ComparisonHelp(meant)};
  }
  if (const std::string_view meant = Meant(lower, kOperatorAliases);
      !meant.empty()) {
    return {"the operator is called " + Quoted(meant)};
  }
  // Compares the word with its case kept, so a slip in case counts as a difference; hence the
  // reminder in the message.
  const std::vector<std::string> nearest =
      NearestWords(trimmed, LanguageWords(), 2);
  if (!nearest.empty()) {
    return {"did you mean " + JoinQuoted(nearest, " or ") +
            "? (words are case-sensitive)"};
  }
  return {"the operators are " +
          SpellingsOf(WordKind::kRelational, ", ", " and ") +
          "; conditions use " + ComparisonWords() + ", " +
          SpellingsOf(WordKind::kConnective, ", ", " and ")};
}

namespace {

// An argument still to be checked, as the call that holds it and its number there. The pointer
// leads into the caller's call tree, which must not change during the walk.
struct Pending {
  const CallNode* parent;
  std::size_t k;
};

// Longer symbols first, so that ">=" is not read as ">".
constexpr Alias kSymbols[] = {{">=", Word::kGte}, {"<=", Word::kLte},
                              {"<>", Word::kNeq}, {"!=", Word::kNeq},
                              {"==", Word::kEq},  {"=", Word::kEq},
                              {"<", Word::kLt},   {">", Word::kGt}};

// A condition written as `left OP right`: the call it means.
Diagnostic NotACall(const CallNode& parent, std::size_t k) {
  const std::string text = TrimBlanks(parent.Raw(k));
  Diagnostic diagnostic;
  diagnostic.raw_at = ArgumentStart(parent, k);
  diagnostic.message = Quoted(text) + " is no condition: a condition is a call";
  // The order of the table decides, not the place in the text, and only one symbol is used. "b =
  // c" is split at the '=' into b and c and becomes EQ(b, c); text without a symbol gets only the
  // list of comparisons.
  for (const Alias& symbol : kSymbols) {
    const std::size_t at = text.find(symbol.written);
    if (at == std::string::npos) continue;
    const std::string left = TrimBlanks(text.substr(0, at));
    const std::string right =
        TrimBlanks(text.substr(at + symbol.written.size()));
    std::string call(Spelling(symbol.meant));
    call += "(" + left;
    call += ", " + right;
    call += ")";
    diagnostic.help.push_back("write " + Quoted(call));
    break;
  }
  diagnostic.help.push_back("the comparisons are " + ComparisonWords());
  return diagnostic;
}

// Judges one call by its word and its number of arguments and leaves the arguments themselves to
// the walk in ConditionDiagnostic. No value means that the call is in order at its own level.
std::optional<Diagnostic> ArityFault(const CallNode& call) {
  const std::size_t count = call.ArgumentCount();
  Diagnostic diagnostic;
  diagnostic.raw_at = call.WordAt();
  if (IsComparisonWord(call.Word()) && count != 2) {
    diagnostic.message = "a comparison has two operands; " +
                         Quoted(call.Word()) + " is given " +
                         std::to_string(count);
    return diagnostic;
  }
  if (IsConnectiveWord(call.Word()) && count != 2) {
    diagnostic.message = Quoted(call.Word()) +
                         " joins two conditions; it is given " +
                         std::to_string(count);
    // Nests to the right. For a word W and three conditions the loop runs once and gives W(c1,
    // W(c2, c3)); one W is opened for each condition but the last, so count - 1 parentheses close
    // them. With fewer than two conditions there is nothing to nest.
    if (count > 2) {
      std::string nested =
          std::string(call.Word()) + "(" + TrimBlanks(call.Raw(0));
      for (std::size_t k = 1; k + 1 < count; ++k) {
        nested +=
            ", " + std::string(call.Word()) + "(" + TrimBlanks(call.Raw(k));
      }
      nested +=
          ", " + TrimBlanks(call.Raw(count - 1)) + std::string(count - 1, ')');
      diagnostic.help.push_back("nest them: " + Quoted(nested));
    }
    return diagnostic;
  }
  if (Is(call.Word(), Word::kNot) && count != 1) {
    diagnostic.message = std::string(call.Word()) +
                         " takes one condition; it is given " +
                         std::to_string(count);
    return diagnostic;
  }
  // By now comparisons and connectives with the right count have passed the tests above; whatever
  // is left is a word that cannot stand as a condition, relational operators included.
  if (!IsComparisonWord(call.Word()) &&
      !IsWordOfKind(call.Word(), WordKind::kConnective)) {
    diagnostic.message = Quoted(call.Word()) + " is no condition";
    diagnostic.help = SuggestForWord(call);
    return diagnostic;
  }
  return std::nullopt;
}

}  // namespace

std::vector<const CallNode*> ConditionCalls(const std::vector<CallNode>& calls,
                                            const CallNode& select) {
  std::vector<const CallNode*> inside;
  // Argument 1 is the condition; a select without one has no calls to give.
  if (select.ArgumentCount() < 2) return inside;
  const std::size_t from = select.ArgumentAt(1);
  const std::size_t to = select.Close();
  for (const CallNode& call : calls) {
    // Goes by position alone, so calls at any depth are taken. A select never closed has no end,
    // and then each call from the condition onward counts. The pointers stay valid only while
    // calls is left unchanged.
    if (call.WordAt() >= from && (to == kNowhere || call.WordAt() < to)) {
      inside.push_back(&call);
    }
  }
  return inside;
}

std::vector<const CallNode*> OwnConditionCalls(
    const std::vector<CallNode>& calls, const CallNode& select) {
  std::vector<const CallNode*> own;
  // A relational call written inside the condition is evaluated before the
  // select, as a step of its own: neither it nor its condition belongs to
  // this select. The calls stand in order, so those inside it come next.
  std::size_t skip_to = 0;
  for (const CallNode* call : ConditionCalls(calls, select)) {
    // If a relational call in the condition closes at 30, a call at 12 within it is skipped and
    // one at 32 is kept again.
    if (call->WordAt() < skip_to) continue;
    if (IsWordOfKind(call->Word(), WordKind::kRelational)) {
      skip_to = call->Close();  // kNowhere, the largest, when never closed
      continue;
    }
    own.push_back(call);
  }
  return own;
}

Diagnostic ConditionDiagnostic(const RunRecord& record,
                               const RefusalRecord& refusal,
                               const std::vector<CallNode>& calls,
                               const CallNode* select) {
  // Made first because two paths return it: a condition this function does not take apart, and a
  // walk that finds no fault.
  Diagnostic fallback;
  fallback.raw_at = RawAt(record, refusal.step.at);
  fallback.message = "this condition has no meaning";
  fallback.help.push_back("a condition is a comparison (" + ComparisonWords() +
                          "), " + std::string(Spelling(Word::kNot)) +
                          "(c), or " + GroupWords() + " of two conditions");
  // A condition written in braces is read by rules of its own; only the
  // fallback speaks of it.
  if (select == nullptr || select->ArgumentCount() < 2 ||
      record.raw_query.find('{') != std::string::npos) {
    return fallback;
  }
  if (select->ArgumentCount() > 2) {
    // Stays true only if each argument after the condition is empty. A single one with text in it
    // means that a further condition was really given, and that asks for different advice.
    bool trailing_comma = true;
    for (std::size_t k = 2; k < select->ArgumentCount(); ++k) {
      trailing_comma = trailing_comma && select->Evaluated(k).empty();
    }
    if (trailing_comma) {
      Diagnostic diagnostic;
      diagnostic.raw_at = select->ArgumentAt(2) - 1;
      diagnostic.message =
          "the comma after the condition gives " +
          std::string(Spelling(Word::kSelect)) +
          " an empty argument: it takes one condition, with no comma after it";
      diagnostic.help.push_back("remove the comma before ')'");
      return diagnostic;
    }
    Diagnostic diagnostic;
    diagnostic.raw_at = ArgumentStart(*select, 2);
    // The relation is not a condition, so it is taken off the count.
    diagnostic.message = std::string(Spelling(Word::kSelect)) +
                         " takes one condition; it is given " +
                         std::to_string(select->ArgumentCount() - 1);
    diagnostic.help.push_back("join two conditions with " +
                              ExampleCall(Word::kAnd));
    return diagnostic;
  }
  std::vector<Pending> pending = {{select, 1}};
  while (!pending.empty()) {
    // Copied before the pop, as pop_back ends the life of the entry.
    const Pending next = pending.back();
    pending.pop_back();
    const CallNode* call = CallInArgument(calls, *next.parent, next.k);
    if (call == nullptr) return NotACall(*next.parent, next.k);
    if (std::optional<Diagnostic> fault = ArityFault(*call)) return *fault;
    // The operands of a comparison are attributes or constants, not conditions, and pushing them
    // would have NotACall refuse them.
    if (IsComparisonWord(call->Word())) continue;
    // Pushed from the last to the first, so the leftmost is on top and is checked next, with all
    // it holds, before its neighbour. Testing k before lowering it lets the unsigned counter stop
    // at 0.
    for (std::size_t k = call->ArgumentCount(); k-- > 0;) {
      pending.push_back({call, k});
    }
  }
  // Reached when each call has a fitting word and count, though the run refused the condition;
  // only the general message is left.
  return fallback;
}

}  // namespace relalg
