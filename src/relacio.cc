#include "relacio.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "karakterlanc.h"

namespace relalg {

namespace {

// Values are held as "cells": the value text itself, except that a value
// which is exactly a literal key in quotes is held as kLiteralTag and the
// key's number, so that long keys are not repeated in every tuple (a value
// that happens to start with a tag byte is escaped with kEscapeTag).
constexpr char kLiteralTag = '\x01';
constexpr char kEscapeTag = '\x02';
constexpr std::size_t kLiteralCellSize = 1 + sizeof(std::uint64_t);

// The cells of one row being put together.
class NewRow {
 public:
  void Clear() {
    bytes_.clear();
    ends_.clear();
  }
  void Add(std::string_view cell) {
    bytes_.append(cell);
    ends_.push_back(bytes_.size());
  }
  // Adds the cell for a value.
  void AddValue(std::string_view value) {
    if (!AddLiteral(value, KeyNumber)) AddPlain(value);
  }
  // Adds the cell for a value cut from a line that carries key tokens.
  void AddLoadedValue(std::string_view value) {
    if (AddLiteral(value, KeyTokenNumber)) return;
    if (value.find(kKeyTokenTag) != std::string_view::npos) {
      AddPlain(ExpandKeyTokens(value));
    } else {
      AddPlain(value);
    }
  }
  std::size_t Size() const { return ends_.size(); }
  std::string_view operator[](std::size_t k) const {
    const std::size_t begin = k == 0 ? 0 : ends_[k - 1];
    return std::string_view(bytes_).substr(begin, ends_[k] - begin);
  }

 private:
  // Adds a literal cell when the value is exactly a key in quotes, as
  // `number_of` reads keys. Returns true iff it did.
  bool AddLiteral(std::string_view value,
                  std::uint64_t (*number_of)(std::string_view)) {
    if (value.size() < 3 || value.front() != '\'' || value.back() != '\'') {
      return false;
    }
    const std::uint64_t n = number_of(value.substr(1, value.size() - 2));
    if (n == 0) return false;
    bytes_.push_back(kLiteralTag);
    bytes_.append(reinterpret_cast<const char*>(&n), sizeof n);
    ends_.push_back(bytes_.size());
    return true;
  }

  void AddPlain(std::string_view value) {
    if (!value.empty() &&
        (value.front() == kLiteralTag || value.front() == kEscapeTag)) {
      bytes_.push_back(kEscapeTag);
    }
    Add(value);
  }

  std::string bytes_;
  std::vector<std::size_t> ends_;
};

std::uint64_t LiteralOf(std::string_view cell) {
  if (cell.size() != kLiteralCellSize || cell.front() != kLiteralTag) return 0;
  std::uint64_t n;
  std::memcpy(&n, cell.data() + 1, sizeof n);
  return n;
}

// The value text of a cell that holds no literal number.
std::string_view PlainOf(std::string_view cell) {
  if (!cell.empty() && cell.front() == kEscapeTag) return cell.substr(1);
  return cell;
}

void AppendValue(std::string_view cell, std::string& out) {
  if (const std::uint64_t n = LiteralOf(cell)) {
    out.push_back('\'');
    out.append(KeyText(n));
    out.push_back('\'');
  } else {
    out.append(PlainOf(cell));
  }
}

std::string ValueOf(std::string_view cell) {
  std::string value;
  AppendValue(cell, value);
  return value;
}

// Appends the tuple line of a row. Values that are plain text or exactly a
// literal pair up their quotes value by value, so the line is put together
// directly; anything else takes the general quote pairing over the line.
template <class Row>
void AppendRowLine(const Schema& schema, const Row& row, std::string& out) {
  const std::size_t start = out.size();
  bool direct = true;
  for (std::size_t k = 0; k < schema.Size() && direct; ++k) {
    const std::string_view cell = row[schema.name_order[k]];
    if (k > 0) out.push_back(',');
    if (const std::uint64_t n = LiteralOf(cell)) {
      const std::string* text = kar.ValueOfKeyNumber(n);
      if (text == nullptr) {
        direct = false;
      } else {
        out.push_back('\'');
        out.append(*text);
        out.push_back('\'');
      }
    } else {
      const std::string_view plain = PlainOf(cell);
      direct = plain.find('\'') == std::string_view::npos;
      out.append(plain);
    }
  }
  if (direct) return;
  out.resize(start);
  std::string joined;
  for (std::size_t k = 0; k < schema.Size(); ++k) {
    if (k > 0) joined.push_back(',');
    AppendValue(row[schema.name_order[k]], joined);
  }
  out.append(RestoreLiterals(joined));
}

// Appends the ordering text of the first `count` attributes (name order).
template <class Row>
void AppendOrdering(const Schema& schema, const Row& row, std::size_t count,
                    std::string& out) {
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view cell = row[schema.name_order[k]];
    if (const std::uint64_t n = LiteralOf(cell)) {
      if (const std::string* text = kar.ValueOfKeyNumber(n)) {
        out.append(*text);
      } else {
        AppendOrderingText(ValueOf(cell), out);
      }
    } else {
      AppendOrderingText(PlainOf(cell), out);
    }
  }
}

// Appends the form in which a value is compared (`kar`'s translation).
void AppendComparisonForm(std::string_view cell, std::string& out) {
  if (const std::uint64_t n = LiteralOf(cell)) {
    if (const std::string* text = kar.ValueOfKeyNumber(n)) {
      out.push_back('\'');
      out.append(*text);
      out.push_back('\'');
      return;
    }
    kar.AppendTranslated(ValueOf(cell), out);
    return;
  }
  kar.AppendTranslated(PlainOf(cell), out);
}

std::uint64_t HashLine(std::string_view line) {
  return std::hash<std::string_view>{}(line);
}

// The first bytes of a text as a number that orders as the text does.
std::uint64_t Prefix(std::string_view text) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, text.data(), std::min<std::size_t>(8, text.size()));
  std::uint64_t prefix = 0;
  for (const unsigned char byte : bytes) prefix = (prefix << 8) | byte;
  return prefix;
}

using RowSet = LargeVector<std::uint32_t>;

constexpr std::uint64_t kTagBits = ~std::uint64_t{0} << 32;

