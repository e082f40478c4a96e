// A relation: a set of tuples kept in tuple order, never two with the same
// tuple line, and the relational operators over it: union, difference,
// product, projection, renaming and selection by a condition text.
//
// A relation has no schema of its own; where one is needed it is the schema
// line of its first tuple. Tuples are held in contiguous storage (values of
// all tuples back to back, attribute layouts shared) with a hash index on
// tuple lines. Copies are cheap: they share the storage, and a change to a
// shared relation copies it first. Every change leaves the relation in
// tuple order, but for the bulk forms of Betesz, which loading ends with
// Fit(); reading never changes a relation.
//
// A relation belongs to a run: it reads its literal keys (in tuple lines,
// ordering and comparisons) through that run's literal table, to which it
// keeps a reference, and the table must outlive it. A tuple given to it is
// read through that table too, whatever the tuple's own run. Every relation
// an operator makes belongs to the run of its operands, which must share
// one.
//
// The private parts live in relacio_*.{h,cc}: cells, store, ordering,
// builders, selection. Every call that makes tuples may throw
// std::bad_alloc; the product throws it, before any work, for a result
// that cannot fit in memory.
#ifndef RELALG_RELACIO_H_
#define RELALG_RELACIO_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "karakterlanc.h"
#include "relacio_language.h"
#include "sor.h"

namespace relalg {

// The attribute layout that tuples share: names and types in stored order.
// Invariants: names are unique; `name_order` lists the stored positions in
// name order.
struct Schema {
  std::vector<std::string> names;
  std::vector<std::string> types;
  std::vector<std::uint32_t> name_order;
  std::string sema;  // the schema line
  std::unordered_map<std::string, std::uint32_t> position;

  // REQUIRES: names are unique and as many as types.
  static std::shared_ptr<const Schema> Make(std::vector<std::string> names,
                                            std::vector<std::string> types);
  // The layout of a tuple's attributes, in its stored order.
  static std::shared_ptr<const Schema> Of(const Sor& sor);
  std::size_t Size() const { return names.size(); }
};

// Why a condition text has no meaning (Relacio::Kivalaszt).
enum class SelectionRefusal {
  kNotAComparison,     // an operand that is not WORD,left,right
  kUnknownComparison,  // a comparison word other than EQ, NEQ, LT, LTE, GT, GTE
  kUnknownConnective,  // a '{' after a word other than AND, OR, NAND, NOR
  kUnpairedBraces,     // a '{' with no '}' after it
  kGroupOfOneOperand,  // a group that does not hold two operands
  kMisplacedGroup,     // a group where no operand can take it
};

// Watches the evaluation of a selection condition, for a tool that
// explains it. The texts are views valid only during the call.
class SelectionObserver {
 public:
  virtual ~SelectionObserver() = default;
  // A comparison (WORD,left,right) was evaluated and kept `kept` tuples.
  virtual void Compared(std::string_view comparison, std::size_t kept) = 0;
  // A group (CONNECTIVE{left,right}, inner groups shown as "(r)") was
  // evaluated and kept `kept` tuples.
  virtual void Grouped(std::string_view group, std::size_t kept) = 0;
  // The condition is refused: `text` is the part that has no meaning.
  virtual void Refused(SelectionRefusal reason, std::string_view text) = 0;
};

class Relacio {
 public:
  // An empty relation that belongs to no run: its tuples can hold no
  // literal keys.
  Relacio();
  // An empty relation of the run whose literal table this is.
  explicit Relacio(const Karakterlanc& literals) : literals_(&literals) {}

  // Makes the relation empty; it stays with its run.
  void Urit() { store_.reset(); }

  // The literal table of the relation's run.
  const Karakterlanc& Literals() const { return *literals_; }

  // Returns true iff a tuple with the same tuple line is present.
  bool Eleme(const Sor& sor) const;

  // Inserts a copy of the tuple at its place in tuple order, unless a tuple
  // with the same tuple line is present. Puts the whole relation in order:
  // for many tuples, use the bulk forms.
  void Betesz(const Sor& sor);

  // Bulk forms: insert a tuple given by its layout and its values in stored
  // order (texts as a Sor holds them, or decoded values). Fit() drops each
  // tuple whose tuple line an earlier one has, and puts the tuples in
  // order. REQUIRES: values.size() == schema->Size(); Fit() before the
  // relation is used in any other way (Elemszam counts the duplicates
  // until then).
  void Betesz(const std::shared_ptr<const Schema>& schema,
              std::span<const std::string_view> values);
  void Betesz(const std::shared_ptr<const Schema>& schema,
              std::span<const Value> values);
  // The bulk form for a tuple already seen as its tuple line: `tuple_line`
  // is hashed where it stands instead of being put together from the
  // values again. REQUIRES: as above; no value holds a quote or the tag
  // byte (kKeyTokenTag); `tuple_line` is the tuple's tuple line.
  void Betesz(const std::shared_ptr<const Schema>& schema,
              std::span<const std::string_view> values,
              std::string_view tuple_line);

