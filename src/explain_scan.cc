// The file is read line by line once more and classed as loading classes
// it: a header is the first non-empty line after the query and each
// non-empty line after an empty one, the file's last line is a tuple line
// whatever precedes it, and a line of blanks is empty. Values are counted
// by the commas that stand outside paired quotes, which are the commas
// loading cuts at once literals are replaced by their keys (an unpaired
// last quote is plain text, as it is to loading). Only counts and the
// header's declarations are kept, so the scan costs one pass and no memory
// that grows with the file.
#include "explain_scan.h"

namespace relalg {

namespace {

// The positions of the commas outside paired quotes.
std::vector<std::size_t> CommasOutsideQuotes(std::string_view line) {
  std::vector<std::size_t> commas;
  std::size_t from = 0;
  const auto commas_before = [&](std::size_t end) {
    for (std::size_t k = line.find(',', from); k < end;
         k = line.find(',', k + 1)) {
      commas.push_back(k);
    }
  };
  for (std::optional<QuotedSpan> literal = NextQuoted(line); literal;
       literal = NextQuoted(line, from)) {
    commas_before(literal->open);
    from = literal->close + 1;
  }
  commas_before(line.size());
  return commas;
}

// The first '(' outside paired quotes, where loading cuts a header once
// its literals are keys.
std::size_t FirstOpening(std::string_view header) {
  std::size_t from = 0;
  for (std::optional<QuotedSpan> literal = NextQuoted(header); literal;
       literal = NextQuoted(header, from)) {
    const std::size_t open = header.find('(', from);
    if (open < literal->open) return open;
    from = literal->close + 1;
  }
  return header.find('(', from);
}

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

struct ReadLine {
  std::string text;
  bool last = false;  // the end of the file was met reading it
};

bool Next(std::istream& input, ReadLine& line) {
  if (line.last) return false;
  std::getline(input, line.text);
  line.last = input.eof();
  if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  return true;
}

}  // namespace

std::size_t CountValues(std::string_view line) {
  return CommasOutsideQuotes(line).size() + 1;
}

std::vector<DeclaredAttribute> DeclaredAttributes(std::string_view header) {
  while (!header.empty() && header.back() == ' ') header.remove_suffix(1);
  const std::size_t open = FirstOpening(header);
  std::string_view list =
      open == std::string_view::npos ? header : header.substr(open + 1);
  if (!list.empty()) list.remove_suffix(1);
  std::vector<DeclaredAttribute> declared;
  std::size_t from = 0;
  const std::vector<std::size_t> commas = CommasOutsideQuotes(list);
  for (std::size_t k = 0; k <= commas.size(); ++k) {
    const std::size_t to = k < commas.size() ? commas[k] : list.size();
    std::string_view field = list.substr(from, to - from);
    if (k > 0) {
      while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    }
    if (k < commas.size()) {
      while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    }
    const std::size_t space = field.find(' ');
    DeclaredAttribute attribute;
    attribute.name = std::string(field.substr(0, space));
    attribute.typed = space != std::string_view::npos;
    attribute.type =
        attribute.typed ? std::string(field.substr(space + 1)) : attribute.name;
    declared.push_back(std::move(attribute));
    from = to + 1;
  }
  return declared;
}

std::vector<LoadedBlock> ScanBlocks(std::istream& input) {
  std::vector<LoadedBlock> blocks;
  ReadLine line;
  std::uint64_t number = 1;  // the query's
  bool header_expected = true;
  while (Next(input, line)) {
    ++number;
    const bool blank = IsBlank(line.text);
    if (!blank && header_expected && !line.last) {
      LoadedBlock block;
      block.header_line = number;
      block.declared = DeclaredAttributes(line.text);
      blocks.push_back(std::move(block));
    } else if (!blank && !blocks.empty()) {
      LoadedBlock& block = blocks.back();
      ++block.tuple_lines;
      const std::size_t values = CountValues(line.text);
      if (values != block.declared.size()) {
        if (block.mismatches.size() < kMismatchesKept) {
          block.mismatches.push_back({number, values});
        }
        ++block.mismatch_count;
      }
    }
    header_expected = blank;
  }
  return blocks;
}

}  // namespace relalg