// Inserting one at a time costs a comparison per pair of tuples; past this
// size a relation of mixed arity is sorted on its whole ordering texts
// instead, so that no input makes ordering take hours.
constexpr std::size_t kMaxInsertedRows = 4096;

// Asks for the memory at the address to be brought near, without waiting.
void Prefetch(const void* address) { __builtin_prefetch(address); }

// Compares two rows in tuple order, <0, 0 or >0, given the first bytes of
// their ordering texts; most comparisons are decided by those, and only
// rows that share them have their whole texts put together (by the calls).
template <class TextX, class TextY>
int CompareOrdering(std::uint64_t prefix_x, std::uint64_t prefix_y,
                    const TextX& text_x, const TextY& text_y) {
  if (prefix_x != prefix_y) return prefix_x < prefix_y ? -1 : 1;
  return text_x().compare(text_y());
}

}  // namespace

// Storage of a relation's tuples: the cells of all rows back to back in one
// text, rows sharing their attribute layouts.
//
// Invariants: no two rows have the same tuple line; rows [0, ordered) are
// in tuple order; `slots` indexes every row by the hash of its tuple line.
//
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

  std::vector<std::shared_ptr<const Schema>> schemas;
  std::unordered_map<const Schema*, std::uint32_t> schema_ids;
  LargeString bytes;                // every cell, back to back
  LargeVector<std::uint64_t> ends;  // where each cell ends in `bytes`
  LargeVector<std::uint64_t> starts{
      0};  // row r is cells starts[r]..starts[r+1]
  LargeVector<std::uint32_t> row_schema;
  LargeVector<std::uint64_t> hashes;
  // The high half of a row's hash above row + 1; 0 for a free slot. The
  // hash bits settle most probes without a look at the row.
  LargeVector<std::uint64_t> slots;
  std::size_t ordered = 0;
  // False only when no two of rows [0, ordered) have equal ordering texts,
  // so that their order is the only one tuple order allows.
  bool tied = true;

  std::size_t Rows() const { return row_schema.size(); }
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
    AppendRowLine(SchemaOf(row), RowAt(row), out);
  }
  // The ordering text of a row, put together in `buffer`.
  std::string_view OrderingText(std::size_t row, std::string& buffer) const {
    buffer.clear();
    AppendOrdering(SchemaOf(row), RowAt(row), SchemaOf(row).Size(), buffer);
    return buffer;
  }
  // True iff all rows have the same number of attributes. Tuple order is
  // then a total preorder, and sorted runs can be merged.
  bool Uniform() const {
    for (std::size_t r = 1; r < Rows(); ++r) {
      if (SchemaOf(r).Size() != SchemaOf(0).Size()) return false;
    }
    return true;
  }
  // Returns the row whose tuple line is `line`, or Rows() when none is.
  std::size_t Find(std::string_view line, std::uint64_t hash) const;
  // Adds a row with the given cells, unless its tuple line is present.
  // Returns true iff it was added.
  bool Add(std::uint32_t schema, const NewRow& row);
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
  // Indexes every row afresh, in at least `at_least` slots.
  void RebuildIndex(std::size_t at_least = 0);
  void Order();

 private:
  void Index(std::size_t row);
  // Indexes the last row, growing the index when it is half full.
  void IndexLast();
};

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
  schema->sema = "(";
  for (std::size_t k = 0; k < size; ++k) {
    const std::uint32_t i = schema->name_order[k];
    if (k > 0) schema->sema += ", ";
    schema->sema += schema->names[i];
    schema->sema += ' ';
    schema->sema += schema->types[i];
    schema->position.emplace(schema->names[i], i);
  }
  schema->sema += ')';
  return schema;
}

std::uint32_t Relacio::Store::SchemaId(
    const std::shared_ptr<const Schema>& schema) {
  const auto [it, added] = schema_ids.try_emplace(
      schema.get(), static_cast<std::uint32_t>(schemas.size()));
  if (added) schemas.push_back(schema);
  return it->second;
}

std::size_t Relacio::Store::Find(std::string_view line,
                                 std::uint64_t hash) const {
  if (slots.empty()) return Rows();
  const std::size_t mask = slots.size() - 1;
  static thread_local std::string other;
  const std::uint64_t tag = hash & kTagBits;
  for (std::size_t i = hash & mask; slots[i] != 0; i = (i + 1) & mask) {
    if ((slots[i] & kTagBits) != tag) continue;
    const std::size_t row = (slots[i] & ~kTagBits) - 1;
    if (hashes[row] != hash) continue;
    other.clear();
    AppendLine(row, other);
    if (other == line) return row;
  }
  return Rows();
}

void Relacio::Store::RebuildIndex(std::size_t at_least) {
  std::size_t capacity = 16;
  while (capacity < std::max(at_least, 2 * (Rows() + 1))) capacity *= 2;
  slots.assign(capacity, 0);
  // Each row lands at a random slot: ask for the slot a few rows ahead.
  constexpr std::size_t kAhead = 16;
  const std::size_t mask = capacity - 1;
  for (std::size_t row = 0; row < Rows(); ++row) {
    if (row + kAhead < Rows()) Prefetch(&slots[hashes[row + kAhead] & mask]);
    Index(row);
  }
}

void Relacio::Store::Index(std::size_t row) {
  const std::size_t mask = slots.size() - 1;
  std::size_t i = hashes[row] & mask;
  while (slots[i] != 0) i = (i + 1) & mask;
  slots[i] = (hashes[row] & kTagBits) | (row + 1);
}

bool Relacio::Store::Add(std::uint32_t schema, const NewRow& row) {
  static thread_local std::string line;
  line.clear();
  AppendRowLine(*schemas[schema], row, line);
  const std::uint64_t hash = HashLine(line);
  if (Find(line, hash) != Rows()) return false;
  for (std::size_t k = 0; k < row.Size(); ++k) {
    bytes.append(row[k]);
    ends.push_back(bytes.size());
  }
  starts.push_back(ends.size());
  row_schema.push_back(schema);
  hashes.push_back(hash);
  IndexLast();
  return true;
}