  // Makes room for `rows` tuples in all, like those inserted so far, so
  // that inserting them does not copy what is stored again and again.
  // Only a hint: nothing changes when the room cannot be had.
  void Reserve(std::size_t rows);

  // Ends a run of bulk insertions: puts the tuples in order, and gives back
  // room that Reserve made and the tuples did not fill.
  void Fit();

  // Returns the number of tuples.
  int Elemszam() const;

  // Returns a copy of the i-th tuple in order; an empty tuple when i is out
  // of range.
  Sor operator[](int i) const;

  // Returns (*this)[i][name] without putting the whole tuple together:
  // for a reader of one attribute of every tuple.
  std::string ValueOf(int i, std::string_view name) const;

  // Returns the layout of the i-th tuple's attributes; nullptr when i is
  // out of range. With ValueAt, a reader of whole tuples (a table shown to
  // a user) reads them without putting each Sor together.
  const Schema* LayoutOf(int i) const;

  // Returns the value at stored position k of the i-th tuple, as
  // (*this)[i] holds it. REQUIRES: LayoutOf(i) != nullptr and
  // k < LayoutOf(i)->Size().
  std::string ValueAt(int i, std::size_t k) const;

  // Returns ValueAt(i, k) as a view of the stored bytes when the value is
  // held as its own text; nullopt when it is a literal key, whose text is
  // made only by ValueAt. The view is valid while the relation lives
  // unchanged. REQUIRES: as ValueAt.
  std::optional<std::string_view> TextAt(int i, std::size_t k) const;

  // Returns the schema line of the first tuple; "()" when there is none.
  std::string SchemaLine() const;

  // Returns the tuple line of the i-th tuple. REQUIRES: 0 <= i < Elemszam().
  std::string TupleLine(int i) const;

  // Appends the tuple line of the i-th tuple to `out`.
  // REQUIRES: 0 <= i < Elemszam().
  void AppendTupleLine(int i, std::string& out) const;

  // Returns the projection onto the listed attribute names (cut at ',');
  // names that no attribute has are ignored.
  Relacio Leszukit(std::string_view names) const;

  // Gives the attributes of every tuple the listed names by position
  // (as Sor::Atnevez does).
  void Atnevez(std::string_view names);

  // Returns the tuples that satisfy the condition text (comparisons as
  // WORD,left,right; "NOT," prefixes; groups AND{..}, OR{..}, NAND{..},
  // NOR{..} of two operands). std::nullopt when the condition has no
  // meaning: an unknown connective, braces that do not pair, a group of one
  // operand, a comparison of fewer than three fields.
  std::optional<Relacio> Kivalaszt(std::string condition) const;

  // Like the above, reporting each comparison and group evaluated, and the
  // reason of a refusal, to `observer` (none when nullptr).
  std::optional<Relacio> Kivalaszt(std::string condition,
                                   SelectionObserver* observer) const;

  // Rewrites the negations of a condition text in place: NOT,EQ to NEQ,
  // NOT,NEQ to EQ, NOT,LT to GTE, NOT,LTE to GT, NOT,GT to LTE, NOT,GTE to
  // LT, NOT,AND to NAND, NOT,OR to NOR, then drops each NOT,NOT, -- each
  // rule applied everywhere before the next, and only where the word after
  // "NOT," ends at a ',', a '{' or the end of the text.
  static void Tagadas(std::string& text);

  friend Relacio operator+(const Relacio& a, const Relacio& b);
  friend Relacio operator-(const Relacio& a, const Relacio& b);
  friend Relacio operator-(Relacio&& a, const Relacio& b);
  friend Relacio operator*(const Relacio& a, const Relacio& b);

  class Store;

 private:
  friend struct RelacioTesting;  // relacio_testing.h

  explicit Relacio(std::shared_ptr<Store> store);

  // The storage, whose tuples are in order; nullptr when empty.
  const Store* Ordered() const;
  Store& Mutable();

  std::shared_ptr<Store> store_;
  // Never nullptr; the store's, when there is one.
  const Karakterlanc* literals_;
};

// Union: empty when both relations have tuples and their schema lines
// differ; otherwise every tuple of either.
Relacio operator+(const Relacio& a, const Relacio& b);

// Difference: the tuples of `a` whose tuple lines `b` does not hold; all of
// `a` when either is empty or their schema lines differ.
Relacio operator-(const Relacio& a, const Relacio& b);
// The same; when `a` is the only holder of its tuples, it gives them up to
// the result instead of having them copied.
Relacio operator-(Relacio&& a, const Relacio& b);

// Product: every tuple of `a` joined with every tuple of `b` (Sor's
// concatenation, so `a` wins on a shared attribute name).
Relacio operator*(const Relacio& a, const Relacio& b);

// Writes the schema line of the first tuple and one tuple line per tuple,
// each with a line end; "()" and a line end for an empty relation.
std::ostream& operator<<(std::ostream& out, const Relacio& relacio);

}  // namespace relalg

#endif  // RELALG_RELACIO_H_
