// Tests karakterlanc.cc: the literal dictionary (look-ups both ways, the
// translating look-up with its 0-fill) and the numbering of the literal key
// sequence it keeps keys by; karakterlanc_codec.cc: the codes of keys in
// loaded lines and in cells, round trip; karakterlanc_memory.cc: the
// allocator of large arrays and the refusal of work too large for memory;
// karakterlanc_threads.cc: the counts that the environment may set.
#include "karakterlanc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "karakterlanc_threads.h"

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

TEST(KarakterlancTest, InternNumberGivesEachNewValueTheNextKey) {
  // Values of every length around the one held in place, and long ones.
  const std::string kValues[] = {
      "",
      "x",
      "w 123",
      std::string(15, 'f'),
      std::string(16, 's'),
      std::string(1000, 'l') + "end",
      "Smith, John",
  };
  Karakterlanc dict;
  std::uint64_t next = 1;
  for (const std::string& value : kValues) {
    SCOPED_TRACE(value.size());
    EXPECT_EQ(dict.InternNumber(value), next);
    EXPECT_EQ(dict.InternNumber(value), next);  // a second time: the same
    EXPECT_EQ(dict.ValueOfKeyNumber(next), value);
    EXPECT_EQ(dict(value), KeyText(next));
    ++next;
  }
  EXPECT_EQ(dict.Elemszam(), std::size(kValues));
  EXPECT_EQ(dict.FirstFreeKeyNumber(), next);
  EXPECT_EQ(dict.ValueOfKeyNumber(0), std::nullopt);
  EXPECT_EQ(dict.ValueOfKeyNumber(next), std::nullopt);
  for (std::size_t k = 0; k < std::size(kValues); ++k) {
    EXPECT_EQ(dict.ValueOfKey(KeyText(k + 1)), kValues[k]);
  }
}

TEST(KarakterlancTest, PrefetchValueChangesNoEntry) {
  Karakterlanc dict;
  dict.PrefetchValue("b");
  EXPECT_EQ(dict.Elemszam(), 0u);
  EXPECT_FALSE(dict.Benne_van("b"));
  // Another value than the one told of, then that one, then the empty one
  // (whose text is the memory's before anything is told).
  EXPECT_EQ(dict.InternNumber("a"), 1u);
  EXPECT_EQ(dict.InternNumber("b"), 2u);
  dict.PrefetchValue("");
  EXPECT_EQ(dict.InternNumber(""), 3u);
  dict.PrefetchValue("a");
  EXPECT_EQ(dict.InternNumber("a"), 1u);
  // Each value is found again by its own hash.
  EXPECT_EQ(dict.KeyNumberOfValue("a"), 1u);
  EXPECT_EQ(dict.KeyNumberOfValue("b"), 2u);
  EXPECT_EQ(dict.KeyNumberOfValue(""), 3u);
  EXPECT_EQ(dict.Elemszam(), 3u);
}

TEST(KarakterlancTest, InternNumberAfterOtherKeysFillsTheFirstGap) {
  Karakterlanc dict;
  dict.Betesz("aa", "second");  // leaves key "a" free
  dict.Betesz("k", "other");
  EXPECT_EQ(dict.InternNumber("new"), 1u);
  EXPECT_EQ(dict.InternNumber("second"), 2u);
  EXPECT_EQ(dict.InternNumber("another"), 3u);
  // A value whose newest key is outside the sequence keeps that key.
  EXPECT_EQ(dict.InternNumber("other"), 0u);
  EXPECT_EQ(dict("other"), "k");
  EXPECT_EQ(dict.Elemszam(), 4u);
  EXPECT_EQ(dict["'a'"], "'new'");
  EXPECT_EQ(dict["'ab'"], "'another'");
}

