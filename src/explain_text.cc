// Widths are counted per character: the UTF-8 sequence is decoded and its
// code point looked up in two short range tables (combining marks take no
// cell, wide East Asian characters and emoji two). A byte that begins no
// valid sequence is shown as \xNN, like a control character, so that a
// table lines up and the data cannot send escape sequences to the
// terminal; a character that shows nothing yet changes what is seen (a
// right-to-left override, a zero-width space) is shown as \uNNNN, so that
// a value cannot hide or reverse text. Edit distances are the usual
// dynamic programme over two rows, with a swap of neighbours counted as
// one edit (so yaer is one from year).
#include "explain_text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <utility>

namespace relalg {

namespace {

struct Decoded {
  char32_t code = 0;
  std::size_t length = 1;
  bool valid = false;
};

Decoded Decode(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return {};
  }
  if (at + length > text.size()) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return {};
    code = (code << 6) | (next & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF)) {
    return {};
  }
  return {code, length, true};
}

struct CodeRange {
  char32_t first;
  char32_t last;
};

constexpr CodeRange kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
    {0x064B, 0x065F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

constexpr CodeRange kDoubleWidth[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};

template <std::size_t N>
bool InRanges(char32_t code, const CodeRange (&ranges)[N]) {
  return std::any_of(std::begin(ranges), std::end(ranges),
                     [code](const CodeRange& range) {
                       return code >= range.first && code <= range.last;
                     });
}

bool IsControl(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

// Characters that take no cell yet change what a reader sees: a
// right-to-left override shows a value backwards, a zero-width space or a
// byte-order mark makes two different names look the same.
constexpr CodeRange kInvisible[] = {
    {0x00AD, 0x00AD}, {0x061C, 0x061C}, {0x180E, 0x180E}, {0x200B, 0x200F},
    {0x2028, 0x202E}, {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFEFF, 0xFEFF},
};

void AppendCodeEscaped(char32_t code, std::string& out) {
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out += kHex[(code >> shift) & 0x0F];
  }
}

std::size_t CodeWidth(char32_t code) {
  if (InRanges(code, kZeroWidth)) return 0;
  return InRanges(code, kDoubleWidth) ? 2 : 1;
}

void AppendEscaped(std::string_view bytes, std::string& out) {
  constexpr char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
}

// Calls `each(piece, width)` for each printable piece of the text, until
// it returns false.
template <class Each>
void ForEachPiece(std::string_view text, Each each) {
  std::string escaped;
  bool more = true;
  for (std::size_t at = 0; more && at < text.size();) {
    // Printable ASCII, most of every text, is one byte in one cell: the
    // names of a deep query's results are measured step after step.
    if (const auto byte = static_cast<unsigned char>(text[at]);
        byte >= 0x20 && byte < 0x7F) {
      more = each(text.substr(at, 1), std::size_t{1});
      ++at;
      continue;
    }
    const Decoded decoded = Decode(text, at);
    const std::size_t length = decoded.valid ? decoded.length : 1;
    const std::string_view bytes = text.substr(at, length);
    if (decoded.valid && InRanges(decoded.code, kInvisible)) {
      escaped.clear();
      AppendCodeEscaped(decoded.code, escaped);
      more = each(std::string_view(escaped), escaped.size());
    } else if (decoded.valid && !IsControl(decoded.code)) {
      more = each(bytes, CodeWidth(decoded.code));
    } else if (bytes == "\xD7") {
      // The product's sign in result names, a Latin-1 byte.
      more = each(std::string_view("\xC3\x97"), 1);
    } else {
      escaped.clear();
      AppendEscaped(bytes, escaped);
      more = each(std::string_view(escaped), escaped.size());
    }
    at += length;
  }
}

// How many bytes from the start of the text, up to `limit`, are printable
// ASCII: each is one byte in one cell and shown as itself, so the three
// measures below can take such a run whole rather than piece by piece.
// Eight bytes at a time while none is outside 0x20..0x7E (the tests of a
// byte below 0x20 and above 0x7E are the usual ones on words, exact as to
// whether a word holds one): a deep query's account measures every name
// and call it shows.
std::size_t PlainPrefix(std::string_view text, std::size_t limit) {
  const std::size_t end = std::min(text.size(), limit);
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  std::size_t at = 0;
  for (; at + sizeof(std::uint64_t) <= end; at += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
    const std::uint64_t above = ((word + kOnes) | word) & kHighs;
    if ((below | above) != 0) break;
  }
  while (at < end && static_cast<unsigned char>(text[at]) >= 0x20 &&
         static_cast<unsigned char>(text[at]) < 0x7F) {
    ++at;
  }
  return at;
}

}  // namespace

