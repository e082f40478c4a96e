// Tests lista.cc: the catalogue of named relations (newest entry at index
// 0, names unique on insertion, look-up by name and index, renaming in
// place, the relation a renaming took away), the independence of the
// relations it stores from the caller's, and the unique result names of
// Vizsgal1.
#include "lista.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "karakterlanc.h"
#include "model.h"
#include "relacio.h"

namespace relalg {
namespace {

using model::MakeRelacio;
using model::MakeSor;
using model::Printout;

TEST(ListaTest, EmptyCatalogueHoldsNothing) {
  const Lista lista;
  EXPECT_EQ(lista.Elemszam(), 0);
  EXPECT_FALSE(lista.Eleme("A"));
  EXPECT_FALSE(lista.Eleme(""));
  EXPECT_EQ(lista.Keres("A"), 0);
  EXPECT_EQ(lista(0), "");
  EXPECT_EQ(Printout(lista[0]), "()\n");
  EXPECT_FALSE(lista.Operand("A").has_value());
}

TEST(ListaTest, NewestEntryIsAtIndexZero) {
  Lista lista;
  lista.Betesz("A", MakeRelacio("a int", {"1"}));
  lista.Betesz("B", MakeRelacio("b int", {"2"}));
  lista.Betesz("C", MakeRelacio("c int", {"3"}));
  EXPECT_EQ(lista.Elemszam(), 3);
  EXPECT_EQ(lista.Keres("A"), 2);
  EXPECT_EQ(lista.Keres("B"), 1);
  EXPECT_EQ(lista.Keres("C"), 0);
  EXPECT_EQ(lista.Keres("D"), 3);
  EXPECT_EQ(lista(0), "C");
  EXPECT_EQ(lista(1), "B");
  EXPECT_EQ(lista(2), "A");
  EXPECT_EQ(Printout(lista[1]), "(b int)\n2\n");
  EXPECT_EQ(Printout(lista[2]), "(a int)\n1\n");
  // Out of range: an empty name and an empty relation.
  EXPECT_EQ(lista(3), "");
  EXPECT_EQ(lista(-1), "");
  EXPECT_EQ(Printout(lista[3]), "()\n");
  EXPECT_EQ(Printout(lista[-1]), "()\n");
}

TEST(ListaTest, BeteszIgnoresNameAlreadyPresent) {
  Lista lista;
  lista.Betesz("A", MakeRelacio("a int", {"1"}));
  lista.Betesz("B", MakeRelacio("b int", {"2"}));
  lista.Betesz("A", MakeRelacio("x int", {"9"}));
  EXPECT_EQ(lista.Elemszam(), 2);
  EXPECT_EQ(lista.Keres("A"), 1);
  EXPECT_EQ(Printout(lista[1]), "(a int)\n1\n");
}

TEST(ListaTest, EmptyNameIsANameLikeAnyOther) {
  Lista lista;
  lista.Betesz("", Relacio());
  lista.Betesz("R", MakeRelacio("a int", {"1"}));
  EXPECT_TRUE(lista.Eleme(""));
  EXPECT_EQ(lista.Keres(""), 1);
  lista.Betesz("", MakeRelacio("a int", {"1"}));
  EXPECT_EQ(lista.Elemszam(), 2);
  EXPECT_EQ(Printout(lista[1]), "()\n");
}

TEST(ListaTest, StoredRelationsAreIndependentOfTheCallers) {
  Lista lista;
  Relacio r = MakeRelacio("a int", {"1"});
  lista.Betesz("R", r);
  r.Betesz(MakeSor("a int", "2"));
  EXPECT_EQ(Printout(lista[0]), "(a int)\n1\n");
  Relacio fetched = lista[0];
  fetched.Betesz(MakeSor("a int", "3"));
  fetched.Atnevez("b");
  EXPECT_EQ(Printout(lista[0]), "(a int)\n1\n");
  EXPECT_EQ(Printout(*lista.Operand("R")), "(a int)\n1\n");
}

TEST(ListaTest, AtnevezRenamesEntryWhereItStands) {
  Lista lista;
  lista.Betesz("A", MakeRelacio("a int,b int", {"1,9", "2,8"}));
  lista.Betesz("B", MakeRelacio("c int", {"3"}));
  ASSERT_TRUE(lista.Atnevez("A", "Z", "b,a"));
  EXPECT_EQ(lista.Elemszam(), 2);
  EXPECT_EQ(lista(1), "Z");
  EXPECT_EQ(lista.Keres("Z"), 1);
  EXPECT_FALSE(lista.Eleme("A"));
  EXPECT_EQ(lista.Keres("A"), 2);
  EXPECT_EQ(Printout(lista[1]), "(a int, b int)\n8,2\n9,1\n");
  // The relation the renaming took away is still there, as it was.
  const std::optional<Relacio> former = lista.Operand("A");
  ASSERT_TRUE(former.has_value());
  EXPECT_EQ(Printout(*former), "(a int, b int)\n1,9\n2,8\n");
  // The name-only form leaves the attributes alone.
  ASSERT_TRUE(lista.Atnevez("B", "Y"));
  EXPECT_EQ(lista(0), "Y");
  EXPECT_EQ(Printout(lista[0]), "(c int)\n3\n");
  // A new entry under a former name takes its place.
  lista.Betesz("A", MakeRelacio("n int", {"5"}));
  EXPECT_EQ(Printout(*lista.Operand("A")), "(n int)\n5\n");
}

TEST(ListaTest, AtnevezOfMissingNameChangesNothing) {
  Lista lista;
  lista.Betesz("A", MakeRelacio("a int", {"1"}));
  EXPECT_FALSE(lista.Atnevez("Q", "Z", "x"));
  EXPECT_FALSE(lista.Atnevez("Q", "Z"));
  EXPECT_EQ(lista.Elemszam(), 1);
  EXPECT_EQ(lista(0), "A");
  EXPECT_FALSE(lista.Eleme("Z"));
  EXPECT_EQ(Printout(lista[0]), "(a int)\n1\n");
}

TEST(ListaTest, AtnevezToTakenNameLeavesTwoEntriesOfThatName) {
  struct Case {
    const char* first;
    const char* second;
    const char* want;  // the relation Keres("B") finds
  };
  constexpr Case kCases[] = {
      // B is newer: it keeps the lower index.
      {"A", "B", "(b int)\n2\n"},
      // A is newer: after the renaming it is the B at the lower index.
      {"B", "A", "(a int)\n1\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.first);
    Lista lista;
    const auto relation = [](const std::string& name) {
      return name == "A" ? MakeRelacio("a int", {"1"})
                         : MakeRelacio("b int", {"2"});
    };
    lista.Betesz(c.first, relation(c.first));
    lista.Betesz(c.second, relation(c.second));
    ASSERT_TRUE(lista.Atnevez("A", "B"));
    EXPECT_EQ(lista.Elemszam(), 2);
    EXPECT_EQ(lista(0), "B");
    EXPECT_EQ(lista(1), "B");
    EXPECT_EQ(lista.Keres("B"), 0);
    EXPECT_FALSE(lista.Eleme("A"));
    EXPECT_EQ(Printout(lista[lista.Keres("B")]), c.want);
    EXPECT_EQ(Printout(*lista.Operand("B")), c.want);
    // Renaming B again takes the one at the lower index.
    ASSERT_TRUE(lista.Atnevez("B", "C"));
    EXPECT_EQ(lista(0), "C");
    EXPECT_EQ(lista(1), "B");
    EXPECT_EQ(lista.Keres("B"), 1);
  }
}

TEST(ListaTest, UritEmptiesTheCatalogue) {
  Lista lista;
  lista.Betesz("A", MakeRelacio("a int", {"1"}));
  lista.Atnevez("A", "B");
  lista.Urit();
  EXPECT_EQ(lista.Elemszam(), 0);
  EXPECT_FALSE(lista.Eleme("B"));
  EXPECT_FALSE(lista.Operand("A").has_value());
  EXPECT_FALSE(lista.Operand("B").has_value());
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
