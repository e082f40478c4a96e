// The calls are read from the raw line with a stack of open calls, in one
// pass: each '(' outside a literal pushes a call, each ',' ends an
// argument of the call on top, each ')' pops it. Quotes pair as loading
// pairs them, by NextQuoted, so a parenthesis or a comma inside a literal
// is never taken for one of the query's.
#include "main_calls.h"

#include <optional>
#include <string>

#include "karakterlanc.h"

namespace relalg {

namespace {

bool IsSeparator(char c) { return c == '(' || c == ')' || c == ','; }

// The start of the word in front of the '(' at `open`: back to the
// separator or the literal before it, without the blanks that lead it.
std::size_t WordStart(std::string_view line, std::size_t open,
                      std::size_t literal_end) {
  std::size_t start = open;
  while (start > literal_end && !IsSeparator(line[start - 1])) --start;
  while (start < open && line[start] == ' ') ++start;
  return start;
}

// Reads the line left to right, skipping literals as a whole.
class CallReader {
 public:
  explicit CallReader(std::string_view line) : line_(line) {}

  QueryCalls Read() {
    std::optional<QuotedSpan> literal = NextQuoted(line_);
    for (std::size_t k = 0; k < line_.size(); ++k) {
      if (literal && k == literal->open) {
        k = literal->close;
        literal_end_ = k + 1;
        literal = NextQuoted(line_, k + 1);
        continue;
      }
      Take(k);
    }
    for (const std::size_t unclosed : open_calls_) {
      read_.calls[unclosed].arguments.back().to = line_.size();
    }
    return std::move(read_);
  }

 private:
  void Take(std::size_t k) {
    const char c = line_[k];
    if (c == '(') {
      Open(k);
      return;
    }
    if (c != ',' && c != ')') return;
    if (open_calls_.empty()) {
      if (c == ')' && read_.stray_close == std::string::npos) {
        read_.stray_close = k;
      }
      return;
    }
    QueryCall& call = read_.calls[open_calls_.back()];
    call.arguments.back().to = k;
    if (c == ',') {
      call.arguments.push_back({k + 1, k + 1});
      return;
    }
    call.close = k;
    open_calls_.pop_back();
  }

  void Open(std::size_t k) {
    QueryCall call;
    call.word = {WordStart(line_, k, literal_end_), k};
    call.open = k;
    call.depth = open_calls_.size();
    if (!open_calls_.empty()) call.parent = open_calls_.back();
    call.arguments.push_back({k + 1, k + 1});
    open_calls_.push_back(read_.calls.size());
    read_.calls.push_back(std::move(call));
  }

  std::string_view line_;
  std::size_t literal_end_ = 0;          // one past the last literal skipped
  std::vector<std::size_t> open_calls_;  // indices into read_.calls
  QueryCalls read_;
};

}  // namespace

QueryCalls CallsOf(std::string_view line) { return CallReader(line).Read(); }

void ReportCalls(std::string_view query, EvaluationObserver* observer) {
  if (observer == nullptr || !observer->WantsCalls()) return;
  observer->CallsRead(CallsOf(query));
}

}  // namespace relalg
