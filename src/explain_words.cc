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

constexpr std::string_view kOperators[] = {"union",   "minus",  "product",
                                           "project", "rename", "select"};
constexpr std::string_view kComparisons[] = {"EQ",  "NEQ", "LT",
                                             "LTE", "GT",  "GTE"};
constexpr std::string_view kConnectives[] = {"AND", "OR", "NAND", "NOR"};

template <std::size_t N>
bool Among(std::string_view word, const std::string_view (&words)[N]) {
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

struct Alias {
  std::string_view written;  // lower case
  std::string_view meant;
};

// Comparisons as other languages write them.
constexpr Alias kComparisonAliases[] = {
    {"=", "EQ"},    {"==", "EQ"},    {"!=", "NEQ"},    {"<>", "NEQ"},
    {"<", "LT"},    {"<=", "LTE"},   {">", "GT"},      {">=", "GTE"},
    {"ge", "GTE"},  {"le", "LTE"},   {"ne", "NEQ"},    {"eq", "EQ"},
    {"neq", "NEQ"}, {"lt", "LT"},    {"lte", "LTE"},   {"gt", "GT"},
    {"gte", "GTE"}, {"equal", "EQ"}, {"equals", "EQ"},
};

// Operators under the names other courses give them.
constexpr Alias kOperatorAliases[] = {
    {"difference", "minus"},   {"except", "minus"},  {"subtract", "minus"},
    {"cartesian", "product"},  {"cross", "product"}, {"times", "product"},
    {"projection", "project"}, {"pi", "project"},    {"selection", "select"},
    {"sigma", "select"},       {"where", "select"},  {"filter", "select"},
    {"rho", "rename"},
};

constexpr std::string_view kIntersection =
    "the language has no intersection: minus(A, minus(A, B)) gives the "
    "tuples of A that are also in B (A and B with the same schema line)";
constexpr std::string_view kJoin =
    "the language has no join: rename the attributes the right relation "
    "shares with the left one, take the product, select the matching pairs "
    "and project, as in project(select(product(R, rename(S, T, b2, c)), "
    "EQ(b, b2)), a, b, c) for R(a, b) and S(b, c)";
constexpr std::string_view kDivision =
    "the language has no division: for E(s, c) and C(c), minus(project(E, "
    "s), project(minus(product(project(E, s), C), E), s)) gives the s that "
    "go with every c";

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

template <std::size_t N>
std::string_view Meant(std::string_view lower, const Alias (&aliases)[N]) {
  for (const Alias& alias : aliases) {
    if (alias.written == lower) return alias.meant;
  }
  return {};
}

std::vector<std::string> LanguageWords() {
  std::vector<std::string> words;
  for (const auto word : kOperators) words.emplace_back(word);
  for (const auto word : kComparisons) words.emplace_back(word);
  words.emplace_back("NOT");
  for (const auto word : kConnectives) words.emplace_back(word);
  return words;
}

std::string ComparisonHelp(std::string_view meant) {
  return "the comparisons are " + std::string(kComparisonWords) + "; write " +
         Quoted(meant);
}

}  // namespace

bool IsComparisonWord(std::string_view word) {
  return Among(word, kComparisons);
}

bool IsConnectiveWord(std::string_view word) {
  return Among(word, kConnectives);
}

bool IsLanguageWord(std::string_view word) {
  return Among(word, kOperators) || IsComparisonWord(word) ||
         IsConnectiveWord(word) || word == "NOT";
}

std::string TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(
      text.substr(first, text.find_last_not_of(' ') - first + 1));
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
  const std::string trimmed = TrimBlanks(call.word);
  if (trimmed != call.word && IsLanguageWord(trimmed)) {
    return {"the blank between " + Quoted(trimmed) +
            " and '(' keeps the word from being read: write " +
            Quoted(trimmed + "(")};
  }
  const std::string lower = Lower(trimmed);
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
  const std::vector<std::string> nearest =
      NearestWords(trimmed, LanguageWords(), 2);
  if (!nearest.empty()) {
    return {"did you mean " + JoinQuoted(nearest, " or ") +
            "? (words are case-sensitive)"};
  }
  return {
      "the operators are union, minus, product, project, rename and "
      "select; conditions use " +
      std::string(kComparisonWords) + ", NOT, AND, OR, NAND and NOR"};
}

