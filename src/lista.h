// The catalogue: the run's named relations, newest entry at index 0. Names
// are unique on insertion; only renaming can give two entries one name,
// and look-ups then find the one at the lower index. A relation that a
// renaming took away stays available, as it was, under its former name.
// A result name nests its operands' names, so the catalogue keeps it as a
// reference to those names plus the text around them: the names of a deep
// query then take memory linear in its length, not in its square.
#ifndef RELALG_LISTA_H_
#define RELALG_LISTA_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "relacio.h"

namespace relalg {

// A name the catalogue keeps (an entry's, or a former one), valid for the
// catalogue that gave it until it is emptied.
using NameId = std::uint32_t;
inline constexpr NameId kNoName = ~NameId{0};

// A name made of kept names: prefix, the text of `first`, middle, the text
// of `second` (none when kNoName) and suffix.
struct ComposedName {
  std::string prefix;
  NameId first = kNoName;
  std::string middle;
  NameId second = kNoName;
  std::string suffix;
};

class Lista {
 public:
  // Makes the catalogue empty.
  void Urit();

  // Adds the entry at index 0, unless an entry has this name.
  void Betesz(std::string name, Relacio relacio);
  void Betesz(ComposedName name, Relacio relacio);

  // Returns true iff an entry has this name.
  bool Eleme(std::string_view name) const;
  bool Eleme(const ComposedName& name) const;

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

  // Like Operand, with the kept name that equals `name`, from which a
  // result name can be composed.
  struct Found {
    NameId name;
    Relacio relacio;
  };
  std::optional<Found> Find(std::string_view name) const;

  // The kept name of the entry at the index. REQUIRES: index in range.
  NameId NameAt(int index) const { return nodes_[PositionOf(index)].name; }

  // The text of a kept name.
  std::string Text(NameId name) const;

  // Returns true iff the name is composed of kept names: a result's.
  bool Composed(NameId name) const {
    return names_[name].parts.first != kNoName;
  }

  // Lets go of the tuples of the entry bearing `name`, which reads as an
  // empty relation from then on; the name stays taken, so later names are
  // made unique as before. For a result that no later step can name.
  // Does nothing when no entry bears it.
  void Release(NameId name);

  // Counts the renames: while it stays the same, every entry keeps its name
  // and no two entries share one.
  std::uint64_t Renames() const { return renames_; }

 private:
  struct Node {
    NameId name;
    Relacio relacio;
  };
  // A kept name: its parts, and its length and hash, composed from those
  // of its parts so that a name of any length costs the same to add. A
  // plain name has its whole text as prefix.
  struct Name {
    ComposedName parts;
    std::size_t length = 0;
    std::uint64_t hash = 0;
    std::uint64_t power = 1;  // the hash's base to the power `length`
  };
  // The names bearing one hash: each with the positions of the entries
  // bearing it, ascending (only a rename can give a name two).
  struct Bearers {
    NameId name;
    std::vector<std::size_t> positions;
  };
  struct FormerEntry {
    NameId name;
    Relacio relacio;
  };

  // Position in nodes_ (oldest first) of the entry at the index.
  std::size_t PositionOf(int index) const { return nodes_.size() - 1 - index; }

  Name Measure(ComposedName parts) const;
  // Calls `piece` with the pieces of the name's text in order until it
  // returns false; returns false iff it did.
  template <class Piece>
  bool EachPiece(const Name& name, Piece piece) const;
  bool Same(const Name& name, std::string_view text) const;
  bool Same(const Name& name, NameId kept) const;
  // The bearers of the name with this text, or of this name.
  const Bearers* BearersOf(std::string_view text) const;
  const Bearers* BearersOf(const Name& name) const;
  void Insert(Name name, Relacio relacio);
  bool Rename(std::string_view old_name, std::string new_name,
              const std::string_view* names);

  std::vector<Name> names_;  // by NameId
  std::vector<Node> nodes_;  // oldest first
  std::unordered_multimap<std::uint64_t, Bearers> positions_;
  std::unordered_multimap<std::uint64_t, FormerEntry> former_;
  std::uint64_t renames_ = 0;
};

// Makes `name` one that no entry bears: appends the first digit 0..8 that
// makes it free, else 9, and repeats while the name is still taken.
void Vizsgal1(const Lista& lista, std::string& name);
// Likewise for a composed name, whose suffix takes the digits.
void Vizsgal1(const Lista& lista, ComposedName& name);

}  // namespace relalg

#endif  // RELALG_LISTA_H_
