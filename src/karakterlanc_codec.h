// The literal codec: how a literal key is written where it stands for a
// quoted literal, by its number in the literal key sequence ("a", "aa" ..
// "az", "aza" ..), in the lines of tuples being loaded and in the cells of
// a relation's storage. Keys are held as numbers rather than as text: the
// n-th key is about n/26 letters long, and a table of many literals would
// otherwise hold keys thousands of letters long.
//
// A key's code is kKeyTokenTag, then the key's number in 7-bit groups with
// the high bit set, most significant first. A code holds no space, comma or
// quote, so it passes the normalisation and the cutting of a line
// unchanged, and its length does not grow with the key's. A tag byte of
// the text itself is written twice, which no code starts with.
//
// Only ExpandKeyTokens throws (std::bad_alloc, for a text whose keys would
// expand past the memory there is).
#ifndef RELALG_KARAKTERLANC_CODEC_H_
#define RELALG_KARAKTERLANC_CODEC_H_

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace relalg {

// Returns the number of `key` in the literal key sequence (1 for "a", 2 for
// "aa", 27 for "az", 28 for "aza"), or 0 when `key` is not of its form.
std::uint64_t KeyNumber(std::string_view key);

// Returns the n-th key of the literal key sequence. REQUIRES: n >= 1.
std::string KeyText(std::uint64_t n);

inline constexpr char kKeyTokenTag = '\x01';

// Appends the code of the n-th key. REQUIRES: n >= 1.
void AppendKeyToken(std::uint64_t n, std::string& out);

// Returns the number of the key whose code `text` is exactly, or 0.
std::uint64_t KeyTokenNumber(std::string_view text);

// Appends input text to a line that carries codes (each tag byte twice).
void AppendTokenLineText(std::string_view text, std::string& out);

// Returns text cut from a line that carries codes as plain text: each code
// becomes its key text, each doubled tag byte one tag byte. Throws
// std::bad_alloc when that text would not fit in memory.
std::string ExpandKeyTokens(std::string_view text);

// A value as a relation takes it: a literal key in quotes as the key's
// number, any other value as its text (`key` then 0).
struct Value {
  std::string_view text;
  std::uint64_t key = 0;
};

// The value of a plain text (as a Sor holds it): "'KEY'" for a key of the
// sequence gives its number.
Value TextValue(std::string_view text);

// Appends the text of a value: a key in quotes, or the text.
void AppendValueText(const Value& value, std::string& out);

// A cell holds one value: the code of its key, or its text, with a second
// tag byte in front when the text starts with one. The view of a decoded
// cell's text points into the cell.
// Both run for every cell that is stored or read, so they are inline.
inline void AppendCell(const Value& value, std::string& out) {
  if (value.key != 0) {
    AppendKeyToken(value.key, out);
    return;
  }
  if (!value.text.empty() && value.text.front() == kKeyTokenTag) {
    out.push_back(kKeyTokenTag);
  }
  out.append(value.text);
}

inline Value CellValue(std::string_view cell) {
  if (cell.empty() || cell.front() != kKeyTokenTag) return {cell, 0};
  if (cell.size() > 1 && cell[1] == kKeyTokenTag) return {cell.substr(1), 0};
  const std::uint64_t n = KeyTokenNumber(cell);
  return n == 0 ? Value{cell, 0} : Value{{}, n};
}

// The values of one loaded tuple line, decoded from the fields cut from it,
// with the room for the texts whose codes had to be expanded.
class LoadedValues {
 public:
  void Clear();
  // Adds the value of a field: "'CODE'" gives the key's number, any other
  // field its text with its codes expanded (ExpandKeyTokens; may throw
  // std::bad_alloc).
  void Add(std::string_view field);
  std::span<const Value> Values() const { return values_; }

 private:
  std::vector<Value> values_;
  std::deque<std::string> expanded_;  // stays put as it grows
};

}  // namespace relalg

#endif  // RELALG_KARAKTERLANC_CODEC_H_
