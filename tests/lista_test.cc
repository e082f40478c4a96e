// Tests lista.cc: the catalogue of named relations (newest entry at index
// 0, names unique on insertion, look-up by name and index, renaming in
// place, the relation a renaming took away), the independence of the
// relations it stores from the caller's, the unique result names of
// Vizsgal1, and result names kept by their parts, which must behave as the
// plain texts they stand for.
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

// A catalogue holding R and S, and names composed from them the way the
// evaluation composes result names, each beside its plain text.
class ComposedNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lista_.Betesz("R", MakeRelacio("a int", {"1"}));
    lista_.Betesz("S", MakeRelacio("a int", {"2"}));
  }
  NameId Id(std::string_view text) const { return lista_.Find(text)->name; }
  ComposedName Project(std::string_view operand) const {
    return {"Pr[", Id(operand), "", kNoName, "]"};
  }
  ComposedName Union(std::string_view first, std::string_view second) const {
    return {"[", Id(first), "U", Id(second), "]"};
  }

  Lista lista_;
};

TEST_F(ComposedNameTest, StoredComposedNamesAreTheirTexts) {
  // Each name nests the one before, as a deep query's do.
  lista_.Betesz(Union("R", "S"), MakeRelacio("a int", {"3"}));
  lista_.Betesz(Project("[RUS]"), MakeRelacio("a int", {"4"}));
  lista_.Betesz(Union("Pr[[RUS]]", "R"), MakeRelacio("a int", {"5"}));
  const std::string_view kNames[] = {"[Pr[[RUS]]UR]", "Pr[[RUS]]", "[RUS]", "S",
                                     "R"};
  ASSERT_EQ(lista_.Elemszam(), 5);
  for (int index = 0; index < 5; ++index) {
    const std::string_view text = kNames[index];
    SCOPED_TRACE(text);
    EXPECT_EQ(lista_(index), text);
    EXPECT_TRUE(lista_.Eleme(text));
    EXPECT_EQ(lista_.Keres(text), index);
    EXPECT_EQ(lista_.Text(lista_.NameAt(index)), text);
    ASSERT_TRUE(lista_.Find(text).has_value());
    EXPECT_EQ(lista_.Find(text)->name, lista_.NameAt(index));
    EXPECT_EQ(Printout(*lista_.Operand(text)), Printout(lista_[index]));
  }
  // Texts that differ in the last byte, or are one byte short, are not.
  for (const std::string_view text :
       {"[Pr[[RUS]]UR)", "Pr[[RUS]", "[RUS", "[SUR]", "Pr[[RUS]]]"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(lista_.Eleme(text));
    EXPECT_EQ(lista_.Keres(text), 5);
    EXPECT_FALSE(lista_.Find(text).has_value());
  }
}

TEST_F(ComposedNameTest, AReleasedResultKeepsItsNameTaken) {
  lista_.Betesz(Union("R", "S"), MakeRelacio("a int", {"1", "2"}));
  const Relacio held = lista_[0];
  EXPECT_TRUE(lista_.Composed(Id("[RUS]")));
  EXPECT_FALSE(lista_.Composed(Id("R")));
  lista_.Release(Id("[RUS]"));
  EXPECT_EQ(Printout(lista_[0]), "()\n");
  EXPECT_EQ(Printout(held), "(a int)\n1\n2\n");
  // The next result of the same call is named as if nothing was released.
  ComposedName again = Union("R", "S");
  Vizsgal1(lista_, again);
  EXPECT_EQ(again.suffix, "]0");
  EXPECT_EQ(lista_.Keres("[RUS]"), 0);
  EXPECT_EQ(Printout(lista_[1]), "(a int)\n2\n");
}

TEST_F(ComposedNameTest, AComposedAndAPlainNameOfOneTextAreOneName) {
  // A plain name first (an input relation may be named like a result), then
  // the composed one: taken, whichever form came first.
  lista_.Betesz("Pr[R]", MakeRelacio("b int", {"7"}));
  EXPECT_TRUE(lista_.Eleme(Project("R")));
  lista_.Betesz(Project("R"), MakeRelacio("a int", {"1"}));
  EXPECT_EQ(lista_.Elemszam(), 3);
  EXPECT_EQ(Printout(*lista_.Operand("Pr[R]")), "(b int)\n7\n");

  lista_.Betesz(Project("S"), MakeRelacio("a int", {"2"}));
  EXPECT_TRUE(lista_.Eleme("Pr[S]"));
  lista_.Betesz("Pr[S]", MakeRelacio("b int", {"8"}));
  EXPECT_EQ(lista_.Elemszam(), 4);
  EXPECT_EQ(Printout(*lista_.Operand("Pr[S]")), "(a int)\n2\n");
}

TEST_F(ComposedNameTest, Vizsgal1AppendsTheDigitsThePlainFormGets) {
  // The names taken before Pr[R] is made unique, as plain names or as
  // composed ones (the digits then in the suffix).
  const std::vector<std::string> kTaken[] = {
      {},
      {"Pr[R]"},
      {"Pr[R]", "Pr[R]0"},
      {"Pr[R]", "Pr[R]1"},
      {"Pr[R]", "Pr[R]0", "Pr[R]1", "Pr[R]2", "Pr[R]3", "Pr[R]4", "Pr[R]5",
       "Pr[R]6", "Pr[R]7", "Pr[R]8", "Pr[R]9"},
      {"Pr[R]", "Pr[R]0", "Pr[R]1", "Pr[R]2", "Pr[R]3", "Pr[R]4", "Pr[R]5",
       "Pr[R]6", "Pr[R]7", "Pr[R]8", "Pr[R]9", "Pr[R]90"},
  };
  for (const bool composed_taken : {false, true}) {
    for (const std::vector<std::string>& taken : kTaken) {
      SCOPED_TRACE(testing::Message()
                   << taken.size() << " taken, composed " << composed_taken);
      Lista lista;
      lista.Betesz("R", Relacio());
      const NameId r = lista.Find("R")->name;
      for (const std::string& name : taken) {
        if (composed_taken) {
          lista.Betesz(ComposedName{"Pr[", r, "", kNoName, name.substr(4)},
                       Relacio());
        } else {
          lista.Betesz(name, Relacio());
        }
      }
      ASSERT_EQ(lista.Elemszam(), static_cast<int>(taken.size()) + 1);
      std::string plain = "Pr[R]";
      Vizsgal1(lista, plain);
      ComposedName name{"Pr[", r, "", kNoName, "]"};
      Vizsgal1(lista, name);
      EXPECT_EQ("Pr[R" + name.suffix, plain);
      EXPECT_FALSE(lista.Eleme(name));
      lista.Betesz(std::move(name), Relacio());
      EXPECT_EQ(lista(0), plain);
      EXPECT_EQ(lista.Keres(plain), 0);
    }
  }
}

TEST_F(ComposedNameTest, RenamingAComposedNameKeepsItAsAFormerName) {
  lista_.Betesz(Union("R", "S"), MakeRelacio("a int", {"3"}));
  ASSERT_TRUE(lista_.Atnevez("[RUS]", "T"));
  EXPECT_FALSE(lista_.Eleme("[RUS]"));
  EXPECT_EQ(lista_.Keres("T"), 0);
  ASSERT_TRUE(lista_.Find("[RUS]").has_value());
  EXPECT_EQ(lista_.Text(lista_.Find("[RUS]")->name), "[RUS]");
  EXPECT_EQ(Printout(*lista_.Operand("[RUS]")), "(a int)\n3\n");
  // The name is free again: a new result may take it.
  lista_.Betesz(Union("R", "S"), MakeRelacio("a int", {"9"}));
  EXPECT_EQ(lista_.Keres("[RUS]"), 0);
  EXPECT_EQ(Printout(*lista_.Operand("[RUS]")), "(a int)\n9\n");
}

}  // namespace
}  // namespace relalg
