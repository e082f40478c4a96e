// The query tree of the page, as QueryTree lays it out: one box for each
// call drawn, with its operator, what the call gives it besides relations
// (a select's condition read in infix), the result's name, count and
// tuples, and the diagnostics marked on it; one box for each relation an
// operand names. The tree is nested lists whose connectors are drawn by
// CSS, so wide trees scroll sideways with no script.
#include <algorithm>
#include <optional>

#include "explain.h"
#include "explain_diagnostic.h"
#include "explain_html.h"
#include "explain_text.h"
#include "explain_tree.h"
#include "explain_words.h"

namespace relalg {

namespace {

// Conditions nested deeper than this are not read in infix, as calls
// nested deeper than kDeepestDrawn are not drawn.
constexpr std::size_t kDeepestInfix = 128;

// The relational word's symbol; none for any other text.
std::string_view Symbol(std::string_view word) {
  const LanguageWord* entry = FindWord(word);
  if (entry == nullptr || entry->kind != WordKind::kRelational) return "";
  return entry->symbol;
}

}  // namespace

// A comparison as a symbol between its operands; NOT as ¬; AND and OR as
// ∧ and ∨, with parentheses where ∨ stands inside ∧ or a connective inside
// ¬; NAND and NOR as ¬( ∧ ) and ¬( ∨ ). A call that is none of these keeps
// the text it was written with.
std::string HtmlPage::Infix(std::size_t call) const {
  const CallNode& node = tree_.Calls()[call];
  const std::size_t arguments = node.ArgumentCount();
  const auto written = [&] {
    return EscapeHtml(TrimBlanks(tree_.TextOf(node)));
  };
  // AND and OR, the connectives the infix forms of all four are drawn with.
  const auto group_of = [&](std::size_t inner) -> std::optional<Word> {
    const LanguageWord* entry = FindWord(tree_.Calls()[inner].Word());
    if (entry == nullptr ||
        (entry->word != Word::kAnd && entry->word != Word::kOr)) {
      return std::nullopt;
    }
    return entry->word;
  };
  const auto side = [&](std::size_t k, Word parent) {
    const std::optional<std::size_t> inner = tree_.CallArgument(call, k);
    if (!inner || tree_.Calls()[*inner].Depth() >= kDeepestInfix) {
      return EscapeHtml(TrimBlanks(node.Raw(k)));
    }
    const std::string text = Infix(*inner);
    const std::optional<Word> group = group_of(*inner);
    const bool wrap = group && (parent == Word::kNot || *group != parent);
    return wrap ? "(" + text + ")" : text;
  };
  const LanguageWord* entry = FindWord(node.Word());
  if (entry == nullptr) return written();
  if (entry->kind == WordKind::kComparison && arguments == 2) {
    return EscapeHtml(TrimBlanks(node.Raw(0))) + " " +
           EscapeHtml(entry->symbol) + " " +
           EscapeHtml(TrimBlanks(node.Raw(1)));
  }
  if (entry->word == Word::kNot && arguments == 1) {
    const std::optional<std::size_t> inner = tree_.CallArgument(call, 0);
    const bool group = inner && group_of(*inner);
    return std::string(entry->symbol) + (group ? "" : " ") +
           side(0, Word::kNot);
  }
  if (entry->kind == WordKind::kConnective && arguments == 2) {
    const Word as = entry->negation_of.value_or(entry->word);
    std::string joined =
        side(0, as) + " " + std::string(EntryOf(as).symbol) + " " + side(1, as);
    if (!entry->negation_of) return joined;
    return std::string(EntryOf(Word::kNot).symbol) + "(" + joined + ")";
  }
  return written();
}

// The condition of a select, read in infix and as written.
std::string HtmlPage::Condition(std::size_t call) const {
  const CallNode& select = tree_.Calls()[call];
  if (select.ArgumentCount() < 2) return "";
  std::string raw;
  for (std::size_t k = 1; k < select.ArgumentCount(); ++k) {
    if (k > 1) raw += ',';
    raw += select.Raw(k);
  }
  raw = TrimBlanks(raw);
  std::string infix = EscapeHtml(raw);
  if (select.ArgumentCount() == 2) {
    if (const std::optional<std::size_t> inner = tree_.CallArgument(call, 1)) {
      infix = Infix(*inner);
    }
  }
  return "<span class=\"condition\">" + infix + "</span><code class=\"raw\">" +
         EscapeHtml(raw) + "</code>";
}

// The operator's symbol and what the call gives it besides relations.
std::string HtmlPage::Label(std::size_t call, const StepRecord* step) const {
  const CallNode& node = tree_.Calls()[call];
  const std::string_view symbol = Symbol(node.Word());
  std::string out =
      "<span class=\"op\" title=\"" + EscapeHtml(node.Word()) + "\">";
  if (!symbol.empty()) {
    out += "<span class=\"symbol\">" + std::string(symbol) + "</span>";
  }
  out += EscapeHtml(node.Word()) + "</span>";
  const auto names_from = [&](std::size_t first) {
    std::string names;
    for (std::size_t k = first; k < node.ArgumentCount(); ++k) {
      names +=
          (names.empty() ? "" : ", ") + EscapeHtml(TrimBlanks(node.Raw(k)));
    }
    return names;
  };
  if (Is(node.Word(), Word::kProject)) {
    out += " <span class=\"mono\">" + names_from(1) + "</span>";
  } else if (Is(node.Word(), Word::kRename)) {
    std::string mapping;
    if (step != nullptr && step->OperandCount() != 0) {
      const std::vector<std::string> old_names =
          AttributeNames(record_.OperandsOf(*step)[0].relation);
      for (std::size_t k = 0;
           k < old_names.size() && k < step->NewNames().size(); ++k) {
        mapping += (mapping.empty() ? "" : ", ") + EscapeHtml(old_names[k]) +
                   " \xE2\x86\x92 " + EscapeHtml(step->NewNames()[k]);
      }
    }
    out += " <span class=\"mono\">" +
           (node.ArgumentCount() > 1 ? EscapeHtml(TrimBlanks(node.Raw(1)))
                                     : std::string()) +
           "</span>";
    out += "<code class=\"raw\">" +
           (mapping.empty() ? names_from(2) : mapping) + "</code>";
  } else if (Is(node.Word(), Word::kSelect)) {
    out += Condition(call);
  } else if (RelationArguments(node.Word()) == 0) {
    out += "<code class=\"raw\">" + names_from(0) + "</code>";
  }
  return out;
}

const Relacio* HtmlPage::InputRelation(std::string_view name) const {
  for (const LoadedBlock& block : record_.blocks) {
    if (block.stored && block.name == name) return &block.relation;
  }
  return nullptr;
}

std::string HtmlPage::DrawLeaf(std::string_view id, std::string_view name,
                               const Relacio* relation, bool known) const {
  const Marked marks = Marks(id);
  std::string classes = "node leaf";
  if (relation == nullptr) classes += known ? " pending" : " failed";
  if (marks.warned) classes += " warned";
  std::string out = "<li><div id=\"" + std::string(id) + "\" class=\"" +
                    classes + "\"><span class=\"name mono\">" +
                    EscapeHtml(name) + "</span>";
  if (relation != nullptr) {
    out += "<span class=\"result\"><span class=\"count\">" +
           CountedTuples(*relation) + "</span></span>";
    out += Tuples(*relation);
  } else {
    out += known ? "<span class=\"result\">not evaluated</span>"
                 : "<span class=\"result\">no relation of this name</span>";
  }
  return out + marks.html + "</div></li>";
}

std::string HtmlPage::DrawOperand(std::size_t call, std::size_t k) const {
  const CallNode& node = tree_.Calls()[call];
  const std::string name = TrimBlanks(node.Evaluated(k));
  const StepRecord* step = tree_.StepOf(node);
  if (step != nullptr && k < step->OperandCount()) {
    const Operand operand = record_.OperandsOf(*step)[k];
    return DrawLeaf(QueryTree::LeafId(call, k), TrimBlanks(node.Raw(k)),
                    operand.known ? &operand.relation : nullptr, operand.known);
  }
  return DrawLeaf(QueryTree::LeafId(call, k), TrimBlanks(node.Raw(k)),
                  InputRelation(name), true);
}

// A nested call, or where the drawing stops, a box that says so.
std::string HtmlPage::DrawDeeper(std::size_t call) const {
  if (tree_.Calls()[call].Depth() < kDeepestDrawn) return DrawCall(call);
  return "<li><div class=\"node pending cut\">" +
         EscapeHtml(tree_.Calls()[call].Word()) +
         "(\xE2\x80\xA6)<span class=\"result\">calls nested more than " +
         std::to_string(kDeepestDrawn) +
         " deep are not drawn</span></div></li>";
}

std::string HtmlPage::DrawCall(std::size_t call) const {
  const CallNode& node = tree_.Calls()[call];
  const StepRecord* step = tree_.StepOf(node);
  const std::string id = QueryTree::NodeId(call);
  const Marked marks = Marks(id);
  std::string classes = "node call";
  if (tree_.Failed(node)) {
    classes += " failed";
  } else if (step == nullptr) {
    classes += " pending";
  }
  if (marks.warned) classes += " warned";
  if (marks.noted) classes += " noted";
  std::string out = "<li><div id=\"" + id + "\" class=\"" + classes + "\">" +
                    Label(call, step);
  if (step != nullptr && !tree_.Failed(node)) {
    // The name as the text account gives it, with its literals. The '·'
    // is bound to the count by a no-break space, so that a long name that
    // wraps never leaves it alone at the end of a line; without a name
    // there is no '·' at all.
    const std::string name =
        CutToWidth(RestoreLiterals(step->result_name.str(), record_.Literals()),
                   kNameWidth);
    out += "<span class=\"result\">";
    if (!name.empty()) {
      out += "<span class=\"name mono\">" + EscapeHtml(name) +
             "</span> \xC2\xB7\xC2\xA0";
    }
    out += "<span class=\"count\">" + CountedTuples(step->result) +
           "</span></span>";
    out += Tuples(step->result);
  } else if (tree_.Failed(node)) {
    out += "<span class=\"result\">the run stopped here</span>";
  } else {
    out += "<span class=\"result\">not evaluated</span>";
  }
  out += marks.html + "</div>";
  std::string below;
  const std::size_t relations =
      std::min(RelationArguments(node.Word()), node.ArgumentCount());
  for (std::size_t k = 0; k < relations; ++k) {
    if (const std::optional<std::size_t> inner = tree_.CallArgument(call, k)) {
      below += DrawDeeper(*inner);
    } else {
      below += DrawOperand(call, k);
    }
  }
  // Calls written where no relation stands: an unknown word's arguments,
  // and relations that a select's condition compares.
  for (const std::size_t child : tree_.DrawnBelow(call)) {
    bool drawn = false;
    for (std::size_t k = 0; k < relations; ++k) {
      drawn = drawn || tree_.CallArgument(call, k) == child;
    }
    if (!drawn) below += DrawDeeper(child);
  }
  if (!below.empty()) out += "<ul class=\"branch\">" + below + "</ul>";
  return out + "</li>";
}

std::string HtmlPage::Tree() const {
  std::string out;
  for (const std::size_t root : tree_.Roots()) out += DrawCall(root);
  if (tree_.Calls().empty() && !record_.raw_query.empty()) {
    const std::string name = TrimBlanks(record_.raw_query);
    const Relacio* relation = InputRelation(name);
    if (relation == nullptr && record_.result_name) relation = &record_.result;
    out += DrawLeaf("n-only", name, relation, relation != nullptr);
  }
  if (out.empty()) return "";
  return "<h2>The query tree</h2><div class=\"tree\"><ul class=\"branch\">" +
         out + "</ul></div>";
}

}  // namespace relalg
