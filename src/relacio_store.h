// The storage of a relation's tuples (Relacio::Store) and the row sets that
// operators pass between stores: every row, its narrow cell ends and then
// its cells, back to back in one text (RowLayout), rows sharing their
// attribute layouts, and a hash index on tuple lines.
//
// A store reads the keys of its cells through the literal table of its
// relation's run, which it keeps a reference to.
//
// Invariants: no two rows have the same tuple line; rows [0, ordered_)
// are in tuple order (a relation's store has every row ordered once the
// change that made it is done); `slots_` indexes rows [0, indexed_) by the
// hash of their tuple lines. Rows past `indexed_`, added by AddUnchecked,
// may repeat a tuple line until IndexAdded() drops them, which every such
// change ends with. Only the store's own operations reach its arrays.
//
// Reserve gives up quietly when memory is short; every other call that
// adds may throw std::bad_alloc.
#ifndef RELALG_RELACIO_STORE_H_
#define RELALG_RELACIO_STORE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

// Where each row of a store starts in its text, ascending: the low 32 bits
// of each start, and apart from them the rows at which the starts pass each
// multiple of 4 GiB, so that a row start takes four bytes however long the
// text grows. Entry 0 is 0; the last entry is where the text ends.
class RowStarts {
 public:
  std::size_t size() const { return low_.size(); }
  std::size_t capacity() const { return low_.capacity(); }
  std::uint64_t operator[](std::size_t i) const {
    if (wraps_.empty()) return low_[i];
    const auto high =
        std::upper_bound(wraps_.begin(), wraps_.end(), i) - wraps_.begin();
    return static_cast<std::uint64_t>(high) << 32 | low_[i];
  }
  // REQUIRES: `start` is at least the last entry.
  void push_back(std::uint64_t start) {
    while (wraps_.size() < start >> 32) wraps_.push_back(low_.size());
    low_.push_back(static_cast<std::uint32_t>(start));
  }
  void reserve(std::size_t count) { low_.reserve(count); }
  // Asks for entry i, for a caller that reads entries in random order.
  void Prefetch(std::size_t i) const { __builtin_prefetch(&low_[i]); }
  void shrink_to_fit() { low_.shrink_to_fit(); }

  // The starts made of their low bits and the rows where they pass each
  // multiple of 4 GiB (ascending), as the members below keep them.
  static RowStarts FromParts(LargeVector<std::uint32_t> low,
                             std::vector<std::size_t> wraps) {
    RowStarts starts;
    starts.low_ = std::move(low);
    starts.wraps_ = std::move(wraps);
    return starts;
  }

 private:
  LargeVector<std::uint32_t> low_{0};
  std::vector<std::size_t> wraps_;  // ascending; repeated for a long row
};

// How a row's cells are laid out in the store's text: the ends of all
// cells but the last, relative to the first cell's start, in `width` bytes
// each, then the cells back to back. The width is the narrowest of 1, 2, 4
// and 8 bytes that holds the size of the cells, so a row's length and
// number of cells tell it, and most rows spend one byte on each cell.
struct RowLayout {
  std::size_t width;
  std::size_t header;  // bytes of the ends
  std::size_t cells;   // bytes of the cells

  // The layout of cells of `cell_bytes` bytes in all, `count` of them.
  static RowLayout ForCells(std::size_t count, std::size_t cell_bytes);
  // The layout of a stored row of `length` bytes, `count` cells. The
  // width is the narrowest that holds the cells' size, so it is the first
  // one whose ends leave cells that fit it: a wider one leaves fewer bytes
  // of cells, but more than the narrower could hold.
  static RowLayout OfRow(std::size_t count, std::size_t length) {
    const std::size_t ends = count == 0 ? 0 : count - 1;
    std::size_t width = 1;
    while (width < 8 && (length - ends * width) >> (8 * width) != 0) {
      width *= 2;
    }
    return RowLayout{width, ends * width, length - ends * width};
  }
};

// Moving a store throws nothing: its allocators are always equal. (The
// check below cannot tell, as it reads the allocation branches of the
// containers' moves, which such allocators never take.)
// NOLINTNEXTLINE(bugprone-exception-escape)
class Relacio::Store {
 public:
  // The cells of one stored row, valid until the store changes.
  class Row {
   public:
    Row(const char* row, std::size_t count, std::size_t length)
        : row_(row), count_(count), layout_(RowLayout::OfRow(count, length)) {}
    std::string_view operator[](std::size_t k) const {
      const std::size_t begin = k == 0 ? 0 : End(k - 1);
      const std::size_t end = k + 1 == count_ ? layout_.cells : End(k);
      return std::string_view(row_ + layout_.header + begin, end - begin);
    }

   private:
    // Read for every cell of every row looked at: inline, one byte wide
    // in the common case.
    std::size_t End(std::size_t k) const {
      const auto* at =
          reinterpret_cast<const unsigned char*>(row_) + k * layout_.width;
      if (layout_.width == 1) return *at;
      std::uint64_t end = 0;
      for (std::size_t b = layout_.width; b-- > 0;) end = (end << 8) | at[b];
      return static_cast<std::size_t>(end);
    }

