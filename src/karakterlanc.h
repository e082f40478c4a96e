// The literal dictionary: (key, value) text pairs, newest entry first, and
// `kar`, the run's one instance, which maps every literal key to the text of
// the quoted literal it stands for.
//
// Keys of the literal key sequence ("a", "aa".."az", "aza".."azz", ...) are
// held as their number in the sequence rather than as text: the n-th key is
// about n/26 letters long, and a table of many literals would otherwise
// store keys thousands of letters long.
#ifndef RELALG_KARAKTERLANC_H_
#define RELALG_KARAKTERLANC_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace relalg {

// Width to which Karakterlanc::operator[] fills texts that are no key.
inline constexpr std::size_t kFillWidth = 15;

// Returns the number of `key` in the literal key sequence (1 for "a", 2 for
// "aa", 27 for "az", 28 for "aza"), or 0 when `key` is not of its form.
std::uint64_t KeyNumber(std::string_view key);

// Returns the n-th key of the literal key sequence. REQUIRES: n >= 1.
std::string KeyText(std::uint64_t n);

// Lines of tuples are loaded with each literal key written as a compact
// token rather than as its text: kKeyTokenTag, then the key's number in
// 7-bit groups with the high bit set, most significant first. A token holds
// no space, comma or quote, so it passes the normalisation and the cutting
// of a line unchanged, and its length does not grow with the key's. In
// such a line a kKeyTokenTag byte of the input is written as the tag and a
// 0 byte, which no token has.
inline constexpr char kKeyTokenTag = '\x01';

// Appends the token of the n-th key. REQUIRES: n >= 1.
void AppendKeyToken(std::uint64_t n, std::string& out);

// Appends input text to a line that carries tokens.
void AppendTokenLineText(std::string_view text, std::string& out);

// Returns the number of the key whose token `text` is exactly, or 0.
std::uint64_t KeyTokenNumber(std::string_view text);

// Returns text cut from a line that carries tokens as plain text: each
// token becomes its key text, each escaped tag byte the byte itself.
std::string ExpandKeyTokens(std::string_view text);

// Returns the bytes of memory the system can still give, or 0 when that is
// unknown. Work that would need more is refused as memory running out,
// rather than started and then ended by the system.
std::uint64_t AvailableMemory();

// Blocks of memory of kLargeBlock bytes and more, straight from the system
// and backed by huge pages where it has them: filling the arrays of a
// relation of millions of tuples then costs hundreds of page faults
// instead of tens of thousands. Both throw std::bad_alloc.
inline constexpr std::size_t kLargeBlock = std::size_t{2} << 20;
void* AllocateLarge(std::size_t bytes);
void FreeLarge(void* block, std::size_t bytes);

// An allocator for large arrays (of relations, of the literal table):
// smaller blocks come from std::allocator, large ones from AllocateLarge.
template <class T>
struct LargeAllocator {
  using value_type = T;
  // Every block goes back the same way, whichever allocator freed it.
  using is_always_equal = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;

  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>& /*other*/) {}  // NOLINT

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
      throw std::bad_array_new_length();
    }
    if (n * sizeof(T) < kLargeBlock) return std::allocator<T>().allocate(n);
    return static_cast<T*>(AllocateLarge(n * sizeof(T)));
  }
  void deallocate(T* block, std::size_t n) {
    if (n * sizeof(T) < kLargeBlock) {
      std::allocator<T>().deallocate(block, n);
    } else {
      FreeLarge(block, n * sizeof(T));
    }
  }
  template <class U>
  bool operator==(const LargeAllocator<U>& /*other*/) const {
    return true;
  }
};

template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;
using LargeString =
    std::basic_string<char, std::char_traits<char>, LargeAllocator<char>>;

// Returns true iff `bytes` is more than the `share`-th part of
// AvailableMemory(). Sizes too small to matter are answered without asking
// the system, so that it can be called once per step of a query.
bool ExceedsMemoryShare(std::uint64_t bytes, std::uint64_t share);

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
  // are in `kar`.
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

// The literal table of the run. Defined in main.cc.
extern Karakterlanc kar;

}  // namespace relalg

#endif  // RELALG_KARAKTERLANC_H_
