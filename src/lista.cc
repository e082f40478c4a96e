// The catalogue keeps its entries in a vector, oldest first, so that an
// index counted from the newest entry is one subtraction away, and a hash
// map from each name's hash to the names bearing it, each with the
// positions of its entries (ascending; only a rename can give a name two),
// so that look-ups by name do not walk the entries. A rename moves the old
// relation, as it was, into a map of former names, where an operand that
// names it still finds it.
//
// Names are kept in one table, each as text around references to other
// kept names. The hash is polynomial in the bytes of the text, so that the
// hash of a composed name follows from those of its parts in a few
// multiplications, and a look-up by a plain text finds the same value.
#include "lista.h"

#include <algorithm>
#include <utility>

namespace relalg {

namespace {

constexpr std::uint64_t kBase = 0x9E3779B97F4A7C15u;

// Extends a hash (and the base's power that goes with its length) by text.
void Extend(std::uint64_t& hash, std::uint64_t& power, std::string_view text) {
  for (const char c : text) {
    // The + 1 keeps leading zero bytes from vanishing from the hash.
    hash = hash * kBase + static_cast<unsigned char>(c) + 1;
    power *= kBase;
  }
}

std::uint64_t HashOf(std::string_view text) {
  std::uint64_t hash = 0;
  std::uint64_t power = 1;
  Extend(hash, power, text);
  return hash;
}

// The element of a hash-keyed multimap whose name `same` accepts; nullptr
// when there is none.
template <class Map, class Same>
auto FindIn(Map& map, std::uint64_t hash, Same same)
    -> decltype(&map.begin()->second) {
  auto [from, to] = map.equal_range(hash);
  for (; from != to; ++from) {
    if (same(from->second.name)) return &from->second;
  }
  return nullptr;
}

ComposedName Plain(std::string text) {
  return {std::move(text), kNoName, "", kNoName, ""};
}

bool SameParts(const ComposedName& a, const ComposedName& b) {
  return a.first == b.first && a.second == b.second && a.prefix == b.prefix &&
         a.middle == b.middle && a.suffix == b.suffix;
}

}  // namespace

void Lista::Urit() {
  // A new count, so that nothing known about the old entries holds.
  const std::uint64_t renames = renames_ + 1;
  *this = Lista();
  renames_ = renames;
}

Lista::Name Lista::Measure(ComposedName parts) const {
  Name name;
  auto literal = [&name](std::string_view text) {
    Extend(name.hash, name.power, text);
    name.length += text.size();
  };
  auto kept = [&name, this](NameId id) {
    if (id == kNoName) return;
    const Name& part = names_[id];
    name.hash = name.hash * part.power + part.hash;
    name.power *= part.power;
    name.length += part.length;
  };
  literal(parts.prefix);
  kept(parts.first);
  literal(parts.middle);
  kept(parts.second);
  literal(parts.suffix);
  name.parts = std::move(parts);
  return name;
}

template <class Piece>
bool Lista::EachPiece(const Name& name, Piece piece) const {
  // A stack rather than recursion: names nest as deep as the query.
  struct Pending {
    const Name* name;
    int stage;
  };
  std::vector<Pending> stack{{&name, 0}};
  while (!stack.empty()) {
    const ComposedName& parts = stack.back().name->parts;
    const int stage = stack.back().stage++;
    std::string_view text;
    NameId nested = kNoName;
    switch (stage) {
      case 0:
        text = parts.prefix;
        break;
      case 1:
        nested = parts.first;
        break;
      case 2:
        text = parts.middle;
        break;
      case 3:
        nested = parts.second;
        break;
      case 4:
        text = parts.suffix;
        break;
      default:
        stack.pop_back();
        continue;
    }
    if (nested != kNoName) {
      stack.push_back({&names_[nested], 0});
    } else if (!text.empty() && !piece(text)) {
      return false;
    }
  }
  return true;
}

bool Lista::Same(const Name& name, std::string_view text) const {
  if (name.length != text.size()) return false;
  std::size_t at = 0;
  return EachPiece(name, [&at, text](std::string_view piece) {
    if (text.substr(at, piece.size()) != piece) return false;
    at += piece.size();
    return true;
  });
}

bool Lista::Same(const Name& name, NameId kept) const {
  const Name& other = names_[kept];
  if (name.length != other.length || name.hash != other.hash) return false;
  if (SameParts(name.parts, other.parts)) return true;
  return Same(name, Text(kept));
}

const Lista::Bearers* Lista::BearersOf(std::string_view text) const {
  return FindIn(positions_, HashOf(text),
                [&](NameId id) { return Same(names_[id], text); });
}

const Lista::Bearers* Lista::BearersOf(const Name& name) const {
  return FindIn(positions_, name.hash,
                [&](NameId id) { return Same(name, id); });
}

std::string Lista::Text(NameId name) const {
  std::string text;
  text.reserve(names_[name].length);
  EachPiece(names_[name], [&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

void Lista::Insert(Name name, Relacio relacio) {
  const auto id = static_cast<NameId>(names_.size());
  const std::uint64_t hash = name.hash;
  names_.push_back(std::move(name));
  positions_.emplace(hash, Bearers{id, {nodes_.size()}});
  nodes_.push_back({id, std::move(relacio)});
}

void Lista::Betesz(std::string name, Relacio relacio) {
  Betesz(Plain(std::move(name)), std::move(relacio));
}

void Lista::Betesz(ComposedName name, Relacio relacio) {
  Name measured = Measure(std::move(name));
  if (BearersOf(measured) != nullptr) return;
  Insert(std::move(measured), std::move(relacio));
}

bool Lista::Eleme(std::string_view name) const {
  return BearersOf(name) != nullptr;
}

bool Lista::Eleme(const ComposedName& name) const {
  return BearersOf(Measure(name)) != nullptr;
}

int Lista::Keres(std::string_view name) const {
  const Bearers* bearers = BearersOf(name);
  if (bearers == nullptr) return Elemszam();
  return static_cast<int>(nodes_.size() - 1 - bearers->positions.back());
}

std::string Lista::operator()(int index) const {
  if (index < 0 || index >= Elemszam()) return std::string();
  return Text(nodes_[PositionOf(index)].name);
}

Relacio Lista::operator[](int index) const {
  if (index < 0 || index >= Elemszam()) return Relacio();
  return nodes_[PositionOf(index)].relacio;
}

bool Lista::Rename(std::string_view old_name, std::string new_name,
                   const std::string_view* names) {
  const Bearers* found = BearersOf(old_name);
  if (found == nullptr) return false;
  ++renames_;
  const std::size_t position = found->positions.back();
  Node& node = nodes_[position];
  const Name& old = names_[node.name];
  FormerEntry* former =
      FindIn(former_, old.hash, [&](NameId id) { return Same(old, id); });
  if (former != nullptr) {
    former->relacio = node.relacio;
  } else {
    former_.emplace(old.hash, FormerEntry{node.name, node.relacio});
  }
  auto [from, to] = positions_.equal_range(old.hash);
  while (&from->second != found) ++from;
  from->second.positions.pop_back();
  if (from->second.positions.empty()) positions_.erase(from);

  Name renamed = Measure(Plain(std::move(new_name)));
  auto* bearers = const_cast<Bearers*>(BearersOf(renamed));
  if (bearers != nullptr) {
    std::vector<std::size_t>& now = bearers->positions;
    now.insert(std::upper_bound(now.begin(), now.end(), position), position);
    node.name = bearers->name;
  } else {
    node.name = static_cast<NameId>(names_.size());
    positions_.emplace(renamed.hash, Bearers{node.name, {position}});
    names_.push_back(std::move(renamed));
  }
  if (names != nullptr) node.relacio.Atnevez(*names);
  return true;
}

bool Lista::Atnevez(std::string_view old_name, std::string new_name,
                    std::string_view names) {
  return Rename(old_name, std::move(new_name), &names);
}

bool Lista::Atnevez(std::string_view old_name, std::string new_name) {
  return Rename(old_name, std::move(new_name), nullptr);
}

void Lista::Release(NameId name) {
  if (const Bearers* bearers = BearersOf(names_[name])) {
    for (const std::size_t position : bearers->positions) {
      nodes_[position].relacio.Urit();
    }
  }
}

std::optional<Lista::Found> Lista::Find(std::string_view name) const {
  if (const Bearers* bearers = BearersOf(name)) {
    const Node& node = nodes_[bearers->positions.back()];
    return Found{node.name, node.relacio};
  }
  const FormerEntry* former = FindIn(
      former_, HashOf(name), [&](NameId id) { return Same(names_[id], name); });
  if (former == nullptr) return std::nullopt;
  return Found{former->name, former->relacio};
}

std::optional<Relacio> Lista::Operand(std::string_view name) const {
  std::optional<Found> found = Find(name);
  if (!found) return std::nullopt;
  return std::move(found->relacio);
}

void Vizsgal1(const Lista& lista, std::string& name) {
  while (lista.Eleme(name)) {
    char digit = '0';
    while (digit < '9' && lista.Eleme(name + digit)) ++digit;
    name += digit;
  }
}

void Vizsgal1(const Lista& lista, ComposedName& name) {
  while (lista.Eleme(name)) {
    name.suffix += '0';
    while (name.suffix.back() < '9' && lista.Eleme(name)) ++name.suffix.back();
  }
}

}  // namespace relalg