TEST(KarakterlancTest, ManyValuesKeepTheirKeysAsTheTableGrows) {
  Karakterlanc dict;
  constexpr std::uint64_t kCount = 5000;
  for (std::uint64_t n = 1; n <= kCount; ++n) {
    // Every tenth value is long, held apart from the entries.
    std::string value = "w " + std::to_string(n);
    if (n % 10 == 0) value.append(40, '-');
    ASSERT_EQ(dict.InternNumber(value), n);
  }
  for (std::uint64_t n = 1; n <= kCount; ++n) {
    std::string value = "w " + std::to_string(n);
    if (n % 10 == 0) value.append(40, '-');
    ASSERT_EQ(dict.KeyNumberOfValue(value), n);
    ASSERT_EQ(dict.ValueOfKeyNumber(n), value);
  }
  // A value added from the table itself, long or short, is copied whole.
  dict.BeteszNumber(kCount + 1, *dict.ValueOfKeyNumber(10));
  dict.BeteszNumber(kCount + 2, *dict.ValueOfKeyNumber(1));
  EXPECT_EQ(dict.ValueOfKeyNumber(kCount + 1), "w 10" + std::string(40, '-'));
  EXPECT_EQ(dict.ValueOfKeyNumber(kCount + 2), "w 1");
  // The newest entry of a value is the one found.
  EXPECT_EQ(dict.KeyNumberOfValue("w 1"), kCount + 2);
}

// Key numbers whose codes have one to ten groups, and the largest.
constexpr std::uint64_t kNumbers[] = {
    1,
    27,
    127,
    128,
    16'383,
    16'384,
    1'000'000,
    std::uint64_t{1} << 35,
    std::uint64_t{1} << 63,
    std::numeric_limits<std::uint64_t>::max(),
};

TEST(KarakterlancCodecTest, KeyTokensRoundTrip) {
  for (const std::uint64_t n : kNumbers) {
    SCOPED_TRACE(n);
    std::string token;
    AppendKeyToken(n, token);
    EXPECT_EQ(token.front(), kKeyTokenTag);
    EXPECT_EQ(token.find_first_of(" ,'"), std::string::npos);
    EXPECT_EQ(KeyTokenNumber(token), n);
    // Anything more or less than the whole token is no token.
    EXPECT_EQ(KeyTokenNumber(token + "x"), 0u);
    EXPECT_EQ(KeyTokenNumber(token.substr(1)), 0u);
    EXPECT_EQ(KeyTokenNumber(std::string(1, kKeyTokenTag) + token), 0u);
  }
  EXPECT_EQ(KeyTokenNumber(""), 0u);
  EXPECT_EQ(KeyTokenNumber(std::string(1, kKeyTokenTag)), 0u);
}

// Bytes 0x00 to 0xFF, each once, in order.
std::string EveryByte() {
  std::string bytes(256, '\0');
  for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
  return bytes;
}

TEST(KarakterlancCodecTest, LineTextWithTagBytesRoundTrips) {
  const std::string tag(1, kKeyTokenTag);
  const std::string texts[] = {
      "",
      "plain",
      tag,
      tag + tag,
      "a" + tag,
      tag + "\x81\x82",
      tag + std::string(1, '\0'),
      "x" + tag + "y" + tag + tag + "z",
      // A tag before bytes with the high bit set, which a code's groups
      // have too: Ctrl-A before UTF-8 text, and more such bytes than any
      // code holds.
      tag + "\xc3\xa9\xc3\xa9\xc3\xa9",
      tag + tag + "\xc3\xa9\xc3\xa9\xc3\xa9" + tag,
      tag + std::string(10, '\xff') + "\x81",
      "\xc3" + tag + std::string(40, '\x80') + tag + "\x80",
      EveryByte() + EveryByte(),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    std::string line;
    AppendTokenLineText(text, line);
    EXPECT_EQ(ExpandKeyTokens(line), text);
  }
  // Keys among the text expand to their key texts, of any length.
  std::string line;
  AppendTokenLineText("x" + tag, line);
  AppendKeyToken(1, line);
  AppendTokenLineText(",", line);
  AppendKeyToken(1000, line);
  AppendTokenLineText(tag, line);
  EXPECT_EQ(ExpandKeyTokens(line), "x" + tag + "a," + KeyText(1000) + tag);
}