void Relacio::Store::IndexLast() {
  if (2 * Rows() > slots.size()) {
    RebuildIndex();
  } else {
    Index(Rows() - 1);
  }
}

void Relacio::Store::AddAbsent(const Store& source, std::size_t row) {
  AppendFrom(source, row);
  IndexLast();
}

void Relacio::Store::Append(const Store& source, std::size_t row,
                            std::uint32_t schema) {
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

void Relacio::Store::Order() {
  const std::size_t rows = Rows();
  if (ordered == rows) return;
  const bool uniform = Uniform();
  RowSet order;
  order.reserve(rows);
  if (uniform || rows > kMaxInsertedRows) {
    // Equal arity makes the tuple order a total preorder: sort the added
    // tuples once (they often come in order already), on the ordering texts
    // put together beforehand, their first bytes first, and merge them in.
    const auto text_of = [&](std::uint32_t r, std::string& text) {
      return OrderingText(r, text);
    };
    struct Item {
      std::uint64_t prefix;  // the first bytes of the ordering text
      std::uint32_t row;
    };
    std::string text_a;
    std::string text_b;
    const auto compare = [&](const Item& a, const Item& b) {
      return CompareOrdering(
          a.prefix, b.prefix, [&] { return text_of(a.row, text_a); },
          [&] { return text_of(b.row, text_b); });
    };
    const auto before = [&](const Item& a, const Item& b) {
      return compare(a, b) < 0;
    };
    const auto items = [&](std::size_t from, std::size_t to) {
      LargeVector<Item> list;
      list.reserve(to - from);
      for (std::size_t r = from; r < to; ++r) {
        const auto row = static_cast<std::uint32_t>(r);
        list.push_back({Prefix(text_of(row, text_a)), row});
      }
      return list;
    };
    const auto take = [&](const LargeVector<Item>& list) {
      tied = false;
      for (std::size_t i = 0; i < list.size(); ++i) {
        order.push_back(list[i].row);
        if (i > 0 && !tied && !before(list[i - 1], list[i])) tied = true;
      }
    };
    // The added tuples are listed by row, so breaking ties by row sorts
    // them as a stable sort would, in place, without a buffer.
    const auto before_or_earlier = [&](const Item& a, const Item& b) {
      const int order = compare(a, b);
      return order != 0 ? order < 0 : a.row < b.row;
    };
    // Many tuples are sorted on their first bytes by a stable radix sort,
    // 16 bits a pass (skipping passes in which all share the digit), and
    // then the runs that share their first bytes on their whole texts.
    const auto radix_sort = [&](LargeVector<Item>& list) {
      constexpr int kDigitBits = 16;
      constexpr std::uint64_t kDigitMask = (1 << kDigitBits) - 1;
      LargeVector<Item> buffer(list.size());
      std::vector<std::size_t> starts_of(std::size_t{1} << kDigitBits);
      for (int shift = 0; shift < 64; shift += kDigitBits) {
        const auto digit = [&](const Item& item) {
          return (item.prefix >> shift) & kDigitMask;
        };
        std::fill(starts_of.begin(), starts_of.end(), 0);
        for (const Item& item : list) ++starts_of[digit(item)];
        if (starts_of[digit(list.front())] == list.size()) continue;
        std::size_t total = 0;
        for (std::size_t& start : starts_of) {
          total += std::exchange(start, total);
        }
        for (const Item& item : list) buffer[starts_of[digit(item)]++] = item;
        list.swap(buffer);
      }
      for (auto run = list.begin(); run != list.end();) {
        const auto end = std::find_if(
            run + 1, list.end(),
            [&](const Item& item) { return item.prefix != run->prefix; });
        if (end - run > 1) std::sort(run, end, before_or_earlier);
        run = end;
      }
    };
    constexpr std::size_t kRadixSortFrom = 1 << 16;
    LargeVector<Item> added = items(ordered, rows);
    if (!std::is_sorted(added.begin(), added.end(), before_or_earlier)) {
      if (added.size() >= kRadixSortFrom) {
        radix_sort(added);
      } else {
        std::sort(added.begin(), added.end(), before_or_earlier);
      }
    }
    if (ordered == 0) {
      take(added);
    } else {
      const LargeVector<Item> kept = items(0, ordered);
      LargeVector<Item> merged;
      merged.reserve(rows);
      std::merge(added.begin(), added.end(), kept.begin(), kept.end(),
                 std::back_inserter(merged), before);
      take(merged);
    }
  } else {
    // Tuples of different arity compare on their common attributes only,
    // which orders nothing consistently: insert one at a time, each moving
    // past every tuple it is greater than.
    const auto greater = [&](std::uint32_t a, std::uint32_t b) {
      const std::size_t count =
          std::min(SchemaOf(a).Size(), SchemaOf(b).Size());
      std::string ta;
      std::string tb;
      AppendOrdering(SchemaOf(a), RowAt(a), count, ta);
      AppendOrdering(SchemaOf(b), RowAt(b), count, tb);
      return tb < ta;
    };
    order.resize(ordered);
    std::iota(order.begin(), order.end(), 0);
    tied = true;
    for (std::size_t r = ordered; r < rows; ++r) {
      const auto row = static_cast<std::uint32_t>(r);
      auto at = order.begin();
      while (at != order.end() && greater(row, *at)) ++at;
      order.insert(at, row);
    }
  }
  // The index is rebuilt for the sorted rows: let its memory go first.
  LargeVector<std::uint64_t>().swap(slots);
  Store sorted;
  sorted.tied = tied;
  sorted.schemas = std::move(schemas);
  sorted.schema_ids = std::move(schema_ids);
  sorted.bytes.reserve(bytes.size());
  sorted.ends.reserve(ends.size());
  sorted.starts.reserve(rows + 1);
  sorted.row_schema.reserve(rows);
  sorted.hashes.reserve(rows);
  // The rows are read in an order that has little to do with where they
  // lie: ask for what each will need a few rows ahead, a step at a time
  // (its cell bounds first, then where its cells are, then the cells), so
  // that the reads overlap instead of waiting one by one.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < rows; ++i) {
    if (i + 3 * kAhead < rows) {
      const std::uint32_t r = order[i + 3 * kAhead];
      Prefetch(&starts[r]);
      Prefetch(&row_schema[r]);
      Prefetch(&hashes[r]);
    }
    if (i + 2 * kAhead < rows) {
      const std::uint64_t first = starts[order[i + 2 * kAhead]];
      Prefetch(&ends[first == 0 ? 0 : first - 1]);
    }
    if (i + kAhead < rows) {
      const std::uint64_t first = starts[order[i + kAhead]];
      Prefetch(&bytes[first == 0 ? 0 : ends[first - 1]]);
    }
    sorted.Append(*this, order[i], row_schema[order[i]]);
  }
  sorted.ordered = rows;
  sorted.RebuildIndex();
  *this = std::move(sorted);
}

