// Tests the explain unit: columns in the raw query line, the call tree,
// display widths and tables, edit distances, the comparison of numbers as
// text and as numbers, the scan of relation blocks, the command line, and
// the account of hand-built run records (errors, warnings, notes), and
// records of real runs, which keep the literals of their own run; and the
// program's account and page, which must be the bytes Explain and
// ExplainHtml give.
#include "explain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "explain_columns.h"
#include "explain_diagnostic.h"
#include "explain_text.h"
#include "explain_values.h"
#include "explain_words.h"
#include "karakterlanc.h"
#include "main_testing.h"
#include "scratch_dir.h"

namespace relalg {
namespace {

// The query as loading normalises it, its literals interned in `literals`.
std::string Normalised(std::string raw, Karakterlanc& literals) {
  String(raw, literals);
  Space(raw);
  return raw;
}

std::string Printed(const std::vector<CallNode>& calls) {
  std::string out;
  for (const CallNode& call : calls) {
    out += std::string(call.Word()) + "@" + std::to_string(call.WordAt()) +
           "/" + std::to_string(call.Depth()) + "[";
    for (std::size_t k = 0; k < call.ArgumentCount(); ++k) {
      if (k > 0) out += "|";
      out += call.Shown(k);
    }
    out += call.Close() == kNowhere ? "" : "]";
    out += " ";
  }
  return out;
}

TEST(ExplainTest, CallTreeShowsEachCallWithItsArguments) {
  struct Case {
    std::string_view raw, want;
  };
  const Case kCases[] = {
      {"project(select(R, EQ(a, 'x, (y)')), a)",
       "project@0/0[select(…)|a] select@8/1[R|EQ(…)] EQ@18/2[a|'x, (y)'] "},
      {"union(R, S", "union@0/0[R|S "},
      {"union( R, minus (S, T))", "union@0/0[R|minus (…)] minus @10/1[S|T] "},
      {"R", ""},
      {"f(g(x) h(y) , z)", "f@0/0[g(…) h(…)|z] g@2/1[x] h@7/1[y] "},
      {"f(a g(x, y", "f@0/0[a g(…) a g@2/1[x|y "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.raw);
    const QueryCalls read = CallsOf(c.raw);
    EXPECT_EQ(Printed(CallTree(c.raw, read)), c.want);
  }
}

TEST(ExplainTest, ASelectOwnsNoConditionOfACallInsideItsCondition) {
  struct Case {
    std::string_view raw, all, own;
  };
  const Case kCases[] = {
      {"select(S, AND(EQ(a, project(select(E, EQ(g, 5)), b)), LT(c, 1)))",
       "AND EQ project select EQ LT ", "AND EQ LT "},
      {"select(S, EQ(a, rename(T, U, b)", "EQ rename ", "EQ "},
      {"select(S, NOT(EQ(a, 1)))", "NOT EQ ", "NOT EQ "},
  };
  const auto words = [](const std::vector<const CallNode*>& calls) {
    std::string text;
    for (const CallNode* call : calls) text += std::string(call->Word()) + " ";
    return text;
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.raw);
    const QueryCalls read = CallsOf(c.raw);
    const std::vector<CallNode> calls = CallTree(c.raw, read);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(words(ConditionCalls(calls, calls[0])), c.all);
    EXPECT_EQ(words(OwnConditionCalls(calls, calls[0])), c.own);
  }
}

TEST(ExplainTest, UnpairedParenthesisIsFound) {
  struct Case {
    std::string_view raw;
    std::size_t at;
    bool opening;
  };
  constexpr Case kCases[] = {
      {"a(b", 1, true},    {"a)b", 1, false},    {"f(')')", kNowhere, false},
      {"f(g(x)", 1, true}, {"f(x))(", 4, false}, {"f(x)", kNowhere, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.raw);
    const UnpairedParenthesis unpaired =
        FindUnpairedParenthesis(CallsOf(c.raw));
    EXPECT_EQ(unpaired.at, c.at);
    if (c.at != kNowhere) {
      EXPECT_EQ(unpaired.opening, c.opening);
    }
  }
}

TEST(ExplainTest, DisplayWidthCountsCellsAndEscapesWhatIsNotText) {
  struct Case {
    std::string_view text, printable;
    std::size_t width;
  };
  const Case kCases[] = {
      {"abc", "abc", 3},
      {"é", "é", 1},
      {"e\xCC\x81", "e\xCC\x81", 1},  // e and a combining accent
      {"東京", "東京", 4},
      {"x\x1b[31m", "x\\x1b[31m", 9},
      {"\xff", "\\xff", 4},
      {"[R\xD7S]", "[R×S]", 5},
      // A right-to-left override, a zero-width space, a byte-order mark.
      {"ab\xE2\x80\xAE"
       "cd",
       "ab\\u202ecd", 10},
      {"a\xE2\x80\x8B"
       "b",
       "a\\u200bb", 8},
      {"\xEF\xBB\xBFx", "\\ufeffx", 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.printable);
    EXPECT_EQ(DisplayWidth(c.text), c.width);
    EXPECT_EQ(Printable(c.text), c.printable);
  }
}

TEST(ExplainTest, EveryByteIsSeenWhereverItStandsInALongText) {
  // Plain text takes a shorter way than the rest: a byte that is not plain
  // is found at any position, after any number of plain ones.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string alone(1, static_cast<char>(byte));
    const std::string shown = Printable(alone);
    for (std::size_t at = 0; at < 18; ++at) {
      SCOPED_TRACE(std::to_string(byte) + " at " + std::to_string(at));
      const std::string text = std::string(at, 'a') + alone + "~ bcdefghijk";
      EXPECT_EQ(Printable(text), std::string(at, 'a') + shown + "~ bcdefghijk");
      EXPECT_EQ(DisplayWidth(text), at + DisplayWidth(alone) + 12);
      EXPECT_EQ(CutToWidth(text, 40), Printable(text));
    }
  }
}

