// The HTML page of a run, as ExplainHtml gives it, drawn by HtmlPage. Its two
// files share this header: explain_html.cc renders the page and its
// sections, explain_html_tree.cc the query tree node by node. Private to
// the explain unit.
#ifndef RELALG_EXPLAIN_HTML_H_
#define RELALG_EXPLAIN_HTML_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "explain.h"
#include "explain_diagnostic.h"
#include "explain_tree.h"
#include "relacio.h"

namespace relalg {

// Names of results grow with the query; a box shows this many cells.
inline constexpr std::size_t kNameWidth = 60;

// Text for an element or an attribute value: every text from the input
// passes through Printable (control bytes become \xNN) and then through
// this, so no value can close a tag or an attribute.
std::string EscapeHtml(std::string_view text);

// "1 tuple", "2 tuples": the relation's count for a caption or a box.
std::string CountedTuples(const Relacio& relation);

// The page of a run: the query tree as laid out by QueryTree, with what the
// run made of each call, and the diagnostics marked where they belong.
class HtmlPage {
 public:
  HtmlPage(const RunRecord& record, const ExplainOptions& options)
      : record_(record), options_(options), tree_(record) {
    diagnostics_ = FindWarnings(record, tree_.Calls());
    for (Diagnostic& error : DiagnoseRefusal(record)) {
      diagnostics_.push_back(std::move(error));
    }
    for (const Diagnostic& diagnostic : diagnostics_) {
      places_.push_back(tree_.PlaceOf(diagnostic));
    }
  }

  std::string Render() const;

 private:
  // The diagnostics placed on an element, and the severities among them.
  struct Marked {
    std::string html;
    bool warned = false;
    bool noted = false;
  };
  Marked Marks(std::string_view id) const;
  std::string Condition(std::size_t select) const;
  std::string Infix(std::size_t call) const;
  std::string DrawOperand(std::size_t call, std::size_t k) const;
  std::string Label(std::size_t call, const StepRecord* step) const;
  std::string DrawCall(std::size_t call) const;
  std::string DrawDeeper(std::size_t call) const;
  std::string DrawLeaf(std::string_view id, std::string_view name,
                       const Relacio* relation, bool known) const;
  std::string Diagnostics() const;
  std::string Tuples(const Relacio& relation) const;
  std::string Query() const;
  std::string Relations() const;
  std::string Result() const;
  std::string Tree() const;
  const Relacio* InputRelation(std::string_view name) const;

  const RunRecord& record_;
  const ExplainOptions& options_;
  QueryTree tree_;
  std::vector<Diagnostic> diagnostics_;
  std::vector<TreePlace> places_;  // one for each diagnostic
};

}  // namespace relalg

#endif  // RELALG_EXPLAIN_HTML_H_
