// A comparison's operand is an attribute when the first tuple of the
// relation has an attribute of that name, and a constant otherwise, so a
// slip in a name turns into a constant without a sound. Each comparison of
// a select is read from the raw call tree, its operands taken as the
// evaluation reads them, and checked in an order that gives one warning per
// comparison, the most specific first: a blank kept at an end of an
// operand, a qualified or misspelt attribute name, two constants, then a
// constant that can never equal the attribute's values, then numbers whose
// text order differs from their number order. The values are looked at
// through questions that stop at the first value that answers them; the
// per-tuple check of number order runs only where a number that can go
// wrong is there.
#include <algorithm>
#include <cctype>
#include <optional>

#include "explain_values.h"
#include "explain_warnings.h"
#include "explain_words.h"
#include "karakterlanc.h"

namespace relalg {

namespace {

struct Side {
  std::string text;  // as evaluated
  std::size_t raw_at = 0;
  bool attribute = false;
};

bool IsLiteral(std::string_view text) {
  return text.size() >= 2 && text.front() == '\'' && text.back() == '\'';
}

bool LooksLikeName(std::string_view text) {
  if (text.empty() ||
      !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_')) {
    return false;
  }
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
  });
}

bool EqualFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Whatever the operand's name says about a meant attribute.
std::optional<Diagnostic> NameWarning(const Side& side,
                                      const std::vector<std::string>& names,
                                      const std::string& relation) {
  const std::string trimmed = TrimBlanks(side.text);
  if (trimmed != side.text && Contains(names, trimmed)) {
    Diagnostic warning = MakeWarning(
        side.raw_at,
        Quoted(side.text) + " keeps its blank, so it is no attribute of " +
            relation + " and is compared as a constant",
        "space-in-name");
    warning.help.push_back("write no blank after '(' or before ')': " +
                           Quoted(trimmed));
    return warning;
  }
  if (side.attribute || !LooksLikeName(side.text)) return std::nullopt;
  const std::size_t dot = side.text.rfind('.');
  if (dot != std::string::npos && Contains(names, side.text.substr(dot + 1))) {
    Diagnostic warning =
        MakeWarning(side.raw_at,
                    Quoted(side.text) + " is no attribute of " + relation +
                        ": a qualified name is compared as a constant",
                    "qualified-name");
    warning.help.push_back("write the attribute bare: " +
                           Quoted(side.text.substr(dot + 1)));
    return warning;
  }
  std::vector<std::string> nearest = NearestWords(side.text, names, 2);
  // A constant of a letter or two is near too many names to be a slip,
  // unless it differs from one in case only.
  if (side.text.size() < 3) {
    std::erase_if(nearest, [&](const std::string& name) {
      return EditDistance(side.text, name) != 0 &&
             !EqualFolded(side.text, name);
    });
  }
  if (nearest.empty()) return std::nullopt;
  Diagnostic warning =
      MakeWarning(side.raw_at,
                  Quoted(side.text) + " is no attribute of " + relation +
                      ", so it is compared as a constant",
                  "unknown-attribute");
  warning.help.push_back("did you mean " + JoinQuoted(nearest, " or ") + "?");
  return warning;
}

std::optional<Diagnostic> QuotingWarning(std::string_view word,
                                         const Side& attribute,
                                         const Side& constant,
                                         ValueFacts& facts) {
  const bool equality = Is(word, Word::kEq) || Is(word, Word::kNeq);
  if (IsLiteral(constant.text) && !facts.AnyQuoted(attribute.text)) {
    const std::string bare = constant.text.substr(1, constant.text.size() - 2);
    Diagnostic warning = MakeWarning(
        constant.raw_at,
        Quoted(constant.text) + " is a quoted literal and the values of " +
            Quoted(attribute.text) + " are all unquoted: " +
            (equality ? "they are never equal"
                      : "it is compared by its text in quotes, not as " +
                            Quoted(bare)),
        "quoted-constant");
    warning.help.push_back("write the constant as the values are written: " +
                           Quoted(bare));
    return warning;
  }
  if (IsLiteral(constant.text) || facts.AnyUnquoted(attribute.text)) {
    return std::nullopt;
  }
  std::string text = constant.text;
  const bool double_quoted =
      text.size() >= 2 && text.front() == '"' && text.back() == '"';
  if (double_quoted) text = text.substr(1, text.size() - 2);
  Diagnostic warning = MakeWarning(
      constant.raw_at,
      Quoted(constant.text) + " is not quoted and the values of " +
          Quoted(attribute.text) + " are all quoted literals: " +
          (equality ? "they are never equal"
                    : "it is compared as text filled with 0, not as " +
                          Quoted("'" + text + "'")),
      "unquoted-constant");
  if (double_quoted) {
    warning.help.push_back(
        "only ' makes a quoted literal; \" is part of the text");
  }
  warning.help.push_back("write " + Quoted("'" + text + "'"));
  return warning;
}

