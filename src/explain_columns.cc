// Columns are told in the line the user wrote; where a step stands in it
// comes from the run itself (RunContext::query_columns).
//
// The calls are not read here: the run reports them (QueryCalls), and the
// tree below only gives each the texts the account and the page show.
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
  for (std::size_t k = 0; k < line.size(); ++k) {
    if ((static_cast<unsigned char>(line[k]) & 0xC0) == 0x80) {
      continuations_.push_back(k);
    }
  }
}

std::size_t LineColumns::Of(std::size_t index) const {
  const auto before =
      std::lower_bound(continuations_.begin(), continuations_.end(), index);
  return 1 + index - static_cast<std::size_t>(before - continuations_.begin());
}

namespace {

// The argument text with each nested call shown as word(…).
std::string ShowArgument(
    std::string_view raw, TextSpan span,
    const std::unordered_map<std::size_t, std::size_t>& node_at_word,
    const std::vector<CallNode>& nodes) {
  std::string text;
  for (std::size_t k = span.from; k < span.to;) {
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

std::vector<CallNode> CallTree(std::string_view raw, const QueryCalls& read) {
  std::vector<CallNode> nodes;
  nodes.reserve(read.calls.size());
  std::unordered_map<std::size_t, std::size_t> node_at_word;
  for (const QueryCall& call : read.calls) {
    CallNode node;
    node.word =
        std::string(raw.substr(call.word.from, call.word.to - call.word.from));
    node.word_at = call.word.from;
    node.open = call.open;
    node.close = call.close;
    node.depth = call.depth;
    node.parent = call.parent;
    node_at_word[node.word_at] = nodes.size();
    nodes.push_back(std::move(node));
  }
  // Shown once every call is known: an argument shows the calls inside it.
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    for (const TextSpan& span : read.calls[n].arguments) {
      nodes[n].arguments.push_back(
          ShowArgument(raw, span, node_at_word, nodes));
      nodes[n].raw_arguments.push_back(
          raw.substr(span.from, span.to - span.from));
      nodes[n].argument_at.push_back(span.from);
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

UnpairedParenthesis FindUnpairedParenthesis(const QueryCalls& read) {
  // A ')' too many closes no call, so every '(' before it is paired.
  if (read.stray_close != kNowhere) return {read.stray_close, false};
  const auto unclosed = std::find_if(
      read.calls.begin(), read.calls.end(),
      [](const QueryCall& call) { return call.close == kNowhere; });
  if (unclosed == read.calls.end()) return {};
  return {unclosed->open, true};
}

}  // namespace relalg
