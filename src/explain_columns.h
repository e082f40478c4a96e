// Positions in the raw query line: columns as a reader counts them, and
// the calls the run read in that line, as a tree. Private to the explain unit.
#ifndef RELALG_EXPLAIN_COLUMNS_H_
#define RELALG_EXPLAIN_COLUMNS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "main.h"

namespace relalg {

inline constexpr std::size_t kNowhere = std::string::npos;

// The 1-based column of the character at `index` of `line`, counting
// characters (UTF-8 sequences), not bytes.
std::size_t ColumnOf(std::string_view line, std::size_t index);

// The columns of every index of one line, counted once: for a reader that
// asks for many, where ColumnOf would count from the line's start each time.
class LineColumns {
 public:
  explicit LineColumns(std::string_view line);

  // Returns ColumnOf(line, index): one more than the index, less the bytes
  // before it that continue a character.
  std::size_t Of(std::size_t index) const;

 private:
  // The indices of the bytes that continue a character, in order: none in
  // an ASCII line, where a column for every byte would take eight bytes
  // for each of a deep query's.
  std::vector<std::size_t> continuations_;
};

// A call of the raw query line: its word and its arguments.
struct CallNode {
  std::string word;
  std::size_t word_at = 0;       // raw index of the word's first character
  std::size_t open = 0;          // raw index of its '('
  std::size_t close = kNowhere;  // raw index of its ')', if any
  std::size_t depth = 0;
  std::size_t parent = kNowhere;  // the call around it, by index
  // Argument texts, trimmed, each nested call shown as its word followed
  // by "(…)".
  std::vector<std::string> arguments;
  // Each argument exactly as written (views of the raw line, which must
  // outlive the node: a copy of each would grow with the square of the
  // depth of nesting), and the raw index where it starts.
  std::vector<std::string_view> raw_arguments;
  std::vector<std::size_t> argument_at;

  // The argument as the evaluation reads it: the blanks next to its commas
  // dropped, those next to the parentheses kept.
  std::string Evaluated(std::size_t k) const;
};

// The calls the run read in `raw` (see CallsOf), in the order their words
// stand, outer before inner, with the texts of their arguments. The nodes
// view `raw`, which must outlive them.
std::vector<CallNode> CallTree(std::string_view raw, const QueryCalls& read);

// The raw index of a parenthesis that pairs with none: the first ')' too
// many, else the outermost '(' never closed. kNowhere when all pair.
struct UnpairedParenthesis {
  std::size_t at = kNowhere;
  bool opening = false;
};
UnpairedParenthesis FindUnpairedParenthesis(const QueryCalls& read);

// Returns, for each raw index, whether it lies inside a quoted literal
// (the quotes included).
std::vector<bool> QuotedMask(std::string_view raw);

}  // namespace relalg

#endif  // RELALG_EXPLAIN_COLUMNS_H_
