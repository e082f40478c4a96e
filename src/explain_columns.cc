// Columns are told in the line the user wrote; where a step stands in it
// comes from the run itself (RunContext::query_columns).
//
// The calls are not read here: the run reports them (QueryCalls), and the
// tree below only gives each the texts the account and the page show.
#include "explain_columns.h"

#include <algorithm>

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

std::string_view CallNode::Word() const {
  const TextSpan word = Call().word;
  return raw_.substr(word.from, word.to - word.from);
}

std::string_view CallNode::Raw(std::size_t k) const {
  const TextSpan span = Arguments()[k];
  return raw_.substr(span.from, span.to - span.from);
}

std::string CallNode::Shown(std::size_t k) const {
  const TextSpan span = Arguments()[k];
  const std::vector<QueryCall>& calls = read_->calls;
  // The calls stand in the order of their words, so the next nested call
  // is found by a search rather than by asking at every byte: the first
  // argument of a deep query's outermost call is nearly the whole line.
  // The search starts past the calls already passed (first, this call and
  // those before it), and most often ends at once: the next call stands
  // right there, or, in a deep query, no call is left after the last one
  // shown.
  auto passed = calls.begin() + static_cast<std::ptrdiff_t>(index_ + 1);
  const auto next_call = [&calls, &passed](std::size_t from) {
    if (passed == calls.end() || passed->word.from >= from) return passed;
    if (calls.back().word.from < from) return calls.end();
    return std::lower_bound(passed, calls.end(), from,
                            [](const QueryCall& call, std::size_t at) {
                              return call.word.from < at;
                            });
  };
  std::string text;
  std::size_t at = span.from;
  for (auto inner = next_call(at);
       inner != calls.end() && inner->word.from < span.to;
       passed = inner + 1, inner = next_call(at)) {
    text += raw_.substr(at, inner->word.from - at);
    text += raw_.substr(inner->word.from, inner->word.to - inner->word.from);
    text += "(\xE2\x80\xA6)";
    if (inner->close == kNowhere) return TrimBlanks(text);
    at = inner->close + 1;
  }
  if (at < span.to) text += raw_.substr(at, span.to - at);
  return TrimBlanks(text);
}

std::vector<CallNode> CallTree(std::string_view raw, const QueryCalls& read) {
  std::vector<CallNode> nodes;
  nodes.reserve(read.calls.size());
  for (std::size_t n = 0; n < read.calls.size(); ++n) {
    nodes.emplace_back(raw, read, n);
  }
  return nodes;
}

std::string CallNode::Evaluated(std::size_t k) const {
  std::string_view text = Raw(k);
  if (k > 0) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  if (k + 1 < ArgumentCount()) {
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