std::optional<Diagnostic> NumberWarning(const StepRecord& step,
                                        const CallNode& comparison,
                                        const Side& left, const Side& right,
                                        ValueFacts& facts) {
  const auto may_go_wrong = [&](const Side& side) {
    if (!side.attribute) return IsNumber(side.text) && IsNumberTrap(side.text);
    return facts.AnyNumberTrap(side.text);
  };
  const auto is_numeric = [&](const Side& side) {
    return side.attribute || IsNumber(side.text);
  };
  if (!is_numeric(left) || !is_numeric(right)) return std::nullopt;
  if (!may_go_wrong(left) && !may_go_wrong(right)) return std::nullopt;
  const std::optional<Disagreement> disagreement =
      FindDisagreement(step.operands[0].relation, comparison.word, left.text,
                       left.attribute, right.text, right.attribute);
  if (!disagreement) return std::nullopt;
  const std::string shown = comparison.word + "(" + disagreement->left + ", " +
                            disagreement->right + ")";
  Diagnostic warning =
      MakeWarning(comparison.word_at,
                  Quoted(comparison.word) +
                      " compares these numbers as text: " + Quoted(shown) +
                      (disagreement->holds_as_text ? " holds" : " fails") +
                      ", which is not the order of the numbers",
                  "number-as-text");
  warning.help.push_back(
      "values compare as text filled with 0 to 15 characters, the order of "
      "numbers only for whole numbers of up to 15 digits without a sign");
  const std::string both = disagreement->left + disagreement->right;
  if (both.find_first_of("+-") != std::string::npos) {
    warning.help.push_back(
        "signed numbers have no form that compares in order");
  } else if (std::max(disagreement->left.size(), disagreement->right.size()) >
             kFillWidth) {
    warning.help.push_back(
        "numbers of more than 15 characters compare as text, unfilled");
  } else {
    warning.help.push_back(
        "write every value and the constant with the same number of "
        "decimals");
  }
  return warning;
}

std::optional<Diagnostic> ComparisonWarning(
    const StepRecord& step, const CallNode& comparison,
    const std::vector<std::string>& names, ValueFacts& facts,
    const std::string& relation) {
  Side sides[2];
  for (std::size_t k = 0; k < 2; ++k) {
    sides[k].text = comparison.Evaluated(k);
    sides[k].raw_at = ArgumentStart(comparison, k);
    sides[k].attribute = Contains(names, sides[k].text);
    if (sides[k].text.find('(') != std::string::npos) return std::nullopt;
  }
  for (const Side& side : sides) {
    if (std::optional<Diagnostic> warning =
            NameWarning(side, names, relation)) {
      return warning;
    }
  }
  if (!sides[0].attribute && !sides[1].attribute) {
    Diagnostic warning = MakeWarning(
        comparison.word_at,
        "neither " + Quoted(sides[0].text) + " nor " + Quoted(sides[1].text) +
            " is an attribute of " + relation +
            ": a comparison of two constants selects nothing",
        "two-constants");
    warning.help.push_back("the attributes are " + JoinQuoted(names, ", "));
    return warning;
  }
  if (sides[0].attribute != sides[1].attribute) {
    const Side& attribute = sides[0].attribute ? sides[0] : sides[1];
    const Side& constant = sides[0].attribute ? sides[1] : sides[0];
    if (std::optional<Diagnostic> warning =
            QuotingWarning(comparison.word, attribute, constant, facts)) {
      return warning;
    }
  }
  return NumberWarning(step, comparison, sides[0], sides[1], facts);
}

}  // namespace

void SelectWarnings(const RunRecord& record, const StepRecord& step,
                    const CallNode& call, const std::vector<CallNode>& calls,
                    std::vector<Diagnostic>& warnings) {
  if (step.operands.empty() || step.operands[0].relation.Elemszam() == 0) {
    return;
  }
  const std::vector<std::string> names =
      AttributeNames(step.operands[0].relation);
  const std::string relation = ShownRelation(record, step.operands[0].name);
  ValueFacts facts(step.operands[0].relation);
  for (const CallNode* comparison : ConditionCalls(calls, call)) {
    if (!IsComparisonWord(comparison->word) ||
        comparison->arguments.size() != 2) {
      continue;
    }
    if (std::optional<Diagnostic> warning =
            ComparisonWarning(step, *comparison, names, facts, relation)) {
      warnings.push_back(std::move(*warning));
    }
  }
}

}  // namespace relalg
