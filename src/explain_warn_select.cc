// A comparison's operand is an attribute when the first tuple of the
// relation has an attribute of that name, and a constant otherwise, so a
// slip in a name turns into a constant without a sound. Each comparison of
// a select is read from the raw call tree, its operands taken as the
// evaluation reads them, and checked in an order that gives one warning per
// comparison, the most specific first: a relation written as an operand
// (the comparison sees only its result's name), a blank kept at an end of
// an operand, a qualified or misspelt attribute name, two constants, then
// a constant or a second attribute whose values can never equal the
// attribute's, then numbers whose text order differs from their number
// order. Beyond single comparisons, an attribute that the AND groups of a
// condition require to equal two different constants makes the condition
// one that no tuple meets. The values are looked at through questions that
// stop at the first value that answers them; the per-tuple check of number
// order runs only where a number that can go wrong is there.
#include <algorithm>
#include <cctype>
#include <optional>
#include <unordered_map>
#include <utility>

#include "explain_values.h"
#include "explain_warnings.h"
#include "explain_words.h"
#include "karakterlanc.h"
#include "sor.h"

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

// The name under which the step of a relational call stored its result.
std::string ResultNameOf(const RunRecord& record, const CallNode& call) {
  for (const StepRecord& step : record.steps) {
    if (!step.result_name.empty() && RawAt(record, step.at) == call.WordAt()) {
      return step.result_name;
    }
  }
  return {};
}

Diagnostic RelationOperandWarning(const RunRecord& record,
                                  const CallNode& comparison,
                                  const CallNode& operand, std::size_t raw_at,
                                  const std::string& relation) {
  std::string message = Quoted(std::string(operand.Word()) + "(\xE2\x80\xA6)");
  message += " is a relation, and ";
  message += Quoted(comparison.Word());
  message += " compares values, not relations: it is given the result's name";
  if (const std::string name = ResultNameOf(record, operand); !name.empty()) {
    message += ' ';
    message += Quoted(RestoreLiterals(name, record.Literals()));
  }
  message += " as a constant";
  Diagnostic warning =
      MakeWarning(raw_at, std::move(message), "relation-operand");
  warning.help.push_back(
      "to keep the tuples of " + relation +
      " that match a tuple of another relation, take the product of the two "
      "(renaming the shared attributes) and compare attributes, as the join "
      "recipe does");
  return warning;
}

// The kind of an attribute's values, when all are of one kind.
enum class Kind { kMixed, kQuoted, kUnquoted };

Kind KindOf(const std::string& attribute, ValueFacts& facts) {
  const bool quoted = facts.AnyQuoted(attribute);
  const bool unquoted = facts.AnyUnquoted(attribute);
  if (quoted == unquoted) return Kind::kMixed;
  return quoted ? Kind::kQuoted : Kind::kUnquoted;
}

std::string TypeOf(const Relacio& relation, const std::string& attribute) {
  const Sor first = relation[0];
  for (const Sor::Node& node : first.Nodes()) {
    if (node.name == attribute) return node.type;
  }
  return {};
}