TEST(ExplainTest, AutomaticColourNeedsATerminalThatShowsIt) {
  struct Case {
    const char* no_color;
    const char* term;
    bool terminal;
    bool color;
  };
  const Case kCases[] = {
      {nullptr, "xterm-256color", true, true},
      {nullptr, nullptr, true, true},
      {nullptr, "xterm", false, false},
      {"1", "xterm", true, false},
      {"", "xterm", true, true},  // NO_COLOR set but empty does not count
      {nullptr, "dumb", true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.term != nullptr ? c.term : "(no TERM)") +
                 (c.no_color != nullptr ? " NO_COLOR" : ""));
    EXPECT_EQ(AutoColor(c.no_color, c.term, c.terminal), c.color);
  }
}

// The command line as both programs read it: a test option `--v` takes a
// value and `--bad` is a problem; the row gives what was read, in order.
TEST(ExplainTest, CommandLineTakesOptionsAnywhereUntilTheFirstProblem) {
  struct Line {
    std::string problem;
    std::string read;
  };
  const auto read_option = [](std::string_view argument, int& k, int argc,
                              const char* const* argv, Line& line) {
    const std::string_view name = argument.substr(0, argument.find('='));
    std::string value;
    if (name == "--bad") {
      line.problem = "bad";
    } else if (!OptionValue(argument, name, k, argc, argv, value)) {
      line.problem = "no value";
    } else {
      line.read += "[" + std::string(name) + "=" + value + "]";
    }
  };
  struct Case {
    std::vector<const char*> arguments;  // after the program's name
    std::string read;                    // options, then operands
    std::string problem;
  };
  // Reading stops at a problem: no later option or operand is read.
  const Case kCases[] = {
      {{"a", "--v", "1", "b"}, "[--v=1]a b ", ""},
      {{"--v=x=y", "a"}, "[--v=x=y]a ", ""},
      {{"--v=", "a"}, "[--v=]a ", ""},
      {{"-", "--", "--v", "-x"}, "- --v -x ", ""},
      {{"a", "--v"}, "a ", "no value"},
      {{"a", "--bad", "b", "--v", "1"}, "a ", "bad"},
      {{"--v", "--bad", "c"}, "[--v=--bad]c ", ""},
  };
  for (const Case& c : kCases) {
    std::vector<const char*> argv = {"program"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    std::string trace;
    for (const char* argument : c.arguments)
      trace += std::string(argument) + " ";
    SCOPED_TRACE(trace);
    Line line;
    const std::vector<std::string_view> operands = ReadCommandLine(
        static_cast<int>(argv.size()), argv.data(), line, read_option);
    EXPECT_EQ(line.problem, c.problem);
    std::string read = line.read;
    for (const std::string_view operand : operands) {
      read += std::string(operand) + " ";
    }
    EXPECT_EQ(read, c.read);
  }
}

TEST(ExplainTest, LongValuesAreCutWithAMark) {
  EXPECT_EQ(CutToWidth("abcdef", 4), "abc…");
  EXPECT_EQ(CutToWidth("abcd", 4), "abcd");
  EXPECT_EQ(CutToWidth("東京都", 4), "東…");
  EXPECT_EQ(CutToWidth("x", 1), "x");
  // Plain text that turns into other characters at or past the width.
  EXPECT_EQ(CutToWidth("abcd\xE6\x9D\xB1", 4), "abc…");
  EXPECT_EQ(CutToWidth("abc\x01", 4), "abc…");
  EXPECT_EQ(CutToWidth("abcdefgh\x01", 5), "abcd…");
  EXPECT_EQ(CutToWidth("abcde", 4), "abc…");
  EXPECT_EQ(CutToWidth("ab\x01", 8), "ab\\x01");
}

TEST(ExplainTest, AppendedTextFollowsWhatTheBufferHeld) {
  // The account is made in one buffer: a cut or an escape counts from where
  // its text starts, never from the buffer's start.
  struct Case {
    std::string_view text;
    std::size_t width;
    std::string_view cut, printable;
  };
  const Case kCases[] = {
      {"abcdef", 4, "abc…", "abcdef"},
      {"abcd", 4, "abcd", "abcd"},
      {"東京都", 4, "東…", "東京都"},
      {"ab\x01", 8, "ab\\x01", "ab\\x01"},
      // An escape is never split: it goes whole or not at all.
      {"ab\x01"
       "cdefgh",
       6, "ab…", "ab\\x01cdefgh"},
      {"e\xCC\x81xyz", 3, "e\xCC\x81x…", "e\xCC\x81xyz"},
      {"[R\xD7S]", 3, "[R…", "[R×S]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.printable);
    std::string cut = "東 a\\x01 ";
    AppendCutToWidth(c.text, c.width, cut);
    EXPECT_EQ(cut, "東 a\\x01 " + std::string(c.cut));
    std::string printable = "東 ";
    AppendPrintable(c.text, printable);
    EXPECT_EQ(printable, "東 " + std::string(c.printable));
  }
}

TEST(ExplainTest, TablesAlignByDisplayWidth) {
  EXPECT_EQ(FormatTable({"a", "b"}, {{"é", "x"}, {"ab", "y"}, {"z"}}, "  "),
            "  a   b\n"
            "  --  -\n"
            "  é   x\n"
            "  ab  y\n"
            "  z\n");
  // A tuple of more attributes than the first gets its own columns.
  EXPECT_EQ(FormatTable({"a"}, {{"1"}, {"2", "3"}}, ""), "a\n-  -\n1\n2  3\n");
  // A cell that is not plain text is padded by the cells it shows, cut or
  // not.
  EXPECT_EQ(FormatTable({"a", "b"}, {{"é\x01", "x"}}, ""),
            "a      b\n"
            "-----  -\n"
            "é\\x01  x\n");
  EXPECT_EQ(FormatTable({"a", "b"},
                        {{"東京都東京都東京都東京都東京都東京都", "x"}}, ""),
            "a                                 b\n"
            "--------------------------------  -\n"
            "東京都東京都東京都東京都東京都…   x\n");
  // No columns: each line is its indent, trimmed.
  EXPECT_EQ(FormatTable({}, {}, "  "), "\n\n");
}

TEST(ExplainTest, EditDistanceCountsSwapsAsOneEdit) {
  struct Case {
    std::string_view a, b;
    std::size_t distance;
  };
  constexpr Case kCases[] = {{"year", "yaer", 1},
                             {"", "abc", 3},
                             {"kitten", "sitting", 3},
                             {"ab", "ba", 1},
                             {"Student", "Student", 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " " + std::string(c.b));
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance);
  }
}

TEST(ExplainTest, NearestWordsAreCloseOnesOnly) {
  const std::vector<std::string> names = {"Student", "Course", "Enrol",
                                          "Students2"};
  using Words = std::vector<std::string>;
  EXPECT_EQ(NearestWords("Studnet", names, 3), (Words{"Student"}));
  EXPECT_EQ(NearestWords("student", names, 3), (Words{"Student", "Students2"}));
  EXPECT_EQ(NearestWords("Students", names, 3),
            (Words{"Student", "Students2"}));
  EXPECT_EQ(NearestWords("Teacher", names, 3), Words{});
  EXPECT_EQ(NearestWords("Student", names, 3), (Words{"Students2"}));
}

TEST(ExplainTest, NumbersCompareAsTextAndAsNumbers) {
  struct Case {
    std::string_view word, left, right;
    bool as_text, as_numbers;
  };
  constexpr Case kCases[] = {
      {"LT", "3.5", "10", false, true},
      {"LT", "9", "10", true, true},
      {"EQ", "007", "7", true, true},
      {"LT", "-7", "-5", false, true},
      {"EQ", "3.50", "3.5", false, true},
      {"LT", "999999999999999", "1000000000000000", false, true},
      {"GTE", "3.50", "3.25", true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.word) + " " + std::string(c.left) + " " +
                 std::string(c.right));
    EXPECT_EQ(HoldsAsText(c.word, c.left, c.right), c.as_text);
    EXPECT_EQ(HoldsAsNumbers(c.word, c.left, c.right), c.as_numbers);
  }
  for (const std::string_view number : {"0", "-7", "+3", "3.25", "007"}) {
    EXPECT_TRUE(IsNumber(number)) << number;
  }
  for (const std::string_view text : {"", "-", "3.", ".5", "1e3", "x1"}) {
    EXPECT_FALSE(IsNumber(text)) << text;
  }
}