    const char* row_;
    std::size_t count_;
    RowLayout layout_;
  };

  explicit Store(const Karakterlanc& literal_table)
      : literals_(&literal_table) {}

  // A store without rows, with the layouts of `source`.
  static Store WithLayoutsOf(const Store& source);

  const Karakterlanc& Literals() const { return *literals_; }
  std::size_t Rows() const { return hashes_.size(); }
  bool Ordered() const { return ordered_ == Rows(); }
  // The rows from the first that are in tuple order.
  std::size_t OrderedRows() const { return ordered_; }
  // The bytes the rows take in the store's text.
  std::size_t Bytes() const { return bytes_.size(); }
  const std::vector<std::shared_ptr<const Schema>>& Schemas() const {
    return schemas_;
  }
  std::uint32_t SchemaIdOf(std::size_t row) const {
    return row_schema_.empty() ? 0 : row_schema_[row];
  }
  const Schema& SchemaOf(std::size_t row) const {
    return *schemas_[SchemaIdOf(row)];
  }
  // The hash of a row's tuple line. REQUIRES: the row is indexed.
  std::uint64_t HashOf(std::size_t row) const { return hashes_[row]; }
  Row RowAt(std::size_t row) const {
    return Row(bytes_.data() + first_[row], SchemaOf(row).Size(),
               first_[row + 1] - first_[row]);
  }
  // The number of the layout in this store, added when it is new.
  std::uint32_t SchemaId(const std::shared_ptr<const Schema>& schema);
  // Like SchemaId, but a held layout with the same names and types in the
  // same order stands for `schema`.
  std::uint32_t SchemaIdLike(const std::shared_ptr<const Schema>& schema);
  void AppendLine(std::size_t row, std::string& out) const {
    AppendRowLine(SchemaOf(row), RowAt(row), *literals_, out);
  }
  // The ordering text of a row, put together in `buffer`.
  std::string_view OrderingText(std::size_t row, std::string& buffer) const {
    buffer.clear();
    AppendRowOrdering(SchemaOf(row), RowAt(row), SchemaOf(row).Size(),
                      *literals_, buffer);
    return buffer;
  }
  // The first 8 bytes of a row's ordering text as Prefix() reads them.
  // The text joins its values' texts with nothing between them, so only
  // the values that reach the eighth byte are put together (in `buffer`).
  std::uint64_t OrderingPrefix(std::size_t row, std::string& buffer) const;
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
  // Returns the row with the hash and the bytes of row `row` of `source`,
  // or Rows() when none has them. Under alike layouts (OneLayoutLike) that
  // row is the same tuple, found without putting a tuple line together.
  std::size_t RowWithBytesOf(const Store& source, std::size_t row) const;
  // True iff both stores hold one layout each, with the same names and
  // types in the same order.
  bool OneLayoutLike(const Store& other) const;
  // Asks for the index slot where a look-up of `hash` begins, for a caller
  // that looks up many rows one after another.
  void PrefetchSlot(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[FirstSlot(hash)]);
  }
  // Adds a row with the given cells, unless its tuple line is present;
  // `line` and `scratch` are room for the tuple lines it compares.
  // Returns true iff it was added.
  bool Add(std::uint32_t schema, const NewRow& row, std::string& line,
           std::string& scratch);
  // Adds a row with the given cells, or the cells of the given values,
  // leaving its hash and the check for a row with the same tuple line to
  // IndexAdded().
  void AddUnchecked(std::uint32_t schema, const NewRow& row);
  // Like AddUnchecked, `cell_at(k)` giving the k-th of `count` cells (a
  // view valid until the next call), so that no row is put together first.
  template <class CellAt>
  void AddCellsUnchecked(std::uint32_t schema, std::size_t count,
                         const CellAt& cell_at) {
    AppendCells(schema, count, cell_at, 0);
  }
  void AddUnchecked(std::uint32_t schema, std::span<const Value> values);
  void AddUnchecked(std::uint32_t schema,
                    std::span<const std::string_view> texts);
  // Like AddUnchecked, for texts that are their own cells (no quote, none
  // starting with the tag byte) and a row whose tuple line is `line`: the
  // row is hashed now, from the line, and IndexAdded() does not put its
  // tuple line together.
  void AddPlainUnchecked(std::uint32_t schema,
                         std::span<const std::string_view> texts,
                         std::string_view line);
  // Hashes the rows added by AddUnchecked (split over threads when they
  // are many), indexes them in the order they were added, and drops each
  // whose tuple line an earlier row has.
  void IndexAdded();
  // Adds a copy of row `row` of `source`, whose tuple line is not present.
  void AddAbsent(const Store& source, std::size_t row);
  // Appends a copy of row `row` of `source` with its layout, and leaves it
  // out of the index.
  void AppendFrom(const Store& source, std::size_t row) {
    Append(source, row, SchemaId(source.schemas_[source.SchemaIdOf(row)]));
  }
  // Appends a copy of row `row` of `source`, whose layout here is `schema`.
  void Append(const Store& source, std::size_t row, std::uint32_t schema);
  // Ends a run of Append calls that added rows in tuple order after the
  // ordered ones: indexes every row. REQUIRES: the store was ordered
  // before them and no two rows have one tuple line.
  void EndOrderedAppend();
  // Keeps only the given rows, in their order, without a second copy of
  // the store. REQUIRES: the store is ordered and `rows` ascend.
  void Keep(const RowSet& rows);
  // Makes room for `rows` rows of `bytes` bytes in all (as Bytes() counts
  // them), and an index that holds them when `with_index`, when that much
  // memory can be had.
  void Reserve(std::size_t rows, std::size_t bytes, bool with_index = true);
  // Gives back the room of arrays that hold much less than they could.
  void Fit();
  // Indexes every row afresh, in at least `at_least` slots.
  void RebuildIndex(std::size_t at_least = 0);
  // Puts every row in tuple order (relacio_order.cc).
  void Order();

 private:
  // The index has half as many slots again as it has rows, and is made
  // larger before it is more than two thirds full: probes stay short
  // (linear probing), and they take less room than a power of two would.
  static std::size_t SlotsFor(std::size_t rows) { return rows + rows / 2 + 16; }
  bool Crowded(std::size_t rows) const {
    return 3 * rows + 3 > 2 * slots_.size();
  }
  // Where a probe for `hash` begins: 31 low bits of the hash scaled to the
  // slots (its high half is the slots' tag; the product cannot overflow, as
  // rows are numbered in 32 bits), and the slot after `i`.
  std::size_t FirstSlot(std::uint64_t hash) const {
    return static_cast<std::size_t>(((hash & 0x7fffffffU) * slots_.size()) >>
                                    31);
  }
  std::size_t NextSlot(std::size_t i) const {
    return i + 1 == slots_.size() ? 0 : i + 1;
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
  // A row being appended: where it starts, where its cells start, and the
  // ends of its cells once one passes a byte.
  struct RowInProgress {
    std::size_t at;
    std::size_t cells;
    std::size_t count;
    std::vector<std::size_t> wide_ends;
  };
  // Appends a row of `count` cells, `cell_at(k)` the k-th, with its layout
  // and hash, leaving it out of the index. The cells are appended as they
  // come, after room for their ends one byte each; only a row whose cells
  // pass 255 bytes has its cells moved up to make room for wider ends, so
  // the common row is written once.
  template <class CellAt>
  void AppendCells(std::uint32_t schema, std::size_t count,
                   const CellAt& cell_at, std::uint64_t hash) {
    RowInProgress row{bytes_.size(), 0, count, {}};
    bytes_.append(count == 0 ? 0 : count - 1, '\0');
    row.cells = bytes_.size();
    for (std::size_t k = 0; k < count; ++k) {
      bytes_.append(cell_at(k));
      if (k + 1 == count) break;
      const std::size_t end = bytes_.size() - row.cells;
      if (end > 0xff || !row.wide_ends.empty()) {
        NoteWideEnd(row, k);
      } else {
        bytes_[row.at + k] = static_cast<char>(end);
      }
    }
    EndRow(row, schema, hash);
  }
  // Notes the end of cell k, once the cells pass a byte.
  void NoteWideEnd(RowInProgress& row, std::size_t k);
  // Makes the row's ends as wide as its cells need, and records it.
  void EndRow(RowInProgress& row, std::uint32_t schema, std::uint64_t hash);
  // Records the layout of a row appended last.
  void AppendSchema(std::uint32_t schema);
  // Removes the rows from `first` on whose `kept` entry is false.
  void DropRows(std::size_t first, const std::vector<bool>& kept);
  // Indexes the last row, growing the index when it is crowded.
  void IndexLast();
  // Moves every row to its place in `order` (relacio_order.cc).
  void Reorder(const RowSet& order);

  const Karakterlanc* literals_;  // of the run; never nullptr
  std::vector<std::shared_ptr<const Schema>> schemas_;
  std::unordered_map<const Schema*, std::uint32_t> schema_ids_;
  LargeString bytes_;  // every row's cells, rows back to back (RowLayout)
  // Row r is bytes first_[r]..first_[r+1].
  RowStarts first_;
  // The layout of each row; empty while the store has one layout, which
  // spares four bytes a row in the common case.
  LargeVector<std::uint32_t> row_schema_;
  LargeVector<std::uint64_t> hashes_;  // of each row's tuple line
  // The high half of a row's hash above row + 1; 0 for a free slot. The
  // hash bits settle most probes without a look at the row (see kTagBits
  // in relacio_store.cc for what they gain).
  LargeVector<std::uint64_t> slots_;
  std::size_t ordered_ = 0;
  std::size_t indexed_ = 0;
  // Row indexed_ + k came with its hash iff hash_known_[k] (false past
  // the end): one bit a row, while a block is loaded.
  std::vector<bool> hash_known_;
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
