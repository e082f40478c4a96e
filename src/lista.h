// The catalogue: the run's named relations, newest entry at index 0. Names
// are unique on insertion; only renaming can give two entries one name,
// and look-ups then find the one at the lower index. A relation that a
// renaming took away stays available, as it was, under its former name.
#ifndef RELALG_LISTA_H_
#define RELALG_LISTA_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "relacio.h"

namespace relalg {

class Lista {
 public:
  struct Node {
    std::string name;
    Relacio relacio;
  };

  // Makes the catalogue empty.
  void Urit();

  // Adds the entry at index 0, unless an entry has this name.
  void Betesz(std::string name, Relacio relacio);

  // Returns true iff an entry has this name.
  bool Eleme(std::string_view name) const;

  // Returns the lowest index of an entry with this name; Elemszam() when
  // no entry has it.
  int Keres(std::string_view name) const;

  int Elemszam() const { return static_cast<int>(nodes_.size()); }

  // Returns the name at the index; an empty text when out of range.
  std::string operator()(int index) const;

  // Returns the relation at the index; an empty relation when out of range.
  Relacio operator[](int index) const;

  // Gives the entry found under `old_name` the new name where it stands,
  // and its relation's attributes the listed names (Relacio::Atnevez).
  // Returns false, changing nothing, when no entry has `old_name`.
  bool Atnevez(std::string_view old_name, std::string new_name,
               std::string_view names);

  // Like the above, renaming the relation only.
  bool Atnevez(std::string_view old_name, std::string new_name);

  // Returns the relation an operand name stands for: the entry with this
  // name, or else the relation last renamed away from this name, as it was
  // before. std::nullopt when there is neither.
  std::optional<Relacio> Operand(std::string_view name) const;

 private:
  // Position in nodes_ (oldest first) of the entry at the index.
  std::size_t PositionOf(int index) const { return nodes_.size() - 1 - index; }
  bool Rename(std::string_view old_name, std::string new_name,
              const std::string_view* names);

  // Hashes names given as any kind of text, so that look-ups need no copy
  // of the name (result names can be long).
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };
  template <class Value>
  using ByName =
      std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

  std::vector<Node> nodes_;  // oldest first
  // Positions of the entries bearing each name, ascending.
  ByName<std::vector<std::size_t>> positions_;
  ByName<Relacio> former_;
};

// Makes `name` one that no entry bears: appends the first digit 0..8 that
// makes it free, else 9, and repeats while the name is still taken.
void Vizsgal1(const Lista& lista, std::string& name);

}  // namespace relalg

#endif  // RELALG_LISTA_H_
