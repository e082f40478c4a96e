// Tests the loading of main.cc and main_load.cc: the blank normalisation
// (Space), the pairing of a tuple line with the attribute list (Relacioba),
// the interning of quoted literals (String) with its key sequence
// (Vizsgal2), and the loading phase that a run feeds with the lines of the
// input file, tuple lines with their keys as tokens. Also the calls a run
// reads in the query line and tells an observer before its first step.
#include "main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "karakterlanc.h"
#include "lista.h"
#include "main_columns.h"
#include "main_eval.h"
#include "main_load.h"
#include "main_testing.h"
#include "model.h"
#include "relacio.h"
#include "scratch_dir.h"
#include "sor.h"

namespace relalg {
namespace {

using model::Printout;
using model::Stored;

TEST(SpaceTest, RemovesBlanksAroundCommasAndAtTheEnd) {
  struct Case {
    std::string_view in, want;
  };
  constexpr Case kCases[] = {
      {"1 , 2", "1,2"},
      {"1,   2", "1,2"},
      {"1   ,2", "1,2"},
      {"union(R ,S)", "union(R,S)"},
      {"R(a int, b int)", "R(a int,b int)"},
      {"a ,  , b", "a,,b"},
      {"a, ,b", "a,,b"},
      {"x , ", "x,"},
      {"1, 2   ", "1,2"},
      {"a  ", "a"},
      {"   ", ""},
      {"", ""},
      // Other blanks stay.
      {" 1,2", " 1,2"},
      {"R (a long int )", "R (a long int )"},
      {"a\t,\tb", "a\t,\tb"},
      {"a \t", "a \t"},
      {"a\t ", "a\t"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    std::string text(c.in);
    Space(text);
    EXPECT_EQ(text, c.want);
    Space(text);
    EXPECT_EQ(text, c.want) << "applied twice";
    // Keeping the columns changes nothing of the text, and each character
    // left keeps the column it had.
    std::string kept(c.in);
    std::vector<std::size_t> columns(kept.size());
    for (std::size_t k = 0; k < columns.size(); ++k) columns[k] = k;
    Space(kept, columns);
    EXPECT_EQ(kept, c.want);
    ASSERT_EQ(columns.size(), kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
      EXPECT_EQ(c.in[columns[k]], kept[k]) << k;
    }
  }
}

TEST(NormaliseTest, KeepsTheRawIndexOfEachCharacterOfTheQuery) {
  struct Case {
    std::string_view raw, normalised_needle, raw_needle;
  };
  constexpr Case kCases[] = {
      {"select(R, EQ(a, 1))", "EQ", "EQ"},
      {"union( R ,  S )", "S", "S"},
      {"select(R, EQ(c, 'x, (y)'), 1)", ",1)", ", 1)"},
      {"select(R, EQ(c, 'x, (y)'))", "'a'", "'x"},
      {"select(R, EQ(n\xC3\xA9v, '\xC3\xA9'))", "))", "))"},
      {"project(R, a ,b)", "b)", "b)"},
      {"R'x(a, b)", "b)", "b)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.raw);
    Karakterlanc literals;
    std::string query(c.raw);
    std::vector<std::size_t> columns;
    Normalise(query, KeyForm::kText, literals, &columns);
    ASSERT_EQ(columns.size(), query.size());
    const std::size_t at = query.find(c.normalised_needle);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(columns[at], c.raw.find(c.raw_needle));
  }
  // A literal's key stands for its opening quote, its closing quote for
  // the literal's own.
  Karakterlanc literals;
  std::string query = "EQ(c, 'long text')";
  std::vector<std::size_t> columns;
  Normalise(query, KeyForm::kText, literals, &columns);
  ASSERT_EQ(query, "EQ(c,'a')");
  EXPECT_EQ((std::vector<std::size_t>{0, 1, 2, 3, 4, 6, 6, 16, 17}), columns);
}

TEST(FollowStepTest, ColumnsFollowTheStepsRewriting) {
  // product(R,union(S,T)): the union's stretch becomes [SUT], which stands
  // where the union's word stood.
  std::vector<std::size_t> identity(21);
  for (std::size_t k = 0; k < identity.size(); ++k) identity[k] = k;
  QueryColumns columns(identity);
  FollowStep(columns, StepKind::kUnion, 10, 10, 5);
  ASSERT_EQ(columns.size(), 16u);
  EXPECT_EQ(columns[10], 10u);
  EXPECT_EQ(columns[14], 10u);
  EXPECT_EQ(columns[15], 20u);
  // select(R,EQ(a,1)): EQ(a,1) becomes EQ,a,1 in place.
  identity.resize(17);
  QueryColumns condition(identity);
  FollowStep(condition, StepKind::kCondition, 9, 7, 6);
  ASSERT_EQ(condition.size(), 16u);
  EXPECT_EQ(condition[12], 12u);
  EXPECT_EQ(condition[15], 16u);
}

// The two stacks give what one vector rewritten in place gives, wherever
// the stretches fall and however far apart.
TEST(QueryColumnsTest, ReplaceAgreesWithAVectorRewrittenInPlace) {
  std::mt19937 random(1021);
  std::vector<std::size_t> model(200);
  for (std::size_t k = 0; k < model.size(); ++k) model[k] = k;
  QueryColumns columns(model);
  for (int edit = 0; edit < 500; ++edit) {
    SCOPED_TRACE(edit);
    const std::size_t from = random() % (model.size() + 1);
    const std::size_t length = random() % (model.size() - from + 1) % 9;
    // Kept columns of the stretch, some rising, then a name's columns.
    std::vector<std::size_t> head(random() % 4);
    for (std::size_t k = 0; k < head.size(); ++k) {
      head[k] = k < length ? model[from + k] : random() % 300;
    }
    const std::size_t tail_length = random() % 6;
    const std::size_t tail_column = random() % 300;
    std::vector<std::size_t> replacement = head;
    replacement.insert(replacement.end(), tail_length, tail_column);
    const auto at = model.begin() + static_cast<std::ptrdiff_t>(from);
    model.erase(at, at + static_cast<std::ptrdiff_t>(length));
    model.insert(model.begin() + static_cast<std::ptrdiff_t>(from),
                 replacement.begin(), replacement.end());
    columns.Replace(from, length, head, tail_length, tail_column);
    ASSERT_EQ(columns.size(), model.size());
    for (std::size_t k = 0; k < model.size(); ++k) {
      ASSERT_EQ(columns[k], model[k]) << "at " << k;
    }
  }
}

TEST(RelaciobaTest, PairsFieldsOfAttributeListAndTupleLine) {
  struct Case {
    std::string_view attributes, line, want;
  };
  constexpr Case kCases[] = {
      {"a int,b int", "1,2", "a:int=1; b:int=2"},
      {"a int,b int,c int", "1,2", "a:int=1; b:int,c int=2"},
      {"a int,b int", "1,2,3", "a:int=1; b:int=2,3"},
      {"a int", "1", "a:int=1"},
      {"a", "1", "a:a=1"},
      {"", "1,2", ":=1,2"},
      {"a long int", "x", "a:long int=x"},
      {"a int ", " 1", "a:int = 1"},
      // A name already taken keeps its first attribute.
      {"a int,a text", "1,2", "a:int=1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.attributes) + " | " + std::string(c.line));
    Sor sor;
    Relacio relacio;
    Relacioba(sor, relacio, c.attributes, c.line);
    EXPECT_EQ(Stored(sor), c.want);
    ASSERT_EQ(relacio.Elemszam(), 1);
    EXPECT_EQ(Stored(relacio[0]), c.want);
  }
}

TEST(RelaciobaTest, AddsOneTupleOfAnyNewTupleLine) {
  Relacio relacio;
  for (const std::string_view line : {"3,x", "1,y", "3,x", "2"}) {
    Sor sor;
    Relacioba(sor, relacio, "a int,b text", line);
  }
  // 2 alone gives one attribute a of type int,b text.
  EXPECT_EQ(Printout(relacio), "(a int, b text)\n1,y\n2\n3,x\n");
  EXPECT_EQ(Stored(relacio[1]), "a:int,b text=2");
}

class StringTest : public ::testing::Test {
 protected:
  std::string Interned(std::string_view line) {
    std::string text(line);
    String(text, literals_);
    return text;
  }

  Karakterlanc literals_;
};

TEST_F(StringTest, InternsLiteralsOfARelationBlock) {
  struct Case {
    std::string_view line, interned, spaced;
  };
  constexpr Case kCases[] = {
      {"Emp(id int, name string)", "Emp(id int, name string)",
       "Emp(id int,name string)"},
      {"1, 'Smith, John'", "1, 'a'", "1,'a'"},
      {"2, 'Doe'", "2, 'aa'", "2,'aa'"},
      {"3, 'Smith, John'", "3, 'a'", "3,'a'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::string text(c.line);
    String(text, literals_);
    EXPECT_EQ(text, c.interned);
    Space(text);
    EXPECT_EQ(text, c.spaced);
  }
  EXPECT_EQ(literals_.Elemszam(), 2u);
  EXPECT_EQ(literals_["a"], "Smith, John");
  EXPECT_EQ(literals_["aa"], "Doe");
  EXPECT_EQ(literals_["'a'"], "'Smith, John'");
}

TEST_F(StringTest, PairsQuotesInOrderOfPosition) {
  struct Case {
    std::string_view line, want;
  };
  constexpr Case kCases[] = {
      {"'p','q','p'", "'a','aa','a'"},
      {"x,''", "x,'ab'"},
      // The third quote and what follows it stay.
      {"'r',c'd, e", "'ac',c'd, e"},
      {"it's", "it's"},
      {"no quotes, here", "no quotes, here"},
      {"'f(x, y)', 2", "'ad', 2"},
      {"'p'", "'a'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Interned(c.line), c.want);
  }
  EXPECT_EQ(literals_.Elemszam(), 5u);
  EXPECT_EQ(literals_["'ab'"], "''");
  EXPECT_EQ(literals_["ac"], "r");
  EXPECT_EQ(literals_["ad"], "f(x, y)");
  std::string line = Interned("'f(x, y)', 2");
  Space(line);
  EXPECT_EQ(line, "'ad',2");
}

TEST_F(StringTest, SameTextGetsSameKeyAcrossLines) {
  EXPECT_EQ(Interned("select(R,EQ(n,'Bob'))"), "select(R,EQ(n,'a'))");
  EXPECT_EQ(Interned("'Ann', 'Bob'"), "'aa', 'a'");
  EXPECT_EQ(Interned("'Bob'"), "'a'");
  EXPECT_EQ(literals_.Elemszam(), 2u);
}

TEST_F(StringTest, KeysFollowTheKeySequence) {
  std::vector<std::string> keys;
  for (int n = 1; n <= 80; ++n) {
    std::string line = "'text " + std::to_string(n) + "'";
    String(line, literals_);
    keys.push_back(line.substr(1, line.size() - 2));
  }
  struct Case {
    int n;
    std::string_view key;
  };
  constexpr Case kCases[] = {
      {1, "a"},     {2, "aa"},    {3, "ab"},     {26, "ay"},
      {27, "az"},   {28, "aza"},  {29, "azb"},   {53, "azz"},
      {54, "azza"}, {79, "azzz"}, {80, "azzza"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(keys[c.n - 1], c.key);
    EXPECT_EQ(literals_[c.key], "text " + std::to_string(c.n));
  }
}

TEST_F(StringTest, TextEqualToAKeyIsANewText) {
  EXPECT_EQ(Interned("'x'"), "'a'");
  EXPECT_EQ(Interned("'a'"), "'aa'");
  EXPECT_EQ(Interned("'aa'"), "'ab'");
  EXPECT_EQ(Interned("'a','x'"), "'aa','a'");
  EXPECT_EQ(literals_["'a'"], "'x'");
  EXPECT_EQ(literals_["'aa'"], "'a'");
  EXPECT_EQ(literals_["'ab'"], "'aa'");
}

TEST_F(StringTest, ManyLiteralsKeepDistinctKeys) {
  for (int n = 0; n < 3000; ++n) {
    std::string line = std::string("'").append(std::to_string(n)).append("'");
    String(line, literals_);
  }
  EXPECT_EQ(literals_.Elemszam(), 3000u);
  EXPECT_EQ(literals_[KeyText(3000)], "2999");
  EXPECT_EQ(Interned("'1234'"),
            std::string("'").append(KeyText(1235)).append("'"));
  EXPECT_EQ(Interned("'new'"),
            std::string("'").append(KeyText(3001)).append("'"));
}

class Vizsgal2Test : public ::testing::Test {
 protected:
  std::string Free(std::string_view candidate) const {
    std::string key(candidate);
    Vizsgal2(key, literals_);
    return key;
  }

  Karakterlanc literals_;
};

TEST_F(Vizsgal2Test, GivesFirstFreeKeyStartingWithTheCandidate) {
  EXPECT_EQ(Free("a"), "a");
  literals_.Betesz("a", "1");
  EXPECT_EQ(Free("a"), "aa");
  literals_.Betesz("ab", "2");
  EXPECT_EQ(Free("a"), "aa");
  for (char c = 'a'; c <= 'y'; ++c) literals_.Betesz(std::string("a") + c, "3");
  EXPECT_EQ(Free("a"), "az");
  literals_.Betesz("az", "4");
  EXPECT_EQ(Free("a"), "aza");
  EXPECT_EQ(Free("az"), "aza");
  // Candidates outside the sequence follow the same rule.
  EXPECT_EQ(Free("b"), "b");
  literals_.Betesz("b", "5");
  literals_.Betesz("ba", "6");
  EXPECT_EQ(Free("b"), "bb");
  for (char c = 'b'; c <= 'z'; ++c) literals_.Betesz(std::string("b") + c, "7");
  EXPECT_EQ(Free("b"), "bza");
  EXPECT_EQ(Free("q"), "q");
}

// Feeds lines to the loading phase as a run does, after a query line that
// has interned its literals first, and records what it was told.
class LoadingPhaseTest : public ::testing::Test, public EvaluationObserver {
 protected:
  // Loads the lines after `query`; the last one ends the file.
  void Load(std::string query, const std::vector<std::string_view>& lines) {
    Normalise(query, KeyForm::kText, context_.literals);
    query_ = query;
    LoadingPhase loading(context_, this);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string line(lines[i]);
      loading.TakeLine(line, i + 1 == lines.size(), /*remaining=*/0);
    }
  }

  // Every stored relation in file order as "name" + printout.
  std::string Catalogue() const {
    std::string text;
    for (int i = catalogue_.Elemszam() - 2; i >= 0; --i) {
      text += catalogue_(i) + Printout(catalogue_[i]);
    }
    return text;
  }

  void RelationLoaded(std::string_view name, const Relacio& relation,
                      std::uint64_t header_line, bool stored) override {
    loaded_ += std::to_string(header_line) + ":" + std::string(name) +
               (stored ? "" : " (dropped)") + " " +
               std::to_string(relation.Elemszam()) + "\n";
  }

  bool WantsLines() const override { return true; }
  void LineRead(std::uint64_t number, std::string_view line,
                LineKind kind) override {
    static constexpr const char* kKinds[] = {"empty", "header", "tuple"};
    lines_ += std::to_string(number) + " " + kKinds[static_cast<int>(kind)] +
              " [" + std::string(line) + "]\n";
  }

  RunContext context_;
  Lista& catalogue_ = context_.catalogue;
  std::string query_;
  std::string loaded_;
  std::string lines_;
};

TEST_F(LoadingPhaseTest, LoadsBlocksInFileOrder) {
  struct Case {
    const char* name;
    std::vector<std::string_view> lines;
    std::string_view catalogue, loaded;
  };
  const Case kCases[] = {
      {"two blocks",
       {"R(a int, b int)", "3, 4", "1, 2", "", "S(c text)", "x", ""},
       "R(a int, b int)\n1,2\n3,4\nS(c text)\nx\n",
       "2:R 2\n6:S 1\n"},
      {"empty lines in a row and a last line without line end",
       {"", "R(a int)", "1", "", "", "", "S(a int)", "2"},
       "R(a int)\n1\nS(a int)\n2\n",
       "3:R 1\n8:S 1\n"},
      {"a header right after a block is a tuple line",
       {"R(a int)", "1", "S(a int)", "2", ""},
       "R(a int)\n1\n2\nS(a int)\n",
       "2:R 3\n"},
      {"the last line is a tuple line even after an empty line",
       {"R(a int)", "1", "", "2"},
       "R(a int)\n1\n2\n",
       "2:R 2\n"},
      {"a name used twice keeps its first block",
       {"R(a int)", "1", "", "R(b int)", "2", ""},
       "R(a int)\n1\n",
       "2:R 1\n5:R (dropped) 1\n"},
      {"blanks around commas and at the end do not count",
       {"R (a int ,  b long int )  ", "1 ,2  ", " 1, 2", ""},
       "R (a int, b long int )\n 1,2\n1,2\n",
       "2:R  2\n"},
      {"no header at all", {""}, "", ""},
      {"header with nothing after its '('",
       {"R(", "1", ""},
       "R( )\n1\n",
       "2:R 1\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    context_.Urit();
    loaded_.clear();
    Load("R", c.lines);
    EXPECT_EQ(Catalogue(), c.catalogue);
    EXPECT_EQ(loaded_, c.loaded);
  }
}

TEST_F(LoadingPhaseTest, TellsEachLineAsReadWithWhatItWasTakenFor) {
  Load("R", {"R(a int, n text)", "1 , 'x,  y'  ", "  ", "S(b int)", "2",
             "T(c int)", "", "U(d int)"});
  EXPECT_EQ(lines_,
            "2 header [R(a int, n text)]\n"
            "3 tuple [1 , 'x,  y'  ]\n"
            "4 empty [  ]\n"
            "5 header [S(b int)]\n"
            "6 tuple [2]\n"
            "7 tuple [T(c int)]\n"
            "8 empty []\n"
            // The line at whose end the file ends is a tuple line.
            "9 tuple [U(d int)]\n");
}

TEST(RunTextTest, RunsTheTextAsAnInputFile) {
  struct Watcher : EvaluationObserver {
    void ResultWritten(std::string_view name, const Relacio& result) override {
      written = std::string(name) + Printout(result);
    }
    std::string written;
  };
  const std::string text =
      "project(select(R, GT(n, 'b')), n)\r\nR(a int, n text)\n1, 'c'\n"
      "2, 'a'\n3, 'd'";
  RunContext context;
  Watcher watcher;
  EXPECT_EQ(RunText(context, text, &watcher), 0);
  EXPECT_EQ(watcher.written, "Pr[Sel[R]](n text)\n'c'\n'd'\n");
  EXPECT_EQ(context.query, "project(select(R, GT(n, 'b')), n)");
  // A second run in the same context starts afresh.
  EXPECT_EQ(RunText(context, "S\nR(a int)\n1\n", &watcher), 2);
  EXPECT_EQ(RunText(context, "", nullptr), 2);
}

TEST(RunTextTest, ManyLiteralsKeepTheirTexts) {
  // Enough distinct literals for loading to look ahead at the next line's
  // literal; lines without one, an empty one, and an unpaired quote
  // between them.
  constexpr int kDistinct = 6000;
  std::string text = "select(R, EQ(n, 't7'))\nR(a int, n text)\n";
  std::vector<std::string> lines;
  for (int i = 0; i < 2 * kDistinct; ++i) {
    std::string line = std::to_string(i) + ",";
    if (i % 1000 == 1) {
      line += "no literal";
    } else if (i % 1000 == 2) {
      line += "''";
    } else if (i % 1000 == 3) {
      line += "'unpaired";
    } else {
      line += "'t" + std::to_string(i % kDistinct) + "'";
    }
    text += line + "\n";
    lines.push_back(line);
  }
  RunContext context;
  EXPECT_EQ(RunText(context, text, nullptr), 0);
  ASSERT_EQ(context.catalogue.Elemszam(), 3);
  const Relacio r = context.catalogue[1];
  ASSERT_EQ(r.Elemszam(), 2 * kDistinct);
  std::vector<std::string> loaded;
  for (int i = 0; i < r.Elemszam(); ++i) loaded.push_back(r.TupleLine(i));
  std::sort(loaded.begin(), loaded.end());
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(loaded, lines);
  const Relacio result = context.catalogue[0];
  EXPECT_EQ(Printout(result), "(a int, n text)\n6007,'t7'\n7,'t7'\n");
}

// The calls as one line: word@start(open,close)^parent[argument|...], each
// argument as written; '-' for a ')' never written or no call around.
std::string Printed(std::string_view line, const QueryCalls& read) {
  const auto index = [](std::size_t at) {
    return at == std::string::npos ? std::string("-") : std::to_string(at);
  };
  const auto text = [line](TextSpan span) {
    return line.substr(span.from, span.to - span.from);
  };
  std::ostringstream out;
  for (std::size_t n = 0; n < read.calls.size(); ++n) {
    const QueryCall& call = read.calls[n];
    out << text(call.word) << "@" << call.word.from << "(" << call.open << ","
        << index(call.close) << ")^" << index(call.parent) << "/" << call.depth
        << "[";
    const std::span<const TextSpan> arguments = read.ArgumentsOf(n);
    for (std::size_t k = 0; k < arguments.size(); ++k) {
      out << (k > 0 ? "|" : "") << text(arguments[k]);
    }
    out << "] ";
  }
  out << "stray " << index(read.stray_close);
  return out.str();
}

TEST(CallsOfTest, ReadsEachCallAsWritten) {
  struct Case {
    std::string_view line, want;
  };
  const Case kCases[] = {
      {"union(R, minus( S ,T))",
       "union@0(5,21)^-/0[R| minus( S ,T)] minus@9(14,20)^0/1[ S |T] "
       "stray -"},
      // Parentheses, commas and blanks inside literals are the literal's.
      {"select(R, EQ(n, 'a, (b)'))",
       "select@0(6,25)^-/0[R| EQ(n, 'a, (b)')] EQ@10(12,24)^0/1[n| 'a, (b)'] "
       "stray -"},
      // A word begins after the literal in front of it; an unpaired last
      // quote is plain text.
      {"f('a'g(b), 'x)", "f@0(1,13)^-/0['a'g(b)| 'x] g@5(6,8)^0/1[b] stray -"},
      {"  project (R, a)", "project @2(10,15)^-/0[R| a] stray -"},
      // Malformed: a call never closed, a ')' too many, no call at all.
      {"union(R, S", "union@0(5,-)^-/0[R| S] stray -"},
      {"f(x))(", "f@0(1,3)^-/0[x] @5(5,-)^-/0[] stray 4"},
      {"R", "stray -"},
      // A call's arguments on both sides of a nested call's.
      {"f(a, g(b, c), d)",
       "f@0(1,15)^-/0[a| g(b, c)| d] g@5(6,11)^0/1[b| c] stray -"},
      {"f(a, g(b, c", "f@0(1,-)^-/0[a| g(b, c] g@5(6,-)^0/1[b| c] stray -"},
      {"", "stray -"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Printed(c.line, CallsOf(c.line)), c.want);
  }
}

// Watches which calls a run tells, and what it told before them.
struct CallWatcher : EvaluationObserver {
  explicit CallWatcher(bool wants) : wants(wants) {}
  bool WantsCalls() const override { return wants; }
  void CallsRead(QueryCalls&& read) override {
    calls = std::move(read);
    steps_before = steps;
    ++told;
  }
  void StepDone(const EvaluationStep& /*step*/) override { ++steps; }
  void StepRefused(const EvaluationStep& /*step*/, Refusal reason) override {
    ++steps;
    refusal = reason;
  }
  bool wants;
  QueryCalls calls;
  int told = 0;
  int steps = 0;
  int steps_before = -1;
  Refusal refusal = Refusal::kNone;
};

TEST(RunTextTest, TellsTheQueryCallsBeforeAnyStep) {
  struct Case {
    std::string query;
    std::size_t calls;
    Refusal refusal;
  };
  const Case kCases[] = {
      {"union(project(R, a), R)", 2, Refusal::kNone},
      // Stopped at its inner call: the outer ones were never reached.
      {"union(minus(R, product(X, R)), R)", 3, Refusal::kUnknownOperand},
      // Refused as a whole before its first step.
      {std::string(kMaxCalls + 1, '(') + "R", kMaxCalls + 1, Refusal::kTooDeep},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.query.substr(0, 40));
    RunContext context;
    CallWatcher watcher(/*wants=*/true);
    RunText(context, c.query + "\nR(a int)\n1\n", &watcher);
    EXPECT_EQ(watcher.told, 1);
    EXPECT_EQ(watcher.steps_before, 0);
    EXPECT_EQ(watcher.calls.calls.size(), c.calls);
    EXPECT_EQ(watcher.refusal, c.refusal);
  }
  RunContext context;
  CallWatcher unwilling(/*wants=*/false);
  EXPECT_EQ(RunText(context, "union(R, R)\nR(a int)\n1\n", &unwilling), 0);
  EXPECT_EQ(unwilling.told, 0);
}

TEST(RunQueryTest, ReadsTheQueryInPlaceOfTheFirstLine) {
  struct Watcher : EvaluationObserver {
    void HeaderCut(
        std::uint64_t line_number,
        const std::vector<DeclaredAttribute>& /*declared*/) override {
      header_line = line_number;
    }
    void ResultWritten(std::string_view name, const Relacio& result) override {
      written = std::string(name) + Printout(result);
    }
    std::uint64_t header_line = 0;
    std::string written;
  };
  const ScratchDir dir{"relalg-run-query"};
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("input");
  std::ofstream(path, std::ios::binary)
      << "union(R, R)\r\nR(a int, n text)\n1, 'c'\n2, 'a'\n";
  RunContext context;
  Watcher watcher;
  EXPECT_EQ(RunQuery(context, path, "select(R, EQ(n, 'a'))", &watcher), 0);
  EXPECT_EQ(watcher.written, "Sel[R](a int, n text)\n2,'a'\n");
  EXPECT_EQ(context.query, "select(R, EQ(n, 'a'))");
  EXPECT_EQ(watcher.header_line, 2u);  // the file's lines keep their numbers
  EXPECT_EQ(RunQuery(context, dir.File("missing"), "R", nullptr), 1);
}

TEST_F(LoadingPhaseTest, TupleLinesKeepTheirLiterals) {
  Load("select(R, EQ(n, 'Bob'))",
       {"R(id int, n string)", "1, 'Smith, John'", "2, 'Bob'",
        "3, 'Smith, John'", "1, 'Smith, John'", "4, ''", "5,'a'", "6, 'it''s'",
        "7, 'odd", ""});
  // The query's literal was interned first; the tuples use its key.
  EXPECT_EQ(query_, "select(R,EQ(n,'a'))");
  EXPECT_EQ(context_.literals["'a'"], "'Bob'");
  EXPECT_EQ(Catalogue(),
            "R(id int, n string)\n"
            "1,'Smith, John'\n"
            "2,'Bob'\n"
            "3,'Smith, John'\n"
            "4,''\n"
            "5,'a'\n"
            "6,'it''s'\n"
            "7,'odd\n");
}

TEST_F(LoadingPhaseTest, InputTagBytesAreNotTakenForKeys) {
  // The byte that starts a key token, written in the input, stays what it
  // is, in a line with literals and in one without.
  // Followed by a byte with its high bit set, it would read as the token
  // of the first key.
  const std::string tagged = std::string("x") + kKeyTokenTag + "\x81y";
  const std::string with_literal = tagged + ",'p'";
  Load("R", {"R(a text, b text)", with_literal, tagged + ",z", ""});
  EXPECT_EQ(Catalogue(),
            "R(a text, b text)\n" + tagged + ",'p'\n" + tagged + ",z\n");
}

TEST_F(LoadingPhaseTest, MakesRoomForALongBlockWithoutLosingTuples) {
  // A block that goes on past the point where room is made for the rest
  // of the file, and a short one after it.
  constexpr int kLines = 5000;
  std::vector<std::string> texts = {"R(a int, b text)"};
  for (int i = 0; i < kLines; ++i) {
    texts.push_back(std::to_string(i) + ",'t" + std::to_string(i % 7) + "'");
  }
  texts.insert(texts.end(), {"", "S(a int)", "1", ""});
  std::string query = "R";
  Normalise(query, KeyForm::kText, context_.literals);
  LoadingPhase loading(context_, nullptr);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string line = texts[i];
    // An estimate of what is still to be read, as the input file gives.
    loading.TakeLine(line, i + 1 == texts.size(), (texts.size() - i) * 8);
  }
  ASSERT_EQ(catalogue_.Elemszam(), 3);
  const Relacio r = catalogue_[1];
  ASSERT_EQ(r.Elemszam(), kLines);
  EXPECT_EQ(r.TupleLine(0), "0,'t0'");
  // Tuples are in text order: 9 comes last.
  EXPECT_EQ(r.TupleLine(kLines - 1), "9,'t2'");
  EXPECT_EQ(Printout(catalogue_[0]), "(a int)\n1\n");
  EXPECT_EQ(context_.literals.Elemszam(), 7u);
}

}  // namespace
}  // namespace relalg
