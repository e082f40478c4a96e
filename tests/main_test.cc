// Tests the line handling of main.cc that loading applies: the blank
// normalisation (Space), the pairing of a tuple line with the attribute
// list (Relacioba), the interning of quoted literals (String) with its key
// sequence (Vizsgal2), and the unique result names of Vizsgal1.
#include "main.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "karakterlanc.h"
#include "lista.h"
#include "model.h"
#include "relacio.h"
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
  kar.Urit();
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
  void SetUp() override { kar.Urit(); }

  static std::string Interned(std::string_view line) {
    std::string text(line);
    String(text);
    return text;
  }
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
    String(text);
    EXPECT_EQ(text, c.interned);
    Space(text);
    EXPECT_EQ(text, c.spaced);
  }
  EXPECT_EQ(kar.Elemszam(), 2u);
  EXPECT_EQ(kar["a"], "Smith, John");
  EXPECT_EQ(kar["aa"], "Doe");
  EXPECT_EQ(kar["'a'"], "'Smith, John'");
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
  EXPECT_EQ(kar.Elemszam(), 5u);
  EXPECT_EQ(kar["'ab'"], "''");
  EXPECT_EQ(kar["ac"], "r");
  EXPECT_EQ(kar["ad"], "f(x, y)");
  std::string line = Interned("'f(x, y)', 2");
  Space(line);
  EXPECT_EQ(line, "'ad',2");
}

TEST_F(StringTest, SameTextGetsSameKeyAcrossLines) {
  EXPECT_EQ(Interned("select(R,EQ(n,'Bob'))"), "select(R,EQ(n,'a'))");
  EXPECT_EQ(Interned("'Ann', 'Bob'"), "'aa', 'a'");
  EXPECT_EQ(Interned("'Bob'"), "'a'");
  EXPECT_EQ(kar.Elemszam(), 2u);
}

TEST_F(StringTest, KeysFollowTheKeySequence) {
  std::vector<std::string> keys;
  for (int n = 1; n <= 80; ++n) {
    std::string line = "'text " + std::to_string(n) + "'";
    String(line);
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
    EXPECT_EQ(kar[c.key], "text " + std::to_string(c.n));
  }
}

TEST_F(StringTest, TextEqualToAKeyIsANewText) {
  EXPECT_EQ(Interned("'x'"), "'a'");
  EXPECT_EQ(Interned("'a'"), "'aa'");
  EXPECT_EQ(Interned("'aa'"), "'ab'");
  EXPECT_EQ(Interned("'a','x'"), "'aa','a'");
  EXPECT_EQ(kar["'a'"], "'x'");
  EXPECT_EQ(kar["'aa'"], "'a'");
  EXPECT_EQ(kar["'ab'"], "'aa'");
}

TEST_F(StringTest, ManyLiteralsKeepDistinctKeys) {
  for (int n = 0; n < 3000; ++n) {
    std::string line = std::string("'").append(std::to_string(n)).append("'");
    String(line);
  }
  EXPECT_EQ(kar.Elemszam(), 3000u);
  EXPECT_EQ(kar[KeyText(3000)], "2999");
  EXPECT_EQ(Interned("'1234'"),
            std::string("'").append(KeyText(1235)).append("'"));
  EXPECT_EQ(Interned("'new'"),
            std::string("'").append(KeyText(3001)).append("'"));
}

class Vizsgal2Test : public ::testing::Test {
 protected:
  void SetUp() override { kar.Urit(); }

  static std::string Free(std::string_view candidate) {
    std::string key(candidate);
    Vizsgal2(key);
    return key;
  }
};

TEST_F(Vizsgal2Test, GivesFirstFreeKeyStartingWithTheCandidate) {
  EXPECT_EQ(Free("a"), "a");
  kar.Betesz("a", "1");
  EXPECT_EQ(Free("a"), "aa");
  kar.Betesz("ab", "2");
  EXPECT_EQ(Free("a"), "aa");
  for (char c = 'a'; c <= 'y'; ++c) kar.Betesz(std::string("a") + c, "3");
  EXPECT_EQ(Free("a"), "az");
  kar.Betesz("az", "4");
  EXPECT_EQ(Free("a"), "aza");
  EXPECT_EQ(Free("az"), "aza");
  // Candidates outside the sequence follow the same rule.
  EXPECT_EQ(Free("b"), "b");
  kar.Betesz("b", "5");
  kar.Betesz("ba", "6");
  EXPECT_EQ(Free("b"), "bb");
  for (char c = 'b'; c <= 'z'; ++c) kar.Betesz(std::string("b") + c, "7");
  EXPECT_EQ(Free("b"), "bza");
  EXPECT_EQ(Free("q"), "q");
}

TEST(Vizsgal1Test, AppendsTheFirstFreeDigit) {
  struct Case {
    std::vector<std::string> taken;
    std::string want;
  };
  const auto with_digits = [](std::vector<std::string> names,
                              const std::string& stem, char last) {
    for (char d = '0'; d <= last; ++d) names.push_back(stem + d);
    return names;
  };
  const Case kCases[] = {
      {{}, "N"},
      {{"M", "N0"}, "N"},
      {{"N"}, "N0"},
      {{"N", "N0"}, "N1"},
      {with_digits({"N"}, "N", '7'), "N8"},
      {with_digits({"N"}, "N", '8'), "N9"},
      {with_digits({"N"}, "N", '9'), "N90"},
      {with_digits(with_digits({"N"}, "N", '9'), "N9", '8'), "N99"},
      {with_digits(with_digits({"N"}, "N", '9'), "N9", '9'), "N990"},
      {{"N", "N1"}, "N0"},
      {{"N", "N0", "N2"}, "N1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    Lista lista;
    for (const std::string& name : c.taken) lista.Betesz(name, Relacio());
    std::string name = "N";
    Vizsgal1(lista, name);
    EXPECT_EQ(name, c.want);
    EXPECT_EQ(lista.Elemszam(), static_cast<int>(c.taken.size()));
  }
}

TEST(Vizsgal1Test, NamesStoredOneAfterAnother) {
  Lista lista;
  std::vector<std::string> given;
  for (int i = 0; i < 23; ++i) {
    std::string name = "Sel[R]";
    Vizsgal1(lista, name);
    given.push_back(name);
    lista.Betesz(name, Relacio());
  }
  std::vector<std::string> want = {"Sel[R]"};
  for (char d = '0'; d <= '9'; ++d) want.push_back(std::string("Sel[R]") + d);
  for (char d = '0'; d <= '9'; ++d) want.push_back(std::string("Sel[R]9") + d);
  want.push_back("Sel[R]990");
  want.push_back("Sel[R]991");
  EXPECT_EQ(given, want);
  std::string empty;
  Vizsgal1(lista, empty);
  EXPECT_EQ(empty, "");
  lista.Betesz("", Relacio());
  Vizsgal1(lista, empty);
  EXPECT_EQ(empty, "0");
}

}  // namespace
}  // namespace relalg
