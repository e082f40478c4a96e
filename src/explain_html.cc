// The page is drawn from the same record and the same diagnostics as the
// text account; nothing is evaluated or judged a second time. Which calls
// are drawn, and where each diagnostic is marked, is the tree's layout
// (explain_tree.cc); this file renders it.
//
// The tree is nested lists whose connectors are drawn by CSS, so the page
// needs no script and stays one file: wide trees scroll sideways, and each
// node's tuples sit in a <details> element that opens on a click (or is
// written open, for --open; the print style opens them all). Every
// text from the input passes through Printable (control bytes become \xNN)
// and then through Escape, so no value can close a tag or an attribute.
#include <algorithm>
#include <map>

#include "explain.h"
#include "explain_columns.h"
#include "explain_diagnostic.h"
#include "explain_page_style.h"
#include "explain_text.h"
#include "explain_tree.h"
#include "explain_words.h"
#include "sor.h"

namespace relalg {

namespace {

// Names of results grow with the query; a node shows this many cells.
constexpr std::size_t kNameWidth = 60;
// Conditions nested deeper than this are not read in infix, as calls
// nested deeper than kDeepestDrawn are not drawn.
constexpr std::size_t kDeepestInfix = 128;

// Text for an element or an attribute value.
std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : Printable(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string TupleCount(const Relacio& relation) {
  return Counted(static_cast<std::uint64_t>(relation.Elemszam()), "tuple",
                 "tuples");
}

// The first `rows` tuples under a header row of the attributes with their
// types (the schema line), in the order the text account shows them; the
// caption names the relation.
std::string Table(std::string_view caption, const Relacio& relation,
                  std::size_t rows) {
  std::string out = "<div class=\"table\"><table>";
  if (!caption.empty()) {
    out += "<caption>" + std::string(caption) + "</caption>";
  }
  const int count = relation.Elemszam();
  if (count == 0) {
    return out + "<tbody><tr><td class=\"more\">no tuples</td></tr>" +
           "</tbody></table></div>";
  }
  const Sor first = relation[0];
  out += "<thead><tr>";
  for (const std::size_t k : first.NameOrder()) {
    out += "<th>" + Escape(first.Nodes()[k].name) + " <span class=\"type\">" +
           Escape(first.Nodes()[k].type) + "</span></th>";
  }
  out += "</tr></thead><tbody>";
  const int shown = static_cast<int>(
      std::min<std::size_t>(rows, static_cast<std::size_t>(count)));
  for (int i = 0; i < shown; ++i) {
    const Sor tuple = relation[i];
    out += "<tr>";
    for (const std::size_t k : tuple.NameOrder()) {
      out += "<td>" +
             Escape(RestoreLiterals(tuple.Nodes()[k].value, tuple.Literals())) +
             "</td>";
    }
    out += "</tr>";
  }
  if (count > shown) {
    const std::size_t width = first.NameOrder().size();
    out += "<tr><td class=\"more\" colspan=\"" + std::to_string(width) +
           "\">\xE2\x80\xA6 " +
           Counted(static_cast<std::uint64_t>(count - shown), "more tuple",
                   "more tuples") +
           "</td></tr>";
  }
  return out + "</tbody></table></div>";
}

// The relational word's symbol; none for any other text.
std::string_view Symbol(std::string_view word) {
  const LanguageWord* entry = FindWord(word);
  if (entry == nullptr || entry->kind != WordKind::kRelational) return "";
  return entry->symbol;
}

// The page of a run: the query tree as laid out by QueryTree, with what the
// run made of each call, and the diagnostics marked where they belong.
class Page {
 public:
  Page(const RunRecord& record, const ExplainOptions& options)
      : record_(record), options_(options), tree_(record) {
    diagnostics_ = FindWarnings(record);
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

// Message text with each `name` as <code>name</code>. The name is escaped
// like the rest; a backtick left without its pair stays as it is.
std::string Coded(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t open = text.find('`', at);
    const std::size_t close =
        open == std::string_view::npos ? open : text.find('`', open + 1);
    if (close == std::string_view::npos) {
      out += Escape(text.substr(at));
      break;
    }
    out += Escape(text.substr(at, open - at)) + "<code>" +
           Escape(text.substr(open + 1, close - open - 1)) + "</code>";
    at = close + 1;
  }
  return out;
}

// A file's path for the title: escaped, and allowed to break after each
// '/' so that a narrow window breaks it between folders first.
std::string PathBreakable(std::string_view path) {
  std::string out;
  for (std::size_t from = 0; from < path.size();) {
    const std::size_t slash = path.find('/', from);
    const std::size_t end =
        slash == std::string_view::npos ? path.size() : slash + 1;
    out += Escape(path.substr(from, end - from));
    if (slash != std::string_view::npos && end < path.size()) out += "<wbr>";
    from = end;
  }
  return out;
}

// Whether the diagnostic has a caret under the query line.
bool InQuery(const Diagnostic& diagnostic) {
  return diagnostic.in_query && diagnostic.line == 1;
}

std::string Message(const Diagnostic& diagnostic) {
  std::string out = "<span class=\"severity\">" +
                    std::string(SeverityWord(diagnostic.severity)) +
                    ":</span> " + Coded(diagnostic.message);
  if (!diagnostic.tag.empty()) {
    out += " <span class=\"tag\">[" + Escape(diagnostic.tag) + "]</span>";
  }
  if (!diagnostic.help.empty()) {
    out += "<ul class=\"help\">";
    for (const std::string& help : diagnostic.help) {
      out += "<li>help: " + Coded(help) + "</li>";
    }
    out += "</ul>";
  }
  return out;
}

Page::Marked Page::Marks(std::string_view id) const {
  Marked marked;
  std::string items;
  for (std::size_t k = 0; k < diagnostics_.size(); ++k) {
    if (places_[k].id != id) continue;
    const Severity severity = diagnostics_[k].severity;
    marked.warned = marked.warned || severity == Severity::kWarning;
    marked.noted = marked.noted || severity == Severity::kNote;
    items += "<li id=\"d" + std::to_string(k) + "\" class=\"mark " +
             std::string(SeverityWord(severity)) + "\">" +
             Message(diagnostics_[k]) + "</li>";
  }
  if (!items.empty()) marked.html = "<ul class=\"marks\">" + items + "</ul>";
  return marked;
}

// A comparison as a symbol between its operands; NOT as ¬; AND and OR as
// ∧ and ∨, with parentheses where ∨ stands inside ∧ or a connective inside
// ¬; NAND and NOR as ¬( ∧ ) and ¬( ∨ ). A call that is none of these keeps
// the text it was written with.
std::string Page::Infix(std::size_t call) const {
  const CallNode& node = tree_.Calls()[call];
  const std::size_t arguments = node.raw_arguments.size();
  const auto written = [&] { return Escape(TrimBlanks(tree_.TextOf(node))); };
  // AND and OR, the connectives the infix forms of all four are drawn with.
  const auto group_of = [&](std::size_t inner) -> std::optional<Word> {
    const LanguageWord* entry = FindWord(tree_.Calls()[inner].word);
    if (entry == nullptr ||
        (entry->word != Word::kAnd && entry->word != Word::kOr)) {
      return std::nullopt;
    }
    return entry->word;
  };
  const auto side = [&](std::size_t k, Word parent) {
    const std::optional<std::size_t> inner = tree_.CallArgument(call, k);
    if (!inner || tree_.Calls()[*inner].depth >= kDeepestInfix) {
      return Escape(TrimBlanks(node.raw_arguments[k]));
    }
    const std::string text = Infix(*inner);
    const std::optional<Word> group = group_of(*inner);
    const bool wrap = group && (parent == Word::kNot || *group != parent);
    return wrap ? "(" + text + ")" : text;
  };
  const LanguageWord* entry = FindWord(node.word);
  if (entry == nullptr) return written();
  if (entry->kind == WordKind::kComparison && arguments == 2) {
    return Escape(TrimBlanks(node.raw_arguments[0])) + " " +
           Escape(entry->symbol) + " " +
           Escape(TrimBlanks(node.raw_arguments[1]));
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
std::string Page::Condition(std::size_t call) const {
  const CallNode& select = tree_.Calls()[call];
  if (select.raw_arguments.size() < 2) return "";
  std::string raw;
  for (std::size_t k = 1; k < select.raw_arguments.size(); ++k) {
    if (k > 1) raw += ',';
    raw += select.raw_arguments[k];
  }
  raw = TrimBlanks(raw);
  std::string infix = Escape(raw);
  if (select.raw_arguments.size() == 2) {
    if (const std::optional<std::size_t> inner = tree_.CallArgument(call, 1)) {
      infix = Infix(*inner);
    }
  }
  return "<span class=\"condition\">" + infix + "</span><code class=\"raw\">" +
         Escape(raw) + "</code>";
}

// The operator's symbol and what the call gives it besides relations.
std::string Page::Label(std::size_t call, const StepRecord* step) const {
  const CallNode& node = tree_.Calls()[call];
  const std::string_view symbol = Symbol(node.word);
  std::string out = "<span class=\"op\" title=\"" + Escape(node.word) + "\">";
  if (!symbol.empty()) {
    out += "<span class=\"symbol\">" + std::string(symbol) + "</span>";
  }
  out += Escape(node.word) + "</span>";
  const auto names_from = [&](std::size_t first) {
    std::string names;
    for (std::size_t k = first; k < node.raw_arguments.size(); ++k) {
      names += (names.empty() ? "" : ", ") +
               Escape(TrimBlanks(node.raw_arguments[k]));
    }
    return names;
  };
  if (Is(node.word, Word::kProject)) {
    out += " <span class=\"mono\">" + names_from(1) + "</span>";
  } else if (Is(node.word, Word::kRename)) {
    std::string mapping;
    if (step != nullptr && !step->operands.empty()) {
      const std::vector<std::string> old_names =
          AttributeNames(step->operands[0].relation);
      for (std::size_t k = 0;
           k < old_names.size() && k < step->new_names.size(); ++k) {
        mapping += (mapping.empty() ? "" : ", ") + Escape(old_names[k]) +
                   " \xE2\x86\x92 " + Escape(step->new_names[k]);
      }
    }
    out += " <span class=\"mono\">" +
           (node.raw_arguments.size() > 1
                ? Escape(TrimBlanks(node.raw_arguments[1]))
                : std::string()) +
           "</span>";
    out += "<code class=\"raw\">" +
           (mapping.empty() ? names_from(2) : mapping) + "</code>";
  } else if (Is(node.word, Word::kSelect)) {
    out += Condition(call);
  } else if (RelationArguments(node.word) == 0) {
    out += "<code class=\"raw\">" + names_from(0) + "</code>";
  }
  return out;
}

const Relacio* Page::InputRelation(std::string_view name) const {
  for (const LoadedBlock& block : record_.blocks) {
    if (block.stored && block.name == name) return &block.relation;
  }
  return nullptr;
}

// A box's first tuples, behind a click unless the page is to show them.
std::string Page::Tuples(const Relacio& relation) const {
  return std::string(options_.open ? "<details open>" : "<details>") +
         "<summary>tuples</summary>" + Table("", relation, options_.rows) +
         "</details>";
}

std::string Page::DrawLeaf(std::string_view id, std::string_view name,
                           const Relacio* relation, bool known) const {
  const Marked marks = Marks(id);
  std::string classes = "node leaf";
  if (relation == nullptr) classes += known ? " pending" : " failed";
  if (marks.warned) classes += " warned";
  std::string out = "<li><div id=\"" + std::string(id) + "\" class=\"" +
                    classes + "\"><span class=\"name mono\">" + Escape(name) +
                    "</span>";
  if (relation != nullptr) {
    out += "<span class=\"result\"><span class=\"count\">" +
           TupleCount(*relation) + "</span></span>";
    out += Tuples(*relation);
  } else {
    out += known ? "<span class=\"result\">not evaluated</span>"
                 : "<span class=\"result\">no relation of this name</span>";
  }
  return out + marks.html + "</div></li>";
}

std::string Page::DrawOperand(std::size_t call, std::size_t k) const {
  const CallNode& node = tree_.Calls()[call];
  const std::string name = TrimBlanks(node.Evaluated(k));
  const StepRecord* step = tree_.StepOf(node);
  if (step != nullptr && k < step->operands.size()) {
    const Operand& operand = step->operands[k];
    return DrawLeaf(QueryTree::LeafId(call, k),
                    TrimBlanks(node.raw_arguments[k]),
                    operand.known ? &operand.relation : nullptr, operand.known);
  }
  return DrawLeaf(QueryTree::LeafId(call, k), TrimBlanks(node.raw_arguments[k]),
                  InputRelation(name), true);
}

// A nested call, or where the drawing stops, a box that says so.
std::string Page::DrawDeeper(std::size_t call) const {
  if (tree_.Calls()[call].depth < kDeepestDrawn) return DrawCall(call);
  return "<li><div class=\"node pending cut\">" +
         Escape(tree_.Calls()[call].word) +
         "(\xE2\x80\xA6)<span class=\"result\">calls nested more than " +
         std::to_string(kDeepestDrawn) +
         " deep are not drawn</span></div></li>";
}

std::string Page::DrawCall(std::size_t call) const {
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
    const std::string name = CutToWidth(
        RestoreLiterals(step->result_name, record_.Literals()), kNameWidth);
    out += "<span class=\"result\">";
    if (!name.empty()) {
      out += "<span class=\"name mono\">" + Escape(name) +
             "</span> \xC2\xB7\xC2\xA0";
    }
    out +=
        "<span class=\"count\">" + TupleCount(step->result) + "</span></span>";
    out += Tuples(step->result);
  } else if (tree_.Failed(node)) {
    out += "<span class=\"result\">the run stopped here</span>";
  } else {
    out += "<span class=\"result\">not evaluated</span>";
  }
  out += marks.html + "</div>";
  std::string below;
  const std::size_t relations =
      std::min(RelationArguments(node.word), node.argument_at.size());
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

std::string Page::Tree() const {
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

// Whether the query line may break after raw[at]: after a call's '(' or an
// argument's ',' outside a literal. Not after ')', so that the closing
// parentheses of nested calls stay together.
bool BreaksAfter(std::string_view raw, const std::vector<bool>& quoted,
                 std::size_t at) {
  return !quoted[at] && (raw[at] == '(' || raw[at] == ',');
}

// The query line with a mark on the character each caret of the text
// account stands under, linked to the diagnostic in the list. Lines break
// only where BreaksAfter allows or at a blank, never inside a word or a
// name.
std::string Page::Query() const {
  const std::string_view raw = record_.raw_query;
  // The first diagnostic of each column is linked; the mark takes the
  // gravest severity of those at the column.
  std::map<std::size_t, std::size_t> first_at;
  std::map<std::size_t, Severity> gravest_at;
  for (std::size_t k = 0; k < diagnostics_.size(); ++k) {
    if (!InQuery(diagnostics_[k])) continue;
    const std::size_t at = std::min(diagnostics_[k].raw_at, raw.size());
    first_at.try_emplace(at, k);
    const auto [gravest, added] =
        gravest_at.try_emplace(at, diagnostics_[k].severity);
    if (!added)
      gravest->second = std::min(gravest->second, diagnostics_[k].severity);
  }
  const std::vector<bool> quoted = QuotedMask(raw);
  std::string out = "<pre class=\"query\"><code>";
  std::size_t from = 0;
  const auto flush = [&](std::size_t to) {
    out += Escape(raw.substr(from, to - from));
    from = to;
  };
  for (std::size_t at = 0; at <= raw.size(); ++at) {
    const auto marked = first_at.find(at);
    if (marked != first_at.end()) {
      flush(at);
      // The whole character (a UTF-8 sequence), or a blank past the end.
      std::size_t end = std::min(at + 1, raw.size());
      while (end < raw.size() &&
             (static_cast<unsigned char>(raw[end]) & 0xC0) == 0x80) {
        ++end;
      }
      const std::string number = std::to_string(marked->second);
      out += "<a id=\"q" + number + "\" class=\"caret ";
      out += SeverityWord(gravest_at.at(at));
      out += "\" href=\"#l" + number + "\">";
      out += end > at ? Escape(raw.substr(at, end - at)) : std::string(" ");
      out += "</a>";
      from = end;
      if (end == at + 1 && BreaksAfter(raw, quoted, at)) {
        out += "<wbr>";
      }
    }
    if (at < raw.size() && at >= from && BreaksAfter(raw, quoted, at)) {
      flush(at + 1);
      out += "<wbr>";
    }
  }
  flush(raw.size());
  return out + "</code></pre>\n";
}

std::string Page::Diagnostics() const {
  if (diagnostics_.empty()) return "";
  std::string out = "<ul class=\"diagnostics\">";
  for (std::size_t k = 0; k < diagnostics_.size(); ++k) {
    const Diagnostic& diagnostic = diagnostics_[k];
    const std::size_t column =
        InQuery(diagnostic) ? ColumnOf(record_.raw_query, diagnostic.raw_at)
                            : 1;
    out += "<li id=\"l" + std::to_string(k) + "\" class=\"diagnostic " +
           std::string(SeverityWord(diagnostic.severity)) + "\">";
    out += "<span class=\"mono\">" + std::to_string(diagnostic.line) + ":" +
           std::to_string(column) + "</span> ";
    if (!places_[k].id.empty()) {
      out += "<a href=\"#d" + std::to_string(k) + "\">" +
             Escape(places_[k].label) + "</a>: ";
    }
    out += Message(diagnostic) + "</li>";
  }
  return out + "</ul>";
}

std::string Page::Relations() const {
  if (record_.blocks.empty()) return "";
  std::string out = "<h2>Input relations</h2>";
  for (std::size_t k = 0; k < record_.blocks.size(); ++k) {
    const LoadedBlock& block = record_.blocks[k];
    const std::string id = QueryTree::BlockId(k);
    std::string caption = "<span class=\"mono\">" + Escape(block.name) +
                          Escape(block.relation.SchemaLine()) +
                          "</span> \xC2\xB7 line " +
                          std::to_string(block.header_line) + " \xC2\xB7 " +
                          TupleCount(block.relation);
    if (!block.stored) {
      caption += " <span class=\"ignored\">(ignored: the name is taken)</span>";
    }
    out += "<section class=\"relation wide\" id=\"" + id + "\">" +
           Table(caption, block.relation, options_.rows) + Marks(id).html +
           "</section>";
  }
  return out;
}

std::string Page::Result() const {
  if (!record_.result_name) return "";
  const std::string caption =
      "<span class=\"mono\">" +
      Escape(CutToWidth(*record_.result_name, kNameWidth)) +
      Escape(record_.result.SchemaLine()) + "</span> \xC2\xB7 " +
      TupleCount(record_.result);
  return "<h2>The result</h2><section class=\"relation wide\" id=\"result\">" +
         Table(caption, record_.result, options_.rows) + "</section>";
}

std::string Page::Render() const {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n<meta name=\"color-scheme\" content=\"light "
      "dark\">\n<title>relalg-explain: " +
      Escape(record_.input_name) + "</title>\n<style>" +
      std::string(kPageStyle) +
      "</style>\n</head>\n<body>\n<h1>relalg-explain: <span class=\"mono\">" +
      PathBreakable(record_.input_name) + "</span></h1>\n";
  const int code = static_cast<int>(record_.status);
  if (record_.status == ExitStatus::kUsage) {
    out +=
        "<p class=\"diagnostic error\"><span class=\"severity\">error:"
        "</span> cannot be read" +
        (record_.open_error.empty() ? std::string()
                                    : ": " + Escape(record_.open_error)) +
        "</p>\n";
  } else {
    out += Query();
  }
  out += "<p class=\"status\" id=\"status\">status " + std::to_string(code) +
         ": " + std::string(StatusMeaning(record_.status)) + "</p>\n";
  if (record_.status != ExitStatus::kUsage) {
    out += Diagnostics() + "\n" + Tree() + "\n" + Relations() + "\n" +
           Result() + "\n";
  }
  return out + "</body>\n</html>\n";
}

}  // namespace

std::string ExplainHtml(const RunRecord& record,
                        const ExplainOptions& options) {
  return Page(record, options).Render();
}

}  // namespace relalg
