// Text for a terminal: display widths of UTF-8 text, values made safe to
// print and cut to a width, aligned tables, and colours that can be turned
// off. Private to the explain unit.
#ifndef RELALG_EXPLAIN_TEXT_H_
#define RELALG_EXPLAIN_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace relalg {

// The number of terminal cells the text takes: wide East Asian characters
// take two, combining marks none, every other character one. A byte that
// starts no valid UTF-8 sequence counts as one character of width one.
std::size_t DisplayWidth(std::string_view text);

// The text with control characters (and bytes that are no valid UTF-8)
// written as \xNN, and invisible or direction-changing characters (U+202E,
// a zero-width space, a byte-order mark) as \uNNNN, so that nothing in the
// data can drive the terminal or hide from the reader.
std::string Printable(std::string_view text);
// Appends Printable(text) to `out`.
void AppendPrintable(std::string_view text, std::string& out);

// True iff every byte of the text is printable ASCII: shown as itself, in
// one cell.
bool IsPlain(std::string_view text);

// The printable text cut to at most `width` cells: when it is longer, as
// much as fits in width - 1 cells followed by the mark "…".
// REQUIRES: width >= 1.
std::string CutToWidth(std::string_view text, std::size_t width);
// Appends CutToWidth(text, width) to `out`.
void AppendCutToWidth(std::string_view text, std::size_t width,
                      std::string& out);

// The text with its ASCII letters in lower case.
std::string Lower(std::string_view text);

// The text without the blanks at its ends.
std::string TrimBlanks(std::string_view text);

// A table of attribute names over rows of values, aligned by display
// width; each column is at most kMaxColumnWidth cells wide.
inline constexpr std::size_t kMaxColumnWidth = 32;
std::string FormatTable(const std::vector<std::string>& names,
                        const std::vector<std::vector<std::string>>& rows,
                        std::string_view indent);

// The cells of a table as views, the names first and then each row: for a
// writer that has its texts at hand and appends the table where it is
// made. Kept from one table to the next, its vectors keep their room.
struct TableCells {
  std::vector<std::string_view> cells;
  std::vector<std::size_t> row_ends;       // one past each row's last cell
  std::vector<std::size_t> column_widths;  // room for the writer's measures
  std::vector<bool> plain;                 // and for which cells are plain

  void Clear() {
    cells.clear();
    row_ends.clear();
  }
  void EndRow() { row_ends.push_back(cells.size()); }
};

// Appends FormatTable of the cells (the first row the names) to `out`.
void AppendTable(TableCells& table, std::string_view indent, std::string& out);

// Colours of the account; every function gives its text back unchanged
// when colour is off.
class Painter {
 public:
  explicit Painter(bool on) : on_(on) {}
  std::string Bold(std::string_view text) const;
  // Appends Bold(text) to `out`.
  void AppendBold(std::string_view text, std::string& out) const;
  std::string Error(std::string_view text) const;
  std::string Warning(std::string_view text) const;
  std::string Note(std::string_view text) const;
  std::string Caret(std::string_view text) const;
  std::string Dim(std::string_view text) const;

 private:
  std::string Wrap(std::string_view code, std::string_view text) const;
  void AppendWrapped(std::string_view code, std::string_view text,
                     std::string& out) const;
  bool on_;
};

// The distance between two words counted in single-character insertions,
// deletions, replacements and swaps of neighbours.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The candidates nearest to `word` by edit distance, nearest first, when
// within a third of the word's length (at least 1, at most 3); at most
// `limit` of them.
std::vector<std::string> NearestWords(
    std::string_view word, const std::vector<std::string>& candidates,
    std::size_t limit);

}  // namespace relalg

#endif  // RELALG_EXPLAIN_TEXT_H_
