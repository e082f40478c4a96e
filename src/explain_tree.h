// The layout of the page's query tree: which calls of the raw query line
// are drawn as nodes, which arguments as leaves, which step evaluated each
// call, and on which node, leaf or relation block each diagnostic is
// marked. The page (explain_html.cc) only renders what this lays out.
// Private to the explain unit.
#ifndef RELALG_EXPLAIN_TREE_H_
#define RELALG_EXPLAIN_TREE_H_

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "explain.h"
#include "explain_columns.h"
#include "explain_diagnostic.h"

namespace relalg {

// Calls nested deeper than this are not drawn: nobody reads such a tree,
// and drawing it has no bound on the recursion.
inline constexpr std::size_t kDeepestDrawn = 48;

// Where a diagnostic is marked: the id of the element, and how the list of
// diagnostics names it. An empty id: nowhere.
struct TreePlace {
  std::string id;
  std::string label;
};

class QueryTree {
 public:
  // The tree of the record's raw query, which the tree views: the record
  // must outlive it.
  explicit QueryTree(const RunRecord& record);

  const std::vector<CallNode>& Calls() const { return calls_; }
  const std::vector<std::size_t>& Roots() const { return roots_; }
  // The calls drawn right below `call`: its nested calls, and those that
  // stand in its condition (a relation a comparison is given), whose
  // condition calls are drawn as text and not as nodes.
  const std::vector<std::size_t>& DrawnBelow(std::size_t call) const {
    return drawn_below_[call];
  }

  // The relational step that evaluated the call, or the refused one;
  // nullptr when none did.
  const StepRecord* StepOf(const CallNode& call) const;
  // Whether the call is a part of a select's condition, drawn as text.
  bool InCondition(const CallNode& call) const;
  // Whether the run stopped at the call.
  bool Failed(const CallNode& call) const;
  // The call's text in the raw line: its word to its ')', or to the end of
  // the line when it has none.
  std::string_view TextOf(const CallNode& call) const;
  // The nested call written as argument k of `call`, if it is one.
  std::optional<std::size_t> CallArgument(std::size_t call,
                                          std::size_t k) const;

  // The ids of a call's node and of the leaf of its argument k.
  static std::string NodeId(std::size_t call);
  static std::string LeafId(std::size_t call, std::size_t k);
  // The id of the section of relation block k.
  static std::string BlockId(std::size_t block);

  // Where the diagnostic is marked: the innermost drawn node or leaf whose
  // text holds its column, or the block that holds its line.
  TreePlace PlaceOf(const Diagnostic& diagnostic) const;

 private:
  void Attach(const StepRecord& step);
  TreePlace PlaceInQuery(std::size_t raw_at) const;
  TreePlace PlaceInFile(std::uint64_t line) const;

  const RunRecord& record_;
  std::vector<CallNode> calls_;
  std::vector<std::vector<std::size_t>> children_;
  std::vector<std::vector<std::size_t>> drawn_below_;
  std::vector<std::size_t> roots_;
  std::map<std::size_t, std::size_t> by_word_;  // word_at to the call
  std::set<std::size_t> in_condition_;          // word_at of condition calls
  std::map<std::size_t, const StepRecord*> steps_;  // by the word's raw index
  std::size_t failed_ = kNowhere;
};

}  // namespace relalg

#endif  // RELALG_EXPLAIN_TREE_H_