TEST(KarakterlancCodecTest, CellsRoundTrip) {
  const std::string tag(1, kKeyTokenTag);
  for (const std::uint64_t n : kNumbers) {
    SCOPED_TRACE(n);
    std::string cell;
    AppendCell(Value{{}, n}, cell);
    EXPECT_EQ(CellValue(cell).key, n);
  }
  // Texts that look like codes, or start with the tag, stay texts.
  std::string token;
  AppendKeyToken(5, token);
  const std::string texts[] = {"",    "'a'",       tag,         tag + tag,
                               token, "x" + token, tag + "\x81"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    std::string cell;
    AppendCell(Value{text, 0}, cell);
    const Value value = CellValue(cell);
    EXPECT_EQ(value.key, 0u);
    EXPECT_EQ(value.text, text);
  }
}

TEST(KarakterlancCodecTest, TextAndLoadedValuesDecodeQuotedKeys) {
  struct Case {
    std::string_view text;
    std::uint64_t key;
  };
  constexpr Case kCases[] = {
      {"'a'", 1}, {"'az'", 27}, {"'b'", 0}, {"a", 0},
      {"''", 0},  {"'", 0},     {"'a", 0},  {"'a' ", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const Value value = TextValue(c.text);
    EXPECT_EQ(value.key, c.key);
    if (c.key == 0) {
      EXPECT_EQ(value.text, c.text);
    }
    std::string text;
    AppendValueText(value, text);
    EXPECT_EQ(text, c.text);
  }
  // A loaded field is a key when it is exactly a token in quotes; other
  // fields are their texts with tokens expanded, each in its own room.
  std::string quoted = "'";
  AppendKeyToken(28, quoted);
  quoted += "'";
  std::string inside = "x";
  AppendKeyToken(2, inside);
  std::string escaped;
  AppendTokenLineText(std::string(1, kKeyTokenTag), escaped);
  LoadedValues values;
  values.Add("plain");
  values.Add(quoted);
  values.Add(inside);
  values.Add(escaped);
  values.Add("");
  ASSERT_EQ(values.Values().size(), 5u);
  EXPECT_EQ(values.Values()[0].text, "plain");
  EXPECT_EQ(values.Values()[1].key, 28u);
  EXPECT_EQ(values.Values()[2].text, "xaa");
  EXPECT_EQ(values.Values()[3].text, std::string(1, kKeyTokenTag));
  EXPECT_EQ(values.Values()[4].text, "");
  values.Clear();
  EXPECT_TRUE(values.Values().empty());
}

TEST(KarakterlancMemoryTest, LargeArraysKeepTheirContentsAcrossTheSwitch) {
  // From std::allocator blocks to mapped ones and back, by growing and
  // shrinking past kLargeBlock.
  LargeVector<std::uint64_t> numbers;
  const std::size_t large = 2 * kLargeBlock / sizeof(std::uint64_t) + 3;
  for (std::uint64_t i = 0; i < large; ++i) numbers.push_back(i * 7);
  ASSERT_GE(numbers.capacity() * sizeof(std::uint64_t), kLargeBlock);
  numbers.resize(100);
  numbers.shrink_to_fit();
  for (std::uint64_t i = 0; i < numbers.size(); ++i) {
    ASSERT_EQ(numbers[i], i * 7);
  }
  LargeString text(kLargeBlock + 1, 'x');
  text.back() = 'y';
  const LargeString copy = text;
  EXPECT_EQ(copy.size(), kLargeBlock + 1);
  EXPECT_EQ(copy.back(), 'y');
  void* block = AllocateLarge(kLargeBlock + 1);
  static_cast<char*>(block)[kLargeBlock] = 'z';
  FreeLarge(block, kLargeBlock + 1);
}

TEST(KarakterlancMemoryTest, RefusesWhatNoMemoryHolds) {
  EXPECT_THROW(AllocateLarge(std::numeric_limits<std::size_t>::max()),
               std::bad_alloc);
  EXPECT_THROW(LargeAllocator<std::uint64_t>().allocate(
                   std::numeric_limits<std::size_t>::max() / 4),
               std::bad_alloc);
  EXPECT_THROW(RefuseAllocation(), std::bad_alloc);
  // Small requests are granted without asking; one larger than any
  // machine's memory is refused whenever the memory is known.
  EXPECT_TRUE(FitsInMemory(1024, MemoryShare::kProduct));
  EXPECT_NO_THROW(RequireMemory(1024, MemoryShare::kReservedRoom));
  const std::uint64_t huge = std::uint64_t{1} << 62;
  if (AvailableMemory() != 0) {
    EXPECT_FALSE(FitsInMemory(huge, MemoryShare::kProduct));
    EXPECT_THROW(RequireMemory(huge, MemoryShare::kResultNames),
                 std::bad_alloc);
    // A share is that part of what is available.
    const std::uint64_t half = AvailableMemory() / 2;
    EXPECT_FALSE(FitsInMemory(half + (half / 2), MemoryShare::kExpandedValue));
  }
}

TEST(KarakterlancThreadsTest, CountSettingsTakeOnlyCountsAndAreBounded) {
  constexpr std::size_t kMost = 16;
  constexpr std::size_t kDefault = 2;
  struct Case {
    const char* text;
    std::size_t want;
  };
  const Case kCases[] = {
      {nullptr, kDefault},
      {"", kDefault},
      {"0", kDefault},
      {"3", 3},
      {"016", 16},
      {"17", kMost},
      // Read by strtoull, this was 2^64 - 1: a thread per tuple.
      {"-1", kDefault},
      {"+4", kDefault},
      {" 4", kDefault},
      {"4x", kDefault},
      {"18446744073709551615", kMost},
      {"99999999999999999999999999", kMost},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text == nullptr ? "unset" : c.text);
    EXPECT_EQ(CountSetting(c.text, kMost, kDefault), c.want);
  }
  EXPECT_EQ(CountSetting("99999999999999999999999999",
                         std::numeric_limits<std::size_t>::max(), kDefault),
            std::numeric_limits<std::size_t>::max());
  // A bound below a digit: 999 threads on a machine that allows 4.
  EXPECT_EQ(CountSetting("999", 4, kDefault), 4u);
  EXPECT_EQ(CountSetting("3", 4, kDefault), 3u);
}

