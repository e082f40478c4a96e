// The literal dictionary keeps its entries' values in one array, oldest
// first, short ones in place and long ones in one buffer beside it, and
// finds them three ways: keys of the sequence by number (in a run's table
// the number is the entry, elsewhere through a dense array, with a map for
// numbers far past it), other keys in a map, and values in an
// open-addressing table of entry numbers probed from the value's hash.
// Every index points at the newest entry of its key or value, so a newer
// entry shadows an older one without removing it.
#include "karakterlanc.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace relalg {

namespace {

// Sequence numbers up to this far past the dense range are kept dense.
constexpr std::uint64_t kDenseSlack = 1024;

}  // namespace

void AppendFilled(std::string_view text, std::string& out) {
  if (text.size() < kFillWidth) out.append(kFillWidth - text.size(), '0');
  out.append(text);
}

std::optional<std::uint64_t> DecimalCount(std::string_view text,
                                          std::size_t most_digits) {
  if (text.empty() || text.size() > std::min<std::size_t>(most_digits, 19)) {
    return std::nullopt;
  }
  std::uint64_t count = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return count;
}

void Karakterlanc::Urit() { *this = Karakterlanc(); }

Karakterlanc::StoredText Karakterlanc::StoredText::Inline(
    std::string_view text) {
  StoredText stored;
  std::copy(text.begin(), text.end(), stored.bytes_.begin());
  stored.bytes_[kInlineBytes] = static_cast<char>(text.size());
  return stored;
}

Karakterlanc::StoredText Karakterlanc::StoredText::Long(std::uint64_t offset,
                                                        std::uint64_t size) {
  StoredText stored;
  for (std::size_t k = 0; k < 8; ++k) {
    stored.bytes_[k] = static_cast<char>(offset >> (8 * k));
  }
  for (std::size_t k = 0; k < 7; ++k) {
    stored.bytes_[8 + k] = static_cast<char>(size >> (8 * k));
  }
  stored.bytes_[kInlineBytes] = kLongTag;
  return stored;
}

std::uint64_t Karakterlanc::StoredText::LongOffset() const {
  std::uint64_t offset = 0;
  for (std::size_t k = 0; k < 8; ++k) {
    offset |= std::uint64_t{static_cast<unsigned char>(bytes_[k])} << (8 * k);
  }
  return offset;
}

std::uint64_t Karakterlanc::StoredText::LongSize() const {
  std::uint64_t size = 0;
  for (std::size_t k = 0; k < 7; ++k) {
    size |= std::uint64_t{static_cast<unsigned char>(bytes_[8 + k])} << (8 * k);
  }
  return size;
}

void Karakterlanc::AddText(std::string_view value) {
  if (value.size() <= StoredText::kInlineBytes) {
    texts_.push_back(StoredText::Inline(value));
    return;
  }
  const std::uint64_t offset = long_bytes_.size();
  // The value may be one of this table's own, which growing would move.
  const char* const bytes = long_bytes_.data();
  const std::less<const char*> before;
  if (!before(value.data(), bytes) &&
      before(value.data(), bytes + long_bytes_.size())) {
    const std::string copy(value);
    long_bytes_.insert(long_bytes_.end(), copy.begin(), copy.end());
  } else {
    long_bytes_.insert(long_bytes_.end(), value.begin(), value.end());
  }
  texts_.push_back(StoredText::Long(offset, value.size()));
}

void Karakterlanc::LeaveSequence() {
  if (!in_sequence_) return;
  in_sequence_ = false;
  numbers_.resize(texts_.size());
  dense_.resize(texts_.size());
  for (std::size_t entry = 0; entry < texts_.size(); ++entry) {
    numbers_[entry] = entry + 1;
    dense_[entry] = entry + 1;
  }
  dense_filled_ = texts_.size();
}

void Karakterlanc::Betesz(std::string_view key, std::string_view value) {
  const std::uint64_t number = KeyNumber(key);
  if (number != 0) {
    BeteszNumber(number, value);
    return;
  }
  LeaveSequence();
  const std::size_t entry = texts_.size();
  AddText(value);
  numbers_.push_back(0);
  other_keys_[std::string(key)] = entry;
  key_of_entry_[entry] = std::string(key);
  IndexLastValue(std::hash<std::string_view>{}(TextOf(entry)),
                 value_slots_.size());
}

std::size_t Karakterlanc::ValueSlot(std::string_view value,
                                    std::uint64_t hash) const {
  const std::size_t mask = value_slots_.size() - 1;
  const std::uint64_t high = hash >> 32;
  std::size_t slot = high & mask;
  for (; value_slots_[slot] != 0; slot = (slot + 1) & mask) {
    const std::uint64_t filed = value_slots_[slot];
    if ((filed >> 32) == high &&
        TextOf(static_cast<std::uint32_t>(filed) - 1) == value) {
      break;
    }
  }
  return slot;
}

std::size_t Karakterlanc::EntryOfValue(std::string_view value) const {
  if (value_slots_.empty()) return 0;
  const std::uint64_t filed =
      value_slots_[ValueSlot(value, std::hash<std::string_view>{}(value))];
  return static_cast<std::uint32_t>(filed);
}

void Karakterlanc::GrowValueSlots() {
  // Each slot holds another value and the high half of its hash, which
  // gives its place: the slots move over without a text read or a hash.
  const LargeVector<std::uint64_t> old = std::exchange(
      value_slots_, LargeVector<std::uint64_t>(
                        std::max<std::size_t>(16, 2 * value_slots_.size()), 0));
  const std::size_t mask = value_slots_.size() - 1;
  for (const std::uint64_t filed : old) {
    if (filed == 0) continue;
    std::size_t slot = (filed >> 32) & mask;
    while (value_slots_[slot] != 0) slot = (slot + 1) & mask;
    value_slots_[slot] = filed;
  }
}