namespace {

using Store = Relacio::Store;

// A new store holding the given rows of `source`, in the given order.
std::shared_ptr<Store> Subset(const Store& source, const RowSet& rows) {
  auto out = std::make_shared<Store>();
  out->schemas = source.schemas;
  out->schema_ids = source.schema_ids;
  // Room as for rows of average size; the arrays grow if these are larger.
  const long double share =
      source.Rows() == 0
          ? 0
          : static_cast<long double>(rows.size()) / source.Rows();
  out->Reserve(rows.size(),
               static_cast<std::size_t>(share * source.ends.size()),
               static_cast<std::size_t>(share * source.bytes.size()),
               /*with_index=*/false);
  for (const std::uint32_t r : rows)
    out->Append(source, r, source.row_schema[r]);
  out->ordered = rows.size();
  out->tied = source.tied || !std::is_sorted(rows.begin(), rows.end());
  out->RebuildIndex();
  return out;
}

// The union of `a` and the given rows of `b`, which `a` lacks, put in tuple
// order by merging the two ordered runs: on a tie, b's row first, as if
// b's rows had been added to a and the whole put in order. REQUIRES: `a`
// is ordered, `rows` are in b's tuple order, and the rows of both have one
// number of attributes or are more than kMaxInsertedRows.
std::shared_ptr<Store> Merged(const Store& a, const Store& b,
                              const RowSet& rows) {
  auto out = std::make_shared<Store>();
  const std::size_t total = a.Rows() + rows.size();
  out->row_schema.reserve(total);
  out->hashes.reserve(total);
  out->starts.reserve(total + 1);
  out->bytes.reserve(a.bytes.size() + b.bytes.size());
  std::string buffer;
  const auto prefixes = [&](const Store& store, std::size_t count,
                            const auto& row_at) {
    LargeVector<std::uint64_t> list(count);
    for (std::size_t i = 0; i < count; ++i) {
      list[i] = Prefix(store.OrderingText(row_at(i), buffer));
    }
    return list;
  };
  const LargeVector<std::uint64_t> prefix_a =
      prefixes(a, a.Rows(), [](std::size_t i) { return i; });
  const LargeVector<std::uint64_t> prefix_b =
      prefixes(b, rows.size(), [&](std::size_t i) { return rows[i]; });
  std::string text_a;
  std::string text_b;
  // b's i-th row against a's j-th: <0, 0 or >0.
  const auto compare = [&](std::size_t i, std::size_t j) {
    return CompareOrdering(
        prefix_b[i], prefix_a[j],
        [&] { return b.OrderingText(rows[i], text_b); },
        [&] { return a.OrderingText(j, text_a); });
  };
  std::size_t i = 0;
  std::size_t j = 0;
  bool last_from_b = false;
  out->tied = a.tied || b.tied;
  while (i < rows.size() || j < a.Rows()) {
    const bool from_b =
        j == a.Rows() || (i < rows.size() && compare(i, j) <= 0);
    // Neighbours from the two runs tie when they compare equal.
    if (!out->tied && out->Rows() > 0 && from_b != last_from_b) {
      out->tied = from_b ? compare(i, j - 1) == 0 : compare(i - 1, j) == 0;
    }
    if (from_b) {
      out->AppendFrom(b, rows[i++]);
    } else {
      out->AppendFrom(a, j++);
    }
    last_from_b = from_b;
  }
  out->ordered = out->Rows();
  out->RebuildIndex();
  return out;
}

// Rows of `source` carried over to a new layout: `schemas[id]` is the new
// layout of rows with layout `id` and `kept[id]` the stored positions of
// their cells that the new layout keeps, in its order.
struct Reshape {
  std::vector<std::shared_ptr<const Schema>> schemas;
  std::vector<std::vector<std::uint32_t>> kept;
};

std::shared_ptr<Store> Reshaped(const Store& source, const Reshape& reshape) {
  auto out = std::make_shared<Store>();
  // Room as for every row, which a renaming keeps; room not used is never
  // touched. The index grows with what is kept.
  out->Reserve(source.Rows(), source.ends.size(), source.bytes.size(),
               /*with_index=*/false);
  NewRow row;
  for (std::size_t r = 0; r < source.Rows(); ++r) {
    const std::uint32_t id = source.row_schema[r];
    row.Clear();
    const Store::Row cells = source.RowAt(r);
    for (const std::uint32_t k : reshape.kept[id]) row.Add(cells[k]);
    out->Add(out->SchemaId(reshape.schemas[id]), row);
  }
  return out;
}

}  // namespace

const Relacio::Store* Relacio::Ordered() const {
  if (!store_ || store_->Rows() == 0) return nullptr;
  // Putting the rows in order changes no tuple and no answer, so it is done
  // in place even when the storage is shared.
  store_->Order();
  return store_.get();
}

Relacio::Store& Relacio::Mutable() {
  if (!store_) {
    store_ = std::make_shared<Store>();
  } else if (store_.use_count() > 1) {
    store_ = std::make_shared<Store>(*store_);
  }
  return *store_;
}

int Relacio::Elemszam() const {
  return store_ ? static_cast<int>(store_->Rows()) : 0;
}

namespace {

std::shared_ptr<const Schema> SchemaOfSor(const Sor& sor) {
  std::vector<std::string> names;
  std::vector<std::string> types;
  for (const Sor::Node& n : sor.Nodes()) {
    names.push_back(n.name);
    types.push_back(n.type);
  }
  return Schema::Make(std::move(names), std::move(types));
}

}  // namespace