namespace {

// The call written as argument k of `call`, if the argument is a call.
const CallNode* CallArgument(const std::vector<CallNode>& calls,
                             const CallNode& call, std::size_t k) {
  const std::string_view text = call.raw_arguments[k];
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return nullptr;
  return CallAt(calls, call.argument_at[k] + first);
}

struct Pending {
  const CallNode* parent;
  std::size_t k;
};

constexpr Alias kSymbols[] = {{">=", "GTE"}, {"<=", "LTE"}, {"<>", "NEQ"},
                              {"!=", "NEQ"}, {"==", "EQ"},  {"=", "EQ"},
                              {"<", "LT"},   {">", "GT"}};

// A condition written as `left OP right`: the call it means.
Diagnostic NotACall(const CallNode& parent, std::size_t k) {
  const std::string text = TrimBlanks(parent.raw_arguments[k]);
  Diagnostic diagnostic;
  diagnostic.raw_at = ArgumentStart(parent, k);
  diagnostic.message = Quoted(text) + " is no condition: a condition is a call";
  for (const Alias& symbol : kSymbols) {
    const std::size_t at = text.find(symbol.written);
    if (at == std::string::npos) continue;
    const std::string left = TrimBlanks(text.substr(0, at));
    const std::string right =
        TrimBlanks(text.substr(at + symbol.written.size()));
    std::string call(symbol.meant);
    call += "(" + left;
    call += ", " + right;
    call += ")";
    diagnostic.help.push_back("write " + Quoted(call));
    break;
  }
  diagnostic.help.push_back("the comparisons are " +
                            std::string(kComparisonWords));
  return diagnostic;
}

std::optional<Diagnostic> ArityFault(const CallNode& call) {
  const std::size_t count = call.arguments.size();
  Diagnostic diagnostic;
  diagnostic.raw_at = call.word_at;
  if (IsComparisonWord(call.word) && count != 2) {
    diagnostic.message = "a comparison has two operands; " + Quoted(call.word) +
                         " is given " + std::to_string(count);
    return diagnostic;
  }
  if (IsConnectiveWord(call.word) && count != 2) {
    diagnostic.message = Quoted(call.word) +
                         " joins two conditions; it is given " +
                         std::to_string(count);
    if (count > 2) {
      std::string nested = call.word + "(" + TrimBlanks(call.raw_arguments[0]);
      for (std::size_t k = 1; k + 1 < count; ++k) {
        nested += ", " + call.word + "(" + TrimBlanks(call.raw_arguments[k]);
      }
      nested += ", " + TrimBlanks(call.raw_arguments[count - 1]) +
                std::string(count - 1, ')');
      diagnostic.help.push_back("nest them: " + Quoted(nested));
    }
    return diagnostic;
  }
  if (call.word == "NOT" && count != 1) {
    diagnostic.message =
        "NOT takes one condition; it is given " + std::to_string(count);
    return diagnostic;
  }
  if (!IsComparisonWord(call.word) && !IsConnectiveWord(call.word) &&
      call.word != "NOT") {
    diagnostic.message = Quoted(call.word) + " is no condition";
    diagnostic.help = SuggestForWord(call);
    return diagnostic;
  }
  return std::nullopt;
}

}  // namespace

std::vector<const CallNode*> ConditionCalls(const std::vector<CallNode>& calls,
                                            const CallNode& select) {
  std::vector<const CallNode*> inside;
  if (select.argument_at.size() < 2) return inside;
  const std::size_t from = select.argument_at[1];
  const std::size_t to = select.close;
  for (const CallNode& call : calls) {
    if (call.word_at >= from && (to == kNowhere || call.word_at < to)) {
      inside.push_back(&call);
    }
  }
  return inside;
}

Diagnostic ConditionDiagnostic(const RunRecord& record,
                               const RefusalRecord& refusal,
                               const std::vector<CallNode>& calls,
                               const CallNode* select) {
  Diagnostic fallback;
  fallback.raw_at = RawAt(record, refusal.step.at);
  fallback.message = "this condition has no meaning";
  fallback.help.push_back("a condition is a comparison (" +
                          std::string(kComparisonWords) +
                          "), NOT(c), or AND, OR, NAND, NOR of two conditions");
  // A condition written in braces is read by rules of its own; only the
  // fallback speaks of it.
  if (select == nullptr || select->arguments.size() < 2 ||
      record.raw_query.find('{') != std::string::npos) {
    return fallback;
  }
  if (select->arguments.size() > 2) {
    Diagnostic diagnostic;
    diagnostic.raw_at = ArgumentStart(*select, 2);
    diagnostic.message = "select takes one condition; it is given " +
                         std::to_string(select->arguments.size() - 1);
    diagnostic.help.push_back("join two conditions with AND(c1, c2)");
    return diagnostic;
  }
  std::vector<Pending> pending = {{select, 1}};
  while (!pending.empty()) {
    const Pending next = pending.back();
    pending.pop_back();
    const CallNode* call = CallArgument(calls, *next.parent, next.k);
    if (call == nullptr) return NotACall(*next.parent, next.k);
    if (std::optional<Diagnostic> fault = ArityFault(*call)) return *fault;
    if (IsComparisonWord(call->word)) continue;
    for (std::size_t k = call->arguments.size(); k-- > 0;) {
      pending.push_back({call, k});
    }
  }
  return fallback;
}

}  // namespace relalg