bool IsPlain(std::string_view text) {
  return PlainPrefix(text, text.size()) == text.size();
}

std::size_t DisplayWidth(std::string_view text) {
  const std::size_t plain = PlainPrefix(text, text.size());
  if (plain == text.size()) return plain;
  std::size_t width = 0;
  ForEachPiece(text, [&](std::string_view, std::size_t w) {
    width += w;
    return true;
  });
  return width;
}

std::string Printable(std::string_view text) {
  std::string out;
  AppendPrintable(text, out);
  return out;
}

void AppendPrintable(std::string_view text, std::string& out) {
  if (IsPlain(text)) {
    out += text;
    return;
  }
  out.reserve(out.size() + text.size());
  ForEachPiece(text, [&](std::string_view piece, std::size_t) {
    out += piece;
    return true;
  });
}

std::string CutToWidth(std::string_view text, std::size_t width) {
  std::string out;
  AppendCutToWidth(text, width, out);
  return out;
}

void AppendCutToWidth(std::string_view text, std::size_t width,
                      std::string& out) {
  // One pass that stops once the text is known to be too wide: the names
  // and calls of a deep query are as long as the query, and only their
  // start is shown.
  if (width > 0) {
    const std::size_t plain = PlainPrefix(text, width + 1);
    if (plain == text.size() && plain <= width) {
      out += text;
      return;
    }
    if (plain > width) {
      out += text.substr(0, width - 1);
      out += "\xE2\x80\xA6";
      return;
    }
  }
  std::size_t used = 0;
  std::size_t cut = std::string::npos;  // out's length where "…" goes
  ForEachPiece(text, [&](std::string_view piece, std::size_t w) {
    if (cut == std::string::npos && used + w > width - 1) cut = out.size();
    out += piece;
    used += w;
    return cut == std::string::npos || used <= width;
  });
  if (used <= width) return;
  if (cut != std::string::npos) out.resize(cut);
  out += "\xE2\x80\xA6";
}

std::string FormatTable(const std::vector<std::string>& names,
                        const std::vector<std::vector<std::string>>& rows,
                        std::string_view indent) {
  TableCells table;
  table.cells.assign(names.begin(), names.end());
  table.EndRow();
  for (const auto& row : rows) {
    table.cells.insert(table.cells.end(), row.begin(), row.end());
    table.EndRow();
  }
  std::string out;
  AppendTable(table, indent, out);
  return out;
}

