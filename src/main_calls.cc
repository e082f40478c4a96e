// The calls are read from the raw line with a stack of open calls, in one
// pass: each '(' outside a literal pushes a call, each ',' ends an
// argument of the call on top, each ')' pops it. Quotes pair as loading
// pairs them, by NextQuoted, so a parenthesis or a comma inside a literal
// is never taken for one of the query's.
#include "main_calls.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    for (const OpenCall& unclosed : open_calls_) {
      written_[unclosed.last_argument].span.to = line_.size();
    }
    GroupArguments();
    // The calls are kept for the whole run: none of the room doubling left.
    read_.calls.shrink_to_fit();
    return std::move(read_);
  }

 private:
  struct OpenCall {
    std::size_t call;           // index into read_.calls
    std::size_t last_argument;  // index into written_
  };
  // An argument as the reading meets it: a call's arguments stand apart
  // wherever it holds a nested call.
  struct WrittenArgument {
    std::size_t call;
    TextSpan span;
  };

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
    OpenCall& open = open_calls_.back();
    written_[open.last_argument].span.to = k;
    if (c == ',') {
      open.last_argument = written_.size();
      written_.push_back({open.call, {k + 1, k + 1}});
      return;
    }
    read_.calls[open.call].close = k;
    open_calls_.pop_back();
  }

  void Open(std::size_t k) {
    QueryCall call;
    call.word = {WordStart(line_, k, literal_end_), k};
    call.open = k;
    call.depth = open_calls_.size();
    if (!open_calls_.empty()) call.parent = open_calls_.back().call;
    open_calls_.push_back({read_.calls.size(), written_.size()});
    written_.push_back({read_.calls.size(), {k + 1, k + 1}});
    read_.calls.push_back(call);
  }

  // Puts the arguments call by call (a counting sort, which keeps each
  // call's in the order they are written).
  void GroupArguments() {
    std::vector<std::size_t> next(read_.calls.size(), 0);
    for (const WrittenArgument& argument : written_) ++next[argument.call];
    std::size_t first = 0;
    for (std::size_t n = 0; n < read_.calls.size(); ++n) {
      read_.calls[n].first_argument = first;
      first += std::exchange(next[n], first);
    }
    read_.arguments.resize(written_.size());
    for (const WrittenArgument& argument : written_) {
      read_.arguments[next[argument.call]++] = argument.span;
    }
  }

  std::string_view line_;
  std::size_t literal_end_ = 0;  // one past the last literal skipped
  std::vector<OpenCall> open_calls_;
  std::vector<WrittenArgument> written_;
  QueryCalls read_;
};

}  // namespace

QueryCalls CallsOf(std::string_view line) { return CallReader(line).Read(); }

std::span<const TextSpan> QueryCalls::ArgumentsOf(std::size_t call) const {
  const std::size_t first = calls[call].first_argument;
  const std::size_t end = call + 1 < calls.size()
                              ? calls[call + 1].first_argument
                              : arguments.size();
  return std::span<const TextSpan>(arguments).subspan(first, end - first);
}

void ReportCalls(std::string_view query, EvaluationObserver* observer) {
  if (observer == nullptr || !observer->WantsCalls()) return;
  observer->CallsRead(CallsOf(query));
}

}  // namespace relalg
