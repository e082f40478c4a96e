// Tests sor.cc: building, querying and reshaping a tuple (insert, remove,
// rename by position, projection, concatenation), the cutting of name
// lists, and the tuple order, equality, schema line and tuple line, which
// read attributes in name order and literals through the table of the
// tuple's run.
#include "sor.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "karakterlanc.h"
#include "model.h"
#include "sor_testing.h"

namespace relalg {
namespace {

using model::Line;
using model::MakeSor;
using model::Stored;

// Tests that need literals intern them in the test's own table.
class SorTest : public ::testing::Test {
 protected:
  // The table for the ordering and printing tables: 'a' is Zed, 'aa' Abe,
  // 'ab' the empty literal, 'ac' Smith, John.
  void FillLiterals() {
    literals_.Betesz("a", "Zed");
    literals_.Betesz("aa", "Abe");
    literals_.Betesz("ab", "");
    literals_.Betesz("ac", "Smith, John");
  }

  Karakterlanc literals_;
};

TEST_F(SorTest, BeteszIgnoresRepeatedName) {
  Sor sor;
  sor.Betesz("a", "int", "1");
  sor.Betesz("a", "text", "2");
  EXPECT_EQ(sor.Elemszam(), 1);
  EXPECT_EQ(Stored(sor), "a:int=1");
  EXPECT_EQ(sor["a"], "1");
}

TEST_F(SorTest, KiveszKeepsTheOthersAndBeteszAppendsAfterThem) {
  struct Case {
    std::string_view declarations, remove, want;
  };
  constexpr Case kCases[] = {
      {"a int", "a", "z:t=9"},
      {"a int,b int", "b", "a:int=1; z:t=9"},
      {"a int,b int,c int", "b", "a:int=1; c:int=3; z:t=9"},
      {"a int,b int", "q", "a:int=1; b:int=2; z:t=9"},
      {"", "a", "z:t=9"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.declarations) + " less " +
                 std::string(c.remove));
    Sor sor = MakeSor(c.declarations, "1,2,3");
    SorTesting::Kivesz(sor, c.remove);
    EXPECT_FALSE(sor.Eleme(c.remove));
    sor.Betesz("z", "t", "9");
    EXPECT_EQ(Stored(sor), c.want);
    EXPECT_EQ(sor.Elemszam(), static_cast<int>(sor.Nodes().size()));
  }
}

TEST_F(SorTest, IndexGivesValueAndEmptyTextForMissingName) {
  const Sor sor = MakeSor("a int,b int", "1,'a'");
  EXPECT_EQ(sor["a"], "1");
  EXPECT_EQ(sor["b"], "'a'");
  EXPECT_EQ(sor["c"], "");
  EXPECT_EQ(Sor()["a"], "");
  EXPECT_FALSE(Sor().Eleme(""));
}

TEST_F(SorTest, AtnevezRenamesByStoredPosition) {
  struct Case {
    std::string_view declarations, names, want;
  };
  constexpr Case kCases[] = {
      {"a int,b text,c real", "x,y", "x:int=1; y:text=2"},
      {"a int,b text", "x,x", "x:int=1"},
      {"a int", "z", "z:int=1"},
      {"b int,a text", "a,b", "a:int=1; b:text=2"},
      // Names past the last attribute are ignored.
      {"a int,b text", "x,y,z", "x:int=1; y:text=2"},
      // Pieces stand as they are: an empty name, blanks kept.
      {"a int,b text", ", y", ":int=1;  y:text=2"},
      {"a int,b text", "", ":int=1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.declarations) + " to " + std::string(c.names));
    Sor sor = MakeSor(c.declarations, "1,2,3");
    sor.Atnevez(c.names);
    EXPECT_EQ(Stored(sor), c.want);
  }
}

TEST_F(SorTest, LeszukitKeepsListedNamesInStoredOrder) {
  struct Case {
    std::string_view names, want;
  };
  constexpr Case kCases[] = {
      {"c,a", "a:int=1; c:int=3"},
      {"b,q", "b:int=2"},
      {"b,b", "b:int=2"},
      {"a,b,c", "a:int=1; b:int=2; c:int=3"},
      {"", ""},
      {"q", ""},
      {" a", ""},
      {",c,", "c:int=3"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.names);
    Sor sor = MakeSor("a int,b int,c int", "1,2,3");
    sor.Leszukit(c.names);
    EXPECT_EQ(Stored(sor), c.want);
  }
  // An empty list keeps an attribute whose name is empty.
  Sor sor = MakeSor(" int,a int", "1,2");
  sor.Leszukit("");
  EXPECT_EQ(Stored(sor), ":int=1");
}

TEST_F(SorTest, ConcatenationKeepsLeftAttributeOnNameClash) {
  const Sor left = MakeSor("a int,b int", "1,2");
  const Sor right = MakeSor("b text,c int", "3,4");
  const Sor joined = left + right;
  EXPECT_EQ(Stored(joined), "a:int=1; b:int=2; c:int=4");
  EXPECT_EQ(Stored(left), "a:int=1; b:int=2");
  EXPECT_EQ(Stored(right), "b:text=3; c:int=4");
  EXPECT_EQ(Stored(Sor() + right), "b:text=3; c:int=4");
  EXPECT_EQ(Stored(left + Sor()), "a:int=1; b:int=2");
}

TEST_F(SorTest, CopyIsIndependent) {
  Sor sor = MakeSor("a int", "1");
  Sor copy = sor;
  copy.Betesz("b", "int", "2");
  SorTesting::Kivesz(sor, "a");
  EXPECT_EQ(Stored(sor), "");
  EXPECT_EQ(Stored(copy), "a:int=1; b:int=2");
}

TEST_F(SorTest, CutNamesKeepsPiecesAsTheyStand) {
  struct Case {
    std::string_view list;
    std::vector<std::string_view> want;
  };
  const Case kCases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {",a,", {"", "a", ""}},
      {" a ,b", {" a ", "b"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(CutNames(c.list), c.want);
  }
}

TEST_F(SorTest, OrderComparesValuesInNameOrder) {
  FillLiterals();
  struct Case {
    std::string_view left_declarations, left_values;
    std::string_view right_declarations, right_values;
    bool left_after, right_after;
  };
  constexpr Case kCases[] = {
      // Values compare as text, without any fill.
      {"a int", "9", "a int", "10", true, false},
      {"a int", "5", "a int", "10", true, false},
      {"a int", "07", "a int", "7", false, true},
      // Contributions join without a separator.
      {"x s,y s", "ab,c", "x s,y s", "a,bc", false, false},
      // Name order, not stored order, pairs the values.
      {"x s,y s", "1,2", "y s,x s", "2,1", false, false},
      {"a s,b s", "2,1", "b s,a s", "2,1", true, false},
      // Literals order by their text, not by their keys.
      {"v s", "'a'", "v s", "'aa'", true, false},
      {"v s", "'aa'", "v s", "Abd", true, false},
      {"v s", "'aa'", "v s", "Abe", false, false},
      {"v s", "'ab'", "v s", "", false, false},
      // A quoted text that is no key contributes its filled inside.
      {"v s", "'zz'", "v s", "0000000000000zz", false, false},
      {"v s", "'", "v s", "000000000000000", false, false},
      {"v s", "''", "v s", "000000000000000", false, false},
      // Only the positions both tuples have count.
      {"a s", "2", "a s,b s", "1,9", true, false},
      {"a s", "1", "a s,b s", "1,0", false, false},
      {"a s", "1", "", "", false, false},
      // Names take no part except through the pairing.
      {"p s", "3", "q s", "2", true, false},
      {"a s,b s", "1,2", "a s,b s", "1,2", false, false},
      // Bytes compare unsigned.
      {"a s", "\xC3\xA9", "a s", "z", true, false},
      {"a s", "A", "a s", "a", false, true},
  };
  for (const Case& c : kCases) {
    const Sor left = MakeSor(c.left_declarations, c.left_values, literals_);
    const Sor right = MakeSor(c.right_declarations, c.right_values, literals_);
    SCOPED_TRACE(Stored(left) + " against " + Stored(right));
    EXPECT_EQ(left > right, c.left_after);
    EXPECT_EQ(right > left, c.right_after);
  }
}

TEST_F(SorTest, EqualityComparesNamesAndValuesByStoredPosition) {
  FillLiterals();
  struct Case {
    std::string_view left_declarations, left_values;
    std::string_view right_declarations, right_values;
    bool equal;
  };
  constexpr Case kCases[] = {
      {"a int,b int", "1,2", "a text,b real", "1,2", true},
      {"x s,y s", "1,2", "y s,x s", "2,1", false},
      {"a s", "1", "a s,b s", "1,2", false},
      {"a s", "1", "b s", "1", false},
      // Literals compare by their keys.
      {"a s", "'a'", "a s", "'aa'", false},
      {"a s", "'a'", "a s", "Zed", false},
      {"", "", "", "", true},
  };
  for (const Case& c : kCases) {
    const Sor left = MakeSor(c.left_declarations, c.left_values, literals_);
    const Sor right = MakeSor(c.right_declarations, c.right_values, literals_);
    SCOPED_TRACE(Stored(left) + " against " + Stored(right));
    EXPECT_EQ(left == right, c.equal);
    EXPECT_EQ(right == left, c.equal);
  }
}

TEST_F(SorTest, SemaListsAttributesInNameOrder) {
  struct Case {
    std::string_view declarations, want;
  };
  constexpr Case kCases[] = {
      {"id int,city string", "(city string, id int)"},
      {"", "()"},
      {"a int", "(a int)"},
      {"b x,B y,a z", "(B y, a z, b x)"},
      {"ab t,a t", "(a t, ab t)"},
      {"a long int", "(a long int)"},
      {"a int ", "(a int )"},
      {"\xC3\xA9 t,z t", "(z t, \xC3\xA9 t)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.declarations);
    EXPECT_EQ(MakeSor(c.declarations, "").Sema(), c.want);
  }
}

TEST_F(SorTest, TupleLineJoinsValuesInNameOrderAndRestoresLiterals) {
  FillLiterals();
  struct Case {
    std::string_view declarations, values, want;
  };
  constexpr Case kCases[] = {
      {"id int,name string", "1,'ac'", "1,'Smith, John'"},
      {"name string,age int", "'ac',30", "30,'Smith, John'"},
      {"z s,b s,m s", "x,y,7", "y,7,x"},
      {"a s", "'ab'", "''"},
      {"a s,b s", "'a','aa'", "'Zed','Abe'"},
      {"", "", ""},
      {"a s", "it's", "it's"},
      // A quoted text that is no key is printed filled.
      {"a s", "'zz'", "'0000000000000zz'"},
      // Quotes pair up over the joined line, not value by value.
      {"a s,b s", "','", "'00000000000000,'"},
      {"a s,b s", "x','a'", "x'00000000000000,'a'"},
      {"a s,b s", "'a'x,y", "'Zed'x,y"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.declarations) + " = " + std::string(c.values));
    const Sor sor = MakeSor(c.declarations, c.values, literals_);
    EXPECT_EQ(Line(sor), c.want);
    EXPECT_EQ(sor.TupleLine(), c.want);
  }
}

}  // namespace
}  // namespace relalg