TEST(NextQuotedTest, PairsQuotesInOrderAndLeavesAnUnpairedLastOne) {
  struct Case {
    std::string_view text;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
  };
  const Case kCases[] = {
      {"", {}},
      {"abc", {}},
      {"R'x(a, b)", {}},
      {"'x'", {{0, 2}}},
      {"''", {{0, 1}}},
      {"a'b'c'd", {{1, 3}}},
      {"'a','b'", {{0, 2}, {4, 6}}},
      {"'a,b'x'", {{0, 4}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::optional<QuotedSpan> literal = NextQuoted(c.text); literal;
         literal = NextQuoted(c.text, literal->close + 1)) {
      spans.emplace_back(literal->open, literal->close);
    }
    EXPECT_EQ(spans, c.spans);
  }
}

TEST(DecimalCountTest, TakesDecimalDigitsOnlyUpToTheLimit) {
  struct Case {
    std::string_view text;
    std::size_t most_digits;
    std::optional<std::uint64_t> count;
  };
  const Case kCases[] = {
      {"0", 9, 0},
      {"007", 9, 7},
      {"123456789", 9, 123456789},
      {"1234567890", 9, std::nullopt},
      {"18446744073709551615", 30, std::nullopt},  // more than 19 digits
      {"9999999999999999999", 19, 9999999999999999999u},
      {"", 9, std::nullopt},
      {"-1", 9, std::nullopt},
      {"+4", 9, std::nullopt},
      {"4x", 9, std::nullopt},
      {" 4", 9, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DecimalCount(c.text, c.most_digits), c.count);
  }
}

}  // namespace
}  // namespace relalg
