// Tests relacio.cc and its parts (relacio_*.cc): the relation container
// (insertion in tuple order without duplicate tuple lines, removal, copies,
// printout), the relational operators (union, difference, product,
// projection, renaming), negation rewriting, single comparisons and
// selection by a condition text, with what its evaluation reports to an
// observer. The container and the operators are also checked against the
// plain model of model.h on random relations.
#include "relacio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "karakterlanc.h"
#include "model.h"
#include "relacio_store.h"
#include "relacio_testing.h"
#include "sor.h"

namespace relalg {
namespace {

using model::BeteszBulk;
using model::LayoutOf;
using model::Line;
using model::MakeRelacio;
using model::MakeSor;
using model::ModelRelation;
using model::Printout;
using model::Stored;
using model::TupleLines;

// Tests that need literals intern them in the test's own table.
class RelacioTest : public ::testing::Test {
 protected:
  Karakterlanc literals_;
};

// A printout from a schema line and tuple lines; "()" when there are none.
std::string Expected(std::string_view schema,
                     const std::vector<std::string_view>& lines) {
  if (lines.empty()) return "()\n";
  std::string text = std::string(schema) + "\n";
  for (const std::string_view line : lines) text += std::string(line) + "\n";
  return text;
}

// One attribute read alone is what the whole tuple holds under its name,
// nothing for a name it lacks or a tuple out of range.
TEST_F(RelacioTest, ValueOfIsTheTuplesValueOfTheName) {
  Relacio r;
  r.Betesz(MakeSor("a int,b string", "3,x"));
  r.Betesz(MakeSor("a int,b string", "1,y"));
  r.Betesz(MakeSor("a int,b string", "2,z"));
  for (int i = -1; i <= r.Elemszam(); ++i) {
    for (const std::string_view name : {"a", "b", "c", ""}) {
      SCOPED_TRACE(std::to_string(i) + " " + std::string(name));
      EXPECT_EQ(r.ValueOf(i, name), r[i][name]);
    }
  }
  EXPECT_EQ(r.ValueOf(0, "a"), "1");
  EXPECT_EQ(r.ValueOf(2, "b"), "x");
}

// A tuple read through its layout is the tuple that (*this)[i] gives:
// the same names, in the same name order, with the same values, whatever
// order the attributes were given in; no layout out of range.
TEST_F(RelacioTest, LayoutAndValueAtReadTheTupleInNameOrder) {
  Relacio r;
  r.Betesz(MakeSor("b string,a int", "x,3"));
  r.Betesz(MakeSor("c int", "7"));
  r.Betesz(MakeSor("b string,a int", "y,1"));
  EXPECT_EQ(r.LayoutOf(-1), nullptr);
  EXPECT_EQ(r.LayoutOf(r.Elemszam()), nullptr);
  std::string read;
  for (int i = 0; i < r.Elemszam(); ++i) {
    const Sor tuple = r[i];
    const Schema* layout = r.LayoutOf(i);
    ASSERT_NE(layout, nullptr);
    const std::vector<std::size_t> order = tuple.NameOrder();
    ASSERT_EQ(layout->name_order.size(), order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::uint32_t at = layout->name_order[k];
      EXPECT_EQ(layout->names[at], tuple.Nodes()[order[k]].name);
      EXPECT_EQ(r.ValueAt(i, at), tuple.Nodes()[order[k]].value);
      read += layout->names[at] + "=" + r.ValueAt(i, at) + " ";
    }
    read += "| ";
  }
  EXPECT_EQ(read, "a=1 b=y | a=3 b=x | c=7 | ");
}

TEST_F(RelacioTest, BeteszIgnoresDuplicateTupleLine) {
  Relacio r;
  r.Betesz(MakeSor("a int,b int", "1,2"));
  r.Betesz(MakeSor("a int,b int", "1,2"));
  EXPECT_EQ(r.Elemszam(), 1);
  EXPECT_EQ(Printout(r), "(a int, b int)\n1,2\n");
}

TEST_F(RelacioTest, ReservingRoomChangesNothingStored) {
  Relacio reserved;
  Relacio grown;
  const std::shared_ptr<const Schema> layout =
      LayoutOf(MakeSor("a int,b text", ""));
  for (int i = 0; i < 20'000; ++i) {
    // Every tenth line again, so that duplicates meet the reserved index.
    const int n = i % 10 == 9 ? i - 5 : i;
    const Sor sor = MakeSor("a int,b text", std::to_string(n * 7919 % 20'000) +
                                                ",'" + std::to_string(n) + "'");
    BeteszBulk(reserved, layout, sor);
    BeteszBulk(grown, layout, sor);
    if (i == 100) reserved.Reserve(20'000);
  }
  reserved.Fit();
  grown.Fit();
  EXPECT_EQ(reserved.Elemszam(), 18'000);
  EXPECT_EQ(Printout(reserved), Printout(grown));
  // Fewer rows than it has, or none at all: nothing to do.
  reserved.Reserve(10);
  Relacio().Reserve(100);
  EXPECT_EQ(Printout(reserved), Printout(grown));

  // Room far beyond what was filled, given back: the tuples stay, and more
  // can be added.
  Relacio few;
  few.Betesz(MakeSor("a int", "2"));
  few.Reserve(1'000'000);
  few.Betesz(MakeSor("a int", "1"));
  few.Fit();
  few.Betesz(MakeSor("a int", "3"));
  few.Betesz(MakeSor("a int", "1"));
  EXPECT_EQ(Printout(few), "(a int)\n1\n2\n3\n");
  Relacio().Fit();
}

TEST_F(RelacioTest, BulkInsertionKeepsTheFirstOfEachTupleLine) {
  // Duplicates of earlier bulk tuples and of tuples present before, some
  // under other names (same tuple line, so the first one stays), spread
  // over more rows than the index first had room for.
  Relacio r;
  r.Betesz(MakeSor("a int,b int", "5,5"));
  const std::shared_ptr<const Schema> ab = LayoutOf(MakeSor("a int,b int", ""));
  const std::shared_ptr<const Schema> xy = LayoutOf(MakeSor("x int,y int", ""));
  std::vector<std::string> lines = {"5,5"};
  for (int i = 0; i < 3'000; ++i) {
    const std::string line =
        std::to_string(i % 500) + "," + std::to_string(i % 5);
    const bool other_names = i % 3 == 0;
    BeteszBulk(r, other_names ? xy : ab,
               MakeSor(other_names ? "x int,y int" : "a int,b int", line));
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) {
      lines.push_back(line);
    }
  }
  BeteszBulk(r, xy, MakeSor("x int,y int", "5,5"));
  r.Fit();
  ASSERT_EQ(r.Elemszam(), static_cast<int>(lines.size()));
  ASSERT_EQ(lines.size(), std::size_t{501});
  // The tuple present before keeps its names, and the first tuple of each
  // line keeps its own.
  for (const std::string& line : lines) {
    const std::string first_of_line =
        std::stoi(line.substr(0, line.find(','))) % 3 == 0 ? "x int,y int"
                                                           : "a int,b int";
    EXPECT_TRUE(r.Eleme(MakeSor(first_of_line, line))) << line;
  }
  for (int i = 0; i < r.Elemszam(); ++i) {
    const Sor sor = r[i];
    const std::string line = sor.TupleLine();
    const int a = std::stoi(line.substr(0, line.find(',')));
    const bool first_had_other_names = line != "5,5" && a % 3 == 0;
    EXPECT_EQ(sor.Nodes()[0].name, first_had_other_names ? "x" : "a") << line;
  }
}

// The ordering text of a tuple over all its attributes.
std::string OrderingText(const Sor& sor) {
  std::string text;
  for (const std::size_t i : sor.NameOrder()) {
    AppendOrderingText(sor.Nodes()[i].value, sor.Literals(), text);
  }
  return text;
}

// Expects the relation to hold exactly the tuple lines `lines` (in any
// order) and its tuples to ascend in ordering text; tied tuples may come in
// either order.
void ExpectSetInOrder(const Relacio& r, std::vector<std::string> lines) {
  std::vector<std::string> held;
  std::string previous;
  for (int i = 0; i < r.Elemszam(); ++i) {
    held.push_back(r.TupleLine(i));
    const std::string text = OrderingText(r[i]);
    if (i > 0 && text < previous) {
      ADD_FAILURE() << "tuple " << i << " (" << held.back()
                    << ") comes before the one in front of it";
      return;
    }
    previous = text;
  }
  std::sort(held.begin(), held.end());
  std::sort(lines.begin(), lines.end());
  EXPECT_TRUE(held == lines) << "the relation holds other tuples";
}

TEST_F(RelacioTest, BulkTuplesGivenByTheirLineMeetTheirDuplicates) {
  // Loading gives a plain tuple with its tuple line, hashed as it stands,
  // and any other from its values alone: a duplicate is dropped whichever
  // way it and its first came, before and after the rows made threads
  // worth it.
  const std::shared_ptr<const Schema> ab = LayoutOf(MakeSor("a int,b int", ""));
  Relacio mixed;
  Relacio by_values;
  std::vector<std::string> lines;
  for (int i = 0; i < 70'000; ++i) {
    lines.push_back(std::to_string(i % 5'003) + "," + std::to_string(i % 7));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t comma = line.find(',');
    const std::vector<std::string_view> values = {line.substr(0, comma),
                                                  line.substr(comma + 1)};
    if (i % 3 == 0) {
      mixed.Betesz(ab, values);
    } else {
      mixed.Betesz(ab, values, line);
    }
    by_values.Betesz(ab, values);
  }
  mixed.Fit();
  by_values.Fit();
  // 5,003 and 7 share no factor: the pairs repeat after 35,021 lines.
  EXPECT_EQ(mixed.Elemszam(), 35'021);
  EXPECT_EQ(Printout(mixed), Printout(by_values));
  // A second block of the same lines adds nothing.
  for (const std::string& line : lines) {
    const std::size_t comma = line.find(',');
    const std::string_view text = line;
    const std::vector<std::string_view> values = {text.substr(0, comma),
                                                  text.substr(comma + 1)};
    mixed.Betesz(ab, values, text);
  }
  mixed.Fit();
  EXPECT_EQ(Printout(mixed), Printout(by_values));
}

TEST_F(RelacioTest, ManyTuplesAreOrderedAsFewAre) {
  // Enough tuples to be sorted by their first bytes, many sharing them
  // ("12345678" in front) and some tied on their whole ordering texts
  // ("123456781,23" and "1234567812,3").
  std::mt19937 random(7);
  std::vector<std::string> lines;
  std::unordered_set<std::string> seen;
  Relacio r;
  const std::shared_ptr<const Schema> layout =
      LayoutOf(MakeSor("a int,b int", ""));
  for (int i = 0; i < 90'000; ++i) {
    const std::string a = "12345678" + std::to_string(random() % 400);
    const std::string b = std::to_string(random() % 400);
    BeteszBulk(r, layout, MakeSor("a int,b int", a + "," + b));
    if (seen.insert(a + "," + b).second) lines.push_back(a + "," + b);
  }
  r.Fit();
  ASSERT_GT(lines.size(), std::size_t{1} << 16);
  ASSERT_EQ(r.Elemszam(), static_cast<int>(lines.size()));
  ExpectSetInOrder(r, lines);
}

TEST_F(RelacioTest, ManyTuplesOfMixedArityAreSortedOnTheirWholeTexts) {
  // Past 4,096 tuples of one and two attributes, whether added at once or
  // in two runs (the second merged with the first) or by a union.
  std::mt19937 random(11);
  const std::shared_ptr<const Schema> one = LayoutOf(MakeSor("a int", ""));
  const std::shared_ptr<const Schema> two =
      LayoutOf(MakeSor("a int,b int", ""));
  Relacio first;
  Relacio second;
  std::vector<std::string> first_lines;
  std::vector<std::string> all_lines;
  std::unordered_set<std::string> seen;
  for (int i = 0; i < 6'000; ++i) {
    const std::string a = std::to_string(random() % 3'000);
    const bool pair = random() % 2 == 0;
    const std::string line = pair ? a + "," + std::to_string(random() % 30) : a;
    const Sor sor = MakeSor(pair ? "a int,b int" : "a int", line);
    Relacio& target = i < 5'000 ? first : second;
    BeteszBulk(target, pair ? two : one, sor);
    if (!seen.insert(line).second) continue;
    all_lines.push_back(line);
    if (i < 5'000) first_lines.push_back(line);
  }
  first.Fit();
  ASSERT_GT(first.Elemszam(), 4'096);
  ExpectSetInOrder(first, first_lines);
  second.Fit();
  // The union's schema lines agree only when both first tuples have the
  // same arity; then every tuple of either is kept.
  const Relacio both = first + second;
  if (first.SchemaLine() == second.SchemaLine()) {
    ExpectSetInOrder(both, all_lines);
  } else {
    EXPECT_EQ(both.Elemszam(), 0);
  }
  // Adding the rest to the ordered first run merges them in.
  Relacio grown = first;
  for (int i = 0; i < second.Elemszam(); ++i) {
    const Sor sor = second[i];
    BeteszBulk(grown, LayoutOf(sor), sor);
  }
  grown.Fit();
  ExpectSetInOrder(grown, all_lines);
}

TEST_F(RelacioTest, BeteszIgnoresSameValuesUnderOtherNames) {
  Relacio r;
  r.Betesz(MakeSor("a int,b int", "1,2"));
  const Sor other = MakeSor("x text,y text", "1,2");
  EXPECT_TRUE(r.Eleme(other));
  r.Betesz(other);
  EXPECT_EQ(r.Elemszam(), 1);
  EXPECT_EQ(Printout(r), "(a int, b int)\n1,2\n");
  // The same values in another stored order are the same tuple too.
  r.Betesz(MakeSor("b int,a int", "2,1"));
  EXPECT_EQ(Printout(r), "(a int, b int)\n1,2\n");
}

TEST_F(RelacioTest, PrintsTuplesInTupleOrder) {
  literals_.Betesz("a", "Zed");
  literals_.Betesz("aa", "Abe");
  struct Case {
    std::string_view declarations;
    std::vector<std::string_view> inserted;
    std::string_view want;
  };
  const Case kCases[] = {
      {"a int", {"3", "2", "1"}, "(a int)\n1\n2\n3\n"},
      {"a int", {"9", "10"}, "(a int)\n10\n9\n"},
      {"a int", {"10", "9"}, "(a int)\n10\n9\n"},
      {"n s", {"'a'", "'aa'"}, "(n s)\n'Abe'\n'Zed'\n"},
      {"b int,a int", {"1,2", "2,1"}, "(a int, b int)\n1,2\n2,1\n"},
      {"a int", {}, "()\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    const Relacio r = MakeRelacio(c.declarations, c.inserted, literals_);
    EXPECT_EQ(Printout(r), c.want);
    EXPECT_EQ(r.SchemaLine(), c.want.substr(0, c.want.find('\n')));
  }
}

TEST_F(RelacioTest, TiedTuplesAreAllKept) {
  // ab,c and a,bc build the same ordering text: their relative order is
  // open, but both stay, and both come before b,a.
  const Relacio r = MakeRelacio("x s,y s", {"b,a", "ab,c", "a,bc"});
  EXPECT_EQ(r.Elemszam(), 3);
  EXPECT_EQ(TupleLines(Printout(r)),
            (std::vector<std::string>{"a,bc", "ab,c", "b,a"}));
  EXPECT_EQ(r.TupleLine(2), "b,a");
}

TEST_F(RelacioTest, KiveszRemovesTupleWithSameTupleLine) {
  struct Case {
    std::string_view remove, want;
  };
  constexpr Case kCases[] = {
      {"2", "(a int)\n1\n3\n"},
      {"1", "(a int)\n2\n3\n"},
      {"3", "(a int)\n1\n2\n"},
      {"4", "(a int)\n1\n2\n3\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.remove);
    Relacio r = MakeRelacio("a int", {"3", "1", "2"});
    RelacioTesting::Kivesz(r, MakeSor("a int", c.remove));
    EXPECT_EQ(Printout(r), c.want);
  }
  Relacio r = MakeRelacio("a int", {"1"});
  RelacioTesting::Kivesz(r, MakeSor("other text", "1"));
  EXPECT_EQ(Printout(r), "()\n");
  EXPECT_EQ(r.Elemszam(), 0);
  RelacioTesting::Kivesz(r, MakeSor("a int", "1"));
  EXPECT_EQ(Printout(r), "()\n");
}

TEST_F(RelacioTest, IndexGivesTupleInOrderOrEmptyTuple) {
  const Relacio r = MakeRelacio("b text,a int", {"y,2", "x,1"});
  EXPECT_EQ(Stored(r[0]), "b:text=x; a:int=1");
  EXPECT_EQ(Stored(r[1]), "b:text=y; a:int=2");
  EXPECT_EQ(Stored(r[2]), "");
  EXPECT_EQ(Stored(r[-1]), "");
  EXPECT_EQ(Stored(Relacio()[0]), "");
  EXPECT_EQ(Relacio().SchemaLine(), "()");
}

TEST_F(RelacioTest, CopiesAreIndependent) {
  const std::string before = "(a int)\n1\n2\n";
  Relacio r = MakeRelacio("a int", {"2", "1"});
  {
    Relacio copy = r;
    copy.Betesz(MakeSor("a int", "0"));
    EXPECT_EQ(Printout(copy), "(a int)\n0\n1\n2\n");
  }
  {
    Relacio copy = r;
    RelacioTesting::Kivesz(copy, MakeSor("a int", "1"));
    EXPECT_EQ(Printout(copy), "(a int)\n2\n");
  }
  {
    Relacio copy = r;
    copy.Atnevez("b");
    EXPECT_EQ(Printout(copy), "(b int)\n1\n2\n");
  }
  {
    Relacio copy = r;
    copy.Urit();
    EXPECT_EQ(Printout(copy), "()\n");
  }
  EXPECT_EQ(Printout(r), before);
  // And changing the source leaves an earlier copy alone.
  const Relacio copy = r;
  r.Betesz(MakeSor("a int", "3"));
  RelacioTesting::Kivesz(r, MakeSor("a int", "1"));
  EXPECT_EQ(Printout(copy), before);
  EXPECT_EQ(Printout(r), "(a int)\n2\n3\n");
}

TEST_F(RelacioTest, AssignmentReplacesAllTuples) {
  Relacio target = MakeRelacio("x text", {"p", "q"});
  target = MakeRelacio("a int", {"1"});
  EXPECT_EQ(Printout(target), "(a int)\n1\n");
  target = Relacio();
  EXPECT_EQ(Printout(target), "()\n");
}

TEST_F(RelacioTest, ValuesSurviveStorageByteForByte) {
  literals_.Betesz("a", "Zed");
  // A nine-byte text that starts with byte 1 and holds the number 1.
  std::string tagged(9, '\0');
  tagged[0] = '\x01';
  tagged[1] = '\x01';
  const std::string values[] = {
      tagged,
      "\x01",
      "\x02",
      std::string("\x02\x01"),
      "'a'",
      "'ab'",
      "'a",
      "a'",
      "''",
      "'''",
      "'zz'",
      "",
      std::string(1, '\0') + "x",
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(::testing::PrintToString(value));
    Sor sor(literals_);
    sor.Betesz("v", "s", value);
    Relacio r(literals_);
    r.Betesz(sor);
    r.Betesz(MakeSor("v s", "plain", literals_));
    EXPECT_TRUE(r.Eleme(sor));
    EXPECT_EQ(r.Elemszam(), 2);
    const int at = r[0]["v"] == "plain" ? 1 : 0;
    EXPECT_EQ(r[at]["v"], value);
    // Viewed where it is stored, as its text, unless a literal's key holds
    // it; then only ValueAt makes its text.
    const std::optional<std::string_view> text = r.TextAt(at, 0);
    if (value == "'a'") {
      EXPECT_FALSE(text.has_value());
    }
    if (text) {
      EXPECT_EQ(*text, value);
    } else {
      EXPECT_EQ(r.ValueAt(at, 0), value);
    }
    EXPECT_EQ(r.TextAt(1 - at, 0), std::optional<std::string_view>("plain"));
    EXPECT_EQ(r.TupleLine(at), Line(sor));
    RelacioTesting::Kivesz(r, sor);
    EXPECT_EQ(Printout(r), "(v s)\nplain\n");
  }
}

// A row's cell bounds are kept in one, two, four or eight bytes each, as
// its cells' size needs: rows on either side of each step, and a last
// cell that alone makes the row wide, must read back as they were written.
TEST_F(RelacioTest, CellsOfAnySizeSurviveStorage) {
  struct Case {
    std::string_view name;
    std::vector<std::size_t> sizes;  // of the values of a, b, c, ...
  };
  const Case kCases[] = {
      {"one empty cell", {0}},
      {"one cell past a byte", {300}},
      {"all narrow", {1, 2, 3}},
      {"cells of exactly 255 bytes", {100, 100, 55}},
      {"cells of 256 bytes", {100, 100, 56}},
      {"the last cell makes it wide", {1, 1, 300}},
      {"the first cell makes it wide", {300, 1, 1}},
      {"empty cells around a wide one", {0, 70'000, 0}},
      {"cells of exactly 65535 bytes", {65'000, 535, 0}},
      {"cells of 65536 bytes", {65'000, 536, 0}},
      {"four wide cells", {70'000, 256, 65'536, 3}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string declarations;
    std::string values;
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < c.sizes.size(); ++k) {
      if (k > 0) {
        declarations += ",";
        values += ",";
      }
      declarations += std::string(1, static_cast<char>('a' + k)) + " s";
      texts.push_back(std::string(c.sizes[k], static_cast<char>('p' + k)));
      values += texts.back();
    }
    // A narrow row beside the wide one: rows of both kinds in one store.
    std::string narrow_values(c.sizes.size() - 1, ',');
    narrow_values.insert(0, "0");
    const Relacio r =
        MakeRelacio(declarations, {values, narrow_values}, literals_);
    std::string schema = "(";
    for (std::size_t k = 0; k < c.sizes.size(); ++k) {
      if (k > 0) schema += ", ";
      schema += std::string(1, static_cast<char>('a' + k)) + " s";
    }
    schema += ")";
    ASSERT_EQ(r.Elemszam(), 2);
    EXPECT_EQ(r.SchemaLine(), schema);
    const int wide = r.TupleLine(0) == values ? 0 : 1;
    EXPECT_EQ(r.TupleLine(wide), values);
    EXPECT_EQ(r.TupleLine(1 - wide), narrow_values);
    for (std::size_t k = 0; k < c.sizes.size(); ++k) {
      EXPECT_EQ(r[wide][std::string(1, static_cast<char>('a' + k))], texts[k]);
    }
    Relacio one_by_one(literals_);
    one_by_one.Betesz(MakeSor(declarations, values, literals_));
    one_by_one.Betesz(MakeSor(declarations, narrow_values, literals_));
    EXPECT_EQ(Printout(one_by_one), Printout(r));
    // Rows copied as they are (union), made anew (projection onto all
    // attributes, one at a time) and joined (product).
    const Relacio other = MakeRelacio(declarations, {"x"}, literals_);
    EXPECT_EQ((r + other).Elemszam(), 3);
    EXPECT_TRUE((r + other).Eleme(r[wide]));
    EXPECT_EQ(Printout(r.Leszukit("a")),
              Printout(MakeRelacio("a s", {texts[0], "0"}, literals_)));
    Relacio one(literals_);
    one.Betesz(MakeSor("z s", "z", literals_));
    const Relacio joined = r * one;
    EXPECT_TRUE(
        joined.Eleme(MakeSor(declarations + ",z s", values + ",z", literals_)));
    EXPECT_EQ(Printout(joined.Leszukit(declarations.substr(0, 1))),
              Printout(r.Leszukit("a")));
  }
}

TEST_F(RelacioTest, ControlBytesBetweenQuotesAreKeptAsWritten) {
  literals_.Betesz("a", "Ann");
  // Byte 1 and bytes of 128 and up between two quotes, as a tuple line can
  // hold them after a literal and before an unpaired quote.
  const std::string values[] = {
      "'a'\x01\x81'",
      "'a'\x01\x81\x82'",
      "'\x01\x81'",
      "x'\x01\x81'",
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(::testing::PrintToString(value));
    Sor sor(literals_);
    sor.Betesz("v", "s", value);
    Relacio r(literals_);
    r.Betesz(sor);
    EXPECT_EQ(r[0]["v"], value);
    EXPECT_EQ(Printout(r), "(v s)\n" + Line(sor) + "\n");
  }
}

TEST_F(RelacioTest, UnionNeedsEqualSchemaLines) {
  const Relacio r = MakeRelacio("a int,b int", {"1,2", "3,4"});
  // Same names and types in another stored order.
  const Relacio s = MakeRelacio("b int,a int", {"4,3", "6,5"});
  EXPECT_EQ(Printout(r + s), "(a int, b int)\n1,2\n3,4\n5,6\n");
  EXPECT_EQ(Printout(s + r), "(a int, b int)\n1,2\n3,4\n5,6\n");
  const Relacio other_type = MakeRelacio("a int,b text", {"7,8"});
  EXPECT_EQ(Printout(r + other_type), "()\n");
  EXPECT_EQ(Printout(other_type + r), "()\n");
  EXPECT_EQ(Printout(r), "(a int, b int)\n1,2\n3,4\n");
}

TEST_F(RelacioTest, UnionWithItselfOrAnEmptyRelation) {
  const Relacio r = MakeRelacio("a int", {"2", "1"});
  const Relacio empty;
  EXPECT_EQ(Printout(r + r), "(a int)\n1\n2\n");
  EXPECT_EQ(Printout(r + empty), "(a int)\n1\n2\n");
  EXPECT_EQ(Printout(empty + r), "(a int)\n1\n2\n");
  EXPECT_EQ(Printout(empty + empty), "()\n");
}

TEST_F(RelacioTest, UnionWithAnOperandThatHoldsTheOther) {
  // "1,23" and "12,3" tie in tuple order (both read "123"): which comes
  // first is open, in an operand and in the union alike, but the union
  // holds each tuple once and keeps the tuple order.
  const Relacio b = MakeRelacio("a int,b int", {"1,23", "12,3", "5,6"});
  ExpectSetInOrder(b, {"1,23", "12,3", "5,6"});
  const Relacio first = MakeRelacio("a int,b int", {"1,23"});
  ExpectSetInOrder(first + b, {"1,23", "12,3", "5,6"});
  ExpectSetInOrder(b + first, {"1,23", "12,3", "5,6"});
  EXPECT_EQ((first + b).SchemaLine(), "(a int, b int)");
  // A union's own tie, between a tuple of each operand, counts too.
  const Relacio u = first + MakeRelacio("a int,b int", {"12,3"});
  ExpectSetInOrder(u, {"1,23", "12,3"});
  ExpectSetInOrder(MakeRelacio("a int,b int", {"12,3"}) + u, {"1,23", "12,3"});
  // Without ties the union is the second operand as it is.
  const Relacio c = MakeRelacio("a int,b int", {"3,4", "1,2", "5,6"});
  EXPECT_EQ(Printout(MakeRelacio("a int,b int", {"5,6"}) + c),
            "(a int, b int)\n1,2\n3,4\n5,6\n");
  // Other stored orders stay what they were, as a renaming by position
  // shows.
  Relacio renamed = MakeRelacio("b int,a int", {"6,5"}) + c;
  renamed.Atnevez("x,y");
  EXPECT_EQ(Printout(renamed), "(x int, y int)\n1,2\n3,4\n6,5\n");
}

// A union whose first operand the second holds row for row is the second
// operand, unless a tie in tuple order puts a tuple of the second's own
// in front: the union places those first, whatever order they had there.
TEST_F(RelacioTest, UnionOfAnOperandTheOtherHolds) {
  struct Case {
    std::string_view declarations;
    std::vector<std::string_view> first, second;
    std::string_view want;
  };
  const Case kCases[] = {
      {"a int,b int", {"5,6"}, {"3,4", "1,2", "5,6"}, "1,2\n3,4\n5,6\n"},
      {"a int,b int", {"1,2", "5,6"}, {"1,2", "3,4", "5,6"}, "1,2\n3,4\n5,6\n"},
      {"a int,b int", {"12,3"}, {"1,23", "12,3", "5,6"}, "1,23\n12,3\n5,6\n"},
      {"a int,b int", {"12,3"}, {"12,3", "1,23", "5,6"}, "1,23\n12,3\n5,6\n"},
      {"a int,b int", {"1,23"}, {"1,23", "12,3", "5,6"}, "12,3\n1,23\n5,6\n"},
      {"a int,b int",
       {"1,23", "12,3"},
       {"0,1", "1,23", "12,3"},
       "0,1\n1,23\n12,3\n"},
      {"a int,b int",
       {"0,9", "1,23"},
       {"9,0", "12,3", "1,23", "0,9"},
       "0,9\n12,3\n1,23\n9,0\n"},
      {"a int,b int", {"5,6"}, {"5,6", "56,0"}, "5,6\n56,0\n"},
      {"a int,b int", {"9,9"}, {"1,2", "9,9"}, "1,2\n9,9\n"},
      {"a int", {"7"}, {"7"}, "7\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.first) + " + " +
                 ::testing::PrintToString(c.second));
    const Relacio first = MakeRelacio(c.declarations, c.first);
    const Relacio second = MakeRelacio(c.declarations, c.second);
    const std::string second_printout = Printout(second);
    const Relacio u = first + second;
    const std::string schema =
        c.declarations == "a int" ? "(a int)\n" : "(a int, b int)\n";
    EXPECT_EQ(Printout(u), schema + std::string(c.want));
    // Changing the union leaves the second operand as it was.
    Relacio renamed = u;
    renamed.Atnevez("x");
    EXPECT_EQ(Printout(second), second_printout);
  }
  // Another stored order of the same attributes keeps its rows.
  Relacio stored_otherwise = MakeRelacio("b int,a int", {"4,3"}) +
                             MakeRelacio("a int,b int", {"3,4", "1,2", "5,6"});
  stored_otherwise.Atnevez("x,y");
  EXPECT_EQ(Printout(stored_otherwise), "(x int, y int)\n1,2\n4,3\n5,6\n");
}

// The same against the rule the union follows, on random relations whose
// values often tie (1,23 and 12,3): the second operand's own tuples and the
// first's, each in its relation's order, merged in tuple order with the
// second's own first on a tie.
TEST_F(RelacioTest, UnionOfAnOperandTheOtherHoldsMergesByTheRule) {
  std::mt19937 random(2025);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<std::string> lines;
    const int count = 1 + static_cast<int>(random() % 24);
    for (int i = 0; i < count; ++i) {
      lines.push_back(std::to_string(random() % 40) + "," +
                      std::to_string(random() % 40));
    }
    std::vector<std::string_view> first_lines;
    for (const std::string& line : lines) {
      if (random() % 3 == 0) first_lines.push_back(line);
    }
    if (first_lines.empty()) first_lines.push_back(lines.front());
    const Relacio first = MakeRelacio("a int,b int", first_lines);
    const Relacio second =
        MakeRelacio("a int,b int",
                    std::vector<std::string_view>(lines.begin(), lines.end()));
    std::vector<int> own;  // the second's tuples the first lacks
    std::vector<std::string> first_held;
    for (int i = 0; i < first.Elemszam(); ++i) {
      first_held.push_back(first.TupleLine(i));
    }
    for (int i = 0; i < second.Elemszam(); ++i) {
      if (std::find(first_held.begin(), first_held.end(),
                    second.TupleLine(i)) == first_held.end()) {
        own.push_back(i);
      }
    }
    std::string want = "(a int, b int)\n";
    std::size_t o = 0;
    int f = 0;
    while (o < own.size() || f < first.Elemszam()) {
      if (f == first.Elemszam() ||
          (o < own.size() &&
           OrderingText(second[own[o]]) <= OrderingText(first[f]))) {
        want += second.TupleLine(own[o++]) + "\n";
      } else {
        want += first.TupleLine(f++) + "\n";
      }
    }
    EXPECT_EQ(Printout(first + second), want);
  }
}

TEST_F(RelacioTest, DifferenceRemovesTuplesOfSecondOperand) {
  const Relacio r = MakeRelacio("a int,b int", {"1,2", "3,4", "5,6"});
  struct Case {
    std::string_view name;
    Relacio left, right;
    std::string want;
  };
  const Case kCases[] = {
      {"nothing in common", r, MakeRelacio("a int,b int", {"7,8"}),
       Printout(r)},
      {"some in common", r, MakeRelacio("b int,a int", {"4,3", "8,7"}),
       "(a int, b int)\n1,2\n5,6\n"},
      {"itself", r, r, "()\n"},
      {"other schema", r, MakeRelacio("a int,b real", {"1,2"}), Printout(r)},
      {"empty left", Relacio(), r, "()\n"},
      {"empty right", r, Relacio(), Printout(r)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Printout(c.left - c.right), c.want);
  }
  EXPECT_EQ(Printout(r), "(a int, b int)\n1,2\n3,4\n5,6\n");
}

// A relation that alone holds its tuples gives them up to a difference;
// one that shares them with a copy leaves the copy as it was.
TEST_F(RelacioTest, DifferenceOfAnUnsharedRelationKeepsCopiesIntact) {
  std::vector<std::string> lines;
  for (int i = 0; i < 5'000; ++i) {
    lines.push_back(std::to_string(i) + "," + std::to_string(i % 7));
  }
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  std::vector<std::string_view> odd;
  for (std::size_t i = 1; i < views.size(); i += 2) odd.push_back(views[i]);
  const Relacio right = MakeRelacio("a int,b int", odd);
  const std::string want = Printout(MakeRelacio("a int,b int", views) - right);
  ASSERT_EQ(MakeRelacio("a int,b int", views).Elemszam() - 2'500,
            (MakeRelacio("a int,b int", views) - right).Elemszam());

  Relacio alone = MakeRelacio("a int,b int", views);
  const Relacio difference = std::move(alone) - right;
  EXPECT_EQ(Printout(difference), want);
  // Its index was made anew: every tuple kept is found, none dropped is.
  EXPECT_TRUE(difference.Eleme(MakeSor("a int,b int", "0,0")));
  EXPECT_FALSE(difference.Eleme(MakeSor("a int,b int", "1,1")));
  EXPECT_EQ(Printout(difference + right),
            Printout(MakeRelacio("a int,b int", views)));

  const Relacio held = MakeRelacio("a int,b int", views);
  Relacio shared = held;
  EXPECT_EQ(Printout(std::move(shared) - right), want);
  EXPECT_EQ(held.Elemszam(), 5'000);
  EXPECT_EQ(Printout(held), Printout(MakeRelacio("a int,b int", views)));
}

TEST_F(RelacioTest, ProductJoinsEveryPairOfTuples) {
  const Relacio r = MakeRelacio("b int,a int", {"2,1", "4,3"});
  const Relacio s = MakeRelacio("c text", {"x", "y", "z"});
  const Relacio p = r * s;
  EXPECT_EQ(Printout(p),
            "(a int, b int, c text)\n1,2,x\n1,2,y\n1,2,z\n3,4,x\n3,4,y\n"
            "3,4,z\n");
  // Each joined tuple has the left operand's attributes first.
  EXPECT_EQ(Stored(p[0]), "b:int=2; a:int=1; c:text=x");
  EXPECT_EQ(Printout(r * Relacio()), "()\n");
  EXPECT_EQ(Printout(Relacio() * s), "()\n");
  EXPECT_EQ(Printout(r * r), Printout(r));
}

TEST_F(RelacioTest, ProductKeepsLeftAttributeOnNameClash) {
  const Relacio r = MakeRelacio("a int,b int", {"1,2"});
  const Relacio s = MakeRelacio("b text,c int", {"3,4", "5,6"});
  EXPECT_EQ(Printout(r * s), "(a int, b int, c int)\n1,2,4\n1,2,6\n");
  // Joined tuples with the same tuple line are kept once.
  const Relacio t = MakeRelacio("b text", {"3", "5"});
  EXPECT_EQ(Printout(r * t), "(a int, b int)\n1,2\n");
}

TEST_F(RelacioTest, LeszukitProjectsAndDropsDuplicates) {
  const Relacio r = MakeRelacio("a int,b int", {"1,2", "1,3", "2,2"});
  struct Case {
    std::string_view names, want;
  };
  constexpr Case kCases[] = {
      {"a", "(a int)\n1\n2\n"},
      {"a,zz", "(a int)\n1\n2\n"},
      {"b", "(b int)\n2\n3\n"},
      {"b,a", "(a int, b int)\n1,2\n1,3\n2,2\n"},
      // No attribute left: one tuple without attributes.
      {"", "()\n\n"},
      {"zz", "()\n\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.names);
    EXPECT_EQ(Printout(r.Leszukit(c.names)), c.want);
  }
  EXPECT_EQ(Stored(r.Leszukit("b,a")[0]), "a:int=1; b:int=2");
  EXPECT_EQ(Printout(r), "(a int, b int)\n1,2\n1,3\n2,2\n");
  EXPECT_EQ(Printout(Relacio().Leszukit("a")), "()\n");
}

TEST_F(RelacioTest, AtnevezRenamesByPositionAndReorders) {
  struct Case {
    std::string_view declarations;
    std::vector<std::string_view> lines;
    std::string_view names, want;
  };
  const Case kCases[] = {
      {"a int,b int", {"1,9", "2,8"}, "b,a", "(a int, b int)\n8,2\n9,1\n"},
      {"a int,b text", {"1,9"}, "b,a", "(a text, b int)\n9,1\n"},
      {"a int,b int", {"1,9", "1,8"}, "x,x", "(x int)\n1\n"},
      {"a int,b int", {"1,9", "2,8"}, "x", "(x int)\n1\n2\n"},
      {"a int,b int", {"1,9", "2,8"}, "x,y,z", "(x int, y int)\n1,9\n2,8\n"},
      {"a int", {}, "x", "()\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.names);
    Relacio r = MakeRelacio(c.declarations, c.lines);
    r.Atnevez(c.names);
    const Relacio stored = r;
    EXPECT_EQ(Printout(stored), c.want);
  }
}

TEST_F(RelacioTest, TagadasRewritesNegations) {
  struct Case {
    std::string_view in, want;
  };
  constexpr Case kCases[] = {
      {"NOT,EQ,a,1", "NEQ,a,1"},
      {"NOT,NEQ,a,1", "EQ,a,1"},
      {"NOT,LT,a,5", "GTE,a,5"},
      {"NOT,LTE,a,5", "GT,a,5"},
      {"NOT,GT,a,5", "LTE,a,5"},
      {"NOT,GTE,a,5", "LT,a,5"},
      {"NOT,AND{EQ,a,1,EQ,b,2}", "NAND{EQ,a,1,EQ,b,2}"},
      {"NOT,OR{EQ,a,1,EQ,b,2}", "NOR{EQ,a,1,EQ,b,2}"},
      {"NOT,EQ", "NEQ"},
      {"NOT,NOT,NAND{EQ,a,1,EQ,b,2}", "NAND{EQ,a,1,EQ,b,2}"},
      {"NOT,NOT,EQ,a,1", "EQ,a,1"},
      {"NOT,NOT,LT,a,1", "LT,a,1"},
      {"NOT,NOT,NOT,NOT,EQ,a,1", "EQ,a,1"},
      // Each rule runs once, in order: these keep a NOT.
      {"NOT,NOT,NEQ,a,1", "NOT,EQ,a,1"},
      {"NOT,NOT,AND{EQ,a,1,EQ,b,2}", "NOT,NAND{EQ,a,1,EQ,b,2}"},
      {"NOT,NOT,NOT,EQ,a,1", "NOT,EQ,a,1"},
      {"NOT,NAND{EQ,a,1,EQ,b,2}", "NOT,NAND{EQ,a,1,EQ,b,2}"},
      {"NOT,NOR{EQ,a,1,EQ,b,2}", "NOT,NOR{EQ,a,1,EQ,b,2}"},
      // A removal can make a match start before it.
      {"NONOT,NOT,T,NOT,EQ,a,1", "NOT,NEQ,a,1"},
      // The word after NOT, must end there.
      {"NOT,EQUAL,a,1", "NOT,EQUAL,a,1"},
      {"NOT,ORX{EQ,a,1,EQ,b,2}", "NOT,ORX{EQ,a,1,EQ,b,2}"},
      {"NOT,GTE5", "NOT,GTE5"},
      // Operands are text like any other.
      {"AND{EQ,a,NOT,EQ,b,2}", "AND{EQ,a,NEQ,b,2}"},
      {"OR{NOT,LT,a,1,NOT,GT,b,2}", "OR{GTE,a,1,LTE,b,2}"},
      {"EQ,a,1", "EQ,a,1"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    std::string text(c.in);
    Relacio::Tagadas(text);
    EXPECT_EQ(text, c.want);
  }
}

// People with literal names and cities, interned in `literals`: 'a' Ann,
// 'aa' North, 'ab' Bob, 'ac' South, 'ad' Cy.
Relacio People(Karakterlanc& literals) {
  literals.Betesz("a", "Ann");
  literals.Betesz("aa", "North");
  literals.Betesz("ab", "Bob");
  literals.Betesz("ac", "South");
  literals.Betesz("ad", "Cy");
  return MakeRelacio("name string,age int,city string",
                     {"'a',34,'aa'", "'ab',7,'ac'", "'ad',41,'aa'"}, literals);
}

TEST_F(RelacioTest, OsszehasonlitSelectsByAttributesAndConstants) {
  const Relacio people = People(literals_);
  constexpr std::string_view kSchema = "(age int, city string, name string)";
  constexpr std::string_view kAnn = "34,'North','Ann'";
  constexpr std::string_view kBob = "7,'South','Bob'";
  constexpr std::string_view kCy = "41,'North','Cy'";
  EXPECT_EQ(Printout(people), Expected(kSchema, {kAnn, kCy, kBob}));
  struct Case {
    std::string_view comparison, as_written;
    std::vector<std::string_view> want;
  };
  const Case kCases[] = {
      {"GT,age,30", "", {kAnn, kCy}},
      {"LT,age,10", "", {kBob}},
      {"EQ,age,07", "", {kBob}},
      {"EQ,city,'aa'", "EQ,city,'North'", {kAnn, kCy}},
      {"EQ,city,North", "", {}},
      {"LT,'a',name", "LT,'Ann',name", {kCy, kBob}},
      {"NEQ,name,city", "", {kAnn, kCy, kBob}},
      {"EQ,1,1", "", {}},
      {"NOT,GTE,age,34", "", {kBob}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.as_written.empty() ? c.comparison : c.as_written);
    EXPECT_EQ(Printout(RelacioTesting::Osszehasonlit(
                  people, std::string(c.comparison))),
              Expected(kSchema, c.want));
    const std::optional<Relacio> selected =
        people.Kivalaszt(std::string(c.comparison));
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(Printout(*selected), Expected(kSchema, c.want));
  }
  EXPECT_EQ(Printout(people), Expected(kSchema, {kAnn, kCy, kBob}));
}

TEST_F(RelacioTest, OsszehasonlitComparesFilledTexts) {
  literals_.Betesz("a", "7");
  literals_.Betesz("aa", "zzz");
  struct Case {
    std::string_view declarations;
    std::vector<std::string_view> lines;
    std::string_view comparison;
    std::vector<std::string_view> want;
  };
  const Case kCases[] = {
      // A name of the relation is an attribute, whatever its place.
      {"a int,b int", {"1,1", "1,2", "3,2"}, "EQ,a,b", {"1,1"}},
      {"a int,b int", {"1,1", "1,2", "3,2"}, "LT,a,b", {"1,2"}},
      {"a int,b int", {"1,1", "1,2", "3,2"}, "LT,2,a", {"3,2"}},
      {"a int,b int", {"1,1", "1,2", "3,2"}, "LT,a,2", {"1,1", "1,2"}},
      // Unquoted and quoted never meet.
      {"v s", {"7", "'a'"}, "EQ,v,7", {"7"}},
      {"v s", {"7", "'a'"}, "EQ,v,'a'", {"'7'"}},
      // A literal compares lower than every filled value.
      {"v s", {"7", "'a'"}, "LT,v,0", {"'7'"}},
      // The fill knows no decimal point.
      {"p s", {"3.5", "12", "9"}, "LT,p,10", {"9"}},
      {"p s", {"3.5", "12", "9"}, "GT,p,10", {"12", "3.5"}},
      // A bare key compares as its literal text.
      {"v s", {"aa", "b"}, "GT,v,b", {"aa"}},
      // Words are exact and upper case.
      {"v s", {"7", "8"}, "eq,v,7", {}},
      {"v s", {"7", "8"}, "XX,v,7", {}},
      {"v s", {"7", "8"}, "NOT,LTE,v,7", {"8"}},
      {"v s", {"7", "8"}, "NOT,GTE,v,8", {"7"}},
      {"v s", {"7", "8"}, "GTE,v,7", {"7", "8"}},
      {"v s", {"7", "8"}, "LTE,v,7", {"7"}},
      // Two constants select nothing.
      {"v s", {"7", "8"}, "LT,1,2", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.comparison);
    const Relacio r = MakeRelacio(c.declarations, c.lines, literals_);
    EXPECT_EQ(
        Printout(RelacioTesting::Osszehasonlit(r, std::string(c.comparison))),
        Expected(r.SchemaLine(), c.want));
  }
}

TEST_F(RelacioTest, OsszehasonlitOfMoreThanTwoOperandsSelectsNothing) {
  // Even where a value holds the commas of the operands that follow.
  Sor sor;
  sor.Betesz("a", "s", "1,2");
  Relacio r;
  r.Betesz(sor);
  r.Betesz(MakeSor("a s", "1"));
  EXPECT_EQ(Printout(RelacioTesting::Osszehasonlit(r, "EQ,a,1,2")), "()\n");
  EXPECT_EQ(Printout(RelacioTesting::Osszehasonlit(r, "EQ,a,1")), "(a s)\n1\n");
}

TEST_F(RelacioTest, OsszehasonlitDecidesAttributesByFirstTuple) {
  // The first tuple in order has no b, so b is a constant for every tuple:
  // 00000000000000b is greater than both values of a.
  Relacio r;
  r.Betesz(MakeSor("a int,b s", "2,x"));
  r.Betesz(MakeSor("a int", "1"));
  ASSERT_EQ(Stored(r[0]), "a:int=1");
  EXPECT_EQ(TupleLines(Printout(RelacioTesting::Osszehasonlit(r, "GT,b,a"))),
            (std::vector<std::string>{"1", "2,x"}));
  // With b in the first tuple, a tuple without it compares its empty text.
  Relacio s;
  s.Betesz(MakeSor("a int,b s", "1,x"));
  s.Betesz(MakeSor("a int", "2"));
  ASSERT_EQ(Stored(s[0]), "a:int=1; b:s=x");
  EXPECT_EQ(TupleLines(Printout(RelacioTesting::Osszehasonlit(s, "GT,b,a"))),
            (std::vector<std::string>{"1,x"}));
  EXPECT_EQ(TupleLines(Printout(RelacioTesting::Osszehasonlit(s, "LT,b,a"))),
            (std::vector<std::string>{"2"}));
}

TEST_F(RelacioTest, ComparisonsOnEmptyRelationSelectNothing) {
  const Relacio empty;
  for (const std::string_view condition :
       {"GT,a,1", "EQ,1,1", "NOT,EQ,a,1", "AND{EQ,a,1,EQ,b,2}",
        "NAND{EQ,a,1,EQ,b,2}", "NOR{EQ,a,1,EQ,b,2}", "EQ,a"}) {
    SCOPED_TRACE(condition);
    EXPECT_EQ(
        Printout(RelacioTesting::Osszehasonlit(empty, std::string(condition))),
        "()\n");
  }
  for (const std::string_view condition :
       {"GT,a,1", "EQ,1,1", "NOT,EQ,a,1", "AND{EQ,a,1,EQ,b,2}",
        "NAND{EQ,a,1,EQ,b,2}", "NOR{EQ,a,1,EQ,b,2}"}) {
    SCOPED_TRACE(condition);
    const std::optional<Relacio> selected =
        empty.Kivalaszt(std::string(condition));
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(Printout(*selected), "()\n");
  }
  EXPECT_EQ(Printout(RelacioTesting::Osszehasonlit(MakeRelacio("a int", {"1"}),
                                                   "EQ,a")),
            "()\n");
}

// Every tuple of a, b, c, d in 1..3, for the selection tables.
Relacio Grid(ModelRelation& model) {
  Relacio r;
  for (int i = 0; i < 81; ++i) {
    const std::string values =
        std::to_string(i / 27 + 1) + "," + std::to_string(i / 9 % 3 + 1) + "," +
        std::to_string(i / 3 % 3 + 1) + "," + std::to_string(i % 3 + 1);
    const Sor sor = MakeSor("a int,b int,c int,d int", values);
    r.Betesz(sor);
    model.Betesz(sor);
  }
  return r;
}

TEST_F(RelacioTest, KivalasztSelectsByTheConditionsMeaning) {
  ModelRelation grid_model;
  const Relacio grid = Grid(grid_model);
  const std::string grid_printout = Printout(grid);
  ASSERT_EQ(grid_printout, grid_model.Printout());
  using Predicate = bool (*)(int a, int b, int c, int d);
  struct Case {
    std::string_view condition;
    Predicate holds;
  };
  const Case kCases[] = {
      {"GT,a,1", +[](int a, int, int, int) { return a > 1; }},
      {"NOT,GT,a,1", +[](int a, int, int, int) { return a <= 1; }},
      {"NOT,AND{EQ,a,1,EQ,b,2}",
       +[](int a, int b, int, int) { return !(a == 1 && b == 2); }},
      {"NOT,OR{EQ,a,1,EQ,b,2}",
       +[](int a, int b, int, int) { return a != 1 && b != 2; }},
      {"AND{NOT,EQ,a,1,EQ,b,2}",
       +[](int a, int b, int, int) { return a != 1 && b == 2; }},
      {"AND{EQ,a,1,EQ,b,2}",
       +[](int a, int b, int, int) { return a == 1 && b == 2; }},
      {"OR{EQ,a,1,EQ,b,2}",
       +[](int a, int b, int, int) { return a == 1 || b == 2; }},
      {"NAND{EQ,a,1,EQ,b,2}",
       +[](int a, int b, int, int) { return !(a == 1 && b == 2); }},
      {"NOR{EQ,a,1,EQ,b,2}",
       +[](int a, int b, int, int) { return !(a == 1 || b == 2); }},
      {"OR{EQ,a,1,AND{EQ,b,2,EQ,c,3}}",
       +[](int a, int b, int c, int) { return a == 1 || (b == 2 && c == 3); }},
      {"OR{AND{EQ,a,1,EQ,b,2},LT,c,3}",
       +[](int a, int b, int c, int) { return (a == 1 && b == 2) || c < 3; }},
      {"OR{EQ,a,1,OR{EQ,b,1,EQ,c,1}}",
       +[](int a, int b, int c, int) { return a == 1 || b == 1 || c == 1; }},
      {"AND{NOR{EQ,a,1,NAND{EQ,b,2,EQ,c,3}},GT,d,2}",
       +[](int a, int b, int c, int d) {
         return !(a == 1 || !(b == 2 && c == 3)) && d > 2;
       }},
      // A negated OR group as the right operand of an AND.
      {"AND{GT,a,1,NOT,OR{EQ,b,1,EQ,b,2}}",
       +[](int a, int b, int, int) { return a > 1 && b != 1 && b != 2; }},
      // Comparisons that select nothing.
      {"OR{EQ,a,9,EQ,b,2}", +[](int, int b, int, int) { return b == 2; }},
      {"AND{EQ,a,9,EQ,b,2}", +[](int, int, int, int) { return false; }},
      {"NAND{EQ,a,1,EQ,b,9}", +[](int, int, int, int) { return true; }},
      {"NOR{EQ,a,9,EQ,b,9}", +[](int, int, int, int) { return true; }},
      // Two groups in one group are taken by their meaning.
      {"AND{OR{EQ,a,1,EQ,b,2},OR{EQ,c,3,EQ,d,1}}",
       +[](int a, int b, int c, int d) {
         return (a == 1 || b == 2) && (c == 3 || d == 1);
       }},
      {"NOR{AND{EQ,a,1,EQ,b,2},NAND{EQ,c,3,EQ,d,1}}",
       +[](int a, int b, int c, int d) {
         return !((a == 1 && b == 2) || !(c == 3 && d == 1));
       }},
      // A NOT left by the rewriting negates what follows it.
      {"NOT,NOT,NEQ,a,1", +[](int a, int, int, int) { return a != 1; }},
      {"NOT,NOT,AND{EQ,a,1,EQ,b,2}",
       +[](int a, int b, int, int) { return a == 1 && b == 2; }},
      {"NOT,NAND{EQ,a,1,EQ,b,2}",
       +[](int a, int b, int, int) { return a == 1 && b == 2; }},
      {"NOT,NOR{EQ,a,1,EQ,b,2}",
       +[](int a, int b, int, int) { return a == 1 || b == 2; }},
      {"OR{NOT,NAND{EQ,a,1,EQ,b,2},EQ,c,1}",
       +[](int a, int b, int c, int) { return (a == 1 && b == 2) || c == 1; }},
      {"AND{EQ,a,1,NOT,NOT,OR{EQ,b,1,EQ,c,1}}",
       +[](int a, int b, int c, int) { return a == 1 && (b == 1 || c == 1); }},
      {"AND{NOT,NOT,NEQ,a,1,EQ,b,2}",
       +[](int a, int b, int, int) { return a != 1 && b == 2; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.condition);
    ModelRelation want;
    for (const Sor& t : grid_model.Tuples()) {
      if (c.holds(std::stoi(t["a"]), std::stoi(t["b"]), std::stoi(t["c"]),
                  std::stoi(t["d"]))) {
        want.Betesz(t);
      }
    }
    const std::optional<Relacio> selected =
        grid.Kivalaszt(std::string(c.condition));
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(Printout(*selected), want.Printout());
  }
  EXPECT_EQ(Printout(grid), grid_printout);
}

// Records what an evaluation reports, one line per report.
class Recorder : public SelectionObserver {
 public:
  void Compared(std::string_view comparison, std::size_t kept) override {
    lines.push_back("compared " + std::string(comparison) + " " +
                    std::to_string(kept));
  }
  void Grouped(std::string_view group, std::size_t kept) override {
    lines.push_back("grouped " + std::string(group) + " " +
                    std::to_string(kept));
  }
  void Refused(SelectionRefusal reason, std::string_view text) override {
    lines.push_back("refused " + std::to_string(static_cast<int>(reason)) +
                    " " + std::string(text));
  }
  std::vector<std::string> lines;
};

TEST_F(RelacioTest, KivalasztReportsEachStepAndWhyItRefuses) {
  const Relacio r =
      MakeRelacio("a int,b int", {"1,1", "1,2", "2,1", "2,2", "3,3"});
  struct Case {
    std::string_view condition;
    bool selects;
    std::vector<std::string> reports;
  };
  const Case kCases[] = {
      {"AND{GT,a,1,LT,b,3}",
       true,
       {"compared GT,a,1 3", "compared LT,b,3 4",
        "grouped AND{GT,a,1,LT,b,3} 2"}},
      {"NOT,OR{AND{EQ,a,1,EQ,b,1},EQ,a,3}",
       true,
       {"compared EQ,a,1 2", "compared EQ,b,1 2",
        "grouped AND{EQ,a,1,EQ,b,1} 1", "compared EQ,a,3 1",
        "grouped NOR{(r),EQ,a,3} 3"}},
      {"EQ,a", false, {"refused 0 EQ,a"}},
      {"FOO,a,1", false, {"refused 1 FOO,a,1"}},
      {"FOO{EQ,a,1,EQ,b,2}", false, {"refused 2 FOO{EQ,a,1,EQ,b,2}"}},
      {"AND{EQ,a,1,EQ,b,2", false, {"refused 3 {EQ,a,1,EQ,b,2"}},
      {"AND{EQ,a,1}", false, {"refused 4 AND{EQ,a,1}"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.condition);
    Recorder recorder;
    const std::optional<Relacio> selected =
        r.Kivalaszt(std::string(c.condition), &recorder);
    EXPECT_EQ(selected.has_value(), c.selects);
    EXPECT_EQ(recorder.lines, c.reports);
    // Watching changes nothing selected.
    const std::optional<Relacio> unwatched =
        r.Kivalaszt(std::string(c.condition));
    ASSERT_EQ(unwatched.has_value(), selected.has_value());
    if (selected) {
      EXPECT_EQ(Printout(*selected), Printout(*unwatched));
    }
  }
}

TEST_F(RelacioTest, KivalasztRefusesConditionsWithoutMeaning) {
  const Relacio filled = MakeRelacio("a int,b int", {"1,2", "2,1"});
  const Relacio empty;
  for (const std::string_view condition : {
           "XOR{EQ,a,1,EQ,b,2}",
           "{EQ,a,1,EQ,b,2}",
           "AND{EQ,a,1,EQ,b,2",
           "AND{EQ,a,1,EQ,b,2}}",
           "AND{EQ,a,1}",
           "AND{EQ,a,1,EQ,b}",
           // Rewritten to AND{EQ,a,NEQ,b,2}: the second operand has two
           // fields.
           "AND{EQ,a,NOT,EQ,b,2}",
           "EQ,a",
           "EQ",
           "",
           "}",
           // Words other than the six comparisons, alone, negated, grouped.
           "GE,a,1",
           "eq,a,1",
           "Eq,a,1",
           "NOT,GE,a,1",
           "NOT,NOT,eq,a,1",
           "AND{EQ,b,2,GE,a,1}",
           "OR{GE,a,1,EQ,b,2}",
           "AND{EQ,a,1,NOT,XOR,b,2}",
           // More than two operands, alone or as a group's last operand,
           // which is what a connective of three conditions leaves.
           "EQ,a,1,2",
           "NOT,EQ,a,1,2",
           "AND{EQ,a,1,EQ,b,2,EQ,a,2}",
           "OR{EQ,a,1,EQ,b,2,3}",
           // Not a call at all.
           "a=1",
           "a >= 1",
       }) {
    SCOPED_TRACE(condition);
    EXPECT_FALSE(filled.Kivalaszt(std::string(condition)).has_value());
    EXPECT_FALSE(empty.Kivalaszt(std::string(condition)).has_value());
  }
}

// Random relations for the model checks. Values are two characters wide
// (digits, or literals whose texts are two letters), so tuples of equal
// arity never tie under the tuple order and the order is fully determined.
class RandomRelations {
 public:
  struct Attribute {
    std::string name, type;
  };
  using Layout = std::vector<Attribute>;

  explicit RandomRelations(unsigned seed) : rng_(seed) {
    literals_.Betesz("a", "Pa");
    literals_.Betesz("aa", "Pb");
    literals_.Betesz("ab", "Pc");
  }

  // The table of the literals of the tuples made.
  const Karakterlanc& Literals() const { return literals_; }

  int Below(int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(rng_);
  }

  // 1 to 3 distinct names of a to d, mostly of type int.
  Layout NewLayout() {
    std::vector<std::string> names = {"a", "b", "c", "d"};
    std::shuffle(names.begin(), names.end(), rng_);
    Layout layout;
    const int size = 1 + Below(3);
    for (int i = 0; i < size; ++i) {
      layout.push_back({names[i], Below(4) == 0 ? "text" : "int"});
    }
    return layout;
  }

  // The same attributes in another stored order.
  Layout Shuffled(Layout layout) {
    std::shuffle(layout.begin(), layout.end(), rng_);
    return layout;
  }

  Sor Tuple(const Layout& layout) {
    static constexpr std::string_view kValues[] = {"10",  "11",   "12",  "13",
                                                   "'a'", "'aa'", "'ab'"};
    Sor sor(literals_);
    for (const Attribute& attribute : layout) {
      sor.Betesz(attribute.name, attribute.type,
                 std::string(kValues[Below(std::size(kValues))]));
    }
    return sor;
  }

  // Up to `most` tuples; with `shuffle`, each in its own stored order.
  std::pair<Relacio, ModelRelation> Pair(const Layout& layout, int most,
                                         bool shuffle) {
    Relacio relacio(literals_);
    ModelRelation model;
    const int count = Below(most + 1);
    for (int i = 0; i < count; ++i) {
      const Sor sor = Tuple(shuffle ? Shuffled(layout) : layout);
      relacio.Betesz(sor);
      model.Betesz(sor);
    }
    return {std::move(relacio), std::move(model)};
  }

  // 0 to 4 names, repeats allowed, from `pool`.
  std::string NameList(std::string_view pool) {
    std::string list;
    const int count = Below(5);
    for (int i = 0; i < count; ++i) {
      if (i > 0) list += ',';
      list += pool[Below(static_cast<int>(pool.size()))];
    }
    return list;
  }

 private:
  std::mt19937 rng_;
  Karakterlanc literals_;
};

TEST_F(RelacioTest, ModelCheckInsertionAndRemoval) {
  RandomRelations random(1000);
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const RandomRelations::Layout layout = random.NewLayout();
    Relacio relacio(random.Literals());
    ModelRelation model;
    std::vector<std::pair<Relacio, std::string>> copies;
    for (int step = 0; step < 40; ++step) {
      const Sor sor = random.Tuple(random.Shuffled(layout));
      const int op = random.Below(10);
      if (op < 6) {
        relacio.Betesz(sor);
        model.Betesz(sor);
      } else if (op < 8) {
        RelacioTesting::Kivesz(relacio, sor);
        model.Kivesz(sor);
      } else if (op < 9) {
        ASSERT_EQ(Printout(relacio), model.Printout()) << "step " << step;
        ASSERT_EQ(relacio.Eleme(sor), model.Eleme(sor)) << "step " << step;
      } else {
        copies.emplace_back(relacio, model.Copy().Printout());
      }
    }
    EXPECT_EQ(Printout(relacio), model.Printout());
    EXPECT_EQ(relacio.Elemszam(), static_cast<int>(model.Tuples().size()));
    for (const auto& [copy, printout] : copies) {
      EXPECT_EQ(Printout(copy), printout);
    }
  }
}

TEST_F(RelacioTest, ModelCheckOperators) {
  RandomRelations random(2024);
  for (int trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE(trial);
    const RandomRelations::Layout layout_a = random.NewLayout();
    // Mostly the same attributes as A, so that union and difference have
    // work to do; sometimes other ones.
    const RandomRelations::Layout layout_b =
        random.Below(3) != 0 ? random.Shuffled(layout_a) : random.NewLayout();
    const bool shuffle = random.Below(2) == 0;
    const auto [a, model_a] = random.Pair(layout_a, 8, shuffle);
    const auto [b, model_b] = random.Pair(layout_b, 8, shuffle);
    const std::string a_printout = Printout(a);
    const std::string b_printout = Printout(b);
    ASSERT_EQ(a_printout, model_a.Printout());
    ASSERT_EQ(b_printout, model_b.Printout());

    EXPECT_EQ(Printout(a + b), Union(model_a, model_b).Printout());
    EXPECT_EQ(Printout(a - b), Difference(model_a, model_b).Printout());
    EXPECT_EQ(Printout(a * b), Product(model_a, model_b).Printout());

    const std::string projected = random.NameList("abcde");
    EXPECT_EQ(Printout(a.Leszukit(projected)),
              model_a.Leszukit(projected).Printout())
        << "project onto " << projected;
    const ModelRelation model_union = Union(model_a, model_b);
    EXPECT_EQ(Printout((a + b).Leszukit(projected)),
              model_union.Leszukit(projected).Printout())
        << "project union onto " << projected;

    std::string renamed_to = random.NameList("abcxy");
    if (renamed_to.empty()) renamed_to = "x";
    Relacio renamed = a + b;
    renamed.Atnevez(renamed_to);
    const Relacio stored = renamed;
    EXPECT_EQ(Printout(stored), model_union.Atnevez(renamed_to).Printout())
        << "rename to " << renamed_to;

    EXPECT_EQ(Printout(a), a_printout);
    EXPECT_EQ(Printout(b), b_printout);
  }
}

// Row starts keep 32 bits a row; starts past 4 GiB (a text that long is
// not made here: the starts are only numbers) must read back whole.
TEST(RowStartsTest, StartsPastFourGiBReadBack) {
  constexpr std::uint64_t kFour = std::uint64_t{1} << 32;
  const std::vector<std::uint64_t> kStarts = {
      0,         10,        kFour - 1,     kFour,        kFour + 5,
      kFour + 5, 3 * kFour, 3 * kFour + 1, 5 * kFour - 1};
  RowStarts starts;
  for (std::size_t i = 1; i < kStarts.size(); ++i) starts.push_back(kStarts[i]);
  ASSERT_EQ(starts.size(), kStarts.size());
  LargeVector<std::uint32_t> low;
  for (std::size_t i = 0; i < kStarts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(starts[i], kStarts[i]);
    low.push_back(static_cast<std::uint32_t>(kStarts[i]));
  }
  // Row 3 passes 4 GiB, row 6 passes 8 and 12 GiB, row 8 passes 16 GiB.
  const RowStarts parts = RowStarts::FromParts(low, {3, 6, 6, 8});
  for (std::size_t i = 0; i < kStarts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(parts[i], kStarts[i]);
  }
}

TEST(LanguageTest, WordsAreFoundByTheirExactSpelling) {
  for (const LanguageWord& entry : kLanguage) {
    SCOPED_TRACE(entry.spelling);
    EXPECT_EQ(FindWord(entry.spelling), &entry);
    EXPECT_EQ(&EntryOf(entry.word), &entry);
  }
  for (const std::string_view other :
       {"eq", "Union", "AND ", " NOT", "", "X"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(FindWord(other), nullptr);
  }
}

TEST(LanguageTest, KindsListTheirWordsInOrder) {
  struct Case {
    WordKind kind;
    std::string_view words;
  };
  constexpr Case kCases[] = {
      {WordKind::kRelational,
       "union, minus, product, project, rename and select"},
      {WordKind::kComparison, "EQ, NEQ, LT, LTE, GT and GTE"},
      {WordKind::kConnective, "NOT, AND, OR, NAND and NOR"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(SpellingsOf(c.kind, ", ", " and "), c.words);
  }
}

TEST(LanguageTest, OperandsAndNegationsOfTheWords) {
  struct Case {
    std::string_view word;
    std::size_t operands;
    std::string_view negated;  // empty: NOT stays in front of it
  };
  constexpr Case kCases[] = {
      {"union", 2, ""},   {"minus", 2, ""},   {"product", 2, ""},
      {"project", 1, ""}, {"rename", 1, ""},  {"select", 1, ""},
      {"EQ", 2, "NEQ"},   {"NEQ", 2, "EQ"},   {"LT", 2, "GTE"},
      {"LTE", 2, "GT"},   {"GT", 2, "LTE"},   {"GTE", 2, "LT"},
      {"NOT", 1, ""},     {"AND", 2, "NAND"}, {"OR", 2, "NOR"},
      {"NAND", 2, ""},    {"NOR", 2, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    const LanguageWord* entry = FindWord(c.word);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->operands, c.operands);
    EXPECT_EQ(entry->negated ? Spelling(*entry->negated) : "", c.negated);
  }
}

TEST(LanguageTest, HoldsFollowsTheOrderOfTheTwoValues) {
  struct Case {
    Word word;
    bool before, equal, after;  // left before, equal to, after right
  };
  constexpr Case kCases[] = {
      {Word::kEq, false, true, false},   {Word::kNeq, true, false, true},
      {Word::kLt, true, false, false},   {Word::kLte, true, true, false},
      {Word::kGt, false, false, true},   {Word::kGte, false, true, true},
      {Word::kAnd, false, false, false}, {Word::kUnion, false, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Spelling(c.word));
    EXPECT_EQ(Holds(c.word, -3), c.before);
    EXPECT_EQ(Holds(c.word, 0), c.equal);
    EXPECT_EQ(Holds(c.word, 7), c.after);
  }
}

}  // namespace
}  // namespace relalg
