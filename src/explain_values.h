// What a relation's values are like, as the warnings need to know it:
// quoted or not, and numbers whose order as text differs from their order
// as numbers. Private to the explain unit.
#ifndef RELALG_EXPLAIN_VALUES_H_
#define RELALG_EXPLAIN_VALUES_H_

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "relacio.h"

namespace relalg {

struct ValueFacts {
  bool quoted = false;    // some value is a quoted literal
  bool unquoted = false;  // some value is not
  // Some value is a number that compares as text out of number order:
  // with a fraction, a sign, or more than 15 characters.
  bool number_trap = false;
};

// The facts of every attribute of the relation, by name, from one pass
// over its tuples.
std::unordered_map<std::string, ValueFacts> FactsOf(const Relacio& relation);

// Returns true iff the text is a number: an optional sign, digits, and
// optionally a point and more digits.
bool IsNumber(std::string_view text);

// Returns true iff the number's order as text differs from its order as a
// number against some other number. REQUIRES: IsNumber(text).
bool IsNumberTrap(std::string_view text);

// The comparison words' outcome on two values as relalg compares them
// (text filled with '0' to 15 characters) and as numbers. REQUIRES: both
// are numbers.
bool HoldsAsText(std::string_view word, std::string_view left,
                 std::string_view right);
bool HoldsAsNumbers(std::string_view word, std::string_view left,
                    std::string_view right);

// A tuple's values for one comparison, where the two ways disagree.
struct Disagreement {
  std::string left;
  std::string right;
  bool holds_as_text = false;
};

// The first tuple of the relation for which the comparison WORD(left,
// right), each side an attribute or (when `*_is_attribute` is false) a
// constant, holds as text but not as numbers or the other way round;
// tuples where a side is no number are passed over.
std::optional<Disagreement> FindDisagreement(
    const Relacio& relation, std::string_view word, std::string_view left,
    bool left_is_attribute, std::string_view right, bool right_is_attribute);

}  // namespace relalg

#endif  // RELALG_EXPLAIN_VALUES_H_
