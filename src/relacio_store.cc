// The store keeps every cell of every row in one text, with the end of each
// cell and the first cell of each row in two arrays, so that a row is a few
// numbers and its cells are never allocated one by one. Rows are found by
// the hash of their tuple line in an open-addressing index (linear probing,
// never more than two thirds full); a probe compares tuple lines only where the
// full hashes agree. Room is made ahead where the number of rows is known
// or estimated, since growing arrays of millions of rows by doubling copies
// them again and again.
#include "relacio_store.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <numeric>

namespace relalg {

namespace {

// An index slot holds the high half of the row's hash above its row
// number, so that most probes that meet another row are settled without
// reading that row's hash.
constexpr std::uint64_t kTagBits = ~std::uint64_t{0} << 32;

// Each row lands at a random slot: indexing many rows at once asks for the
// slot a few rows ahead, so that the reads of the slots overlap.
constexpr std::size_t kIndexAhead = 16;

// Gives back the room of an array that holds much less than it could.
template <class Array>
void FitArray(Array& array) {
  if (array.capacity() - array.size() > array.size() / 2 + 1024) {
    array.shrink_to_fit();
  }
}

}  // namespace

std::uint64_t HashLine(std::string_view line) {
  return std::hash<std::string_view>{}(line);
}

std::uint64_t Prefix(std::string_view text) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, text.data(), std::min<std::size_t>(8, text.size()));
  std::uint64_t prefix = 0;
  for (const unsigned char byte : bytes) prefix = (prefix << 8) | byte;
  return prefix;
}

std::shared_ptr<const Schema> Schema::Make(std::vector<std::string> names,
                                           std::vector<std::string> types) {
  auto schema = std::make_shared<Schema>();
  schema->names = std::move(names);
  schema->types = std::move(types);
  const std::size_t size = schema->names.size();
  schema->name_order.resize(size);
  std::iota(schema->name_order.begin(), schema->name_order.end(), 0);
  std::sort(schema->name_order.begin(), schema->name_order.end(),
            [&](std::uint32_t a, std::uint32_t b) {
              return schema->names[a] < schema->names[b];
            });
  for (const std::uint32_t i : schema->name_order) {
    schema->position.emplace(schema->names[i], i);
  }
  AppendSchemaLine(
      size,
      [&](std::size_t k) {
        const std::uint32_t i = schema->name_order[k];
        return std::pair<std::string_view, std::string_view>(schema->names[i],
                                                             schema->types[i]);
      },
      schema->sema);
  return schema;
}

std::uint32_t Store::SchemaId(const std::shared_ptr<const Schema>& schema) {
  const auto [it, added] = schema_ids.try_emplace(
      schema.get(), static_cast<std::uint32_t>(schemas.size()));
  if (added) schemas.push_back(schema);
  return it->second;
}

bool Store::Uniform() const {
  for (std::size_t r = 1; r < Rows(); ++r) {
    if (SchemaOf(r).Size() != SchemaOf(0).Size()) return false;
  }
  return true;
}

template <class Same>
std::size_t Store::Probe(std::uint64_t hash, const Same& same,
                         std::size_t& free_slot) const {
  for (std::size_t i = FirstSlot(hash);; i = NextSlot(i)) {
    if (slots[i] == 0) {
      free_slot = i;
      return Rows();
    }
    if ((slots[i] & kTagBits) != (hash & kTagBits)) continue;
    const std::size_t row = (slots[i] & ~kTagBits) - 1;
    if (hashes[row] == hash && same(row)) return row;
  }
}

std::size_t Store::Find(std::string_view line, std::uint64_t hash,
                        std::string& scratch) const {
  if (slots.empty()) return Rows();
  std::size_t free_slot = 0;
  return Probe(
      hash,
      [&](std::size_t row) {
        scratch.clear();
        AppendLine(row, scratch);
        return scratch == line;
      },
      free_slot);
}

std::size_t Store::FindLineOf(const Store& source, std::size_t row,
                              std::string& line, std::string& scratch,
                              std::size_t& free_slot) const {
  line.clear();
  return Probe(
      source.hashes[row],
      [&](std::size_t candidate) {
        if (line.empty()) source.AppendLine(row, line);
        scratch.clear();
        AppendLine(candidate, scratch);
        return scratch == line;
      },
      free_slot);
}

bool Store::HoldsLineOf(const Store& source, std::size_t row, std::string& line,
                        std::string& scratch) const {
  if (slots.empty()) return false;
  std::size_t free_slot = 0;
  return FindLineOf(source, row, line, scratch, free_slot) != Rows();
}

void Store::RebuildIndex(std::size_t at_least) {
  slots.assign(std::max(at_least, SlotsFor(Rows())), 0);
  for (std::size_t row = 0; row < Rows(); ++row) {
    if (row + kIndexAhead < Rows()) PrefetchSlot(hashes[row + kIndexAhead]);
    Index(row);
  }
}

void Store::Index(std::size_t row) {
  std::size_t free_slot = 0;
  Probe(
      hashes[row], [](std::size_t /*row*/) { return false; }, free_slot);
  slots[free_slot] = (hashes[row] & kTagBits) | (row + 1);
  indexed = row + 1;
}

bool Store::Add(std::uint32_t schema, const NewRow& row) {
  added_line.clear();
  AppendRowLine(*schemas[schema], row, *literals, added_line);
  const std::uint64_t hash = HashLine(added_line);
  if (Find(added_line, hash, found_line) != Rows()) return false;
  AppendRow(schema, row, hash);
  IndexLast();
  return true;
}

