// Columns are told in the line the user wrote; where a step stands in it
// comes from the run itself (RunContext::query_columns).
//
// The call tree is read from the raw line with a stack of open calls, so
// nesting of any depth costs no recursion.
#include "explain_columns.h"

#include <algorithm>
#include <unordered_map>

#include "explain_text.h"

namespace relalg {

std::vector<bool> QuotedMask(std::string_view raw) {
  std::vector<bool> quoted(raw.size(), false);
  for (std::optional<QuotedSpan> literal = NextQuoted(raw); literal;
       literal = NextQuoted(raw, literal->close + 1)) {
    std::fill(quoted.begin() + static_cast<std::ptrdiff_t>(literal->open),
              quoted.begin() + static_cast<std::ptrdiff_t>(literal->close) + 1,
              true);
  }
  return quoted;
}

std::size_t ColumnOf(std::string_view line, std::size_t index) {
  const std::size_t end = std::min(index, line.size());
  std::size_t column = 1;
  for (std::size_t k = 0; k < end; ++k) {
    const auto byte = static_cast<unsigned char>(line[k]);
    if ((byte & 0xC0) != 0x80) ++column;
  }
  return column + (index > line.size() ? index - line.size() : 0);
}

LineColumns::LineColumns(std::string_view line) {
  columns_.reserve(line.size() + 1);
  std::size_t column = 1;
  for (const char c : line) {
    columns_.push_back(column);
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
  }
  columns_.push_back(column);
}

namespace {

bool IsSeparator(char c) { return c == '(' || c == ')' || c == ','; }

// The word in front of the '(' at `open`: back to the previous separator,
// without the blanks that lead it.
std::size_t WordStart(std::string_view raw, const std::vector<bool>& quoted,
                      std::size_t open) {
  std::size_t start = open;
  while (start > 0 && !quoted[start - 1] && !IsSeparator(raw[start - 1])) {
    --start;
  }
  while (start < open && raw[start] == ' ') ++start;
  return start;
}

struct Range {
  std::size_t from;
  std::size_t to;
};

// The argument text with each nested call shown as word(…).
std::string ShowArgument(
    std::string_view raw, Range range,
    const std::unordered_map<std::size_t, std::size_t>& node_at_word,
    const std::vector<CallNode>& nodes) {
  std::string text;
  for (std::size_t k = range.from; k < range.to;) {
    const auto child = node_at_word.find(k);
    if (child == node_at_word.end()) {
      text += raw[k++];
      continue;
    }
    const CallNode& node = nodes[child->second];
    text += node.word;
    text += "(\xE2\x80\xA6)";
    if (node.close == kNowhere) break;
    k = node.close + 1;
  }
  return TrimBlanks(text);
}

}  // namespace

std::vector<CallNode> ParseCallTree(std::string_view raw) {
  const std::vector<bool> quoted = QuotedMask(raw);
  std::vector<CallNode> nodes;
  std::vector<std::vector<Range>> ranges;
  std::vector<std::size_t> open_calls;  // indices into nodes
  std::unordered_map<std::size_t, std::size_t> node_at_word;
  for (std::size_t k = 0; k < raw.size(); ++k) {
    if (quoted[k] || !IsSeparator(raw[k])) continue;
    if (raw[k] == '(') {
      CallNode node;
      node.word_at = WordStart(raw, quoted, k);
      node.word = std::string(raw.substr(node.word_at, k - node.word_at));
      node.open = k;
      node.depth = open_calls.size();
      node_at_word[node.word_at] = nodes.size();
      open_calls.push_back(nodes.size());
      nodes.push_back(std::move(node));
      ranges.push_back({Range{k + 1, k + 1}});
      continue;
    }
    if (open_calls.empty()) continue;
    const std::size_t current = open_calls.back();
    ranges[current].back().to = k;
    if (raw[k] == ',') {
      ranges[current].push_back(Range{k + 1, k + 1});
    } else {
      nodes[current].close = k;
      open_calls.pop_back();
    }
  }
  for (const std::size_t unclosed : open_calls) {
    ranges[unclosed].back().to = raw.size();
  }
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    for (const Range& range : ranges[n]) {
      nodes[n].arguments.push_back(
          ShowArgument(raw, range, node_at_word, nodes));
      nodes[n].raw_arguments.push_back(
          raw.substr(range.from, range.to - range.from));
      nodes[n].argument_at.push_back(range.from);
    }
  }
  return nodes;
}

std::string CallNode::Evaluated(std::size_t k) const {
  std::string_view text = raw_arguments[k];
  if (k > 0) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  if (k + 1 < raw_arguments.size()) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  }
  return std::string(text);
}

UnpairedParenthesis FindUnpairedParenthesis(std::string_view raw) {
  const std::vector<bool> quoted = QuotedMask(raw);
  std::vector<std::size_t> opened;
  for (std::size_t k = 0; k < raw.size(); ++k) {
    if (quoted[k]) continue;
    if (raw[k] == '(') opened.push_back(k);
    if (raw[k] != ')') continue;
    if (opened.empty()) return {k, false};
    opened.pop_back();
  }
  if (opened.empty()) return {};
  return {opened.front(), true};
}

}  // namespace relalg