TEST(ExplainTest, WrongCommandLinesEndWithStatusOne) {
  const std::vector<std::vector<const char*>> kLines = {
      {"relalg-explain"},
      {"relalg-explain", "a", "b"},
      {"relalg-explain", "a", "--rows", "many"},
      {"relalg-explain", "a", "--rows"},
      {"relalg-explain", "a", "--color=sometimes"},
      {"relalg-explain", "a", "--frobnicate"},
      {"relalg-explain", "--query", "R"},
  };
  for (const auto& line : kLines) {
    SCOPED_TRACE(line.size());
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunExplain(static_cast<int>(line.size()), line.data()), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("usage:"),
              std::string::npos);
  }
}

// Records built by hand, as the observer would fill them.

Relacio MakeRelation(const std::vector<std::string>& names,
                     const std::vector<std::vector<std::string>>& rows) {
  Relacio relation;
  for (const auto& row : rows) {
    Sor tuple;
    for (std::size_t k = 0; k < names.size(); ++k) {
      tuple.Betesz(names[k], "int", row[k]);
    }
    relation.Betesz(tuple);
  }
  return relation;
}

// A record of a run of the query, whose context holds its literals.
RunRecord MakeRecord(std::string raw) {
  auto context = std::make_shared<RunContext>();
  RunRecord record;
  record.input_name = "in.txt";
  record.raw_query = raw;
  record.calls = CallsOf(raw);
  record.normalised_query = Normalised(std::move(raw), context->literals);
  record.context = std::move(context);
  return record;
}

LoadedBlock Block(std::string name, std::uint64_t line, Relacio relation) {
  LoadedBlock block;
  block.name = std::move(name);
  block.header_line = line;
  block.relation = std::move(relation);
  block.tuple_lines = static_cast<std::uint64_t>(block.relation.Elemszam());
  return block;
}

