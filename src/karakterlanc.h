// The literal dictionary: (key, value) text pairs, newest entry first. Each
// run owns one, its literal table, which maps every literal key to the text
// of the quoted literal it stands for; relations and tuples read their keys
// through the table of their run. Keys of the literal key sequence are
// held as their number in it (see karakterlanc_codec.h, which this header
// brings in with the memory policy of karakterlanc_memory.h).
//
// Every call that adds an entry may throw std::bad_alloc.
#ifndef RELALG_KARAKTERLANC_H_
#define RELALG_KARAKTERLANC_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "karakterlanc_codec.h"
#include "karakterlanc_memory.h"

namespace relalg {

// Width to which Karakterlanc::operator[] fills texts that are no key.
inline constexpr std::size_t kFillWidth = 15;

// A quoted literal of a line: where its opening and its closing "'" are.
struct QuotedSpan {
  std::size_t open;
  std::size_t close;
};

// The first quoted literal of `text` that opens at or after `from`, which
// must not stand inside a literal. Quotes pair in order of position, the
// first with the second, the third with the fourth: an unpaired last "'"
// opens nothing and is plain text. Loading interns literals by this rule,
// so whatever else reads a line's literals reads them by it too.
inline std::optional<QuotedSpan> NextQuoted(std::string_view text,
                                            std::size_t from = 0) {
  const std::size_t open = text.find('\'', from);
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = text.find('\'', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return QuotedSpan{open, close};
}

// Appends `text` left-filled with '0' to kFillWidth characters, the form in
// which comparisons order texts that are no key; a text of kFillWidth or
// more characters is appended unchanged.
void AppendFilled(std::string_view text, std::string& out);

// The count written in `text` with decimal digits only, at most
// `most_digits` of them (at most 19); std::nullopt for any other text, the
// empty one included. For counts given on a command line.
std::optional<std::uint64_t> DecimalCount(std::string_view text,
                                          std::size_t most_digits);

class Karakterlanc {
 public:
  // Makes the dictionary empty.
  void Urit();

  // Inserts (key, value) in front of every other entry. Checks nothing: a
  // repeated key or value shadows the older entry in every look-up.
  void Betesz(std::string_view key, std::string_view value);

  // Returns true iff some entry has this key.
  bool Eleme(std::string_view key) const;

  // Returns true iff some entry has this value.
  bool Benne_van(std::string_view value) const;

  // Returns the key of the newest entry whose value is `value`; an empty
  // text when no entry has it.
  std::string operator()(std::string_view value) const;

  // The translating look-up: a key enclosed in "'" gives its value enclosed
  // in "'", a bare key its value, and any other text (a text in "'" loses
  // its first and last characters first) is left-filled with '0' to
  // kFillWidth characters. The single character "'" gives the filled empty
  // text.
  std::string operator[](std::string_view text) const;

  // Like operator[], appending the result to `out`.
  void AppendTranslated(std::string_view text, std::string& out) const;

  // Returns the value of the newest entry whose key is the n-th key of the
  // literal key sequence, or std::nullopt when there is none. The view
  // points into the table: it stays valid until the next entry is added.
  // Every cell of a literal that is written or compared asks for this, so
  // a run's table answers with one read of its entry.
  std::optional<std::string_view> ValueOfKeyNumber(std::uint64_t n) const {
    if (in_sequence_) {
      if (n - 1 < texts_.size()) return TextOf(n - 1);
      return std::nullopt;
    }
    return ValueOfKeyNumberShadowed(n);
  }

  // Returns the value of the newest entry with this key, or std::nullopt;
  // valid as long as ValueOfKeyNumber's.
  std::optional<std::string_view> ValueOfKey(std::string_view key) const;

  // Returns the number of entries.
  std::size_t Elemszam() const { return texts_.size(); }

  // Returns the first key of the literal key sequence that no entry has.
  // Fast when the keys are exactly the first keys of the sequence, as they
  // are in a run's literal table.
  std::string FirstFreeSequenceKey() const;

  // Returns the number of the first key of the sequence that no entry has.
  std::uint64_t FirstFreeKeyNumber() const;

  // Inserts (n-th key of the sequence, value) as Betesz does.
  void BeteszNumber(std::uint64_t n, std::string_view value);

  // Returns the number in the key sequence of the key of the newest entry
  // whose value is `value`; 0 when there is none or its key is not of the
  // sequence.
  std::uint64_t KeyNumberOfValue(std::string_view value) const;

  // The key number of `value` as loading gives it: the number of the newest
  // entry's key when that is of the sequence; when no entry has the value,
  // inserts (FirstFreeKeyNumber(), value) and returns that number; 0 when
  // the newest entry's key is outside the sequence (its text is then
  // operator()'s). Hashes `value` once.
  std::uint64_t InternNumber(std::string_view value);

  // Asks the processor to bring in the slot where a look-up of `value`
  // begins, so that interning it a little later does not wait for memory;
  // its hash is kept for that. Changes no entry.
  void PrefetchValue(std::string_view value);

 private:
  // An entry's value: up to kInlineBytes bytes held in place, so that
  // reading a short literal touches one place in memory; a longer one as
  // its offset and size in long_bytes_.
  class StoredText {
   public:
    static constexpr std::size_t kInlineBytes = 15;
    // REQUIRES: text.size() <= kInlineBytes.
    static StoredText Inline(std::string_view text);
    static StoredText Long(std::uint64_t offset, std::uint64_t size);
    bool IsInline() const { return bytes_[kInlineBytes] != kLongTag; }
    std::string_view InlineText() const {
      return {bytes_.data(), static_cast<unsigned char>(bytes_[kInlineBytes])};
    }
    std::uint64_t LongOffset() const;
    std::uint64_t LongSize() const;

   private:
    static constexpr char kLongTag = '\x7f';
    // Inline: the text, then its size in the last byte. Long: the offset in
    // the first eight bytes, the size in the next seven, the tag last.
    std::array<char, kInlineBytes + 1> bytes_{};
  };

  std::string_view TextOf(std::size_t entry) const {
    const StoredText& text = texts_[entry];
    if (text.IsInline()) return text.InlineText();
    return {long_bytes_.data() + text.LongOffset(), text.LongSize()};
  }

  LargeVector<StoredText> texts_;  // each entry's value, oldest first
  LargeVector<char> long_bytes_;
  // While true, entry i has the (i + 1)-th key of the sequence, as in every
  // run's table, and the arrays below are empty: a key's number is its
  // entry. The first other key fills them and makes it false for good.
  bool in_sequence_ = true;
  LargeVector<std::uint64_t> numbers_;  // each entry's; 0 for other keys
  // Newest entry for sequence key n at dense_[n - 1] (entry index + 1, or
  // 0); numbers far beyond the dense range go to sparse_.
  LargeVector<std::size_t> dense_;
  std::size_t dense_filled_ = 0;  // keys 1..dense_filled_ are all present
  std::unordered_map<std::uint64_t, std::size_t> sparse_;
  std::unordered_map<std::string, std::size_t> other_keys_;
  std::unordered_map<std::size_t, std::string> key_of_entry_;  // other keys
  // The newest entry of each value, in an open-addressing table probed
  // from the high 32 bits of the value's hash: entry + 1 in the low 32 bits
  // (0 for a free slot), those hash bits above, which most probes of
  // another value stop at without reading its text. Never more than half
  // full.
  LargeVector<std::uint64_t> value_slots_;
  std::size_t values_ = 0;  // occupied slots
  // The value PrefetchValue was last told of, and its hash, when it was.
  bool prefetched_any_ = false;
  std::string prefetched_;
  std::uint64_t prefetched_hash_ = 0;

  std::optional<std::string_view> ValueOfKeyNumberShadowed(
      std::uint64_t n) const;
  // The key number of an entry; 0 for a key outside the sequence.
  std::uint64_t NumberOf(std::size_t entry) const {
    return in_sequence_ ? entry + 1 : numbers_[entry];
  }
  // Fills numbers_ and dense_ for an entry that breaks the sequence.
  void LeaveSequence();
  // Appends an entry's value.
  void AddText(std::string_view value);
  // The slot of the entry whose value is `value`, or the free slot where
  // it would go. REQUIRES: value_slots_ is not empty.
  std::size_t ValueSlot(std::string_view value, std::uint64_t hash) const;
  // The newest entry whose value is `value` (index + 1), or 0.
  std::size_t EntryOfValue(std::string_view value) const;
  // Makes the last entry the one found for its value; `hash` is its hash,
  // `slot` the slot ValueSlot gave for it since the table last grew, or
  // value_slots_.size() to find it anew.
  void IndexLastValue(std::uint64_t hash, std::size_t slot);
  // Whether one more value would crowd the table past half full.
  bool Crowded() const { return 2 * (values_ + 1) > value_slots_.size(); }
  // Twice the room, with every value's slot moved over.
  void GrowValueSlots();
  // Adds the entry (n-th key of the sequence, value); `hash` is the value's,
  // `slot` as for IndexLastValue.
  void AddNumbered(std::uint64_t n, std::string_view value, std::uint64_t hash,
                   std::size_t slot);
  // Files a new sequence entry under number n in dense_ or sparse_.
  void IndexNumber(std::uint64_t n, std::size_t entry);
};

// An empty table that never changes: the table of relations and tuples
// that belong to no run, which hold no literal keys to translate.
const Karakterlanc& NoLiterals();

}  // namespace relalg

#endif  // RELALG_KARAKTERLANC_H_