bool Relacio::Eleme(const Sor& sor) const {
  if (!store_) return false;
  const std::string line = sor.TupleLine();
  return store_->Find(line, HashLine(line)) != store_->Rows();
}

void Relacio::Betesz(const Sor& sor) {
  std::vector<std::string_view> values;
  for (const Sor::Node& n : sor.Nodes()) values.push_back(n.value);
  Store& store = Mutable();
  // Reuse a layout already held when the names and types are the same.
  for (const auto& schema : store.schemas) {
    if (schema->Size() != values.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < values.size() && same; ++i) {
      same = schema->names[i] == sor.Nodes()[i].name &&
             schema->types[i] == sor.Nodes()[i].type;
    }
    if (same) {
      Betesz(schema, values);
      return;
    }
  }
  Betesz(SchemaOfSor(sor), values);
}

namespace {

// Adds a row made from the values with `add_cell` (a NewRow member).
void InsertRow(Store& store, const std::shared_ptr<const Schema>& schema,
               std::span<const std::string_view> values,
               void (NewRow::*add_cell)(std::string_view)) {
  static thread_local NewRow row;
  row.Clear();
  for (const std::string_view value : values) (row.*add_cell)(value);
  store.Add(store.SchemaId(schema), row);
}

}  // namespace

void Relacio::Betesz(const std::shared_ptr<const Schema>& schema,
                     std::span<const std::string_view> values) {
  InsertRow(Mutable(), schema, values, &NewRow::AddValue);
}

void Relacio::BeteszLoaded(const std::shared_ptr<const Schema>& schema,
                           std::span<const std::string_view> values) {
  InsertRow(Mutable(), schema, values, &NewRow::AddLoadedValue);
}

void Relacio::Reserve(std::size_t rows) {
  if (!store_ || store_->Rows() == 0 || rows <= store_->Rows()) return;
  Store& store = Mutable();
  const long double scale = static_cast<long double>(rows) / store.Rows();
  const auto scaled = [&](std::size_t size) {
    return static_cast<std::size_t>(scale * size) + 1;
  };
  // No index of that size: its slots would be touched now, for nothing when
  // the block ends early.
  store.Reserve(rows, scaled(store.ends.size()), scaled(store.bytes.size()),
                /*with_index=*/false);
}

