// What a relation's values are like, as the warnings need to know it:
// quoted or not, and numbers whose order as text differs from their order
// as numbers. Private to the explain unit.
#ifndef RELALG_EXPLAIN_VALUES_H_
#define RELALG_EXPLAIN_VALUES_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "relacio.h"

namespace relalg {

// Questions about the values of one attribute of a relation, each answered
// by a pass over the tuples that stops at the first value that answers it,
// and remembered.
class ValueFacts {
 public:
  // REQUIRES: `relation` outlives this.
  explicit ValueFacts(const Relacio& relation) : relation_(relation) {}

  // Returns true iff some value of the attribute is a quoted literal.
  bool AnyQuoted(const std::string& attribute);
  // Returns true iff some value of the attribute is not.
  bool AnyUnquoted(const std::string& attribute);
  // Returns true iff some value is a number that compares as text out of
  // number order: with a fraction, a sign, or more than 15 characters.
  bool AnyNumberTrap(const std::string& attribute);

 private:
  enum class Question { kQuoted, kUnquoted, kNumberTrap };
  bool Any(const std::string& attribute, Question question);

  const Relacio& relation_;
  std::map<std::pair<std::string, Question>, bool> answers_;
};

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
