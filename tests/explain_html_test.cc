// Tests the page of relalg-explain --html on real runs: conditions read in
// infix, the tree of a run that stopped part way, the diagnostics marked on
// the call or relation they concern, and text from the input that must not
// become markup.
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
    const std::string path = scratch_.File(name);
    std::ofstream(path, std::ios::binary) << input;
    ExplainOptions options;
    options.input = path;
    options.rows = rows;
    return ExplainHtml(RecordRun(options), options);
  }

  ScratchDir scratch_{"relalg-explain-html"};
};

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
  EXPECT_NE(missing.find("no relation is named `Q`"), std::string::npos)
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
  EXPECT_NE(page.find("nul\\x00byte"), std::string::npos);
  EXPECT_NE(page.find("&#39;&lt;b&gt;&#39;"), std::string::npos);
}

}  // namespace
}  // namespace relalg
