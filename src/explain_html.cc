// The page is drawn from the same record and the same diagnostics as the
// text account; nothing is evaluated or judged a second time. Which calls
// are drawn, and where each diagnostic is marked, is the tree's layout
// (explain_tree.cc); explain_html_tree.cc draws the tree, and this file
// the page around it: the query line with its carets, the diagnostics, the
// input relations and the result. The page needs no script and stays one
// file: each box's tuples sit in a <details> element that opens on a click
// (or is written open, for --open; the print style opens them all).
#include "explain_html.h"

#include <algorithm>
#include <map>

#include "explain.h"
#include "explain_diagnostic.h"
#include "explain_page_style.h"
#include "explain_text.h"
#include "explain_tree.h"
#include "explain_words.h"
#include "sor.h"

namespace relalg {

std::string EscapeHtml(std::string_view text) {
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

std::string CountedTuples(const Relacio& relation) {
  return Counted(static_cast<std::uint64_t>(relation.Elemszam()), "tuple",
                 "tuples");
}

namespace {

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
    out += "<th>" + EscapeHtml(first.Nodes()[k].name) +
           " <span class=\"type\">" + EscapeHtml(first.Nodes()[k].type) +
           "</span></th>";
  }
  out += "</tr></thead><tbody>";
  const int shown = static_cast<int>(
      std::min<std::size_t>(rows, static_cast<std::size_t>(count)));
  for (int i = 0; i < shown; ++i) {
    const Sor tuple = relation[i];
    out += "<tr>";
    for (const std::size_t k : tuple.NameOrder()) {
      out += "<td>" +
             EscapeHtml(
                 RestoreLiterals(tuple.Nodes()[k].value, tuple.Literals())) +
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

// Message text with each `name` as <code>name</code>. The name is escaped
// like the rest; a backtick left without its pair stays as it is.
std::string Coded(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t open = text.find('`', at);
    const std::size_t close =
        open == std::string_view::npos ? open : text.find('`', open + 1);
    if (close == std::string_view::npos) {
      out += EscapeHtml(text.substr(at));
      break;
    }
    out += EscapeHtml(text.substr(at, open - at)) + "<code>" +
           EscapeHtml(text.substr(open + 1, close - open - 1)) + "</code>";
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
    out += EscapeHtml(path.substr(from, end - from));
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
    out += " <span class=\"tag\">[" + EscapeHtml(diagnostic.tag) + "]</span>";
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

// Whether the query line may break after raw[at]: after a call's '(' or an
// argument's ',' outside a literal. Not after ')', so that the closing
// parentheses of nested calls stay together.
bool BreaksAfter(std::string_view raw, const std::vector<bool>& quoted,
                 std::size_t at) {
  return !quoted[at] && (raw[at] == '(' || raw[at] == ',');
}

}  // namespace

HtmlPage::Marked HtmlPage::Marks(std::string_view id) const {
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

// A box's first tuples, behind a click unless the page is to show them.
std::string HtmlPage::Tuples(const Relacio& relation) const {
  return std::string(options_.open ? "<details open>" : "<details>") +
         "<summary>tuples</summary>" + Table("", relation, options_.rows) +
         "</details>";
}

// The query line with a mark on the character each caret of the text
// account stands under, linked to the diagnostic in the list. Lines break
// only where BreaksAfter allows or at a blank, never inside a word or a
// name.
std::string HtmlPage::Query() const {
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
    out += EscapeHtml(raw.substr(from, to - from));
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
      out += end > at ? EscapeHtml(raw.substr(at, end - at)) : std::string(" ");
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

std::string HtmlPage::Diagnostics() const {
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
             EscapeHtml(places_[k].label) + "</a>: ";
    }
    out += Message(diagnostic) + "</li>";
  }
  return out + "</ul>";
}

std::string HtmlPage::Relations() const {
  if (record_.blocks.empty()) return "";
  std::string out = "<h2>Input relations</h2>";
  for (std::size_t k = 0; k < record_.blocks.size(); ++k) {
    const LoadedBlock& block = record_.blocks[k];
    const std::string id = QueryTree::BlockId(k);
    std::string caption = "<span class=\"mono\">" + EscapeHtml(block.name) +
                          EscapeHtml(block.relation.SchemaLine()) +
                          "</span> \xC2\xB7 line " +
                          std::to_string(block.header_line) + " \xC2\xB7 " +
                          CountedTuples(block.relation);
    if (!block.stored) {
      caption += " <span class=\"ignored\">(ignored: the name is taken)</span>";
    }
    out += "<section class=\"relation wide\" id=\"" + id + "\">" +
           Table(caption, block.relation, options_.rows) + Marks(id).html +
           "</section>";
  }
  return out;
}

std::string HtmlPage::Result() const {
  if (!record_.result_name) return "";
  const std::string caption =
      "<span class=\"mono\">" +
      EscapeHtml(CutToWidth(*record_.result_name, kNameWidth)) +
      EscapeHtml(record_.result.SchemaLine()) + "</span> \xC2\xB7 " +
      CountedTuples(record_.result);
  return "<h2>The result</h2><section class=\"relation wide\" id=\"result\">" +
         Table(caption, record_.result, options_.rows) + "</section>";
}

std::string HtmlPage::Render() const {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n<meta name=\"color-scheme\" content=\"light "
      "dark\">\n<title>relalg-explain: " +
      EscapeHtml(record_.input_name) + "</title>\n<style>" +
      std::string(kPageStyle) +
      "</style>\n</head>\n<body>\n<h1>relalg-explain: <span class=\"mono\">" +
      PathBreakable(record_.input_name) + "</span></h1>\n";
  const int code = static_cast<int>(record_.status);
  if (record_.status == ExitStatus::kUsage) {
    out +=
        "<p class=\"diagnostic error\"><span class=\"severity\">error:"
        "</span> cannot be read" +
        (record_.open_error.empty() ? std::string()
                                    : ": " + EscapeHtml(record_.open_error)) +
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

std::string ExplainHtml(const RunRecord& record,
                        const ExplainOptions& options) {
  return HtmlPage(record, options).Render();
}

}  // namespace relalg