std::string Messages(const RunRecord& record) {
  const Painter plain(false);
  std::string out;
  for (const Diagnostic& warning : FindWarnings(record)) {
    out += FormatDiagnostic(warning, record, plain);
  }
  for (const Diagnostic& error : DiagnoseRefusal(record)) {
    out += FormatDiagnostic(error, record, plain);
  }
  return out;
}

TEST(ExplainTest, UnknownOperandIsShownWithTheNearestNames) {
  RunRecord record = MakeRecord("select(Studnet, EQ(a, 1))");
  record.blocks.push_back(Block("Student", 2, MakeRelation({"a"}, {{"1"}})));
  record.blocks.push_back(Block("Course", 4, MakeRelation({"c"}, {{"2"}})));
  RefusalRecord refusal;
  refusal.reason = Refusal::kUnknownOperand;
  refusal.refused_name = "Studnet";
  refusal.step.kind = StepKind::kSelect;
  refusal.step.word = "select";
  refusal.step.at = 0;
  refusal.step.HoldOperand({"Studnet", false, Relacio()});
  record.refusal = refusal;
  record.status = ExitStatus::kNotEvaluable;
  EXPECT_EQ(Messages(record),
            "in.txt:1:8: error: no relation is named `Studnet`\n"
            "    select(Studnet, EQ(a, 1))\n"
            "           ^\n"
            "  help: did you mean `Student`?\n"
            "  help: the relations are `Student`, `Course`\n");
}

TEST(ExplainTest, TooDeepAQueryIsSaidSo) {
  RunRecord record = MakeRecord("f(g(h(R))");
  record.refusal = RefusalRecord{};
  record.refusal->reason = Refusal::kTooDeep;
  record.refusal->step.kind = StepKind::kWholeQuery;
  EXPECT_NE(Messages(record).find("the query nests 3 calls, too deep"),
            std::string::npos);
}

TEST(ExplainTest, ProductOfSharedAttributesIsWarnedAbout) {
  RunRecord record = MakeRecord("product(R, S)");
  const Relacio r = MakeRelation({"a", "b"}, {{"1", "2"}});
  const Relacio s = MakeRelation({"b", "c"}, {{"3", "4"}});
  record.blocks = {Block("R", 2, r), Block("S", 5, s)};
  StepRecord step;
  step.kind = StepKind::kProduct;
  step.word = "product";
  step.at = 0;
  step.end = record.raw_query.size() - 1;
  step.HoldOperand({"R", true, r});
  step.HoldOperand({"S", true, s});
  step.result_name = "[R\xD7S]";
  step.result = r * s;
  record.steps.push_back(step);
  record.result_name = step.result_name;
  record.result = step.result;
  EXPECT_EQ(Messages(record),
            "in.txt:1:1: warning: `R` and `S` share `b`: the product keeps "
            "the left one's values and drops the right one's "
            "[shared-attribute]\n"
            "    product(R, S)\n"
            "    ^\n"
            "  help: rename the right operand's attributes first: "
            "`rename(S, S2, b2, c)`\n");
}

TEST(ExplainTest, EmptyResultNamesTheStepThatEmptiedIt) {
  // project(select(R, GT(a, 5)), a): the select keeps none of R's tuples,
  // the project is empty because its operand is.
  RunRecord record = MakeRecord("project(select(R, GT(a, 5)), a)");
  const Relacio r = MakeRelation({"a"}, {{"1"}, {"2"}});
  record.blocks = {Block("R", 2, r)};
  StepRecord select;
  select.kind = StepKind::kSelect;
  select.word = "select";
  select.at = record.raw_query.find("select");
  select.HoldOperand({"R", true, r});
  select.result_name = "Sel[R]";
  StepRecord project;
  project.kind = StepKind::kProject;
  project.word = "project";
  project.at = 0;
  project.HoldOperand({"Sel[R]", true, Relacio()});
  project.result_name = "Pr[Sel[R]]";
  record.steps = {select, project};
  record.result_name = "Pr[Sel[R]]";
  EXPECT_EQ(Messages(record),
            "in.txt:1:9: note: the result is empty from this `select` on: it "
            "was given 2 tuples of `R` and kept none [empty-result]\n"
            "    project(select(R, GT(a, 5)), a)\n"
            "            ^\n");
}

TEST(ExplainTest, SelectShowsWhatEachComparisonAndGroupKept) {
  RunRecord record = MakeRecord("select(R, OR(EQ(a, 1), EQ(a, 'x')))");
  const Relacio r = MakeRelation({"a"}, {{"1"}, {"2"}});
  record.blocks = {Block("R", 2, r)};
  StepRecord select;
  select.kind = StepKind::kSelect;
  select.word = "select";
  select.at = 0;
  select.end = record.raw_query.size() - 1;
  select.HoldOperand({"R", true, r});
  select.SetConditions({{"EQ,a,1", 1, false},
                        {"EQ,a,'a'", 0, false},
                        {"OR{EQ,a,1,EQ,a,'a'}", 1, true}});
  select.result_name = "Sel[R]";
  select.result = MakeRelation({"a"}, {{"1"}});
  record.steps = {select};
  ExplainOptions options;
  options.rows = 0;
  const std::string text = Explain(record, options);
  EXPECT_NE(text.find("    from R (2 tuples)\n"
                      "    EQ,a,1 kept 1 tuple\n"
                      "    EQ,a,'x' kept 0 tuples\n"
                      "    group OR{EQ,a,1,EQ,a,'x'} kept 1 tuple\n"
                      "    gives Sel[R](a int), 1 tuple\n"),
            std::string::npos)
      << text;
}

