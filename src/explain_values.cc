// Each question about an attribute's values is answered by one pass that
// stops at the first value that answers it, and is remembered, so a warning
// costs at most one look at each value per question however many
// comparisons ask it.
// Numbers are compared as decimal texts (sign, whole part without leading
// zeros, fraction without trailing zeros), never through floating point,
// so numbers longer than a double holds compare exactly too. The text
// comparison is relalg's: values filled on the left with '0' to 15
// characters, compared byte by byte.
#include "explain_values.h"

#include <algorithm>

#include "karakterlanc.h"

namespace relalg {

namespace {

struct Decimal {
  bool negative = false;
  std::string_view whole;     // without leading zeros
  std::string_view fraction;  // without trailing zeros
};

Decimal ParseDecimal(std::string_view text) {
  Decimal number;
  if (text.front() == '-' || text.front() == '+') {
    number.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  number.whole = text.substr(0, point);
  if (point != std::string_view::npos) number.fraction = text.substr(point + 1);
  while (!number.whole.empty() && number.whole.front() == '0') {
    number.whole.remove_prefix(1);
  }
  while (!number.fraction.empty() && number.fraction.back() == '0') {
    number.fraction.remove_suffix(1);
  }
  if (number.whole.empty() && number.fraction.empty()) number.negative = false;
  return number;
}

int CompareMagnitude(const Decimal& a, const Decimal& b) {
  if (a.whole.size() != b.whole.size()) {
    return a.whole.size() < b.whole.size() ? -1 : 1;
  }
  if (const int whole = a.whole.compare(b.whole); whole != 0) {
    return whole < 0 ? -1 : 1;
  }
  const int fraction = a.fraction.compare(b.fraction);
  return fraction < 0 ? -1 : fraction > 0 ? 1 : 0;
}

int CompareNumbers(std::string_view left, std::string_view right) {
  const Decimal a = ParseDecimal(left);
  const Decimal b = ParseDecimal(right);
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  const int magnitude = CompareMagnitude(a, b);
  return a.negative ? -magnitude : magnitude;
}

// The text as relalg compares it.
std::string Filled(std::string_view text) {
  std::string filled;
  AppendFilled(text, filled);
  return filled;
}

bool Holds(std::string_view word, int order) {
  const LanguageWord* entry = FindWord(word);
  return entry != nullptr && relalg::Holds(entry->word, order);
}

}  // namespace

bool IsNumber(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos
                                        ? std::string_view()
                                        : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
      return c >= '0' && c <= '9';
    });
  };
  return digits(whole) && (point == std::string_view::npos || digits(fraction));
}

bool IsNumberTrap(std::string_view text) {
  return text.size() > kFillWidth ||
         text.find_first_of("+-.") != std::string_view::npos;
}

bool HoldsAsText(std::string_view word, std::string_view left,
                 std::string_view right) {
  const int order = Filled(left).compare(Filled(right));
  return Holds(word, order < 0 ? -1 : order > 0 ? 1 : 0);
}

bool HoldsAsNumbers(std::string_view word, std::string_view left,
                    std::string_view right) {
  return Holds(word, CompareNumbers(left, right));
}

bool ValueFacts::AnyQuoted(const std::string& attribute) {
  return Any(attribute, Question::kQuoted);
}

bool ValueFacts::AnyUnquoted(const std::string& attribute) {
  return Any(attribute, Question::kUnquoted);
}

bool ValueFacts::AnyNumberTrap(const std::string& attribute) {
  return Any(attribute, Question::kNumberTrap);
}

bool ValueFacts::Any(const std::string& attribute, Question question) {
  const auto key = std::make_pair(attribute, question);
  if (const auto known = answers_.find(key); known != answers_.end()) {
    return known->second;
  }
  bool found = false;
  const int count = relation_.Elemszam();
  for (int i = 0; i < count && !found; ++i) {
    const std::string value = relation_.ValueOf(i, attribute);
    const bool quoted = !value.empty() && value.front() == '\'';
    switch (question) {
      case Question::kQuoted:
        found = quoted;
        break;
      case Question::kUnquoted:
        found = !quoted;
        break;
      case Question::kNumberTrap:
        found = !quoted && IsNumber(value) && IsNumberTrap(value);
        break;
    }
  }
  answers_[key] = found;
  return found;
}

std::optional<Disagreement> FindDisagreement(
    const Relacio& relation, std::string_view word, std::string_view left,
    bool left_is_attribute, std::string_view right, bool right_is_attribute) {
  const int count = relation.Elemszam();
  for (int i = 0; i < count; ++i) {
    const std::string l =
        left_is_attribute ? relation.ValueOf(i, left) : std::string(left);
    const std::string r =
        right_is_attribute ? relation.ValueOf(i, right) : std::string(right);
    if (!IsNumber(l) || !IsNumber(r)) continue;
    const bool as_text = HoldsAsText(word, l, r);
    if (as_text != HoldsAsNumbers(word, l, r))
      return Disagreement{l, r, as_text};
  }
  return std::nullopt;
}

}  // namespace relalg
