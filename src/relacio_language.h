// The words of the query language, in one table: the six relational words,
// the six comparisons, NOT and the four connectives, each with its kind,
// how many operands it takes and how the page writes it. Evaluation,
// selection and relalg-explain look words up here, so that no other file
// spells one. Part of the relacio unit's public interface (relacio.h
// includes it): selection is the lowest code that reads words.
#ifndef RELALG_RELACIO_LANGUAGE_H_
#define RELALG_RELACIO_LANGUAGE_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace relalg {

// Every word of the language, in the order of the table.
enum class Word : std::uint8_t {
  kUnion,
  kMinus,
  kProduct,
  kProject,
  kRename,
  kSelect,
  kEq,
  kNeq,
  kLt,
  kLte,
  kGt,
  kGte,
  kNot,
  kAnd,
  kOr,
  kNand,
  kNor,
};

enum class WordKind : std::uint8_t {
  kRelational,  // a call that makes a relation
  kComparison,  // a condition on two values
  kConnective,  // a condition on conditions: NOT and the four groups
};

struct LanguageWord {
  Word word;
  std::string_view spelling;
  WordKind kind;
  // For a relational word, how many of its arguments are relations (the
  // rest are names or a condition); for any other, how many operands it
  // takes.
  std::size_t operands;
  // How the page writes it (∪ − × π ρ σ, = ≠ < ≤ > ≥, ¬ ∧ ∨): the operator's
  // symbol in front of the call, the sign between the two operands, or for NOT
  // the sign in front of its one.
  std::string_view symbol;
  // The word that NOT in front of this one becomes when a condition is
  // read; none where NOT stays.
  std::optional<Word> negated;
  // For NAND and NOR, the connective they are the negation of: the page
  // writes them as that one's infix form under a NOT.
  std::optional<Word> negation_of;
  // The arguments of a well-formed call, to show how one is written.
  std::string_view example_arguments;
};

inline constexpr LanguageWord kLanguage[] = {
    {Word::kUnion, "union", WordKind::kRelational, 2, "\xE2\x88\xAA",
     std::nullopt, std::nullopt, "R, S"},
    {Word::kMinus, "minus", WordKind::kRelational, 2, "\xE2\x88\x92",
     std::nullopt, std::nullopt, "R, S"},
    {Word::kProduct, "product", WordKind::kRelational, 2, "\xC3\x97",
     std::nullopt, std::nullopt, "R, S"},
    {Word::kProject, "project", WordKind::kRelational, 1, "\xCF\x80",
     std::nullopt, std::nullopt, "R, a, b"},
    {Word::kRename, "rename", WordKind::kRelational, 1, "\xCF\x81",
     std::nullopt, std::nullopt, "R, T, x, y"},
    {Word::kSelect, "select", WordKind::kRelational, 1, "\xCF\x83",
     std::nullopt, std::nullopt, "R, EQ(a, 1)"},
    {Word::kEq, "EQ", WordKind::kComparison, 2, "=", Word::kNeq, std::nullopt,
     "a, 1"},
    {Word::kNeq, "NEQ", WordKind::kComparison, 2, "\xE2\x89\xA0", Word::kEq,
     std::nullopt, "a, 1"},
    {Word::kLt, "LT", WordKind::kComparison, 2, "<", Word::kGte, std::nullopt,
     "a, 1"},
    {Word::kLte, "LTE", WordKind::kComparison, 2, "\xE2\x89\xA4", Word::kGt,
     std::nullopt, "a, 1"},
    {Word::kGt, "GT", WordKind::kComparison, 2, ">", Word::kLte, std::nullopt,
     "a, 1"},
    {Word::kGte, "GTE", WordKind::kComparison, 2, "\xE2\x89\xA5", Word::kLt,
     std::nullopt, "a, 1"},
    {Word::kNot, "NOT", WordKind::kConnective, 1, "\xC2\xAC", std::nullopt,
     std::nullopt, "EQ(a, 1)"},
    {Word::kAnd, "AND", WordKind::kConnective, 2, "\xE2\x88\xA7", Word::kNand,
     std::nullopt, "c1, c2"},
    {Word::kOr, "OR", WordKind::kConnective, 2, "\xE2\x88\xA8", Word::kNor,
     std::nullopt, "c1, c2"},
    {Word::kNand, "NAND", WordKind::kConnective, 2, "\xE2\x88\xA7",
     std::nullopt, Word::kAnd, "c1, c2"},
    {Word::kNor, "NOR", WordKind::kConnective, 2, "\xE2\x88\xA8", std::nullopt,
     Word::kOr, "c1, c2"},
};

// Each word stands at its own place in the table, and the words of a kind
// stand together, which EntryOf and WordsOf rely on.
static_assert([] {
  for (std::size_t k = 0; k < std::size(kLanguage); ++k) {
    if (static_cast<std::size_t>(kLanguage[k].word) != k) return false;
    if (k > 0 && kLanguage[k].kind < kLanguage[k - 1].kind) return false;
  }
  return true;
}());

// The table's entry for a word.
constexpr const LanguageWord& EntryOf(Word word) {
  return kLanguage[static_cast<std::size_t>(word)];
}

constexpr std::string_view Spelling(Word word) {
  return EntryOf(word).spelling;
}

// The entry spelled exactly so (words are case-sensitive), or nullptr.
constexpr const LanguageWord* FindWord(std::string_view spelling) {
  for (const LanguageWord& entry : kLanguage) {
    if (entry.spelling == spelling) return &entry;
  }
  return nullptr;
}

// Returns true iff the text is spelled as the word.
constexpr bool Is(std::string_view spelling, Word word) {
  return spelling == Spelling(word);
}

// Returns true iff the text is a word of this kind.
constexpr bool IsWordOfKind(std::string_view spelling, WordKind kind) {
  const LanguageWord* entry = FindWord(spelling);
  return entry != nullptr && entry->kind == kind;
}

// Whether a comparison holds of two values whose order is `order` (less
// than, equal to or greater than 0 as the left one comes before, equals or
// follows the right one). Never for a word that is no comparison.
constexpr bool Holds(Word comparison, int order) {
  switch (comparison) {
    case Word::kEq:
      return order == 0;
    case Word::kNeq:
      return order != 0;
    case Word::kLt:
      return order < 0;
    case Word::kLte:
      return order <= 0;
    case Word::kGt:
      return order > 0;
    case Word::kGte:
      return order >= 0;
    default:
      return false;
  }
}

// The spellings of the words of a kind in table order, joined by
// `separator`, the last two by `last_separator`.
std::string SpellingsOf(WordKind kind, std::string_view separator,
                        std::string_view last_separator);

// The words of a kind, in table order.
std::span<const LanguageWord> WordsOf(WordKind kind);

}  // namespace relalg

#endif  // RELALG_RELACIO_LANGUAGE_H_