TEST(ExplainTest, LastLineTellsTheStatusAndItsMeaning) {
  struct Case {
    ExitStatus status;
    std::string_view last;
  };
  constexpr Case kCases[] = {
      {ExitStatus::kDone, "status 0: the query was evaluated\n"},
      {ExitStatus::kNotEvaluable, "status 2: the query cannot be evaluated\n"},
      {ExitStatus::kOutOfMemory, "status 3: memory ran out\n"},
  };
  for (const Case& c : kCases) {
    RunRecord record = MakeRecord("R");
    record.status = c.status;
    const std::string text = Explain(record, ExplainOptions{});
    EXPECT_TRUE(text.ends_with(c.last)) << text;
  }
}

// The record of a run of relalg-explain over an input file that holds
// `input`.
RunRecord RecordOfInput(std::string_view input) {
  const ScratchDir dir{"relalg-explain"};
  EXPECT_TRUE(dir.ok());
  ExplainOptions options;
  options.input = dir.File("input");
  std::ofstream(options.input, std::ios::binary) << input;
  return RecordRun(options);
}

TEST(RecordRunTest, StepsReportWhereTheirArgumentsStandInTheRawLine) {
  // Blanks around commas and after '(' (which loading drops or keeps),
  // literals (interned as keys), results of inner calls standing as
  // arguments, and relations inside a condition.
  constexpr std::string_view kQueries[] = {
      "union(R, S)",
      "union(R ,  project(S , a))",
      "project(select(R, OR(EQ(a, 'x, (y)'), LT(a, 2))), a)",
      "minus(project(R, a), project( rename(S, T, b), b))",
      "select(R, EQ(a, project(select(S, EQ(a, 1)), a)))",
      "rename(product(R, rename(S, U, c)), V, d, e)",
  };
  for (const std::string_view query : kQueries) {
    SCOPED_TRACE(query);
    const RunRecord record = RecordOfInput(
        std::string(query) + "\nR(a int)\n1\n2\n\nS(a int)\n1\n3\n");
    ASSERT_EQ(record.status, ExitStatus::kDone);
    const std::vector<CallNode> calls =
        CallTree(record.raw_query, record.calls);
    std::size_t relational = 0;
    for (const StepRecord& step : record.steps) {
      if (!IsRelational(step.kind)) continue;
      ++relational;
      SCOPED_TRACE(step.word.str());
      const CallNode* call = CallAt(calls, step.at);
      ASSERT_NE(call, nullptr);
      ASSERT_EQ(step.argument_spans.size(), 2u);
      // The relation up to its comma, and the rest from its first
      // character the run reads up to the call's ')'.
      EXPECT_EQ(step.argument_spans[0].from, ArgumentStart(*call, 0));
      EXPECT_EQ(step.argument_spans[0].to, call->ArgumentAt(1) - 1);
      EXPECT_EQ(step.argument_spans[1].from, ArgumentStart(*call, 1));
      EXPECT_EQ(step.argument_spans[1].to, call->Close());
    }
    EXPECT_GT(relational, 0u);
  }
}

// A query `depth` projections deep over `relation`.
std::string ProjectedDeep(std::string_view relation, int depth) {
  std::string query(relation);
  for (int k = 0; k < depth; ++k) {
    query.insert(0, "project(");
    query += ", a)";
  }
  return query;
}

TEST(RecordRunTest, KeepsTheCallsTheRunReadEvenWhereItStopped) {
  struct Case {
    std::string_view query, words;
    Refusal refusal;
  };
  const Case kCases[] = {
      {"project(union(R, R), a)", "project union ", Refusal::kNone},
      // Refused at its innermost call: the calls around it were never
      // evaluated, and the record has them all the same.
      {"project(union(minus(R, X), R), a)", "project union minus ",
       Refusal::kUnknownOperand},
      // Malformed: the run reads an unclosed call up to the line's end,
      // and a ')' too many leaves no relation's name.
      {"union(R, R", "union ", Refusal::kNone},
      {"project(R, a))", "project ", Refusal::kNoResult},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.query);
    const RunRecord record =
        RecordOfInput(std::string(c.query) + "\nR(a int)\n1\n");
    EXPECT_EQ(record.refusal ? record.refusal->reason : Refusal::kNone,
              c.refusal);
    std::string words;
    for (const CallNode& call : CallTree(record.raw_query, record.calls)) {
      words += std::string(call.Word()) + " ";
    }
    EXPECT_EQ(words, c.words);
  }
}

