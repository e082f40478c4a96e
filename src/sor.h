// A tuple: attributes (name, type, value), all text, in the order they were
// added. Attribute names are unique within a tuple. Ordering, the schema
// line and the tuple line look at the attributes in name order (ascending
// bytes), never in stored order, and turn literal keys back into literal
// text through the literal table of the tuple's run, to which the tuple
// keeps a reference: the table must outlive it. Calls throw nothing but
// std::bad_alloc, from the standard containers, when memory runs out.
#ifndef RELALG_SOR_H_
#define RELALG_SOR_H_

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace relalg {

class Karakterlanc;

// Cuts a list of names at every ','. Pieces are kept as they stand: an
// empty list, two adjacent commas or a comma at either end give empty names.
std::vector<std::string_view> CutNames(std::string_view list);

// Returns the joined text of values (in name order, separated by ',') with
// each text between a pair of "'" replaced by its translation through
// `literals`; quotes pair up in order of position over the whole text.
std::string RestoreLiterals(std::string_view joined,
                            const Karakterlanc& literals);

// Appends what a value contributes to a tuple's ordering text: for a value
// starting with "'", the translation of the text between its first and last
// characters; otherwise the value itself.
void AppendOrderingText(std::string_view value, const Karakterlanc& literals,
                        std::string& out);

class Sor {
 public:
  struct Node {
    std::string name;
    std::string type;
    std::string value;
  };

  // A tuple that belongs to no run: it has no literal keys to translate.
  Sor();
  // A tuple of the run whose literal table this is.
  explicit Sor(const Karakterlanc& literals) : literals_(&literals) {}

  // Makes the tuple empty; it stays with its run.
  void Urit() { nodes_.clear(); }

  // The literal table of the tuple's run.
  const Karakterlanc& Literals() const { return *literals_; }

  // Appends the attribute, unless one with this name is present.
  void Betesz(std::string name, std::string type, std::string value);

  // Returns true iff an attribute has this name.
  bool Eleme(std::string_view name) const;

  // Returns the value of the attribute with this name; an empty text when
  // there is none.
  std::string operator[](std::string_view name) const;

  // Renames by position: the i-th name of the list goes to the i-th
  // attribute in stored order. Attributes past the list are dropped, a
  // repeated name drops the later attribute, names past the last attribute
  // are ignored.
  void Atnevez(std::string_view names);

  // Keeps the attributes whose names are in the list, in stored order.
  void Leszukit(std::string_view names);

  // Returns true iff this tuple comes after `other`: their ordering texts,
  // built over the attributes both have in name order, compare greater.
  bool operator>(const Sor& other) const;

  // Returns true iff both have the same names and stored values at every
  // position of their stored orders (types and runs are not compared).
  bool operator==(const Sor& other) const;

  // Returns the schema line, e.g. "(city string, id int)"; "()" when empty.
  std::string Sema() const;

  // Returns the tuple line: the values in name order joined by ',', with
  // literals restored.
  std::string TupleLine() const;

  int Elemszam() const { return static_cast<int>(nodes_.size()); }
  const std::vector<Node>& Nodes() const { return nodes_; }

  // Returns the stored positions of the attributes in name order.
  std::vector<std::size_t> NameOrder() const;

 private:
  friend struct SorTesting;  // sor_testing.h

  std::vector<Node> nodes_;
  const Karakterlanc* literals_;  // never nullptr
};

// Concatenation: the attributes of `left`, then those of `right` whose
// names `left` does not have, in the run of `left`.
Sor operator+(const Sor& left, const Sor& right);

// Writes the tuple line (no line end).
std::ostream& operator<<(std::ostream& out, const Sor& sor);

}  // namespace relalg

#endif  // RELALG_SOR_H_