void Relacio::Store::Reserve(std::size_t rows, std::size_t cells,
                             std::size_t cell_bytes, bool with_index) {
  // Room for all arrays, and an index that needs no rebuilding on the way.
  std::size_t capacity = 16;
  while (capacity < 2 * (rows + 1)) capacity *= 2;
  const std::uint64_t total = cell_bytes + 8 * (cells + 3 * rows) + 4 * rows +
                              (with_index ? 8 * capacity : 0);
  if (ExceedsMemoryShare(total, 4)) return;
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

namespace {

// Gives back the room of an array that holds much less than it could.
template <class Array>
void FitArray(Array& array) {
  if (array.capacity() - array.size() > array.size() / 2 + 1024) {
    array.shrink_to_fit();
  }
}

}  // namespace

void Relacio::Fit() {
  if (!store_) return;
  Store& store = Mutable();
  FitArray(store.bytes);
  FitArray(store.ends);
  FitArray(store.starts);
  FitArray(store.row_schema);
  FitArray(store.hashes);
}

void Relacio::Kivesz(const Sor& sor) {
  const Store* ordered = Ordered();
  if (ordered == nullptr) return;
  const std::string line = sor.TupleLine();
  const std::size_t found = ordered->Find(line, HashLine(line));
  if (found == ordered->Rows()) return;
  RowSet rest;
  for (std::size_t r = 0; r < ordered->Rows(); ++r) {
    if (r != found) rest.push_back(static_cast<std::uint32_t>(r));
  }
  store_ = Subset(*ordered, rest);
}

Sor Relacio::operator[](int i) const {
  Sor sor;
  const Store* store = Ordered();
  if (store == nullptr || i < 0 ||
      static_cast<std::size_t>(i) >= store->Rows()) {
    return sor;
  }
  const Schema& schema = store->SchemaOf(i);
  const Store::Row cells = store->RowAt(i);
  for (std::size_t k = 0; k < schema.Size(); ++k) {
    sor.Betesz(schema.names[k], schema.types[k], ValueOf(cells[k]));
  }
  return sor;
}

std::string Relacio::SchemaLine() const {
  const Store* store = Ordered();
  return store == nullptr ? "()" : store->SchemaOf(0).sema;
}

std::string Relacio::TupleLine(int i) const {
  std::string line;
  AppendTupleLine(i, line);
  return line;
}

void Relacio::AppendTupleLine(int i, std::string& out) const {
  Ordered()->AppendLine(i, out);
}

std::ostream& operator<<(std::ostream& out, const Relacio& relacio) {
  out << relacio.SchemaLine() << '\n';
  for (int i = 0; i < relacio.Elemszam(); ++i) {
    out << relacio.TupleLine(i) << '\n';
  }
  return out;
}

Relacio operator+(const Relacio& a, const Relacio& b) {
  const Store* sa = a.Ordered();
  const Store* sb = b.Ordered();
  if (sa == nullptr) return b;
  if (sb == nullptr) return a;
  if (sa->SchemaOf(0).sema != sb->SchemaOf(0).sema) return Relacio();
  RowSet missing;  // rows of b that a lacks
  std::string line;
  for (std::size_t r = 0; r < sb->Rows(); ++r) {
    line.clear();
    sb->AppendLine(r, line);
    if (sa->Find(line, sb->hashes[r]) == sa->Rows()) {
      missing.push_back(static_cast<std::uint32_t>(r));
    }
  }
  if (missing.empty()) return a;
  // When b holds all of a, its tuples have a's one layout and no two of
  // them tie in tuple order, the union is b, in the only order its tuples
  // can have.
  const auto one_layout = [](const Store& store) -> const Schema* {
    const Schema& first = *store.schemas.front();
    for (const auto& schema : store.schemas) {
      if (schema->names != first.names || schema->types != first.types) {
        return nullptr;
      }
    }
    return &first;
  };
  const Schema* layout_a = one_layout(*sa);
  const Schema* layout_b = one_layout(*sb);
  if (sb->Rows() - missing.size() == sa->Rows() && !sb->tied &&
      layout_a != nullptr && layout_b != nullptr &&
      layout_a->names == layout_b->names &&
      layout_a->types == layout_b->types) {
    return b;
  }
  if (sa->Rows() + missing.size() > kMaxInsertedRows ||
      (sa->Uniform() && sb->Uniform() &&
       sa->SchemaOf(0).Size() == sb->SchemaOf(0).Size())) {
    return Relacio(Merged(*sa, *sb, missing));
  }
  auto out = std::make_shared<Store>(*sa);
  for (const std::uint32_t r : missing) out->AddAbsent(*sb, r);
  return Relacio(std::move(out));
}

Relacio operator-(const Relacio& a, const Relacio& b) {
  const Store* sa = a.Ordered();
  const Store* sb = b.Ordered();
  if (sa == nullptr || sb == nullptr) return a;
  if (sa->SchemaOf(0).sema != sb->SchemaOf(0).sema) return a;
  RowSet kept;
  std::string line;
  for (std::size_t r = 0; r < sa->Rows(); ++r) {
    line.clear();
    sa->AppendLine(r, line);
    if (sb->Find(line, sa->hashes[r]) == sb->Rows()) {
      kept.push_back(static_cast<std::uint32_t>(r));
    }
  }
  if (kept.size() == sa->Rows()) return a;
  return Relacio(Subset(*sa, kept));
}

Relacio operator*(const Relacio& a, const Relacio& b) {
  const Store* sa = a.Ordered();
  const Store* sb = b.Ordered();
  if (sa == nullptr || sb == nullptr) return Relacio();
  // A product grows as the product of its operands' sizes: refuse, as
  // memory running out, one that cannot fit rather than fail part-way.
  const long double rows = static_cast<long double>(sa->Rows()) * sb->Rows();
  const long double row_bytes =
      static_cast<long double>(sa->bytes.size() + 8 * sa->ends.size()) /
          sa->Rows() +
      static_cast<long double>(sb->bytes.size() + 8 * sb->ends.size()) /
          sb->Rows() +
      48;
  if (rows > std::numeric_limits<std::uint32_t>::max() ||
      ExceedsMemoryShare(static_cast<std::uint64_t>(rows * row_bytes), 1)) {
    throw std::bad_alloc();
  }
  auto out = std::make_shared<Store>();
  out->Reserve(static_cast<std::size_t>(rows),
               sa->ends.size() * sb->Rows() + sb->ends.size() * sa->Rows(),
               sa->bytes.size() * sb->Rows() + sb->bytes.size() * sa->Rows());
  // Layout of a joined tuple, and the positions of b's cells it keeps, for
  // each pair of layouts.
  std::map<std::pair<std::uint32_t, std::uint32_t>,
           std::pair<std::uint32_t, std::vector<std::uint32_t>>>
      joins;
  NewRow row;
  for (std::size_t ra = 0; ra < sa->Rows(); ++ra) {
    const std::uint32_t ia = sa->row_schema[ra];
    const Schema& la = *sa->schemas[ia];
    for (std::size_t rb = 0; rb < sb->Rows(); ++rb) {
      const std::uint32_t ib = sb->row_schema[rb];
      auto it = joins.find({ia, ib});
      if (it == joins.end()) {
        const Schema& lb = *sb->schemas[ib];
        std::vector<std::string> names = la.names;
        std::vector<std::string> types = la.types;
        std::vector<std::uint32_t> kept;
        for (std::uint32_t k = 0; k < lb.Size(); ++k) {
          if (la.position.contains(lb.names[k])) continue;
          names.push_back(lb.names[k]);
          types.push_back(lb.types[k]);
          kept.push_back(k);
        }
        const std::uint32_t id =
            out->SchemaId(Schema::Make(std::move(names), std::move(types)));
        it = joins.emplace(std::pair{ia, ib}, std::pair{id, std::move(kept)})
                 .first;
      }
      row.Clear();
      const Store::Row cells_a = sa->RowAt(ra);
      for (std::size_t k = 0; k < la.Size(); ++k) row.Add(cells_a[k]);
      const Store::Row cells_b = sb->RowAt(rb);
      for (const std::uint32_t k : it->second.second) row.Add(cells_b[k]);
      out->Add(it->second.first, row);
    }
  }
  return Relacio(std::move(out));
}

Relacio Relacio::Leszukit(std::string_view names) const {
  const Store* store = Ordered();
  if (store == nullptr) return Relacio();
  const std::vector<std::string_view> pieces = CutNames(names);
  const std::unordered_set<std::string_view> wanted(pieces.begin(),
                                                    pieces.end());
  Reshape reshape;
  for (const auto& schema : store->schemas) {
    std::vector<std::string> kept_names;
    std::vector<std::string> kept_types;
    std::vector<std::uint32_t> kept;
    for (std::uint32_t k = 0; k < schema->Size(); ++k) {
      if (!wanted.contains(schema->names[k])) continue;
      kept_names.push_back(schema->names[k]);
      kept_types.push_back(schema->types[k]);
      kept.push_back(k);
    }
    reshape.schemas.push_back(
        Schema::Make(std::move(kept_names), std::move(kept_types)));
    reshape.kept.push_back(std::move(kept));
  }
  return Relacio(Reshaped(*store, reshape));
}

void Relacio::Atnevez(std::string_view names) {
  const Store* store = Ordered();
  if (store == nullptr) return;
  const std::vector<std::string_view> pieces = CutNames(names);
  Reshape reshape;
  for (const auto& schema : store->schemas) {
    std::vector<std::string> new_names;
    std::vector<std::string> new_types;
    std::vector<std::uint32_t> kept;
    const std::size_t count = std::min(pieces.size(), schema->Size());
    for (std::uint32_t k = 0; k < count; ++k) {
      if (std::find(new_names.begin(), new_names.end(), pieces[k]) !=
          new_names.end()) {
        continue;
      }
      new_names.emplace_back(pieces[k]);
      new_types.push_back(schema->types[k]);
      kept.push_back(k);
    }
    reshape.schemas.push_back(
        Schema::Make(std::move(new_names), std::move(new_types)));
    reshape.kept.push_back(std::move(kept));
  }
  store_ = Reshaped(*store, reshape);
}

// Negation rewriting.
void Relacio::Tagadas(std::string& text) {
  struct Rule {
    std::string_view pattern;
    std::string_view replacement;
  };
  static constexpr Rule kRules[] = {
      {"NOT,EQ", "NEQ"},   {"NOT,NEQ", "EQ"}, {"NOT,LT", "GTE"},
      {"NOT,LTE", "GT"},   {"NOT,GT", "LTE"}, {"NOT,GTE", "LT"},
      {"NOT,AND", "NAND"}, {"NOT,OR", "NOR"}, {"NOT,NOT,", ""},
  };
  for (const Rule& rule : kRules) {
    const bool whole_word = rule.pattern.back() != ',';
    std::size_t from = 0;
    for (;;) {
      std::size_t at = text.find(rule.pattern, from);
      while (at != std::string::npos && whole_word) {
        const std::size_t end = at + rule.pattern.size();
        if (end == text.size() || text[end] == ',' || text[end] == '{') break;
        at = text.find(rule.pattern, at + 1);
      }
      if (at == std::string::npos) break;
      text.replace(at, rule.pattern.size(), rule.replacement);
      // A replacement can complete a match that starts a little earlier;
      // nothing before that can match, as the search went past it.
      from = at > rule.pattern.size() ? at - rule.pattern.size() : 0;
    }
  }
}

namespace {

enum class Word { kEq, kNeq, kLt, kLte, kGt, kGte, kOther };

Word ComparisonWord(std::string_view word) {
  if (word == "EQ") return Word::kEq;
  if (word == "NEQ") return Word::kNeq;
  if (word == "LT") return Word::kLt;
  if (word == "LTE") return Word::kLte;
  if (word == "GT") return Word::kGt;
  if (word == "GTE") return Word::kGte;
  return Word::kOther;
}

bool Holds(Word word, int order) {
  switch (word) {
    case Word::kEq:
      return order == 0;
    case Word::kNeq:
      return order != 0;
    case Word::kLt:
      return order < 0;
    case Word::kLte:
      return order <= 0;
    case Word::kGt:
      return order > 0;
    case Word::kGte:
      return order >= 0;
    case Word::kOther:
      return false;
  }
  return false;
}

// RowSet of `store` for which one comparison holds; std::nullopt when it is
// no comparison: other than three fields, or a word other than the six.
// Literals are keys by now, so every comma separates fields.
std::optional<RowSet> Compare(const Store* store, std::string comparison) {
  Relacio::Tagadas(comparison);
  const std::size_t first = comparison.find(',');
  if (first == std::string::npos) return std::nullopt;
  const std::size_t second = comparison.find(',', first + 1);
  if (second == std::string::npos) return std::nullopt;
  if (comparison.find(',', second + 1) != std::string::npos) {
    return std::nullopt;
  }
  const std::string_view text = comparison;
  const Word word = ComparisonWord(text.substr(0, first));
  if (word == Word::kOther) return std::nullopt;
  RowSet rows;
  if (store == nullptr) return rows;
  const std::string_view left = text.substr(first + 1, second - first - 1);
  const std::string_view right = text.substr(second + 1);
  // Whether an operand names an attribute is decided by the first tuple.
  const Schema& first_schema = store->SchemaOf(0);
  const bool left_attribute = first_schema.position.contains(std::string(left));
  const bool right_attribute =
      first_schema.position.contains(std::string(right));
  if (!left_attribute && !right_attribute) return rows;

  std::string left_form;
  std::string right_form;
  if (!left_attribute) kar.AppendTranslated(left, left_form);
  if (!right_attribute) kar.AppendTranslated(right, right_form);
  // Position of each operand attribute in each layout; -1 where missing.
  std::vector<std::pair<long, long>> positions(store->schemas.size(), {-2, -2});
  const auto position_in = [](const Schema& schema, std::string_view name) {
    const auto it = schema.position.find(std::string(name));
    return it == schema.position.end() ? -1L : static_cast<long>(it->second);
  };
  const std::string empty_form = kar[""];
  for (std::size_t r = 0; r < store->Rows(); ++r) {
    const std::uint32_t id = store->row_schema[r];
    auto& [lp, rp] = positions[id];
    if (lp == -2) {
      lp = position_in(*store->schemas[id], left);
      rp = position_in(*store->schemas[id], right);
    }
    const Store::Row cells = store->RowAt(r);
    const auto form_of = [&](long position, std::string& form) {
      form.clear();
      if (position < 0) {
        form = empty_form;
      } else {
        AppendComparisonForm(cells[position], form);
      }
    };
    if (left_attribute) form_of(lp, left_form);
    if (right_attribute) form_of(rp, right_form);
    if (Holds(word, std::string_view(left_form).compare(right_form))) {
      rows.push_back(static_cast<std::uint32_t>(r));
    }
  }
  return rows;
}

// Union and difference of row sets of one relation, with the schema-line
// test of the relational operators on their first tuples.
bool SameSchema(const Store& store, const RowSet& a, const RowSet& b) {
  return store.SchemaOf(a.front()).sema == store.SchemaOf(b.front()).sema;
}

RowSet Unite(const Store& store, const RowSet& a, const RowSet& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (!SameSchema(store, a, b)) return {};
  RowSet out;
  std::set_union(a.begin(), a.end(), b.begin(), b.end(),
                 std::back_inserter(out));
  return out;
}

RowSet Subtract(const Store& store, const RowSet& a, const RowSet& b) {
  if (a.empty() || b.empty() || !SameSchema(store, a, b)) return a;
  RowSet out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(),
                      std::back_inserter(out));
  return out;
}

RowSet Intersect(const Store& store, const RowSet& a, const RowSet& b) {
  return Subtract(store, a, Subtract(store, a, b));
}

constexpr std::string_view kNot = "NOT,";
constexpr std::string_view kResult = "(r)";

std::size_t StripNots(std::string_view& text) {
  std::size_t count = 0;
  while (text.starts_with(kNot)) {
    text.remove_prefix(kNot.size());
    ++count;
  }
  return count;
}

std::size_t CountResults(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = text.find(kResult); at != std::string_view::npos;
       at = text.find(kResult, at + 1)) {
    ++count;
  }
  return count;
}