TEST(RecordRunTest, EachOperandIsTheRelationLastGivenItsName) {
  // An ignored second block of a name, an operand made two steps before,
  // and two deep results whose long names share their start (their keys
  // differ only past it).
  const std::string queries[] = {
      "union(project(R, a), project(S, a))",
      "union(" + ProjectedDeep("R", 300) + ", " + ProjectedDeep("S", 300) + ")",
  };
  for (const std::string& query : queries) {
    SCOPED_TRACE(query.substr(0, 60));
    const RunRecord record = RecordOfInput(
        query + "\nR(a int)\n1\n2\n\nS(a int)\n1\n3\n4\n\nR(a int)\n9\n");
    ASSERT_EQ(record.status, ExitStatus::kDone);
    std::size_t operands = 0;
    for (std::size_t k = 0; k < record.steps.size(); ++k) {
      for (const Operand& operand : record.OperandsOf(record.steps[k])) {
        ++operands;
        // The model: the latest earlier step of the name, else the first
        // block of it.
        const Relacio* expected = nullptr;
        for (std::size_t j = 0; j < k; ++j) {
          if (record.steps[j].result_name == operand.name) {
            expected = &record.steps[j].result;
          }
        }
        for (const LoadedBlock& block : record.blocks) {
          if (expected == nullptr && block.stored &&
              block.name == operand.name) {
            expected = &block.relation;
          }
        }
        ASSERT_NE(expected, nullptr);
        EXPECT_TRUE(operand.known);
        EXPECT_EQ(operand.relation.Elemszam(), expected->Elemszam());
        EXPECT_EQ(operand.relation.SchemaLine(), expected->SchemaLine());
      }
    }
    EXPECT_GT(operands, 2u);
    const auto last = record.OperandsOf(record.steps.back());
    ASSERT_EQ(last.size(), 2u);
    EXPECT_NE(last[0].name, last[1].name);
    EXPECT_EQ(last[0].relation.Elemszam(), 2);
    EXPECT_EQ(last[1].relation.Elemszam(), 3);
  }
}

// The name a run gives the result of ProjectedDeep(relation, depth).
std::string ProjectedDeepName(std::string_view relation, int depth) {
  std::string name;
  for (int k = 0; k < depth; ++k) name += "Pr[";
  name += relation;
  for (int k = 0; k < depth; ++k) name += "]";
  return name;
}

TEST(RecordRunTest, ALongNameHasOneKeyHoweverItIsReached) {
  // A deep result used where the step before put it, moved there by the
  // steps of a select in front of it, and written out by hand: each time
  // the operand is keyed as its result was, and found.
  struct Case {
    std::string query;
    int first_tuples, second_tuples;
    bool same_relation;
  };
  const Case cases[] = {
      {"union(" + ProjectedDeep("S", 300) + ", " + ProjectedDeep("R", 300) +
           ")",
       3, 2, false},
      {"union(select(S, EQ(a, 1)), " + ProjectedDeep("R", 300) + ")", 1, 2,
       false},
      {"union(" + ProjectedDeep("R", 300) + ", " + ProjectedDeepName("R", 300) +
           ")",
       2, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.substr(0, 60));
    const RunRecord record =
        RecordOfInput(c.query + "\nR(a int)\n1\n2\n\nS(a int)\n1\n3\n4\n");
    ASSERT_EQ(record.status, ExitStatus::kDone);
    const StepRecord& last_step = record.steps.back();
    const auto last = record.OperandsOf(last_step);
    ASSERT_EQ(last.size(), 2u);
    for (const Operand& operand : last) {
      EXPECT_TRUE(operand.known);
      EXPECT_TRUE(std::any_of(record.steps.begin(), record.steps.end() - 1,
                              [&](const StepRecord& step) {
                                return step.result_name == operand.name;
                              }));
    }
    EXPECT_EQ(last[0].relation.Elemszam(), c.first_tuples);
    EXPECT_EQ(last[1].relation.Elemszam(), c.second_tuples);
    EXPECT_EQ(last[0].name == last[1].name, c.same_relation);
    ASSERT_TRUE(record.result_name.has_value());
    EXPECT_EQ(*record.result_name, last_step.result_name);
  }
}

// The columns of a line counted once are those counted from its start, at
// every index and past its end.
TEST(LineColumnsTest, AgreesWithColumnOf) {
  const std::string_view kLines[] = {
      "",
      "project(R,a)",
      "select(R, EQ(name, '\xC3\xA9t\xC3\xA9'))",
      "\xE6\x97\xA5\xE6\x9C\xAC(x)",
      // Cut in two so that the hex escape ends before the 'a'.
      "\x80\x80"  // NOLINT(bugprone-suspicious-missing-comma)
      "a\xC3",
      "a\xE2\x80\xA6"
      "b",
  };
  for (const std::string_view line : kLines) {
    SCOPED_TRACE(line);
    const LineColumns columns(line);
    for (std::size_t index = 0; index <= line.size() + 3; ++index) {
      EXPECT_EQ(columns.Of(index), ColumnOf(line, index)) << index;
    }
  }
}

// A long name's key, held as its start and its hash, reads and compares as
// the text it stands for.
TEST(NameTextTest, AKeyIsTheTextItStandsFor) {
  const std::string start(kArgumentsKept, 'a');
  const NameText key(std::make_shared<const std::string>(start), 0x1234);
  const NameText alike(std::make_shared<const std::string>(start), 0x1234);
  const NameText other_hash(std::make_shared<const std::string>(start), 0x1235);
  const NameText other_start(
      std::make_shared<const std::string>(std::string(kArgumentsKept, 'b')),
      0x1234);
  EXPECT_EQ(key.str(), start + "\xE2\x80\xA6#4321000000000000");
  EXPECT_EQ(key.size(), key.str().size());
  EXPECT_FALSE(key.empty());
  EXPECT_EQ(key, alike);
  EXPECT_FALSE(key.SharesTextWith(alike));
  EXPECT_TRUE(key.SharesTextWith(NameText(key)));
  EXPECT_NE(key, other_hash);
  EXPECT_NE(key, other_start);
  EXPECT_EQ(key, key.str());
  EXPECT_EQ(NameText(key.str()), key);
  EXPECT_NE(NameText(start), key);
  EXPECT_EQ("x" + key, "x" + key.str());
}

