// The literal dictionary keeps its entries in one array, oldest first, and
// finds them three ways: keys of the sequence by number in a dense array
// (with a map for numbers far past it), other keys in a map, and values in
// an open-addressing table of entry numbers probed from the value's hash.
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

void Karakterlanc::Betesz(std::string_view key, std::string value) {
  const std::uint64_t number = KeyNumber(key);
  if (number != 0) {
    BeteszNumber(number, std::move(value));
    return;
  }
  const std::size_t entry = nodes_.size();
  other_keys_[std::string(key)] = entry;
  nodes_.push_back({0, std::string(key), std::move(value)});
  IndexLastValue();
}

std::size_t Karakterlanc::ValueSlot(std::string_view value,
                                    std::uint64_t hash) const {
  const std::size_t mask = value_slots_.size() - 1;
  std::size_t slot = hash & mask;
  for (; value_slots_[slot] != 0; slot = (slot + 1) & mask) {
    const std::size_t entry = value_slots_[slot] - 1;
    if (value_hashes_[entry] == hash && nodes_[entry].value == value) break;
  }
  return slot;
}

const Karakterlanc::Node* Karakterlanc::NodeOfValue(
    std::string_view value) const {
  if (value_slots_.empty()) return nullptr;
  const std::uint32_t found =
      value_slots_[ValueSlot(value, std::hash<std::string_view>{}(value))];
  return found == 0 ? nullptr : &nodes_[found - 1];
}

void Karakterlanc::IndexLastValue() {
  const std::size_t last = nodes_.size() - 1;
  value_hashes_.push_back(std::hash<std::string_view>{}(nodes_[last].value));
  if (2 * (values_ + 1) > value_slots_.size()) {
    // Twice the room, and every entry again, oldest first, so that the
    // newest entry of a value is the one kept.
    value_slots_.assign(std::max<std::size_t>(16, 2 * value_slots_.size()), 0);
    values_ = 0;
    for (std::size_t entry = 0; entry < last; ++entry) {
      const std::size_t slot =
          ValueSlot(nodes_[entry].value, value_hashes_[entry]);
      if (value_slots_[slot] == 0) ++values_;
      value_slots_[slot] = static_cast<std::uint32_t>(entry + 1);
    }
  }
  const std::size_t slot = ValueSlot(nodes_[last].value, value_hashes_[last]);
  if (value_slots_[slot] == 0) ++values_;
  value_slots_[slot] = static_cast<std::uint32_t>(last + 1);
}

void Karakterlanc::BeteszNumber(std::uint64_t number, std::string value) {
  const std::size_t entry = nodes_.size();
  nodes_.push_back({number, std::string(), std::move(value)});
  IndexLastValue();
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

const std::string* Karakterlanc::ValueOfKeyNumber(std::uint64_t n) const {
  if (n == 0) return nullptr;
  if (n <= dense_.size()) {
    if (dense_[n - 1] != 0) return &nodes_[dense_[n - 1] - 1].value;
  }
  const auto it = sparse_.find(n);
  return it == sparse_.end() ? nullptr : &nodes_[it->second].value;
}

const std::string* Karakterlanc::ValueOfKey(std::string_view key) const {
  const std::uint64_t number = KeyNumber(key);
  if (number != 0) return ValueOfKeyNumber(number);
  // A run's literal table only ever holds keys of the sequence: most texts
  // looked up are none, and need no hashing to tell.
  if (other_keys_.empty()) return nullptr;
  const auto it = other_keys_.find(std::string(key));
  return it == other_keys_.end() ? nullptr : &nodes_[it->second].value;
}

bool Karakterlanc::Eleme(std::string_view key) const {
  return ValueOfKey(key) != nullptr;
}

bool Karakterlanc::Benne_van(std::string_view value) const {
  return NodeOfValue(value) != nullptr;
}

std::string Karakterlanc::operator()(std::string_view value) const {
  const Node* node = NodeOfValue(value);
  if (node == nullptr) return std::string();
  return node->number != 0 ? KeyText(node->number) : node->key;
}

void Karakterlanc::AppendTranslated(std::string_view text,
                                    std::string& out) const {
  const bool quoted = !text.empty() && text.front() == '\'';
  std::string_view inner = text;
  if (quoted)
    inner =
        text.size() < 2 ? std::string_view() : text.substr(1, text.size() - 2);
  const std::string* value = ValueOfKey(inner);
  if (value == nullptr) {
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
  // Keys are only ever added, so the first free key is the first gap of the
  // sequence; in a run's table there is none below the number of entries.
  std::uint64_t n = dense_filled_ + 1;
  while (ValueOfKeyNumber(n) != nullptr) ++n;
  return n;
}

std::uint64_t Karakterlanc::KeyNumberOfValue(std::string_view value) const {
  const Node* node = NodeOfValue(value);
  return node == nullptr ? 0 : node->number;
}

const Karakterlanc& NoLiterals() {
  static const Karakterlanc kEmpty;
  return kEmpty;
}

}  // namespace relalg