// Two attributes compared whose values are of different kinds, or which
// the headers declare with different types.
std::optional<Diagnostic> AttributesWarning(const Relacio& selected,
                                            const CallNode& comparison,
                                            const std::string& left,
                                            const std::string& right,
                                            ValueFacts& facts) {
  const bool equality =
      Is(comparison.Word(), Word::kEq) || Is(comparison.Word(), Word::kNeq);
  const Kind left_kind = KindOf(left, facts);
  const Kind right_kind = KindOf(right, facts);
  if (left_kind != Kind::kMixed && right_kind != Kind::kMixed &&
      left_kind != right_kind) {
    const std::string& quoted = left_kind == Kind::kQuoted ? left : right;
    const std::string& unquoted = left_kind == Kind::kQuoted ? right : left;
    Diagnostic warning = MakeWarning(
        comparison.WordAt(),
        "the values of " + Quoted(quoted) +
            " are all quoted literals and those of " + Quoted(unquoted) +
            " all unquoted: " +
            (equality ? "they are never equal"
                      : "they are compared as text, a quoted one by its "
                        "quotes"),
        "kind-mismatch");
    warning.help.push_back(
        "compare attributes that hold the same kind of value, written the "
        "same way in every relation");
    return warning;
  }
  const std::string left_type = TypeOf(selected, left);
  const std::string right_type = TypeOf(selected, right);
  if (left_type == right_type || left_type == left || right_type == right) {
    return std::nullopt;
  }
  Diagnostic warning = MakeWarning(
      comparison.WordAt(),
      Quoted(left) + " is declared " + Quoted(left_type) + " and " +
          Quoted(right) + " " + Quoted(right_type) +
          ": attributes of different types very likely hold different "
          "things",
      "type-mismatch");
  warning.help.push_back(
      "types are never checked: values compare as text; compare attributes "
      "that hold the same kind of value");
  return warning;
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

// The warning that `constant` is written one way and the values of
// `attribute` all the other: EQ and NEQ then never find them equal, and
// the other comparisons compare what `compared_as` says.
Diagnostic QuotingMismatch(std::string_view word, const Side& attribute,
                           const Side& constant, std::string_view constant_is,
                           std::string_view values_are,
                           const std::string& compared_as, std::string tag) {
  const bool equality = Is(word, Word::kEq) || Is(word, Word::kNeq);
  return MakeWarning(
      constant.raw_at,
      Quoted(constant.text) + " is " + std::string(constant_is) +
          " and the values of " + Quoted(attribute.text) + " are all " +
          std::string(values_are) + ": " +
          (equality ? "they are never equal" : "it is compared " + compared_as),
      std::move(tag));
}

std::optional<Diagnostic> QuotingWarning(std::string_view word,
                                         const Side& attribute,
                                         const Side& constant,
                                         ValueFacts& facts) {
  if (IsLiteral(constant.text) && !facts.AnyQuoted(attribute.text)) {
    const std::string bare = constant.text.substr(1, constant.text.size() - 2);
    Diagnostic warning = QuotingMismatch(
        word, attribute, constant, "a quoted literal", "unquoted",
        "by its text in quotes, not as " + Quoted(bare), "quoted-constant");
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
  const std::string quoted = Quoted("'" + text + "'");
  Diagnostic warning = QuotingMismatch(
      word, attribute, constant, "not quoted", "quoted literals",
      "as text filled with 0, not as " + quoted, "unquoted-constant");
  if (double_quoted) {
    warning.help.push_back(
        "only ' makes a quoted literal; \" is part of the text");
  }
  warning.help.push_back("write " + quoted);
  return warning;
}

std::optional<Diagnostic> NumberWarning(const Relacio& selected,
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
      FindDisagreement(selected, comparison.Word(), left.text, left.attribute,
                       right.text, right.attribute);
  if (!disagreement) return std::nullopt;
  const std::string shown = std::string(comparison.Word()) + "(" +
                            disagreement->left + ", " + disagreement->right +
                            ")";
  Diagnostic warning =
      MakeWarning(comparison.WordAt(),
                  Quoted(comparison.Word()) +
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
    const RunRecord& record, const Relacio& selected,
    const CallNode& comparison, const std::vector<CallNode>& calls,
    const std::vector<std::string>& names, ValueFacts& facts,
    const std::string& relation) {
  Side sides[2];
  for (std::size_t k = 0; k < 2; ++k) {
    sides[k].text = comparison.Evaluated(k);
    sides[k].raw_at = ArgumentStart(comparison, k);
    sides[k].attribute = Contains(names, sides[k].text);
    if (sides[k].text.find('(') == std::string::npos) continue;
    const CallNode* operand = CallInArgument(calls, comparison, k);
    if (operand != nullptr &&
        IsWordOfKind(operand->Word(), WordKind::kRelational)) {
      return RelationOperandWarning(record, comparison, *operand,
                                    operand->WordAt(), relation);
    }
    return std::nullopt;
  }
  for (const Side& side : sides) {
    if (std::optional<Diagnostic> warning =
            NameWarning(side, names, relation)) {
      return warning;
    }
  }
  if (!sides[0].attribute && !sides[1].attribute) {
    Diagnostic warning = MakeWarning(
        comparison.WordAt(),
        "neither " + Quoted(sides[0].text) + " nor " + Quoted(sides[1].text) +
            " is an attribute of " + relation +
            ": a comparison of two constants selects nothing",
        "two-constants");
    warning.help.push_back("the attributes are " + JoinQuoted(names, ", "));
    return warning;
  }
  if (sides[0].attribute && sides[1].attribute &&
      sides[0].text != sides[1].text) {
    if (std::optional<Diagnostic> warning = AttributesWarning(
            selected, comparison, sides[0].text, sides[1].text, facts)) {
      return warning;
    }
  }
  if (sides[0].attribute != sides[1].attribute) {
    const Side& attribute = sides[0].attribute ? sides[0] : sides[1];
    const Side& constant = sides[0].attribute ? sides[1] : sides[0];
    if (std::optional<Diagnostic> warning =
            QuotingWarning(comparison.Word(), attribute, constant, facts)) {
      return warning;
    }
  }
  return NumberWarning(selected, comparison, sides[0], sides[1], facts);
}

// A value as relalg compares it: a quoted literal by its text in quotes,
// any other value filled on the left with '0' to 15 characters.
std::string Compared(const std::string& value) {
  if (IsLiteral(value) || value.size() >= kFillWidth) return value;
  return std::string(kFillWidth - value.size(), '0') + value;
}

// The comparisons that a condition requires to hold: itself when it is a
// comparison, those of both sides of an AND. A stack, not recursion: a
// condition may nest thousands of ANDs.
std::vector<const CallNode*> Required(const std::vector<CallNode>& calls,
                                      const CallNode& select) {
  std::vector<const CallNode*> required;
  std::vector<std::pair<const CallNode*, std::size_t>> pending = {{&select, 1}};
  while (!pending.empty()) {
    const auto [parent, k] = pending.back();
    pending.pop_back();
    const CallNode* call = CallInArgument(calls, *parent, k);
    if (call == nullptr || call->ArgumentCount() != 2) continue;
    if (Is(call->Word(), Word::kAnd)) {
      pending.emplace_back(call, 1);
      pending.emplace_back(call, 0);
    } else if (IsComparisonWord(call->Word())) {
      required.push_back(call);
    }
  }
  return required;
}

// An attribute that the condition requires to equal two constants that
// differ as relalg compares them: no tuple meets the condition.
std::optional<Diagnostic> ContradictionWarning(
    const std::vector<CallNode>& calls, const CallNode& select,
    const std::vector<std::string>& names) {
  if (select.ArgumentCount() != 2) return std::nullopt;
  // The first constant each attribute is required to equal.
  std::unordered_map<std::string, std::string> equals;
  for (const CallNode* comparison : Required(calls, select)) {
    if (!Is(comparison->Word(), Word::kEq)) continue;
    const std::string left = comparison->Evaluated(0);
    const std::string right = comparison->Evaluated(1);
    if (Contains(names, left) == Contains(names, right)) continue;
    const bool left_is_attribute = Contains(names, left);
    const std::string& attribute = left_is_attribute ? left : right;
    const std::string& value = left_is_attribute ? right : left;
    if (value.find('(') != std::string::npos) continue;
    const auto [earlier, first] = equals.emplace(attribute, value);
    const std::string& earlier_value = earlier->second;
    if (!first && Compared(earlier_value) != Compared(value)) {
      Diagnostic warning = MakeWarning(
          comparison->WordAt(),
          Quoted(attribute) + " cannot equal both " + Quoted(earlier_value) +
              " and " + Quoted(value) +
              ": a tuple holds one value of it, so no tuple meets this "
              "condition",
          "contradiction");
      warning.help.push_back(
          "for what has a tuple with each value, select each value, project "
          "both selections onto the same attributes and intersect them: "
          "minus(A, minus(A, B)), as the intersection recipe does");
      return warning;
    }
  }
  return std::nullopt;
}

}  // namespace

void SelectWarnings(const RunRecord& record, const StepRecord& step,
                    const CallNode& call, const std::vector<CallNode>& calls,
                    std::vector<Diagnostic>& warnings) {
  if (step.OperandCount() == 0) return;
  const Operand selected = record.OperandsOf(step)[0];
  if (selected.relation.Elemszam() == 0) return;
  const std::vector<std::string> names = AttributeNames(selected.relation);
  const std::string relation = ShownRelation(record, selected.name.str());
  ValueFacts facts(selected.relation);
  for (const CallNode* comparison : OwnConditionCalls(calls, call)) {
    if (!IsComparisonWord(comparison->Word()) ||
        comparison->ArgumentCount() != 2) {
      continue;
    }
    if (std::optional<Diagnostic> warning =
            ComparisonWarning(record, selected.relation, *comparison, calls,
                              names, facts, relation)) {
      warnings.push_back(std::move(*warning));
    }
  }
  if (std::optional<Diagnostic> warning =
          ContradictionWarning(calls, call, names)) {
    warnings.push_back(std::move(*warning));
  }
}

}  // namespace relalg