// Equal names hash alike however they are held: a key by its start and
// hash, or by its text; a short or a long name held whole. The recorder
// finds operands by hash, so a mismatch would lose an operand's relation.
TEST(NameTextTest, EqualNamesHashAlike) {
  const std::string start(kArgumentsKept, 'a');
  const NameText key(std::make_shared<const std::string>(start), 0x1234);
  const NameText other_hash(std::make_shared<const std::string>(start), 0x1235);
  const NameText short_start(std::make_shared<const std::string>("ab"), 0x77);
  const std::vector<NameText> names = {
      key,
      other_hash,
      short_start,
      NameText("R"),
      NameText(std::string(200, 'x')),
      NameText(SharedText(std::string(200, 'x'))),
      NameText(std::string(kArgumentsKept, 'y'))};
  for (const NameText& name : names) {
    SCOPED_TRACE(name.str().substr(0, 8));
    EXPECT_EQ(name.Hash(), NameText(name.str()).Hash());
    EXPECT_EQ(name.Hash(), NameText(name).Hash());
  }
  EXPECT_NE(key.Hash(), other_hash.Hash());
  EXPECT_NE(NameText("R").Hash(), NameText("S").Hash());
}

TEST(RecordRunTest, LongNamesAndArgumentsAreKeptOnce) {
  // Each result name is the next step's operand, and every step past the
  // first few is given the same arguments as far as the record keeps them.
  const RunRecord record =
      RecordOfInput(ProjectedDeep("R", 300) + "\nR(a int)\n1\n2\n");
  ASSERT_EQ(record.status, ExitStatus::kDone);
  ASSERT_EQ(record.steps.size(), 300u);
  std::size_t shared_names = 0, shared_arguments = 0, shared_starts = 0;
  for (std::size_t k = 1; k < record.steps.size(); ++k) {
    const StepRecord& before = record.steps[k - 1];
    const StepRecord& step = record.steps[k];
    const auto operands = record.OperandsOf(step);
    ASSERT_EQ(operands.size(), 1u);
    EXPECT_EQ(operands[0].name, before.result_name);
    if (before.result_name.size() < SharedText::kSharedFrom) continue;
    EXPECT_TRUE(operands[0].name.SharesTextWith(before.result_name));
    shared_names += operands[0].name.SharesTextWith(before.result_name);
    // The keys of two long names that start alike keep their start once,
    // and differ as their texts do.
    if (before.result_name.size() > kArgumentsKept) {
      EXPECT_NE(step.result_name, before.result_name);
      EXPECT_NE(step.result_name.str(), before.result_name.str());
      shared_starts += step.result_name.SharesTextWith(before.result_name);
    }
    if (step.arguments == before.arguments) {
      EXPECT_EQ(&step.arguments.str(), &before.arguments.str());
      ++shared_arguments;
    }
  }
  EXPECT_GT(shared_names, 250u);
  EXPECT_GT(shared_arguments, 100u);
  EXPECT_GT(shared_starts, 100u);
}

TEST(RawPositionTest, HoldsPositionsBelow4GiBAndNoneFrom4GiBOn) {
  constexpr std::size_t kNone = std::string::npos;
  const struct {
    std::size_t set;
    std::size_t read;
  } cases[] = {
      {0, 0},
      {41, 41},
      {0xFFFFFFFE, 0xFFFFFFFE},
      // From here on a position reads as not known, never as another one.
      {0xFFFFFFFF, kNone},
      {std::size_t{1} << 32, kNone},
      {(std::size_t{1} << 32) + 41, kNone},
      {kNone, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(static_cast<std::size_t>(RawPosition(c.set)), c.read);
  }
  EXPECT_EQ(static_cast<std::size_t>(RawPosition()), kNone);
}

TEST(SharedTextTest, ReadsAndComparesAsItsText) {
  const std::string texts[] = {"", "R", std::string(200, 'x')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    const SharedText shared(text);
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const SharedText copy = shared;
    EXPECT_EQ(shared.str(), text);
    EXPECT_EQ(shared.size(), text.size());
    EXPECT_EQ(shared.empty(), text.empty());
    EXPECT_TRUE(shared == text);
    EXPECT_TRUE(shared == std::string_view(text));
    EXPECT_TRUE(shared == text.c_str());
    EXPECT_TRUE(shared == copy);
    EXPECT_FALSE(shared == text + "y");
    EXPECT_FALSE(shared == SharedText(text + "y"));
    EXPECT_EQ("(" + shared + ")", "(" + text + ")");
    // A copy holds no text of its own.
    EXPECT_EQ(&copy.str(), &shared.str());
  }
}

TEST(RecordRunTest, BlocksCountTupleLinesAndValuesAsLoadingCutThem) {
  // After the query line: a block whose second line is short, a line of
  // blanks, a block without types whose header holds a literal, and a
  // last line without its line end, which is a tuple line although an
  // empty line precedes it.
  const RunRecord record = RecordOfInput(
      "R\nR(a int, b int)\n1, 2\n3\n'x, y', 4, 5\n   \n"
      "S(c, d 'my, type')\n7, 8\n\n9");
  const std::vector<LoadedBlock>& blocks = record.blocks;
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].header_line, 2u);
  EXPECT_EQ(blocks[0].tuple_lines, 3u);
  EXPECT_EQ(blocks[0].mismatch_count, 2u);
  ASSERT_EQ(blocks[0].mismatches.size(), 2u);
  EXPECT_EQ(blocks[0].mismatches[0].line, 4u);
  EXPECT_EQ(blocks[0].mismatches[0].values, 1u);
  EXPECT_EQ(blocks[0].mismatches[1].values, 3u);
  EXPECT_EQ(blocks[1].header_line, 7u);
  EXPECT_EQ(blocks[1].tuple_lines, 2u);
  ASSERT_EQ(blocks[1].declared.size(), 2u);
  EXPECT_FALSE(blocks[1].declared[0].typed);
  EXPECT_TRUE(blocks[1].declared[1].typed);
  EXPECT_EQ(blocks[1].declared[1].type, "'my, type'");
}

