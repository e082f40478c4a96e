// The store keeps every row in one text, each row its cells' ends (narrow
// numbers relative to the row) and then its cells, with where each row
// starts in one array: a row is a few numbers and its cells are never
// allocated one by one, and a cell's bounds take one byte, not eight. Rows are
// found by the hash of their tuple line in an open-addressing index (linear
// probing, never more than two thirds full); a probe compares tuple lines only
// where the full hashes agree. Room is made ahead where the number of rows is
// known or estimated, since growing arrays of millions of rows by doubling
// copies them again and again.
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

std::uint64_t Store::OrderingPrefix(std::size_t row,
                                    std::string& buffer) const {
  buffer.clear();
  const Schema& schema = SchemaOf(row);
  const Row cells = RowAt(row);
  const auto value_at = ValueInNameOrder(schema, cells);
  for (std::size_t k = 0; k < schema.Size() && buffer.size() < 8; ++k) {
    AppendOrdering(
        1, [&](std::size_t /*first*/) { return value_at(k); }, *literals_,
        buffer);
  }
  return Prefix(buffer);
}

RowLayout RowLayout::ForCells(std::size_t count, std::size_t cell_bytes) {
  const std::size_t ends = count == 0 ? 0 : count - 1;
  std::size_t width = 1;
  while (width < 8 && cell_bytes >> (8 * width) != 0) width *= 2;
  return RowLayout{width, ends * width, cell_bytes};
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

Store Store::WithLayoutsOf(const Store& source) {
  Store store(*source.literals_);
  store.schemas_ = source.schemas_;
  store.schema_ids_ = source.schema_ids_;
  return store;
}

std::uint32_t Store::SchemaId(const std::shared_ptr<const Schema>& schema) {
  // Loading and projecting ask for every row, and most stores hold one
  // layout: the map is left for the others.
  if (!schemas_.empty() && schemas_.front() == schema) return 0;
  const auto [it, added] = schema_ids_.try_emplace(
      schema.get(), static_cast<std::uint32_t>(schemas_.size()));
  if (added) schemas_.push_back(schema);
  return it->second;
}

std::uint32_t Store::SchemaIdLike(const std::shared_ptr<const Schema>& schema) {
  for (std::uint32_t id = 0; id < schemas_.size(); ++id) {
    if (schemas_[id]->names == schema->names &&
        schemas_[id]->types == schema->types) {
      return id;
    }
  }
  return SchemaId(schema);
}

void Store::AppendSchema(std::uint32_t schema) {
  if (row_schema_.empty() && schema == 0) return;
  // Every row before had the first layout.
  if (row_schema_.empty()) row_schema_.assign(Rows(), 0);
  row_schema_.push_back(schema);
}

bool Store::Uniform() const {
  if (row_schema_.empty()) return true;
  for (std::size_t r = 1; r < Rows(); ++r) {
    if (SchemaOf(r).Size() != SchemaOf(0).Size()) return false;
  }
  return true;
}

template <class Same>
std::size_t Store::Probe(std::uint64_t hash, const Same& same,
                         std::size_t& free_slot) const {
  for (std::size_t i = FirstSlot(hash);; i = NextSlot(i)) {
    if (slots_[i] == 0) {
      free_slot = i;
      return Rows();
    }
    if ((slots_[i] & kTagBits) != (hash & kTagBits)) continue;
    const std::size_t row = (slots_[i] & ~kTagBits) - 1;
    if (hashes_[row] == hash && same(row)) return row;
  }
}

std::size_t Store::Find(std::string_view line, std::uint64_t hash,
                        std::string& scratch) const {
  if (slots_.empty()) return Rows();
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
      source.hashes_[row],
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
  if (slots_.empty()) return false;
  std::size_t free_slot = 0;
  return FindLineOf(source, row, line, scratch, free_slot) != Rows();
}

std::size_t Store::RowWithBytesOf(const Store& source, std::size_t row) const {
  if (slots_.empty()) return Rows();
  const auto bytes_of = [](const Store& store, std::size_t r) {
    return std::string_view(store.bytes_.data() + store.first_[r],
                            store.first_[r + 1] - store.first_[r]);
  };
  const std::string_view wanted = bytes_of(source, row);
  std::size_t free_slot = 0;
  return Probe(
      source.hashes_[row],
      [&](std::size_t candidate) {
        return bytes_of(*this, candidate) == wanted;
      },
      free_slot);
}

bool Store::OneLayoutLike(const Store& other) const {
  if (schemas_.size() != 1 || other.schemas_.size() != 1) return false;
  return schemas_[0]->names == other.schemas_[0]->names &&
         schemas_[0]->types == other.schemas_[0]->types;
}

void Store::RebuildIndex(std::size_t at_least) {
  slots_.assign(std::max(at_least, SlotsFor(Rows())), 0);
  for (std::size_t row = 0; row < Rows(); ++row) {
    if (row + kIndexAhead < Rows()) PrefetchSlot(hashes_[row + kIndexAhead]);
    Index(row);
  }
}

void Store::Index(std::size_t row) {
  std::size_t free_slot = 0;
  Probe(
      hashes_[row], [](std::size_t /*row*/) { return false; }, free_slot);
  slots_[free_slot] = (hashes_[row] & kTagBits) | (row + 1);
  indexed_ = row + 1;
}

bool Store::Add(std::uint32_t schema, const NewRow& row, std::string& line,
                std::string& scratch) {
  line.clear();
  AppendRowLine(*schemas_[schema], row, *literals_, line);
  const std::uint64_t hash = HashLine(line);
  if (Find(line, hash, scratch) != Rows()) return false;
  AppendCells(
      schema, row.Size(), [&](std::size_t k) { return row[k]; }, hash);
  IndexLast();
  return true;
}

namespace {

// Writes `end` in `width` bytes, least significant first.
void PutEnd(char* at, std::size_t width, std::uint64_t end) {
  for (std::size_t b = 0; b < width; ++b) {
    at[b] = static_cast<char>(end & 0xff);
    end >>= 8;
  }
}

}  // namespace

void Store::NoteWideEnd(RowInProgress& row, std::size_t k) {
  if (row.wide_ends.empty()) {
    for (std::size_t j = 0; j < k; ++j) {
      row.wide_ends.push_back(static_cast<unsigned char>(bytes_[row.at + j]));
    }
  }
  row.wide_ends.push_back(bytes_.size() - row.cells);
}

void Store::EndRow(RowInProgress& row, std::uint32_t schema,
                   std::uint64_t hash) {
  const std::size_t ends = row.cells - row.at;
  const RowLayout layout =
      RowLayout::ForCells(row.count, bytes_.size() - row.cells);
  if (layout.width > 1 && ends > 0) {
    // The last cell may be the one that makes the row wide.
    for (std::size_t j = row.wide_ends.size(); j < ends; ++j) {
      row.wide_ends.push_back(static_cast<unsigned char>(bytes_[row.at + j]));
    }
    bytes_.insert(row.cells, layout.header - ends, '\0');
    for (std::size_t k = 0; k < ends; ++k) {
      PutEnd(bytes_.data() + row.at + k * layout.width, layout.width,
             row.wide_ends[k]);
    }
  }
  first_.push_back(bytes_.size());
  AppendSchema(schema);
  hashes_.push_back(hash);
}

void Store::AddUnchecked(std::uint32_t schema, const NewRow& row) {
  // Hashed by IndexAdded, many rows at once.
  AddCellsUnchecked(schema, row.Size(), [&](std::size_t k) { return row[k]; });
}

namespace {

// The cell of a value. A text that does not start with the tag byte is
// its own cell; any other cell is put together by the codec in `cell`, a
// text short enough to need no room of its own.
std::string_view CellOf(const Value& value, std::string& cell) {
  if (value.key == 0 &&
      (value.text.empty() || value.text.front() != kKeyTokenTag)) {
    return value.text;
  }
  cell.clear();
  AppendCell(value, cell);
  return cell;
}

}  // namespace

void Store::AddUnchecked(std::uint32_t schema, std::span<const Value> values) {
  std::string cell;
  AddCellsUnchecked(schema, values.size(),
                    [&](std::size_t k) { return CellOf(values[k], cell); });
}

void Store::AddUnchecked(std::uint32_t schema,
                         std::span<const std::string_view> texts) {
  std::string cell;
  AddCellsUnchecked(schema, texts.size(), [&](std::size_t k) {
    return CellOf(TextValue(texts[k]), cell);
  });
}

void Store::AddPlainUnchecked(std::uint32_t schema,
                              std::span<const std::string_view> texts,
                              std::string_view line) {
  // Rows added before without their hash stay false.
  if (hash_known_.size() != Rows() - indexed_) {
    hash_known_.resize(Rows() - indexed_, false);
  }
  hash_known_.push_back(true);
  AppendCells(
      schema, texts.size(), [&](std::size_t k) { return texts[k]; },
      HashLine(line));
}

// Looking each row up as it is added waits for one random slot at a time;
// here the slots of the rows a few ahead are asked for first, as in
// RebuildIndex.
void Store::IndexAdded() {
  const std::size_t first = indexed_;
  if (first == Rows()) return;
  const std::size_t added = Rows() - first;
  const bool all_known = hash_known_.size() == added &&
                         std::find(hash_known_.begin(), hash_known_.end(),
                                   false) == hash_known_.end();
  if (!all_known) {
    ForEachRange(added, ThreadsFor(added),
                 [&](std::size_t /*k*/, std::size_t begin, std::size_t end) {
                   std::string line;
                   for (std::size_t k = begin; k < end; ++k) {
                     if (k < hash_known_.size() && hash_known_[k]) continue;
                     line.clear();
                     AppendLine(first + k, line);
                     hashes_[first + k] = HashLine(line);
                   }
                 });
  }
  hash_known_.clear();
  hash_known_.shrink_to_fit();
  if (Crowded(Rows())) {
    // Room for every row; the rows before `first` are indexed again.
    slots_.assign(SlotsFor(Rows()), 0);
    for (std::size_t row = 0; row < first; ++row) Index(row);
  }
  std::vector<bool> kept;
  std::string line;
  std::string scratch;
  for (std::size_t row = first; row < Rows(); ++row) {
    if (row + kIndexAhead < Rows()) PrefetchSlot(hashes_[row + kIndexAhead]);
    std::size_t free_slot = 0;
    if (FindLineOf(*this, row, line, scratch, free_slot) == Rows()) {
      slots_[free_slot] = (hashes_[row] & kTagBits) | (row + 1);
    } else {
      if (kept.empty()) kept.assign(Rows() - first, true);
      kept[row - first] = false;
    }
  }
  indexed_ = Rows();
  if (kept.empty()) return;
  DropRows(first, kept);
  RebuildIndex();
}

void Store::DropRows(std::size_t first, const std::vector<bool>& kept) {
  // Rows only move towards the front, so the text and the arrays of one
  // number a row are rewritten in place; the starts are made anew, as a
  // start read later must not have been rewritten.
  RowStarts starts;
  starts.reserve(first + 1 + std::count(kept.begin(), kept.end(), true));
  for (std::size_t row = 1; row <= first; ++row) starts.push_back(first_[row]);
  std::size_t to_row = first;
  std::uint64_t to_byte = first_[first];
  for (std::size_t row = first; row < Rows(); ++row) {
    if (!kept[row - first]) continue;
    const std::uint64_t from = first_[row];
    const std::uint64_t size = first_[row + 1] - from;
    std::memmove(bytes_.data() + to_byte, bytes_.data() + from, size);
    to_byte += size;
    starts.push_back(to_byte);
    if (!row_schema_.empty()) row_schema_[to_row] = row_schema_[row];
    hashes_[to_row] = hashes_[row];
    ++to_row;
  }
  bytes_.resize(to_byte);
  first_ = std::move(starts);
  if (!row_schema_.empty()) row_schema_.resize(to_row);
  hashes_.resize(to_row);
  ordered_ = std::min(ordered_, to_row);
  indexed_ = std::min(indexed_, to_row);
}

void Store::Keep(const RowSet& rows) {
  std::vector<bool> kept(Rows(), false);
  for (const std::uint32_t r : rows) kept[r] = true;
  DropRows(0, kept);
  ordered_ = Rows();
  RebuildIndex();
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
  // A row's layout holds no position in the store: it is copied as it is.
  const std::uint64_t from = source.first_[row];
  bytes_.append(source.bytes_, from, source.first_[row + 1] - from);
  first_.push_back(bytes_.size());
  AppendSchema(schema);
  hashes_.push_back(source.hashes_[row]);
}

void Store::EndOrderedAppend() {
  ordered_ = Rows();
  RebuildIndex();
}

void Store::Reserve(std::size_t rows, std::size_t bytes, bool with_index) {
  // Room for all arrays, and an index that needs no rebuilding on the way.
  const std::size_t capacity = SlotsFor(rows);
  const std::uint64_t total =
      bytes + 8 * (2 * rows) + (with_index ? 8 * capacity : 0);
  if (!FitsInMemory(total, MemoryShare::kReservedRoom)) return;
  try {
    bytes_.reserve(bytes);
    first_.reserve(rows + 1);
    hashes_.reserve(rows);
    if (with_index && capacity > slots_.size()) RebuildIndex(capacity);
  } catch (const std::bad_alloc&) {
    // Without the room, the arrays grow as they fill.
  }
}

void Store::Fit() {
  FitArray(bytes_);
  FitArray(first_);
  FitArray(row_schema_);
  FitArray(hashes_);
}

}  // namespace relalg