enum class Connective { kAnd, kOr, kNand, kNor };

// The connective that the text in front of a '{' names, with the length of
// its word; std::nullopt for any other text.
std::optional<std::pair<Connective, std::size_t>> ConnectiveOf(
    std::string_view w) {
  const auto is = [&](std::string_view word, std::size_t lead) {
    return w.size() == word.size() + lead && w.ends_with(word);
  };
  if (is("NOR", 0) || is("NOR", 1)) return std::pair{Connective::kNor, 3};
  if (is("NAND", 0)) return std::pair{Connective::kNand, 4};
  if (is("OR", 0) || is("OR", 2)) return std::pair{Connective::kOr, 2};
  if (is("AND", 0) || is("AND", 1)) return std::pair{Connective::kAnd, 3};
  return std::nullopt;
}

}  // namespace

Relacio Relacio::Osszehasonlit(std::string comparison) const {
  const Store* store = Ordered();
  const std::optional<RowSet> rows = Compare(store, std::move(comparison));
  if (!rows || rows->empty()) return Relacio();
  return Relacio(Subset(*store, *rows));
}

// Selection evaluates the condition text group by group, always the group
// whose '{' is last (an innermost one), and puts the placeholder "(r)" in
// its place. Each placeholder's rows are kept in `pending`, in the order
// of the placeholders in the text, so a group may have a group on either
// side or on both. Row sets are positions in this (ordered) relation.
std::optional<Relacio> Relacio::Kivalaszt(std::string condition) const {
  const Store* store = Ordered();
  Tagadas(condition);
  if (CountResults(condition) != 0) return std::nullopt;
  RowSet all;
  if (store != nullptr) {
    all.resize(store->Rows());
    std::iota(all.begin(), all.end(), 0);
  }
  static const Store kNoRows;
  const Store& source = store != nullptr ? *store : kNoRows;
  std::vector<RowSet> pending;

  // RowSet of one operand: a comparison or a placeholder, after any "NOT,".
  const auto operand = [&](std::string_view text,
                           std::size_t& next_result) -> std::optional<RowSet> {
    const std::size_t nots = StripNots(text);
    RowSet rows;
    if (text == kResult) {
      if (next_result >= pending.size()) return std::nullopt;
      rows = pending[next_result++];
    } else {
      if (CountResults(text) != 0) return std::nullopt;
      std::optional<RowSet> compared = Compare(store, std::string(text));
      if (!compared) return std::nullopt;
      rows = std::move(*compared);
    }
    for (std::size_t i = 0; i < nots; ++i) rows = Subtract(source, all, rows);
    return rows;
  };

  for (;;) {
    const std::size_t open = condition.rfind('{');
    if (open == std::string::npos) break;
    const std::size_t close = condition.find('}', open);
    if (close == std::string::npos) return std::nullopt;
    std::string_view w = std::string_view(condition).substr(
        open < 4 ? 0 : open - 4, open < 4 ? open : 4);
    if (const std::size_t brace = w.rfind('{');
        brace != std::string_view::npos) {
      w.remove_prefix(brace + 1);
    }
    const auto connective = ConnectiveOf(w);
    if (!connective) return std::nullopt;
    const std::size_t word_start = open - connective->second;
    const std::string_view content =
        std::string_view(condition).substr(open + 1, close - open - 1);

    // Split into two operands: a placeholder, or a comparison of three
    // fields, on the left; everything after it on the right.
    std::string_view rest = content;
    StripNots(rest);
    std::size_t split;
    if (rest.starts_with(kResult)) {
      split = content.find(',', content.size() - rest.size() + kResult.size());
    } else {
      split = content.size() - rest.size();
      for (int commas = 0; commas < 3 && split != std::string_view::npos;
           ++commas) {
        split = content.find(',', commas == 0 ? split : split + 1);
      }
    }
    if (split == std::string_view::npos) return std::nullopt;
    const std::string_view left = content.substr(0, split);
    const std::string_view right = content.substr(split + 1);

    const std::size_t first_result =
        CountResults(std::string_view(condition).substr(0, word_start));
    const std::size_t results_inside = CountResults(content);
    std::size_t next_result = first_result;
    const bool left_is_result = left.ends_with(kResult);
    std::optional<RowSet> a = operand(left, next_result);
    if (!a) return std::nullopt;
    std::optional<RowSet> b = operand(right, next_result);
    if (!b) return std::nullopt;
    if (next_result - first_result != results_inside) return std::nullopt;

    // With one operand a placeholder, that side is the one the others are
    // taken from, as in the chain evaluation of a single running result.
    const RowSet& x = left_is_result || !right.ends_with(kResult) ? *a : *b;
    const RowSet& y = &x == &*a ? *b : *a;
    RowSet result;
    switch (connective->first) {
      case Connective::kAnd:
        result = Intersect(source, x, y);
        break;
      case Connective::kOr:
        result = Unite(source, x, y);
        break;
      case Connective::kNand:
        result = Subtract(source, all, Intersect(source, x, y));
        break;
      case Connective::kNor:
        result = Subtract(source, all, Unite(source, x, y));
        break;
    }
    pending.erase(pending.begin() + first_result,
                  pending.begin() + first_result + results_inside);
    pending.insert(pending.begin() + first_result, std::move(result));
    condition.replace(word_start, close - word_start + 1, kResult);
  }

  std::string_view rest = condition;
  const std::size_t nots = StripNots(rest);
  std::size_t next_result = 0;
  std::optional<RowSet> rows;
  if (rest == kResult) {
    if (pending.size() != 1) return std::nullopt;
    rows = pending.front();
    for (std::size_t i = 0; i < nots; ++i) rows = Subtract(source, all, *rows);
  } else {
    rows = operand(condition, next_result);
    if (!rows) return std::nullopt;
  }
  if (store == nullptr || rows->empty()) return Relacio();
  return Relacio(Subset(*store, *rows));
}

}  // namespace relalg
