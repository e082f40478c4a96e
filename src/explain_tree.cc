// The tree is the call tree the run read in the raw query line: every
// call outside a select's condition is a node, every argument that names a
// relation is a leaf, and each node shows the step that evaluated it, found by
// the raw position of the step's word. A diagnostic belongs to the innermost
// node or leaf whose stretch of the line holds its column; one about a later
// line of the file belongs to the relation block that line is in.
#include "explain_tree.h"

#include <algorithm>

#include "explain_words.h"

namespace relalg {

namespace {

// Where a drawn node or leaf stands in the raw line.
struct Span {
  std::size_t from = 0;
  std::size_t to = 0;  // one past the last character
  bool Holds(std::size_t at) const { return at >= from && at < to; }
};

Span SpanOf(const CallNode& call, std::size_t line_end) {
  return {call.WordAt(),
          call.Close() == kNowhere ? line_end : call.Close() + 1};
}

Span ArgumentSpan(const CallNode& call, std::size_t k) {
  return {call.ArgumentAt(k), call.ArgumentAt(k) + call.Raw(k).size()};
}

}  // namespace

QueryTree::QueryTree(const RunRecord& record)
    : record_(record), calls_(CallTree(record.raw_query, record.calls)) {
  children_.resize(calls_.size());
  drawn_below_.resize(calls_.size());
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    by_word_[calls_[i].WordAt()] = i;
    if (calls_[i].Parent() == kNowhere) {
      roots_.push_back(i);
    } else {
      children_[calls_[i].Parent()].push_back(i);
    }
  }
  for (const CallNode& call : calls_) {
    if (!Is(call.Word(), Word::kSelect)) continue;
    for (const CallNode* inside : OwnConditionCalls(calls_, call)) {
      in_condition_.insert(inside->WordAt());
    }
  }
  // A relational call inside a condition was evaluated as a step of its
  // own, so it hangs below the nearest call that is drawn. Parents come
  // before their children, so each call's nearest drawn ancestor is known
  // by the time it is reached, with no walk up the chain.
  std::vector<std::size_t> nearest_drawn(calls_.size(), kNowhere);
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    const std::size_t parent = calls_[i].Parent();
    const std::size_t above =
        parent == kNowhere ? kNowhere : nearest_drawn[parent];
    if (InCondition(calls_[i])) {
      nearest_drawn[i] = above;
      continue;
    }
    nearest_drawn[i] = i;
    if (above != kNowhere) drawn_below_[above].push_back(i);
  }
  for (const StepRecord& step : record.steps) {
    if (IsRelational(step.kind)) Attach(step);
  }
  if (record.refusal) {
    Attach(record.refusal->step);
    const std::size_t refused = RawAt(record, record.refusal->step.at);
    if (by_word_.contains(refused)) failed_ = refused;
  }
}

void QueryTree::Attach(const StepRecord& step) {
  const std::size_t at = RawAt(record_, step.at);
  if (by_word_.contains(at)) steps_[at] = &step;
}

const StepRecord* QueryTree::StepOf(const CallNode& call) const {
  const auto found = steps_.find(call.WordAt());
  return found == steps_.end() ? nullptr : found->second;
}

bool QueryTree::InCondition(const CallNode& call) const {
  return in_condition_.contains(call.WordAt());
}

bool QueryTree::Failed(const CallNode& call) const {
  return call.WordAt() == failed_;
}

std::string_view QueryTree::TextOf(const CallNode& call) const {
  const Span span = SpanOf(call, record_.raw_query.size());
  return std::string_view(record_.raw_query)
      .substr(span.from, span.to - span.from);
}

std::optional<std::size_t> QueryTree::CallArgument(std::size_t call,
                                                   std::size_t k) const {
  const CallNode& node = calls_[call];
  const std::size_t from = node.ArgumentAt(k);
  const std::size_t to = from + node.Raw(k).size();
  for (const std::size_t child : children_[call]) {
    if (calls_[child].WordAt() >= from && calls_[child].WordAt() < to) {
      return child;
    }
  }
  return std::nullopt;
}

namespace {

// A letter and a number (appended, not added to a literal: g++ 12 warns
// wrongly about `"n" + std::to_string(...)` once it is inlined).
std::string Id(char letter, std::size_t number) {
  std::string id(1, letter);
  id += std::to_string(number);
  return id;
}

}  // namespace

std::string QueryTree::NodeId(std::size_t call) { return Id('n', call); }

std::string QueryTree::LeafId(std::size_t call, std::size_t k) {
  std::string id = Id('n', call);
  id += '-';
  id += std::to_string(k);
  return id;
}

std::string QueryTree::BlockId(std::size_t block) { return Id('r', block); }

TreePlace QueryTree::PlaceOf(const Diagnostic& diagnostic) const {
  return diagnostic.in_query && diagnostic.line == 1
             ? PlaceInQuery(diagnostic.raw_at)
             : PlaceInFile(diagnostic.line);
}

TreePlace QueryTree::PlaceInQuery(std::size_t raw_at) const {
  TreePlace place;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    const CallNode& call = calls_[i];
    if (InCondition(call) || call.Depth() >= kDeepestDrawn ||
        !SpanOf(call, record_.raw_query.size()).Holds(raw_at)) {
      continue;
    }
    if (!place.id.empty() && call.Depth() < depth) continue;
    depth = call.Depth();
    place = {NodeId(i),
             std::string(call.Word()) + " at column " +
                 std::to_string(ColumnOf(record_.raw_query, call.WordAt()))};
    const std::size_t relations =
        std::min(RelationArguments(call.Word()), call.ArgumentCount());
    for (std::size_t k = 0; k < relations; ++k) {
      if (!CallArgument(i, k) && ArgumentSpan(call, k).Holds(raw_at)) {
        place = {LeafId(i, k), "relation " + TrimBlanks(call.Raw(k))};
      }
    }
  }
  if (place.id.empty() && calls_.empty() && !record_.raw_query.empty()) {
    place = {"n-only", "relation " + TrimBlanks(record_.raw_query)};
  }
  return place;
}

TreePlace QueryTree::PlaceInFile(std::uint64_t line) const {
  TreePlace place;
  for (std::size_t k = 0; k < record_.blocks.size(); ++k) {
    if (record_.blocks[k].header_line <= line) {
      place = {BlockId(k), record_.blocks[k].name};
    }
  }
  return place;
}

}  // namespace relalg
