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
  void Betesz(std::string_view key, std::string value);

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
  // literal key sequence, or nullptr when there is none.
  const std::string* ValueOfKeyNumber(std::uint64_t n) const;

  // Returns the value of the newest entry with this key, or nullptr.
  const std::string* ValueOfKey(std::string_view key) const;

  // Returns the number of entries.
  std::size_t Elemszam() const { return nodes_.size(); }

  // Returns the first key of the literal key sequence that no entry has.
  // Fast when the keys are exactly the first keys of the sequence, as they
  // are in a run's literal table.
  std::string FirstFreeSequenceKey() const;

  // Returns the number of the first key of the sequence that no entry has.
  std::uint64_t FirstFreeKeyNumber() const;

  // Inserts (n-th key of the sequence, value) as Betesz does.
  void BeteszNumber(std::uint64_t n, std::string value);

  // Returns the number in the key sequence of the key of the newest entry
  // whose value is `value`; 0 when there is none or its key is not of the
  // sequence.
  std::uint64_t KeyNumberOfValue(std::string_view value) const;

 private:
  struct Node {
    std::uint64_t number;  // in the key sequence; 0 for any other key
    std::string key;       // only for keys outside the sequence
    std::string value;
  };

  LargeVector<Node> nodes_;  // oldest first
  // Newest entry for sequence key n at dense_[n - 1] (entry index + 1, or
  // 0); numbers far beyond the dense range go to sparse_.
  LargeVector<std::size_t> dense_;
  std::size_t dense_filled_ = 0;  // keys 1..dense_filled_ are all present
  std::unordered_map<std::uint64_t, std::size_t> sparse_;
  std::unordered_map<std::string, std::size_t> other_keys_;
  // The newest entry of each value, in an open-addressing table of entry +
  // 1 (0 for a free slot) probed from the value's hash; value_hashes_ holds
  // the hash of each entry's value. Never more than half full.
  LargeVector<std::uint32_t> value_slots_;
  LargeVector<std::uint64_t> value_hashes_;
  std::size_t values_ = 0;  // occupied slots

  // The slot of the entry whose value is `value`, or the free slot where
  // it would go. REQUIRES: value_slots_ is not empty.
  std::size_t ValueSlot(std::string_view value, std::uint64_t hash) const;
  // The newest entry whose value is `value`, or nullptr.
  const Node* NodeOfValue(std::string_view value) const;
  // Makes the last entry the one found for its value.
  void IndexLastValue();
};

// An empty table that never changes: the table of relations and tuples
// that belong to no run, which hold no literal keys to translate.
const Karakterlanc& NoLiterals();

}  // namespace relalg

#endif  // RELALG_KARAKTERLANC_H_