void Karakterlanc::IndexLastValue(std::uint64_t hash, std::size_t slot) {
  const std::size_t last = texts_.size() - 1;
  if (Crowded()) {
    GrowValueSlots();
    slot = value_slots_.size();
  }
  if (slot >= value_slots_.size()) slot = ValueSlot(TextOf(last), hash);
  if (value_slots_[slot] == 0) ++values_;
  value_slots_[slot] = (hash >> 32 << 32) | (last + 1);
}

void Karakterlanc::IndexNumber(std::uint64_t number, std::size_t entry) {
  if (number <= dense_.size() + kDenseSlack) {
    if (number > dense_.size()) dense_.resize(number, 0);
    dense_[number - 1] = entry + 1;
    while (dense_filled_ < dense_.size() && dense_[dense_filled_] != 0) {
      ++dense_filled_;
    }
  } else {
    sparse_[number] = entry;
  }
}

void Karakterlanc::AddNumbered(std::uint64_t number, std::string_view value,
                               std::uint64_t hash, std::size_t slot) {
  const std::size_t entry = texts_.size();
  if (in_sequence_ && number != entry + 1) LeaveSequence();
  AddText(value);
  if (!in_sequence_) {
    numbers_.push_back(number);
    IndexNumber(number, entry);
  }
  IndexLastValue(hash, slot);
}

void Karakterlanc::BeteszNumber(std::uint64_t number, std::string_view value) {
  AddNumbered(number, value, std::hash<std::string_view>{}(value),
              value_slots_.size());
}

std::uint64_t Karakterlanc::InternNumber(std::string_view value) {
  const std::uint64_t hash = prefetched_any_ && value == prefetched_
                                 ? prefetched_hash_
                                 : std::hash<std::string_view>{}(value);
  std::size_t slot = value_slots_.size();
  if (!value_slots_.empty()) {
    slot = ValueSlot(value, hash);
    const std::uint64_t filed = value_slots_[slot];
    if (filed != 0) return NumberOf(static_cast<std::uint32_t>(filed) - 1);
  }
  const std::uint64_t number = FirstFreeKeyNumber();
  AddNumbered(number, value, hash, slot);
  return number;
}

void Karakterlanc::PrefetchValue(std::string_view value) {
  prefetched_any_ = true;
  prefetched_.assign(value);
  prefetched_hash_ = std::hash<std::string_view>{}(value);
  if (value_slots_.empty()) return;
  __builtin_prefetch(
      &value_slots_[(prefetched_hash_ >> 32) & (value_slots_.size() - 1)]);
}

std::optional<std::string_view> Karakterlanc::ValueOfKeyNumberShadowed(
    std::uint64_t n) const {
  if (n == 0) return std::nullopt;
  if (n <= dense_.size()) {
    if (dense_[n - 1] != 0) return TextOf(dense_[n - 1] - 1);
  }
  const auto it = sparse_.find(n);
  if (it == sparse_.end()) return std::nullopt;
  return TextOf(it->second);
}

std::optional<std::string_view> Karakterlanc::ValueOfKey(
    std::string_view key) const {
  const std::uint64_t number = KeyNumber(key);
  if (number != 0) return ValueOfKeyNumber(number);
  // A run's literal table only ever holds keys of the sequence: most texts
  // looked up are none, and need no hashing to tell.
  if (other_keys_.empty()) return std::nullopt;
  const auto it = other_keys_.find(std::string(key));
  if (it == other_keys_.end()) return std::nullopt;
  return TextOf(it->second);
}

bool Karakterlanc::Eleme(std::string_view key) const {
  return ValueOfKey(key).has_value();
}

bool Karakterlanc::Benne_van(std::string_view value) const {
  return EntryOfValue(value) != 0;
}

std::string Karakterlanc::operator()(std::string_view value) const {
  const std::size_t entry = EntryOfValue(value);
  if (entry == 0) return std::string();
  const std::uint64_t number = NumberOf(entry - 1);
  return number != 0 ? KeyText(number) : key_of_entry_.at(entry - 1);
}

void Karakterlanc::AppendTranslated(std::string_view text,
                                    std::string& out) const {
  const bool quoted = !text.empty() && text.front() == '\'';
  std::string_view inner = text;
  if (quoted)
    inner =
        text.size() < 2 ? std::string_view() : text.substr(1, text.size() - 2);
  const std::optional<std::string_view> value = ValueOfKey(inner);
  if (!value) {
    AppendFilled(inner, out);
    return;
  }
  if (quoted) out.push_back('\'');
  out.append(*value);
  if (quoted) out.push_back('\'');
}

std::string Karakterlanc::operator[](std::string_view text) const {
  std::string out;
  AppendTranslated(text, out);
  return out;
}

std::string Karakterlanc::FirstFreeSequenceKey() const {
  return KeyText(FirstFreeKeyNumber());
}

std::uint64_t Karakterlanc::FirstFreeKeyNumber() const {
  if (in_sequence_) return texts_.size() + 1;
  // Keys are only ever added, so the first free key is the first gap of the
  // sequence; in a run's table there is none below the number of entries.
  std::uint64_t n = dense_filled_ + 1;
  while (ValueOfKeyNumber(n)) ++n;
  return n;
}

std::uint64_t Karakterlanc::KeyNumberOfValue(std::string_view value) const {
  const std::size_t entry = EntryOfValue(value);
  return entry == 0 ? 0 : NumberOf(entry - 1);
}

const Karakterlanc& NoLiterals() {
  static const Karakterlanc kEmpty;
  return kEmpty;
}

}  // namespace relalg
