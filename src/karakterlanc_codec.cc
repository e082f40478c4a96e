// The literal codec. A key's number is written in 7-bit groups, most
// significant first, each with its high bit set, after one tag byte: the
// tag marks where a code starts, the high bits where it ends (the first
// byte without one), so codes can sit in the middle of a line. Text bytes
// equal to the tag are written twice; a doubled tag can never start a code,
// whose second byte has its high bit set.
#include "karakterlanc_codec.h"

#include "karakterlanc_memory.h"

namespace relalg {

namespace {

constexpr std::uint64_t kLetters = 26;
constexpr unsigned kGroupBits = 7;
constexpr unsigned char kGroupMark = 0x80;
constexpr unsigned char kGroupMask = 0x7F;
// 64 bits take at most ten groups.
constexpr std::size_t kLongestToken = 1 + (64 + kGroupBits - 1) / kGroupBits;

bool IsGroup(char c) { return (static_cast<unsigned char>(c) & kGroupMark); }

// The end of the groups of the code whose tag is at `at`.
std::size_t GroupsEnd(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  while (end < text.size() && IsGroup(text[end])) ++end;
  return end;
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

namespace {

std::uint64_t KeyLength(std::uint64_t n) {
  return n <= 1 ? 1 : 2 + (n - 2) / kLetters;
}

}  // namespace

std::string KeyText(std::uint64_t n) {
  if (n <= 1) return "a";
  std::string key(KeyLength(n), 'z');
  key.front() = 'a';
  key.back() = static_cast<char>('a' + (n - 2) % kLetters);
  return key;
}

void AppendKeyToken(std::uint64_t n, std::string& out) {
  out.push_back(kKeyTokenTag);
  int shift = 63;
  while (shift > 0 && (n >> shift) == 0) shift -= kGroupBits;
  for (; shift >= 0; shift -= kGroupBits) {
    out.push_back(static_cast<char>(kGroupMark | ((n >> shift) & kGroupMask)));
  }
}

std::uint64_t KeyTokenNumber(std::string_view text) {
  if (text.size() < 2 || text.size() > kLongestToken ||
      text.front() != kKeyTokenTag) {
    return 0;
  }
  std::uint64_t n = 0;
  for (const char c : text.substr(1)) {
    if (!IsGroup(c)) return 0;
    n = (n << kGroupBits) | (static_cast<unsigned char>(c) & kGroupMask);
  }
  return n;
}

void AppendTokenLineText(std::string_view text, std::string& out) {
  for (std::size_t at = text.find(kKeyTokenTag); at != std::string_view::npos;
       at = text.find(kKeyTokenTag)) {
    out.append(text.substr(0, at + 1));
    out.push_back(kKeyTokenTag);
    text.remove_prefix(at + 1);
  }
  out.append(text);
}

namespace {

// Walks a line that carries codes from its start: `text` for each stretch
// of plain text, `key` for each code (its number), `tag` for each tag byte
// of the text itself (written twice in the line, or once where nothing
// follows it that a code could be). The one reading of a line, so that
// sizing an expansion and making it can never disagree.
template <typename Text, typename Key, typename Tag>
void ForEachPiece(std::string_view line, const Text& text, const Key& key,
                  const Tag& tag) {
  for (std::size_t at = line.find(kKeyTokenTag); at != std::string_view::npos;
       at = line.find(kKeyTokenTag)) {
    text(line.substr(0, at));
    std::size_t end = GroupsEnd(line, at);
    const std::uint64_t n =
        end > at + 1 ? KeyTokenNumber(line.substr(at, end - at)) : 0;
    if (n != 0) {
      key(n);
    } else if (end > at + 1) {
      // More groups than any key has: no code, so the text as it stands.
      text(line.substr(at, end - at));
    } else {
      tag();
      if (end < line.size() && line[end] == kKeyTokenTag) ++end;
    }
    line.remove_prefix(end);
  }
  text(line);
}

}  // namespace

std::string ExpandKeyTokens(std::string_view line) {
  // Keys grow with their number, so a text of many codes can expand to far
  // more than it holds.
  std::uint64_t expanded = 0;
  ForEachPiece(
      line, [&expanded](std::string_view text) { expanded += text.size(); },
      [&expanded](std::uint64_t n) { expanded += KeyLength(n); },
      [&expanded] { ++expanded; });
  RequireMemory(expanded, MemoryShare::kExpandedValue);
  std::string out;
  out.reserve(expanded);
  ForEachPiece(
      line, [&out](std::string_view text) { out.append(text); },
      [&out](std::uint64_t n) { out.append(KeyText(n)); },
      [&out] { out.push_back(kKeyTokenTag); });
  return out;
}

Value TextValue(std::string_view text) {
  if (text.size() >= 3 && text.front() == '\'' && text.back() == '\'') {
    if (const std::uint64_t n = KeyNumber(text.substr(1, text.size() - 2))) {
      return {{}, n};
    }
  }
  return {text, 0};
}

void AppendValueText(const Value& value, std::string& out) {
  if (value.key == 0) {
    out.append(value.text);
    return;
  }
  out.push_back('\'');
  out.append(KeyText(value.key));
  out.push_back('\'');
}

void LoadedValues::Clear() {
  values_.clear();
  // Most lines expand nothing, and clearing an empty deque is not free.
  if (!expanded_.empty()) expanded_.clear();
}

void LoadedValues::Add(std::string_view field) {
  if (field.size() >= 3 && field.front() == '\'' && field.back() == '\'') {
    const std::uint64_t n = KeyTokenNumber(field.substr(1, field.size() - 2));
    if (n != 0) {
      values_.push_back({{}, n});
      return;
    }
  }
  if (field.find(kKeyTokenTag) == std::string_view::npos) {
    values_.push_back({field, 0});
  } else {
    values_.push_back({expanded_.emplace_back(ExpandKeyTokens(field)), 0});
  }
}

}  // namespace relalg
