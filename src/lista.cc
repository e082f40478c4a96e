// The catalogue keeps its entries in a vector, oldest first, so that an
// index counted from the newest entry is one subtraction away, and a hash
// map from each name to the positions that bear it (ascending; only a
// rename can give a name two), so that look-ups by name do not walk the
// entries. A rename moves the old relation, as it was, into a map of
// former names, where an operand that names it still finds it.
#include "lista.h"

#include <algorithm>
#include <utility>

namespace relalg {

void Lista::Urit() { *this = Lista(); }

void Lista::Betesz(std::string name, Relacio relacio) {
  if (Eleme(name)) return;
  positions_[name].push_back(nodes_.size());
  nodes_.push_back({std::move(name), std::move(relacio)});
}

bool Lista::Eleme(std::string_view name) const {
  return positions_.contains(name);
}

int Lista::Keres(std::string_view name) const {
  const auto it = positions_.find(name);
  if (it == positions_.end()) return Elemszam();
  return static_cast<int>(nodes_.size() - 1 - it->second.back());
}

std::string Lista::operator()(int index) const {
  if (index < 0 || index >= Elemszam()) return std::string();
  return nodes_[PositionOf(index)].name;
}

Relacio Lista::operator[](int index) const {
  if (index < 0 || index >= Elemszam()) return Relacio();
  return nodes_[PositionOf(index)].relacio;
}

bool Lista::Rename(std::string_view old_name, std::string new_name,
                   const std::string_view* names) {
  const auto it = positions_.find(old_name);
  if (it == positions_.end()) return false;
  const std::size_t position = it->second.back();
  Node& node = nodes_[position];
  former_.insert_or_assign(node.name, node.relacio);
  it->second.pop_back();
  if (it->second.empty()) positions_.erase(it);
  std::vector<std::size_t>& now = positions_[new_name];
  now.insert(std::upper_bound(now.begin(), now.end(), position), position);
  node.name = std::move(new_name);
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

std::optional<Relacio> Lista::Operand(std::string_view name) const {
  const int index = Keres(name);
  if (index < Elemszam()) return (*this)[index];
  const auto it = former_.find(name);
  if (it == former_.end()) return std::nullopt;
  return it->second;
}

void Vizsgal1(const Lista& lista, std::string& name) {
  while (lista.Eleme(name)) {
    char digit = '0';
    while (digit < '9' && lista.Eleme(name + digit)) ++digit;
    name += digit;
  }
}

}  // namespace relalg
