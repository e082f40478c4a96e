// The evaluation loop would search the whole query text twice a step: for
// the last '(' and for the call text it cut. Both searches are spared by
// what the loop keeps of the text as it rewrites it: an index of the '('
// in front of the last one, each with the longest stretch free of
// parentheses up to it (a call text can only occur where its arguments
// fit), and the places of the result names it put in the text, whose
// relations it then need not look up by name. Neither is the call text
// copied out of the query text, nor a placed name read for the call's
// ')' or (when it holds none) its first comma: a deep query's names are
// as long as the query.
#include <algorithm>

#include "main_eval.h"

namespace relalg {

// The text of the call whose '(' is at `open`: the word in front of it (at
// most kWordWindow characters, less what an earlier '(' among them cuts
// off), '(' and the arguments up to the next ')'. The cut is positional:
// the word may come with the end of the previous argument in front of it.
// At the start of the query the word is what stands in front of the
// query's first '(' within the window, and is then copied in front of the
// rest. REQUIRES: `open` is the last '(' of the query text.
std::string_view Evaluation::Cut(std::size_t open) {
  const std::string_view query = context_.query_text;
  std::string_view word;
  if (open <= kWordWindow) {
    word = query.substr(0, kWordWindow);
    word = word.substr(0, word.find('('));
  } else {
    word = query.substr(open - kWordWindow, kWordWindow);
    const std::size_t inner = word.find('(');
    if (inner != std::string_view::npos) word.remove_prefix(inner + 1);
  }
  // A result name this evaluation placed holds no ')': the search for the
  // call's end starts after one that opens the arguments.
  std::size_t from = open + 1;
  for (const Placed& placed : placed_) {
    if (placed.at == from) from += placed.length;
  }
  std::size_t close = query.find(')', from);
  if (close == std::string_view::npos) close = query.size();
  cut_word_ = word.size();
  if (word.data() + word.size() == query.data() + open) {
    return query.substr(open - word.size(), close - open + word.size());
  }
  call_.assign(word);
  call_ += '(';
  call_.append(query.substr(open + 1, close - open - 1));
  return call_;
}

// Adds to the index the '(' in front of `limit`.
void Evaluation::IndexOpenings(std::size_t limit) {
  const std::string_view query = context_.query_text;
  std::size_t at = query.find('(', scanned_);
  while (at < limit) {
    const std::size_t next = query.find('(', at + 1);
    const std::size_t close =
        query.substr(0, next).find(')', at + 1);  // npos when none
    const std::size_t end = std::min({next, close, query.size()});
    const std::size_t longest =
        opening_index_.empty() ? 0 : opening_index_.back().longest;
    opening_index_.push_back({at, std::max(longest, end - at - 1)});
    at = next;
  }
  scanned_ = std::max(scanned_, limit);
}

// Where PerformStep would find the call cut at `open` (the last '('), when
// that is where it was cut: its one occurrence, when no '(' before `open`
// has a stretch free of parentheses as long as the text after the call
// text's last '(' (an occurrence needs one). npos when the search cannot
// be spared.
std::size_t Evaluation::LocateCall(std::size_t open) {
  // The cut's one '(' follows its word.
  const std::size_t word = cut_word_;
  if (word > open) return std::string::npos;
  const std::size_t at = open - word;
  // At the start of the query the word may come from elsewhere.
  if (context_.query_text.compare(at, word, cut_, 0, word) != 0) {
    return std::string::npos;
  }
  IndexOpenings(open);
  const std::size_t arguments = cut_.size() - word - 1;
  if (!opening_index_.empty() && opening_index_.back().longest >= arguments) {
    return std::string::npos;
  }
  return at;
}

// Keeps the index and the last '(' true of the text a step left.
void Evaluation::Reindex(std::size_t open, std::size_t size_before,
                         const StepOutcome& outcome) {
  const std::string& query = context_.query_text;
  const std::size_t from = outcome.replaced_from;
  const std::size_t to = from + outcome.replaced_length;
  // An index entry's stretch may reach into the rewritten text only if it
  // is the last one in front of it.
  while (!opening_index_.empty() && opening_index_.back().at >= from) {
    opening_index_.pop_back();
  }
  scanned_ = std::min(scanned_, from);
  if (!opening_index_.empty()) {
    scanned_ = std::min(scanned_, opening_index_.back().at);
    opening_index_.pop_back();
  }
  if (to <= open) {
    last_open_ = open + query.size() - size_before;
    return;
  }
  // The text after the rewritten stretch holds no '(', as none followed
  // `open`.
  const std::size_t written =
      outcome.replaced_length + query.size() - size_before;
  const std::size_t before = outcome.openings_added > 0 ? from + written : from;
  last_open_ = LastOpening(std::string_view(query).substr(0, before));
}

// The operands of the call cut at `open` whose texts are result names this
// evaluation placed there.
StepHints Evaluation::Hints(std::size_t open) {
  StepHints known;
  rest_may_hold_comma_ = true;
  known.call_at = LocateCall(open);
  known.last_call = openings_ == 1;
  // The last call's operands are looked up by their texts: a copy held
  // here would keep a released operand's tuples.
  if (placed_.empty() || known.last_call) return known;
  // A relational word takes the whole window; its arguments follow `open`.
  if (cut_.find('(') != cut_word_) return known;
  const std::string_view arguments = cut_.substr(cut_word_ + 1);
  // A name that opens the arguments and holds no comma ends at the first
  // one: a deep query's first argument is not read for it.
  std::size_t comma = std::string_view::npos;
  for (const Placed& placed : placed_) {
    if (placed.at == open + 1 && !placed.may_hold_comma &&
        placed.length < arguments.size() && arguments[placed.length] == ',') {
      comma = placed.length;
    }
  }
  if (comma == std::string_view::npos) comma = arguments.find(',');
  if (comma == std::string_view::npos) return known;
  known.comma = comma;
  const Lista& catalogue = context_.catalogue;
  auto found = [&catalogue](const Placed& placed) {
    const int index =
        catalogue.Elemszam() - 1 - static_cast<int>(placed.position);
    return Lista::Found{placed.name, catalogue[index]};
  };
  for (const Placed& placed : placed_) {
    if (placed.at == open + 1 && placed.length == comma) {
      known.first = found(placed);
    } else if (placed.at == open + 2 + comma &&
               placed.length == arguments.size() - comma - 1) {
      known.rest = found(placed);
      rest_may_hold_comma_ = placed.may_hold_comma;
    }
  }
  return known;
}

// Keeps placed_ true of the query text the step left: a name the step
// rewrote is forgotten, one after it moves, and the step's own result name
// is added.
void Evaluation::Track(std::size_t size_before, const StepOutcome& outcome,
                       const StepHints& known) {
  const std::size_t from = outcome.replaced_from;
  const std::size_t to = from + outcome.replaced_length;
  const std::size_t size = context_.query_text.size();
  std::erase_if(placed_, [from, to](const Placed& placed) {
    return placed.at < to && placed.at + placed.length > from;
  });
  for (Placed& placed : placed_) {
    if (placed.at >= to) placed.at = placed.at + size - size_before;
  }
  const Lista& catalogue = context_.catalogue;
  if (catalogue.Renames() != renames_) {
    placed_.clear();
    renames_ = catalogue.Renames();
    return;
  }
  // A result name, or the new name of a relation a rename took away: the
  // newest entry, the only one to bear it.
  if (outcome.result_name.empty() || catalogue.Elemszam() == 0) return;
  // Only a few names wait in the text at once in any query but a contrived
  // one, which then looks its operands up by their texts.
  constexpr std::size_t kMostPlaced = 16;
  if (placed_.size() == kMostPlaced) placed_.erase(placed_.begin());
  // Only union, minus and product put the text after the first comma in
  // their names: the second operand's.
  const bool with_second = outcome.kind == StepKind::kUnion ||
                           outcome.kind == StepKind::kMinus ||
                           outcome.kind == StepKind::kProduct;
  placed_.push_back({from, outcome.result_name.size(), catalogue.NameAt(0),
                     static_cast<std::size_t>(catalogue.Elemszam() - 1),
                     with_second && (!known.rest || rest_may_hold_comma_)});
}

}  // namespace relalg
