// The storage of a relation's tuples (Relacio::Store) and the row sets that
// operators pass between stores: the cells of all rows back to back in one
// text, rows sharing their attribute layouts, and a hash index on tuple
// lines.
//
// A store reads the keys of its cells through the literal table of its
// relation's run, which it keeps a reference to.
//
// Invariants: no two rows have the same tuple line; rows [0, ordered) are
// in tuple order (a relation's store has every row ordered once the change
// that made it is done); `slots` indexes rows [0, indexed) by the hash of
// their tuple lines. Rows past `indexed`, added by AddUnchecked, may repeat
// a tuple line until IndexAdded() drops them, which every such change ends
// with.
//
// Reserve gives up quietly when memory is short; every other call that
// adds may throw std::bad_alloc.
#ifndef RELALG_RELACIO_STORE_H_
#define RELALG_RELACIO_STORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "karakterlanc.h"
#include "karakterlanc_threads.h"
#include "relacio.h"
#include "relacio_cells.h"

namespace relalg {

// Rows of one store, by number.
using RowSet = LargeVector<std::uint32_t>;

// The rows r of [0, rows) for which a test holds, ascending. Large row
// counts are split over threads: `make_test()` makes one test, with room
// of its own, for each thread, and test(r) tells whether row r is kept.
template <class MakeTest>
RowSet RowsWhere(std::size_t rows, const MakeTest& make_test) {
  const std::size_t ranges = ThreadsFor(rows);
  std::vector<RowSet> kept(ranges);
  ForEachRange(rows, ranges,
               [&](std::size_t k, std::size_t begin, std::size_t end) {
                 auto test = make_test();
                 for (std::size_t r = begin; r < end; ++r) {
                   if (test(r))
                     kept[k].push_back(static_cast<std::uint32_t>(r));
                 }
               });
  if (ranges == 1) return std::move(kept[0]);
  std::size_t total = 0;
  for (const RowSet& part : kept) total += part.size();
  RowSet all;
  all.reserve(total);
  for (const RowSet& part : kept)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Inserting one at a time costs a comparison per pair of tuples; past this
// size a relation of mixed arity is sorted on its whole ordering texts
// instead, so that no input makes ordering take hours.
inline constexpr std::size_t kMaxInsertedRows = 4096;

// Moving a store throws nothing: its allocators are always equal. (The
// check below cannot tell, as it reads the allocation branches of the
// containers' moves, which such allocators never take.)
// NOLINTNEXTLINE(bugprone-exception-escape)
struct Relacio::Store {
  // The cells of one stored row.
  struct Row {
    const Store* store;
    std::uint64_t first;
    std::string_view operator[](std::size_t k) const {
      return store->Cell(first + k);
    }
  };

  explicit Store(const Karakterlanc& literal_table)
      : literals(&literal_table) {}

  const Karakterlanc* literals;  // of the run; never nullptr
  std::vector<std::shared_ptr<const Schema>> schemas;
  std::unordered_map<const Schema*, std::uint32_t> schema_ids;
  LargeString bytes;                // every cell, back to back
  LargeVector<std::uint64_t> ends;  // where each cell ends in `bytes`
  // Row r is cells starts[r]..starts[r+1].
  LargeVector<std::uint64_t> starts{0};
  LargeVector<std::uint32_t> row_schema;
  LargeVector<std::uint64_t> hashes;  // of each row's tuple line
  // The high half of a row's hash above row + 1; 0 for a free slot. The
  // hash bits settle most probes without a look at the row (see kTagBits
  // in relacio_store.cc for what they gain).
  LargeVector<std::uint64_t> slots;
  std::size_t ordered = 0;
  std::size_t indexed = 0;

  std::size_t Rows() const { return row_schema.size(); }
  bool Ordered() const { return ordered == Rows(); }
  const Schema& SchemaOf(std::size_t row) const {
    return *schemas[row_schema[row]];
  }
  std::string_view Cell(std::uint64_t c) const {
    const std::uint64_t begin = c == 0 ? 0 : ends[c - 1];
    return std::string_view(bytes).substr(begin, ends[c] - begin);
  }
  Row RowAt(std::size_t row) const { return Row{this, starts[row]}; }
  std::uint32_t SchemaId(const std::shared_ptr<const Schema>& schema);
  void AppendLine(std::size_t row, std::string& out) const {
    AppendRowLine(SchemaOf(row), RowAt(row), *literals, out);
  }
  // The ordering text of a row, put together in `buffer`.
  std::string_view OrderingText(std::size_t row, std::string& buffer) const {
    buffer.clear();
    AppendRowOrdering(SchemaOf(row), RowAt(row), SchemaOf(row).Size(),
                      *literals, buffer);
    return buffer;
  }
  // True iff all rows have the same number of attributes. Tuple order is
  // then a total preorder, and sorted runs can be merged.
  bool Uniform() const;
  // Returns the row whose tuple line is `line`, or Rows() when none is;
  // `scratch` is room for the lines of the rows it looks at.
  std::size_t Find(std::string_view line, std::uint64_t hash,
                   std::string& scratch) const;
  // Returns true iff a row has the tuple line of row `row` of `source`.
  // The line is put together (in `line`, and the candidates' in
  // `scratch`) only when a row's full hash is the same.
  bool HoldsLineOf(const Store& source, std::size_t row, std::string& line,
                   std::string& scratch) const;
  // Asks for the index slot where a look-up of `hash` begins, for a caller
  // that looks up many rows one after another.
  void PrefetchSlot(std::uint64_t hash) const {
    if (!slots.empty()) __builtin_prefetch(&slots[FirstSlot(hash)]);
  }
  // Adds a row with the given cells, unless its tuple line is present.
  // Returns true iff it was added.
  bool Add(std::uint32_t schema, const NewRow& row);
  // Adds a row with the given cells, leaving its hash and the check for a
  // row with the same tuple line to IndexAdded().
  void AddUnchecked(std::uint32_t schema, const NewRow& row);
  // Hashes the rows added by AddUnchecked (split over threads when they
  // are many), indexes them in the order they were added, and drops each
  // whose tuple line an earlier row has.
  void IndexAdded();
  // Adds a copy of row `row` of `source`, whose tuple line is not present.
  void AddAbsent(const Store& source, std::size_t row);
  // Appends a copy of row `row` of `source` with its layout, and leaves it
  // out of the index.
  void AppendFrom(const Store& source, std::size_t row) {
    Append(source, row, SchemaId(source.schemas[source.row_schema[row]]));
  }
  // Appends a copy of row `row` of `source`, whose layout here is `schema`.
  void Append(const Store& source, std::size_t row, std::uint32_t schema);
  // Makes room for `rows` rows of `cells` cells and `cell_bytes` bytes in
  // all, and an index that holds them when `with_index`, when that much
  // memory can be had.
  void Reserve(std::size_t rows, std::size_t cells, std::size_t cell_bytes,
               bool with_index = true);
  // Gives back the room of arrays that hold much less than they could.
  void Fit();
  // Indexes every row afresh, in at least `at_least` slots.
  void RebuildIndex(std::size_t at_least = 0);
  // Puts every row in tuple order (relacio_order.cc).
  void Order();

  // Room for the tuple lines that Add builds and looks up; reused from row
  // to row, as adding is the inner loop of loading.
  std::string added_line;
  std::string found_line;
  NewRow new_row;

 private:
  // The index has half as many slots again as it has rows, and is made
  // larger before it is more than two thirds full: probes stay short
  // (linear probing), and they take less room than a power of two would.
  static std::size_t SlotsFor(std::size_t rows) { return rows + rows / 2 + 16; }
  bool Crowded(std::size_t rows) const {
    return 3 * rows + 3 > 2 * slots.size();
  }
  // Where a probe for `hash` begins: 31 low bits of the hash scaled to the
  // slots (its high half is the slots' tag; the product cannot overflow, as
  // rows are numbered in 32 bits), and the slot after `i`.
  std::size_t FirstSlot(std::uint64_t hash) const {
    return static_cast<std::size_t>(((hash & 0x7fffffffU) * slots.size()) >>
                                    31);
  }
  std::size_t NextSlot(std::size_t i) const {
    return i + 1 == slots.size() ? 0 : i + 1;
  }
  // Probes the index for `hash`: returns the first row with that full hash
  // for which same(row) holds, or Rows() with `free_slot` set to the empty
  // slot where the probe ended. REQUIRES: the index has slots.
  template <class Same>
  std::size_t Probe(std::uint64_t hash, const Same& same,
                    std::size_t& free_slot) const;
  // Probe for the tuple line of row `row` of `source` (see HoldsLineOf).
  std::size_t FindLineOf(const Store& source, std::size_t row,
                         std::string& line, std::string& scratch,
                         std::size_t& free_slot) const;
  void Index(std::size_t row);
  // Appends a row's cells, layout and hash, leaving it out of the index.
  void AppendRow(std::uint32_t schema, const NewRow& row, std::uint64_t hash);
  // Removes the rows from `first` on whose `kept` entry is false.
  void DropRows(std::size_t first, const std::vector<bool>& kept);
  // Indexes the last row, growing the index when it is crowded.
  void IndexLast();
};

using Store = Relacio::Store;

// The hash of a tuple line, as the index keeps it.
std::uint64_t HashLine(std::string_view line);

// The first bytes of a text as a number that orders as the text does.
std::uint64_t Prefix(std::string_view text);

// Compares two rows in tuple order, <0, 0 or >0, given the first bytes of
// their ordering texts; most comparisons are decided by those, and only
// rows that share them have their whole texts put together (by the calls).
template <class TextX, class TextY>
int CompareOrdering(std::uint64_t prefix_x, std::uint64_t prefix_y,
                    const TextX& text_x, const TextY& text_y) {
  if (prefix_x != prefix_y) return prefix_x < prefix_y ? -1 : 1;
  return text_x().compare(text_y());
}

}  // namespace relalg

#endif  // RELALG_RELACIO_STORE_H_
