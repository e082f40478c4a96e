#include "karakterlanc.h"

#include <sys/mman.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <new>
#include <utility>

namespace relalg {

namespace {

constexpr std::uint64_t kLetters = 26;

// Sequence numbers up to this far past the dense range are kept dense.
constexpr std::uint64_t kDenseSlack = 1024;

// Appends `text` left-filled with '0' to kFillWidth characters; a text of
// kFillWidth or more characters is appended unchanged.
void AppendFilled(std::string_view text, std::string& out) {
  if (text.size() < kFillWidth) out.append(kFillWidth - text.size(), '0');
  out.append(text);
}

}  // namespace

std::uint64_t KeyNumber(std::string_view key) {
  if (key.empty() || key.front() != 'a') return 0;
  if (key.size() == 1) return 1;
  const char last = key.back();
  if (last < 'a' || last > 'z') return 0;
  const std::string_view middle = key.substr(1, key.size() - 2);
  if (middle.find_first_not_of('z') != std::string_view::npos) return 0;
  return 2 + kLetters * middle.size() + static_cast<std::uint64_t>(last - 'a');
}

std::string KeyText(std::uint64_t n) {
  if (n <= 1) return "a";
  std::string key(1 + (n - 2) / kLetters + 1, 'z');
  key.front() = 'a';
  key.back() = static_cast<char>('a' + (n - 2) % kLetters);
  return key;
}

void AppendKeyToken(std::uint64_t n, std::string& out) {
  out.push_back(kKeyTokenTag);
  int shift = 63;
  while (shift > 0 && (n >> shift) == 0) shift -= 7;
  for (; shift >= 0; shift -= 7) {
    out.push_back(static_cast<char>(0x80 | ((n >> shift) & 0x7F)));
  }
}

std::uint64_t KeyTokenNumber(std::string_view text) {
  if (text.size() < 2 || text.size() > 11 || text.front() != kKeyTokenTag) {
    return 0;
  }
  std::uint64_t n = 0;
  for (const char c : text.substr(1)) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0x80) == 0) return 0;
    n = (n << 7) | (byte & 0x7F);
  }
  return n;
}

void AppendTokenLineText(std::string_view text, std::string& out) {
  for (std::size_t at = text.find(kKeyTokenTag); at != std::string_view::npos;
       at = text.find(kKeyTokenTag)) {
    out.append(text.substr(0, at + 1));
    out.push_back('\0');
    text.remove_prefix(at + 1);
  }
  out.append(text);
}

std::uint64_t AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes >> unit) {
    if (key == "MemAvailable:") return kilobytes * 1024;
  }
  return 0;
}

namespace {

// Large blocks are mapped in whole huge pages, so that the system can back
// them with huge pages.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t MappedSize(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

void* AllocateLarge(std::size_t bytes) {
  if (bytes > std::numeric_limits<std::size_t>::max() - kHugePage) {
    throw std::bad_alloc();
  }
  const std::size_t size = MappedSize(bytes);
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  // Only advice: where the system has no huge pages, small ones serve.
  madvise(block, size, MADV_HUGEPAGE);
  return block;
}

void FreeLarge(void* block, std::size_t bytes) {
  munmap(block, MappedSize(bytes));
}

bool ExceedsMemoryShare(std::uint64_t bytes, std::uint64_t share) {
  constexpr std::uint64_t kAlwaysFits = std::uint64_t{16} << 20;
  if (bytes <= kAlwaysFits) return false;
  const std::uint64_t available = AvailableMemory();
  return available != 0 && bytes > available / share;
}

std::string ExpandKeyTokens(std::string_view text) {
  // Keys grow with their number, so a text of many tokens can expand to far
  // more than it holds.
  std::uint64_t expanded = text.size();
  for (std::size_t at = text.find(kKeyTokenTag); at != std::string_view::npos;
       at = text.find(kKeyTokenTag, at + 1)) {
    std::size_t end = at + 1;
    while (end < text.size() &&
           (static_cast<unsigned char>(text[end]) & 0x80)) {
      ++end;
    }
    if (end > at + 1) {
      const std::uint64_t n = KeyTokenNumber(text.substr(at, end - at));
      expanded += n / kLetters + 2;
    }
  }
  if (ExceedsMemoryShare(expanded, 2)) throw std::bad_alloc();
  std::string out;
  out.reserve(expanded);
  for (std::size_t at = text.find(kKeyTokenTag); at != std::string_view::npos;
       at = text.find(kKeyTokenTag)) {
    out.append(text.substr(0, at));
    std::size_t end = at + 1;
    while (end < text.size() &&
           (static_cast<unsigned char>(text[end]) & 0x80)) {
      ++end;
    }
    if (end > at + 1) {
      out.append(KeyText(KeyTokenNumber(text.substr(at, end - at))));
    } else {
      out.push_back(kKeyTokenTag);
      if (end < text.size() && text[end] == '\0') ++end;
    }
    text.remove_prefix(end);
  }
  out.append(text);
  return out;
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
  // `kar` only ever holds keys of the sequence: most texts looked up are
  // none, and need no hashing to tell.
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
  // sequence; in `kar` there is none below the number of entries.
  std::uint64_t n = dense_filled_ + 1;
  while (ValueOfKeyNumber(n) != nullptr) ++n;
  return n;
}

std::uint64_t Karakterlanc::KeyNumberOfValue(std::string_view value) const {
  const Node* node = NodeOfValue(value);
  return node == nullptr ? 0 : node->number;
}

}  // namespace relalg
