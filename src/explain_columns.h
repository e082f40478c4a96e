// Positions in the raw query line: columns as a reader counts them, and
// the calls the run read in that line, as a tree. Private to the explain unit.
#ifndef RELALG_EXPLAIN_COLUMNS_H_
#define RELALG_EXPLAIN_COLUMNS_H_

#include <cstddef>
#include <span>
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

// A call of the raw query line, as a view of the line and of the calls the
// run read in it: nothing of its own is stored, so a deep query's tens of
// thousands of calls cost the run's report of them and no second copy.
// The line and the report must outlive the node.
class CallNode {
 public:
  CallNode(std::string_view raw, const QueryCalls& read, std::size_t index)
      : raw_(raw), read_(&read), index_(index) {}

  // The text in front of its '(', without the blanks that lead it.
  std::string_view Word() const;
  std::size_t WordAt() const { return Call().word.from; }
  std::size_t Open() const { return Call().open; }
  // Its ')'; kNowhere when it is never closed.
  std::size_t Close() const { return Call().close; }
  std::size_t Depth() const { return Call().depth; }
  // The call around it, by index; kNowhere for an outermost call.
  std::size_t Parent() const { return Call().parent; }

  std::size_t ArgumentCount() const { return Arguments().size(); }
  // Argument k exactly as written, and the raw index where it starts.
  std::string_view Raw(std::size_t k) const;
  std::size_t ArgumentAt(std::size_t k) const { return Arguments()[k].from; }
  // Argument k trimmed, each nested call in it shown as its word followed
  // by "(…)".
  std::string Shown(std::size_t k) const;
  // The argument as the evaluation reads it: the blanks next to its commas
  // dropped, those next to the parentheses kept.
  std::string Evaluated(std::size_t k) const;

 private:
  const QueryCall& Call() const { return read_->calls[index_]; }
  std::span<const TextSpan> Arguments() const {
    return read_->ArgumentsOf(index_);
  }

  std::string_view raw_;
  const QueryCalls* read_;
  std::size_t index_;
};

// The calls the run read in `raw` (see CallsOf), in the order their words
// stand, outer before inner. The nodes view `raw` and `read`, which must
// outlive them.
std::vector<CallNode> CallTree(std::string_view raw, const QueryCalls& read);
// A report made for the call would be gone before the nodes that view it.
std::vector<CallNode> CallTree(std::string_view raw,
                               QueryCalls&& read) = delete;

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