void Store::AppendRow(std::uint32_t schema, const NewRow& row,
                      std::uint64_t hash) {
  for (std::size_t k = 0; k < row.Size(); ++k) {
    bytes.append(row[k]);
    ends.push_back(bytes.size());
  }
  starts.push_back(ends.size());
  row_schema.push_back(schema);
  hashes.push_back(hash);
}

void Store::AddUnchecked(std::uint32_t schema, const NewRow& row) {
  // Hashed by IndexAdded, many rows at once.
  AppendRow(schema, row, 0);
}

// Looking each row up as it is added waits for one random slot at a time;
// here the slots of the rows a few ahead are asked for first, as in
// RebuildIndex.
void Store::IndexAdded() {
  const std::size_t first = indexed;
  if (first == Rows()) return;
  const std::size_t added = Rows() - first;
  ForEachRange(added, ThreadsFor(added),
               [&](std::size_t /*k*/, std::size_t begin, std::size_t end) {
                 std::string line;
                 for (std::size_t row = first + begin; row < first + end;
                      ++row) {
                   line.clear();
                   AppendLine(row, line);
                   hashes[row] = HashLine(line);
                 }
               });
  if (Crowded(Rows())) {
    // Room for every row; the rows before `first` are indexed again.
    slots.assign(SlotsFor(Rows()), 0);
    for (std::size_t row = 0; row < first; ++row) Index(row);
  }
  std::vector<bool> kept;
  std::string line;
  for (std::size_t row = first; row < Rows(); ++row) {
    if (row + kIndexAhead < Rows()) PrefetchSlot(hashes[row + kIndexAhead]);
    std::size_t free_slot = 0;
    if (FindLineOf(*this, row, line, found_line, free_slot) == Rows()) {
      slots[free_slot] = (hashes[row] & kTagBits) | (row + 1);
    } else {
      if (kept.empty()) kept.assign(Rows() - first, true);
      kept[row - first] = false;
    }
  }
  indexed = Rows();
  if (kept.empty()) return;
  DropRows(first, kept);
  RebuildIndex();
}

void Store::DropRows(std::size_t first, const std::vector<bool>& kept) {
  // Rows only move towards the front, so the arrays are rewritten in place.
  std::size_t to_row = first;
  std::uint64_t to_cell = starts[first];
  std::uint64_t to_byte = to_cell == 0 ? 0 : ends[to_cell - 1];
  for (std::size_t row = first; row < Rows(); ++row) {
    if (!kept[row - first]) continue;
    const std::uint64_t from_cell = starts[row];
    const std::uint64_t to_next = to_cell + (starts[row + 1] - from_cell);
    const std::uint64_t from_byte = from_cell == 0 ? 0 : ends[from_cell - 1];
    std::uint64_t end_byte = from_byte;
    for (std::uint64_t c = from_cell; c < starts[row + 1]; ++c) {
      end_byte = ends[c];
      ends[to_cell + (c - from_cell)] = end_byte - from_byte + to_byte;
    }
    std::memmove(bytes.data() + to_byte, bytes.data() + from_byte,
                 end_byte - from_byte);
    to_byte += end_byte - from_byte;
    to_cell = to_next;
    starts[to_row + 1] = to_cell;
    row_schema[to_row] = row_schema[row];
    hashes[to_row] = hashes[row];
    ++to_row;
  }
  bytes.resize(to_byte);
  ends.resize(to_cell);
  starts.resize(to_row + 1);
  row_schema.resize(to_row);
  hashes.resize(to_row);
}

void Store::IndexLast() {
  if (Crowded(Rows())) {
    // Twice the room, so that rows added one by one are indexed again only
    // as often as their number doubles.
    RebuildIndex(SlotsFor(2 * Rows()));
  } else {
    Index(Rows() - 1);
  }
}

void Store::AddAbsent(const Store& source, std::size_t row) {
  AppendFrom(source, row);
  IndexLast();
}

void Store::Append(const Store& source, std::size_t row, std::uint32_t schema) {
  // A row's cells are back to back: copy them at once and shift their ends.
  const std::uint64_t first = source.starts[row];
  const std::uint64_t last = source.starts[row + 1];
  const std::uint64_t from = first == 0 ? 0 : source.ends[first - 1];
  const std::uint64_t to = last == first ? from : source.ends[last - 1];
  const std::uint64_t at = bytes.size();
  bytes.append(source.bytes, from, to - from);
  for (std::uint64_t c = first; c < last; ++c) {
    ends.push_back(source.ends[c] - from + at);
  }
  starts.push_back(ends.size());
  row_schema.push_back(schema);
  hashes.push_back(source.hashes[row]);
}

void Store::Reserve(std::size_t rows, std::size_t cells, std::size_t cell_bytes,
                    bool with_index) {
  // Room for all arrays, and an index that needs no rebuilding on the way.
  const std::size_t capacity = SlotsFor(rows);
  const std::uint64_t total = cell_bytes + 8 * (cells + 3 * rows) + 4 * rows +
                              (with_index ? 8 * capacity : 0);
  if (!FitsInMemory(total, MemoryShare::kReservedRoom)) return;
  try {
    bytes.reserve(cell_bytes);
    ends.reserve(cells);
    starts.reserve(rows + 1);
    row_schema.reserve(rows);
    hashes.reserve(rows);
    if (with_index && capacity > slots.size()) RebuildIndex(capacity);
  } catch (const std::bad_alloc&) {
    // Without the room, the arrays grow as they fill.
  }
}

void Store::Fit() {
  FitArray(bytes);
  FitArray(ends);
  FitArray(starts);
  FitArray(row_schema);
  FitArray(hashes);
}

}  // namespace relalg