TEST(RecordRunTest, AHeaderWithAnUnpairedQuoteDeclaresWhatLoadingCuts) {
  // The quote pairs with none, so it is plain text of the name and the
  // '(' after it cuts.
  const RunRecord record = RecordOfInput("R'x\nR'x(a, b int)\n1, 2\n");
  ASSERT_EQ(record.blocks.size(), 1u);
  EXPECT_EQ(record.blocks[0].name, "R'x");
  ASSERT_EQ(record.blocks[0].declared.size(), 2u);
  EXPECT_EQ(record.blocks[0].declared[0].name, "a");
  EXPECT_FALSE(record.blocks[0].declared[0].typed);
  EXPECT_EQ(record.blocks[0].declared[1].type, "int");
  EXPECT_EQ(record.blocks[0].tuple_lines, 1u);
}

TEST(RecordRunTest, ARecordShowsItsOwnLiteralsAfterAnotherRun) {
  // The literals of both inputs get the same keys, with other texts.
  const ScratchDir dir{"relalg-explain"};
  ASSERT_TRUE(dir.ok());
  ExplainOptions first;
  first.input = dir.File("first");
  ExplainOptions second;
  second.input = dir.File("second");
  std::ofstream(first.input, std::ios::binary)
      << "select(R, EQ(name, 'Ann'))\nR(name string, n int)\n"
         "'Ann', 1\n'Bob', 2\n";
  std::ofstream(second.input, std::ios::binary)
      << "select(R, EQ(name, 'Zed'))\nR(name string, n int)\n"
         "'Zed', 1\n'Yul', 2\n";

  const RunRecord record = RecordRun(first);
  const std::string account = Explain(record, first);
  const std::string page = ExplainHtml(record, first);
  EXPECT_NE(account.find("Ann"), std::string::npos) << account;
  EXPECT_NE(account.find("Bob"), std::string::npos) << account;

  const RunRecord other = RecordRun(second);
  EXPECT_EQ(Explain(record, first), account);
  EXPECT_EQ(ExplainHtml(record, first), page);
  // A copy of the record keeps the run's literals too.
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
  const RunRecord copy = record;
  EXPECT_EQ(Explain(copy, first), account);

  const std::string other_account = Explain(other, second);
  EXPECT_NE(other_account.find("Zed"), std::string::npos) << other_account;
  for (const std::string_view text : {"Ann", "Bob"}) {
    EXPECT_EQ(other_account.find(text), std::string::npos) << text;
  }
  for (const std::string_view text : {"Zed", "Yul"}) {
    EXPECT_EQ(account.find(text), std::string::npos) << text;
  }
}

// The program writes its account and its page through a buffer of its
// own, in pieces: what reaches standard output or the page's file must be
// the bytes Explain and ExplainHtml give, for an account shorter than the
// buffer and for one a few times its size.
TEST(RunExplainTest, WritesTheAccountAndThePageAsTheyAreMade) {
  const ScratchDir dir{"relalg-explain"};
  ASSERT_TRUE(dir.ok());
  std::string tuples;
  for (int k = 0; k < 20; ++k) tuples += std::to_string(k) + "\n";
  struct Case {
    std::string_view name;
    std::string input;
    std::size_t longer_than;  // the account's least size
  };
  const Case kCases[] = {
      {"one tuple", "R\nR(a int)\n1\n", 0},
      {"a deep query", ProjectedDeep("R", 300) + "\nR(a int)\n" + tuples,
       std::size_t{2} << 16},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ExplainOptions options;
    options.input = dir.File("input");
    std::ofstream(options.input, std::ios::binary) << c.input;
    const RunRecord record = RecordRun(options);
    const std::string account = Explain(record, options);
    const std::string page = ExplainHtml(record, options);
    ASSERT_GT(account.size(), c.longer_than);
    const std::string page_file = dir.File("page.html");
    const std::vector<std::vector<const char*>> kLines = {
        {"relalg-explain", options.input.c_str(), "--color", "never"},
        {"relalg-explain", options.input.c_str(), "--html", "-"},
        {"relalg-explain", options.input.c_str(), "--html", page_file.c_str()},
    };
    const std::string kWanted[] = {account, page, ""};
    for (std::size_t k = 0; k < kLines.size(); ++k) {
      SCOPED_TRACE(kLines[k].back());
      testing::internal::CaptureStdout();
      EXPECT_EQ(
          RunExplain(static_cast<int>(kLines[k].size()), kLines[k].data()),
          static_cast<int>(record.status));
      EXPECT_TRUE(testing::internal::GetCapturedStdout() == kWanted[k]);
    }
    std::ifstream written(page_file, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(written), {}) ==
                page);
  }
}

}  // namespace
}  // namespace relalg
