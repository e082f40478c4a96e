// Tests the page of relalg-explain --html on real runs: conditions read in
// infix, the tree of a run that stopped part way, the steps evaluated inside
// a condition, the diagnostics marked on the call or relation they concern
// and at their column of the query, the query's break points, --open, and
// text from the input that must not become markup.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

#include "explain.h"
#include "scratch_dir.h"

namespace relalg {
namespace {

class ExplainHtmlTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }

  // The page of a run of `input`, written to a file named `name`.
  std::string Page(std::string_view input, std::string_view name = "input",
                   std::size_t rows = 10) {
    ExplainOptions options;
    options.rows = rows;
    return Page(input, std::move(options), name);
  }

  // The same with the options given; their input is the file written.
  std::string Page(std::string_view input, ExplainOptions options,
                   std::string_view name = "input") {
    const std::string path = scratch_.File(name);
    std::ofstream(path, std::ios::binary) << input;
    options.input = path;
    return ExplainHtml(RecordRun(options), options);
  }

  ScratchDir scratch_{"relalg-explain-html"};
};

std::size_t Count(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The element that opens with id="ID": a node up to where its own box
// closes, or a relation's section.
std::string Element(const std::string& page, std::string_view id) {
  const std::size_t at = page.find("id=\"" + std::string(id) + "\"");
  if (at == std::string::npos) return "";
  std::size_t end = page.size();
  for (const std::string_view close :
       {"</div><ul class=\"branch\">", "</div></li>", "</section>"}) {
    end = std::min(end, page.find(close, at));
  }
  return page.substr(at, end - at);
}

TEST_F(ExplainHtmlTest, ConditionsAreReadInInfix) {
  struct Case {
    std::string_view condition;
    std::string_view infix;
  };
  constexpr Case kCases[] = {
      {"AND(EQ(a, 1), OR(LT(b, 2), NOT(GTE(c, 3))))",
       "a = 1 ∧ (b &lt; 2 ∨ ¬ c ≥ 3)"},
      {"OR(AND(EQ(a, 1), EQ(b, 2)), EQ(c, 3))", "(a = 1 ∧ b = 2) ∨ c = 3"},
      {"AND(AND(EQ(a, 1), EQ(b, 2)), EQ(c, 3))", "a = 1 ∧ b = 2 ∧ c = 3"},
      {"NAND(EQ(a, 1), NEQ(b, 2))", "¬(a = 1 ∧ b ≠ 2)"},
      {"NOR(GT(a, 1), LTE(b, 2))", "¬(a &gt; 1 ∨ b ≤ 2)"},
      {"NOT(AND(EQ(a, 1), EQ(b, 2)))", "¬(a = 1 ∧ b = 2)"},
      {"NOT(NOT(EQ(a, 'x y')))", "¬ ¬ a = &#39;x y&#39;"},
      {"AND(EQ(a, 1), NOR(EQ(b, 2), EQ(c, 3)))", "a = 1 ∧ ¬(b = 2 ∨ c = 3)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.condition);
    const std::string page = Page("select(R, " + std::string(c.condition) +
                                  ")\nR(a int, b int, c int)\n1, 2, 3\n");
    EXPECT_NE(page.find("<span class=\"condition\">" + std::string(c.infix) +
                        "</span>"),
              std::string::npos)
        << page;
  }
}

TEST_F(ExplainHtmlTest, StoppedRunDrawsWhatWasEvaluatedAndMarksTheFailure) {
  const std::string page =
      Page("union(project(Q, a), select(R, EQ(a, 1)))\nR(a int)\n1\n2\n");
  // The calls in the order their words stand: union, project, select; the
  // run evaluates the select first and stops at the project.
  const std::string root = Element(page, "n0");
  const std::string project = Element(page, "n1");
  const std::string missing = Element(page, "n1-0");
  const std::string select = Element(page, "n2");
  EXPECT_NE(root.find("node call pending"), std::string::npos) << root;
  EXPECT_NE(root.find("not evaluated"), std::string::npos) << root;
  EXPECT_NE(select.find("<span class=\"count\">1 tuple</span>"),
            std::string::npos)
      << select;
  EXPECT_NE(project.find("node call failed"), std::string::npos) << project;
  EXPECT_NE(missing.find("no relation is named <code>Q</code>"),
            std::string::npos)
      << missing;
  EXPECT_EQ(project.find("mark error"), std::string::npos) << project;
  EXPECT_NE(page.find("status 2: the query cannot be evaluated"),
            std::string::npos);
  EXPECT_NE(page.find("<a href=\"#d0\">relation Q</a>"), std::string::npos);
}

TEST_F(ExplainHtmlTest, DiagnosticsStandOnTheirCallOrRelation) {
  // A warning about the select's comparison, one about a tuple line of the
  // second block, and the note on the empty result from the select on.
  const std::string page = Page(
      "project(select(R, EQ(R.a, 1)), a)\nR(a int)\n1\n\nS(b int)\n1, 2\n");
  const std::string select = Element(page, "n1");
  EXPECT_NE(select.find("[qualified-name]"), std::string::npos) << select;
  EXPECT_NE(select.find("[empty-result]"), std::string::npos) << select;
  EXPECT_EQ(Element(page, "n0").find("class=\"mark"), std::string::npos);
  const std::string block = Element(page, "r1");
  EXPECT_NE(block.find("mark warning"), std::string::npos) << page;
  EXPECT_EQ(Element(page, "r0").find("class=\"mark"), std::string::npos);
}

// The query as the page shows it, between its <code> tags.
std::string QueryShown(const std::string& page) {
  const std::string open = "<pre class=\"query\"><code>";
  const std::size_t from = page.find(open);
  if (from == std::string::npos) return "";
  const std::size_t to = page.find("</code></pre>", from);
  return page.substr(from + open.size(), to - from - open.size());
}

TEST_F(ExplainHtmlTest,
       QueryMarksEachDiagnosticsColumnAndBreaksOnlyAfterCalls) {
  struct Case {
    std::string_view input;
    std::string_view query;  // as the page shows it
  };
  const Case kCases[] = {
      // An unknown relation (column 9): an error mark linked to the listed
      // diagnostic; the line breaks after '(' and ',' only.
      {"project(Studnts, name)\nStudents(sid int, name string)\n1, 'Ann'\n",
       "project(<wbr><a id=\"q0\" class=\"caret error\" href=\"#l0\">S</a>"
       "tudnts,<wbr> name)"},
      // A warning on a comparison and the note on the select at column 1;
      // no break inside the literal, whose comma and parentheses are text.
      {"select(R, OR(EQ(a, 1), EQ(a, 'x, (y)')))\nR(a string)\n'z'\n",
       "<a id=\"q1\" class=\"caret note\" href=\"#l1\">s</a>elect(<wbr>R,"
       "<wbr> OR(<wbr>EQ(<wbr>a,<wbr> <a id=\"q0\" class=\"caret warning\" "
       "href=\"#l0\">1</a>),<wbr> EQ(<wbr>a,<wbr> &#39;x, (y)&#39;)))"},
      // A caret on a character of two bytes marks the whole character.
      {"project(Élèves, nom)\nEleves(nom string)\n'Ann'\n",
       "project(<wbr><a id=\"q0\" class=\"caret error\" href=\"#l0\">É</a>"
       "lèves,<wbr> nom)"},
      // A marked '(' still lets the line break after it.
      {"union(R,\nR(a int)\n1\n",
       "union<a id=\"q0\" class=\"caret error\" href=\"#l0\">(</a><wbr>R,"
       "<wbr>"},
      // A caret past the end of the line (here an empty one) marks a blank.
      {"\nR(a int)\n1\n",
       "<a id=\"q0\" class=\"caret error\" href=\"#l0\"> </a>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    const std::string page = Page(c.input);
    EXPECT_EQ(QueryShown(page), c.query);
    // Every mark's link leads to a listed diagnostic.
    for (std::size_t at = page.find("href=\"#l"); at != std::string::npos;
         at = page.find("href=\"#l", at + 1)) {
      const std::string id =
          page.substr(at + 7, page.find('"', at + 7) - at - 7);
      EXPECT_NE(page.find("<li id=\"" + id + "\" class=\"diagnostic"),
                std::string::npos)
          << id;
    }
  }
}

TEST_F(ExplainHtmlTest, StepsInsideAConditionAreDrawnWithTheirCounts) {
  const std::string page = Page(
      "select(Students, EQ(sid, project(select(Enrolments, EQ(grade, 5)), "
      "sid)))\nStudents(sid int, name string)\n1, 'Ann'\n2, 'Bob'\n\n"
      "Enrolments(sid int, cid string, grade int)\n1, 'DB', 5\n2, 'OS', 3\n");
  // The calls in the order their words stand: select, EQ, project, select,
  // EQ; the comparisons are text of their selects, the rest are nodes.
  EXPECT_NE(Element(page, "n0")
                .find("<span class=\"name mono\">Sel[Students]"
                      "</span> ·\u00a0<span class=\"count\">0 "
                      "tuples</span>"),
            std::string::npos)
      << page;
  const std::string project = Element(page, "n2");
  EXPECT_NE(project.find("<span class=\"name mono\">Pr[Sel[Enrolments]]"
                         "</span> ·\u00a0<span class=\"count\">1 tuple</span>"),
            std::string::npos)
      << project;
  EXPECT_NE(project.find("[relation-operand]"), std::string::npos) << project;
  EXPECT_NE(Element(page, "n3")
                .find("<span class=\"name mono\">Sel["
                      "Enrolments]</span> ·\u00a0<span class=\""
                      "count\">1 tuple</span>"),
            std::string::npos);
  EXPECT_NE(Element(page, "n3-0").find("2 tuples"), std::string::npos);
  EXPECT_EQ(page.find("id=\"n1\""), std::string::npos);
  EXPECT_EQ(page.find("id=\"n4\""), std::string::npos);
  // The project hangs below the select whose condition holds it.
  EXPECT_LT(page.find("id=\"n0\""), page.find("id=\"n2\""));
  EXPECT_LT(page.find("id=\"n0-0\""), page.find("id=\"n2\""));
}

TEST_F(ExplainHtmlTest, NamesInMessagesAreCodeAndResultsShowTheirLiterals) {
  const std::string page =
      Page("project(rename(R, '<N>', b), b)\nR(a int)\n1\n\nR(a int)\n2\n");
  // The rename's relation is named by a literal, shown as written.
  EXPECT_NE(Element(page, "n1")
                .find("<span class=\"name mono\">&#39;&lt;N"
                      "&gt;&#39;</span> ·\u00a0"),
            std::string::npos)
      << page;
  EXPECT_NE(Element(page, "n0")
                .find("<span class=\"name mono\">Pr[&#39;&lt;"
                      "N&gt;&#39;]</span> ·\u00a0"),
            std::string::npos)
      << page;
  // The second block's warning names the relation as code, not in
  // backticks.
  const std::string block = Element(page, "r1");
  EXPECT_NE(block.find("<code>R</code>"), std::string::npos) << block;
  EXPECT_EQ(block.find('`'), std::string::npos) << block;
}

TEST_F(ExplainHtmlTest, LineOneOfARelationsOnlyFileIsMarkedOnItsBlock) {
  ExplainOptions options;
  options.query = "project(R, a)";
  options.relations_only = true;
  // The header of the first block (line 1) declares an untyped attribute.
  const std::string page = Page("R(a, b int)\n1, 2\n", options);
  EXPECT_NE(Element(page, "r0").find("mark warning"), std::string::npos)
      << page;
  EXPECT_EQ(Element(page, "n0").find("class=\"mark"), std::string::npos);
  EXPECT_NE(page.find("<span class=\"mono\">1:1</span> <a href=\"#d0\">R</a>"),
            std::string::npos)
      << page;
  EXPECT_EQ(QueryShown(page).find("caret"), std::string::npos);
}

TEST_F(ExplainHtmlTest, OpenShowsEveryBoxsTuples) {
  const std::string input = "union(R, project(R, a))\nR(a int)\n1\n";
  ExplainOptions options;
  options.open = true;
  const std::string opened = Page(input, options);
  const std::string closed = Page(input);
  EXPECT_EQ(Count(opened, "<details open>"), 4u);
  EXPECT_EQ(Count(opened, "<details>"), 0u);
  EXPECT_EQ(Count(closed, "<details>"), 4u);
  EXPECT_EQ(Count(closed, "<details open>"), 0u);
}

TEST_F(ExplainHtmlTest, DeepQueriesAreDrawnToALimitedDepth) {
  std::string query;
  for (int k = 0; k < 60; ++k) query += "project(";
  query += "R";
  for (int k = 0; k < 60; ++k) query += ", a)";
  const std::string page = Page(query + "\nR(a int)\n1\n");
  EXPECT_NE(page.find("id=\"n47\""), std::string::npos);
  EXPECT_EQ(page.find("id=\"n48\""), std::string::npos);
  EXPECT_NE(page.find("calls nested more than 48 deep are not drawn"),
            std::string::npos);
}

TEST_F(ExplainHtmlTest, TextFromTheInputIsNeverMarkup) {
  std::string input =
      "select(R, NEQ(v, '<b>'))\n"
      "R(v string, w string)\n"
      "'<script>alert(1)</script>', '</td></tr></table>'\n"
      "'say \"hi\"', 'it''s'\n"
      "'nul";
  input += '\0';
  input += "byte', x\n";
  const std::string page = Page(input, "<i>name\".txt");
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find("<i>"), std::string::npos);
  EXPECT_EQ(page.find('\0'), std::string::npos);
  EXPECT_EQ(page.find("</td></tr></table>'"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"),
            std::string::npos);
  EXPECT_NE(page.find("&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;"),
            std::string::npos);
  EXPECT_NE(page.find("&lt;i&gt;name&quot;.txt"), std::string::npos);
  // The path in the title breaks after its folders.
  EXPECT_NE(page.find("/<wbr>&lt;i&gt;name&quot;.txt</span></h1>"),
            std::string::npos);
  EXPECT_NE(page.find("nul\\x00byte"), std::string::npos);
  EXPECT_NE(page.find("&#39;&lt;b&gt;&#39;"), std::string::npos);
}

}  // namespace
}  // namespace relalg