void AppendTable(TableCells& table, std::string_view indent, std::string& out) {
  // Measured in one pass and written in a second, straight into `out`: a
  // deep query's account has a table for each of its steps. Tuples of
  // other arities than the first may have more cells.
  // A plain cell (most are) is measured by its size, and is known plain
  // when it is written.
  const std::vector<std::string_view>& cells = table.cells;
  std::vector<std::size_t>& widths = table.column_widths;
  std::vector<bool>& plain = table.plain;
  widths.clear();
  plain.resize(cells.size());
  std::size_t begin = 0;
  for (const std::size_t end : table.row_ends) {
    if (end - begin > widths.size()) widths.resize(end - begin, 1);
    for (std::size_t c = 0; begin + c < end; ++c) {
      const std::string_view cell = cells[begin + c];
      plain[begin + c] = IsPlain(cell);
      const std::size_t width =
          plain[begin + c] ? cell.size() : DisplayWidth(cell);
      widths[c] = std::max(widths[c], std::min(width, kMaxColumnWidth));
    }
    begin = end;
  }
  const auto line = [&](std::size_t first, std::size_t end) {
    const std::size_t start = out.size();
    out += indent;
    for (std::size_t c = 0; c < widths.size(); ++c) {
      const bool here = first + c < end;
      const std::string_view cell =
          here ? cells[first + c] : std::string_view();
      const bool last = c + 1 == widths.size();
      if (cell.size() <= widths[c] && (!here || plain[first + c])) {
        out += cell;
        if (!last) out.append(widths[c] + 2 - cell.size(), ' ');
      } else {
        const std::size_t cut_at = out.size();
        AppendCutToWidth(cell, widths[c], out);
        if (!last) {
          const std::size_t used =
              DisplayWidth(std::string_view(out).substr(cut_at));
          if (used < widths[c] + 2) out.append(widths[c] + 2 - used, ' ');
        }
      }
    }
    while (out.size() > start && out.back() == ' ') out.pop_back();
    out += '\n';
  };
  begin = 0;
  for (std::size_t row = 0; row < table.row_ends.size(); ++row) {
    const std::size_t end = table.row_ends[row];
    line(begin, end);
    begin = end;
    if (row == 0) {
      // The rule under the names (an indent alone when there are no
      // columns, trimmed as any line is).
      const std::size_t start = out.size();
      out += indent;
      for (std::size_t c = 0; c < widths.size(); ++c) {
        out.append(widths[c], '-');
        if (c + 1 < widths.size()) out += "  ";
      }
      while (out.size() > start && out.back() == ' ') out.pop_back();
      out += '\n';
    }
  }
}

std::string Painter::Wrap(std::string_view code, std::string_view text) const {
  std::string out;
  AppendWrapped(code, text, out);
  return out;
}

void Painter::AppendWrapped(std::string_view code, std::string_view text,
                            std::string& out) const {
  if (!on_) {
    out += text;
    return;
  }
  out += "\x1b[";
  out += code;
  out += 'm';
  out += text;
  out += "\x1b[0m";
}

void Painter::AppendBold(std::string_view text, std::string& out) const {
  AppendWrapped("1", text, out);
}

std::string Painter::Bold(std::string_view text) const {
  return Wrap("1", text);
}
std::string Painter::Error(std::string_view text) const {
  return Wrap("1;31", text);
}
std::string Painter::Warning(std::string_view text) const {
  return Wrap("1;35", text);
}
std::string Painter::Note(std::string_view text) const {
  return Wrap("1;36", text);
}
std::string Painter::Caret(std::string_view text) const {
  return Wrap("1;32", text);
}
std::string Painter::Dim(std::string_view text) const {
  return Wrap("2", text);
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Three rows: a swap of neighbours looks two rows back.
  std::vector<std::size_t> before(b.size() + 1);
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t replace = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min(
          {previous[j] + 1, current[j - 1] + 1, previous[j - 1] + replace});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::vector<std::string> NearestWords(
    std::string_view word, const std::vector<std::string>& candidates,
    std::size_t limit) {
  const std::size_t allowed = std::clamp<std::size_t>(word.size() / 3, 1, 3);
  const std::string lower = Lower(word);
  // Case counts for less than a letter: Eq is nearer EQ than EX is.
  std::vector<std::pair<std::size_t, std::string>> near;
  for (const std::string& candidate : candidates) {
    if (candidate == word) continue;
    const std::size_t folded = EditDistance(lower, Lower(candidate));
    if (folded > allowed) continue;
    const std::size_t exact = EditDistance(word, candidate);
    near.emplace_back(folded * 100 + exact, candidate);
  }
  std::stable_sort(near.begin(), near.end(), [](const auto& x, const auto& y) {
    return x.first < y.first;
  });
  std::vector<std::string> nearest;
  for (const auto& [distance, candidate] : near) {
    if (nearest.size() == limit) break;
    if (std::find(nearest.begin(), nearest.end(), candidate) == nearest.end()) {
      nearest.push_back(candidate);
    }
  }
  return nearest;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

std::string TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(
      text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace relalg
