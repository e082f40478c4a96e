// Tests karakterlanc.cc: the literal dictionary (look-ups both ways, the
// translating look-up with its 0-fill) and the numbering of the literal key
// sequence it keeps keys by.
#include "karakterlanc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace relalg {
namespace {

TEST(KarakterlancTest, EmptyDictionaryFindsNothingAndFillsEveryArgument) {
  const Karakterlanc dict;
  EXPECT_FALSE(dict.Eleme(""));
  EXPECT_FALSE(dict.Eleme("a"));
  EXPECT_FALSE(dict.Benne_van(""));
  EXPECT_EQ(dict.Elemszam(), 0u);
  struct Case {
    std::string_view in, want;
  };
  constexpr Case kCases[] = {
      {"42", "000000000000042"},
      {"", "000000000000000"},
      {"a", "00000000000000a"},
      {"'a'", "00000000000000a"},
      {"''", "000000000000000"},
      {"'", "000000000000000"},
      // The last character goes whatever it is.
      {"'ab", "00000000000000a"},
      {"12345678901234", "012345678901234"},
      {"123456789012345", "123456789012345"},
      {"1234567890123456", "1234567890123456"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(dict[c.in], c.want);
  }
}

TEST(KarakterlancTest, TranslatesKeysAndFillsOtherTexts) {
  Karakterlanc dict;
  dict.Betesz("a", "Smith, John");
  struct Case {
    std::string_view in, want;
  };
  constexpr Case kCases[] = {
      {"'a'", "'Smith, John'"},
      {"a", "Smith, John"},
      {"42", "000000000000042"},
      {"-7", "0000000000000-7"},
      {"3.5", "0000000000003.5"},
      {"abcdefghijklmnop", "abcdefghijklmnop"},
      {"", "000000000000000"},
      {"'zz'", "0000000000000zz"},
      // Quoted but not closed by a quote: still the key a, in quotes.
      {"'ax", "'Smith, John'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(dict[c.in], c.want);
  }
}

TEST(KarakterlancTest, QuotedKeyGivesItsValueBetweenQuotes) {
  Karakterlanc dict;
  // Keys of the sequence, far beyond it, and keys of no sequence at all.
  const std::string far = KeyText(100000);
  const std::string_view keys[] = {"a", "aa", "az", "aza", "azza", "x", "k1"};
  for (const std::string_view key : keys) {
    dict.Betesz(key, std::string("v-").append(key));
  }
  dict.Betesz(far, "far");
  for (const std::string_view key : keys) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(dict.Eleme(key));
    EXPECT_EQ(dict[key], std::string("v-").append(key));
    EXPECT_EQ(dict[std::string("'").append(key).append("'")],
              std::string("'v-").append(key).append("'"));
  }
  EXPECT_EQ(dict[far], "far");
  EXPECT_EQ(dict["'" + far + "'"], "'far'");
  EXPECT_FALSE(dict.Eleme("ab"));
  EXPECT_FALSE(dict.Eleme(KeyText(99999)));
}

TEST(KarakterlancTest, NewerEntryShadowsOlder) {
  for (const std::string_view key : {"x", "a", "aza"}) {
    SCOPED_TRACE(key);
    Karakterlanc dict;
    dict.Betesz(key, "one");
    dict.Betesz(key, "two");
    EXPECT_EQ(dict.Elemszam(), 2u);
    EXPECT_TRUE(dict.Benne_van("one"));
    EXPECT_TRUE(dict.Benne_van("two"));
    EXPECT_EQ(dict[key], "two");
    EXPECT_EQ(dict(std::string("one")), key);
  }
}

TEST(KarakterlancTest, ReverseLookUpGivesNewestKeyOfValue) {
  Karakterlanc dict;
  dict.Betesz("a", "v");
  dict.Betesz("aa", "w");
  EXPECT_EQ(dict("v"), "a");
  EXPECT_EQ(dict("w"), "aa");
  dict.Betesz("k", "v");
  EXPECT_EQ(dict("v"), "k");
  dict.Betesz("ab", "v");
  EXPECT_EQ(dict("v"), "ab");
  // A value no entry has gives the empty text.
  EXPECT_EQ(dict("none"), "");
}

TEST(KarakterlancTest, EmptyValueIsAValueLikeAnyOther) {
  Karakterlanc dict;
  EXPECT_FALSE(dict.Benne_van(""));
  dict.Betesz("a", "");
  EXPECT_TRUE(dict.Benne_van(""));
  EXPECT_EQ(dict(""), "a");
  EXPECT_EQ(dict["'a'"], "''");
  EXPECT_EQ(dict["a"], "");
}

TEST(KarakterlancTest, UritEmptiesTheDictionary) {
  Karakterlanc dict;
  dict.Betesz("a", "x");
  dict.Betesz("other", "y");
  dict.Betesz(KeyText(5000), "z");
  dict.Urit();
  EXPECT_EQ(dict.Elemszam(), 0u);
  EXPECT_FALSE(dict.Eleme("a"));
  EXPECT_FALSE(dict.Eleme("other"));
  EXPECT_FALSE(dict.Eleme(KeyText(5000)));
  EXPECT_FALSE(dict.Benne_van("x"));
  EXPECT_EQ(dict["a"], "00000000000000a");
  EXPECT_EQ(dict.FirstFreeSequenceKey(), "a");
}

TEST(KarakterlancTest, CopyIsIndependent) {
  Karakterlanc dict;
  dict.Betesz("a", "x");
  Karakterlanc copy = dict;
  copy.Betesz("aa", "y");
  dict.Betesz("a", "changed");
  EXPECT_FALSE(dict.Eleme("aa"));
  EXPECT_EQ(copy["a"], "x");
  EXPECT_EQ(copy["aa"], "y");
}

TEST(KarakterlancTest, KeySequenceNumbers) {
  struct Case {
    std::string_view key;
    std::uint64_t number;
  };
  constexpr Case kCases[] = {
      {"a", 1},
      {"aa", 2},
      {"ab", 3},
      {"az", 27},
      {"aza", 28},
      {"azz", 53},
      {"azza", 54},
      {"azzz", 79},
      {"azzza", 80},
      // Not of the sequence's form.
      {"", 0},
      {"b", 0},
      {"aaa", 0},
      {"aA", 0},
      {"a1", 0},
      {"zz", 0},
      {"Aa", 0},
      {"aza'", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(KeyNumber(c.key), c.number);
    if (c.number != 0) {
      EXPECT_EQ(KeyText(c.number), c.key);
    }
  }
  for (std::uint64_t n = 1; n <= 2000; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(KeyNumber(KeyText(n)), n);
  }
}

TEST(KarakterlancTest, FirstFreeSequenceKeyFindsTheFirstGap) {
  Karakterlanc dict;
  EXPECT_EQ(dict.FirstFreeSequenceKey(), "a");
  dict.Betesz("a", "1");
  dict.Betesz("ab", "2");
  EXPECT_EQ(dict.FirstFreeSequenceKey(), "aa");
  dict.Betesz("aa", "3");
  EXPECT_EQ(dict.FirstFreeSequenceKey(), "ac");
  // Keys of no sequence and keys far ahead leave the gap where it is.
  dict.Betesz("b", "4");
  dict.Betesz(KeyText(4000), "5");
  EXPECT_EQ(dict.FirstFreeSequenceKey(), "ac");
  for (std::uint64_t n = 4; n < 4000; ++n) dict.Betesz(KeyText(n), "v");
  EXPECT_EQ(dict.FirstFreeSequenceKey(), KeyText(4001));
  EXPECT_EQ(dict[KeyText(4000)], "5");
}

}  // namespace
}  // namespace relalg
