// Putting a store's rows in tuple order. Rows of one number of attributes
// order as their whole ordering texts do, a total preorder: the rows added
// since the store was last ordered are sorted (they often come in order
// already, which is checked first) on (first 8 bytes as a number, row)
// items, whole texts compared only where the first bytes tie, and merged
// with the rows already in order. Rows of mixed arity compare on their
// common attributes only, which orders nothing consistently: up to
// kMaxInsertedRows they are inserted one at a time, each moving past every
// row it comes after; past that, sorted on their whole texts. The rows are
// then moved to their new places and indexed afresh.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <numeric>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "relacio_store.h"

namespace relalg {

namespace {

// Packed: twelve bytes, not sixteen, for each item and its place in the
// sorting buffer, which lowers the peak memory of a large load.
struct __attribute__((packed)) Item {
  std::uint64_t prefix;  // the first bytes of the ordering text
  std::uint32_t row;
};
using Items = LargeVector<Item>;

// Compares the items of one store's rows in tuple order.
class ItemOrder {
 public:
  explicit ItemOrder(const Store& store) : store_(store) {}

  int Compare(const Item& a, const Item& b) {
    return CompareOrdering(
        a.prefix, b.prefix, [&] { return store_.OrderingText(a.row, text_a_); },
        [&] { return store_.OrderingText(b.row, text_b_); });
  }
  bool Before(const Item& a, const Item& b) { return Compare(a, b) < 0; }
  // Ties broken by row: items listed by row then sort as a stable sort
  // would, in place, without a buffer.
  bool BeforeOrEarlier(const Item& a, const Item& b) {
    const int order = Compare(a, b);
    return order != 0 ? order < 0 : a.row < b.row;
  }

  Items ItemsOf(std::size_t from, std::size_t to) {
    Items items;
    items.reserve(to - from);
    for (std::size_t r = from; r < to; ++r) {
      items.push_back({Prefix(store_.OrderingText(r, text_a_)),
                       static_cast<std::uint32_t>(r)});
    }
    return items;
  }

 private:
  const Store& store_;
  std::string text_a_;
  std::string text_b_;
};

// A stable least-significant-digit radix sort on the prefixes, 16 bits a
// pass, skipping the passes in which every item has the same digit.
void RadixSortByPrefix(Items& items) {
  constexpr int kDigitBits = 16;
  constexpr std::uint64_t kDigitMask = (1 << kDigitBits) - 1;
  Items buffer(items.size());
  std::vector<std::size_t> starts(std::size_t{1} << kDigitBits);
  for (int shift = 0; shift < 64; shift += kDigitBits) {
    const auto digit = [&](const Item& item) {
      return (item.prefix >> shift) & kDigitMask;
    };
    std::fill(starts.begin(), starts.end(), 0);
    for (const Item& item : items) ++starts[digit(item)];
    if (starts[digit(items.front())] == items.size()) continue;
    std::size_t total = 0;
    for (std::size_t& start : starts) total += std::exchange(start, total);
    for (const Item& item : items) buffer[starts[digit(item)]++] = item;
    items.swap(buffer);
  }
}

// Sorts, on their whole texts, each run of items that share their prefix.
void SortRunsSharingPrefix(Items& items, ItemOrder& order) {
  for (auto run = items.begin(); run != items.end();) {
    const auto end = std::find_if(run + 1, items.end(), [&](const Item& item) {
      return item.prefix != run->prefix;
    });
    if (end - run > 1) {
      std::sort(run, end, [&](const Item& a, const Item& b) {
        return order.BeforeOrEarlier(a, b);
      });
    }
    run = end;
  }
}

// Many items are sorted on their prefixes first by the radix sort, and
// then within the runs that share them; fewer by comparisons alone. Past
// this many, the radix sort is the faster.
constexpr std::size_t kRadixSortFrom = 1 << 16;

void SortItems(Items& items, ItemOrder& order) {
  const auto before_or_earlier = [&](const Item& a, const Item& b) {
    return order.BeforeOrEarlier(a, b);
  };
  if (std::is_sorted(items.begin(), items.end(), before_or_earlier)) return;
  if (items.size() >= kRadixSortFrom) {
    RadixSortByPrefix(items);
    SortRunsSharingPrefix(items, order);
  } else {
    std::sort(items.begin(), items.end(), before_or_earlier);
  }
}

// Merges two sorted lists of items into one.
Items MergedItems(const Items& a, const Items& b, ItemOrder& order) {
  Items merged;
  merged.reserve(a.size() + b.size());
  std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(merged),
             [&](const Item& x, const Item& y) {
               return order.BeforeOrEarlier(x, y);
             });
  return merged;
}

// The items of the rows added since the store was last ordered, sorted.
// With threads, each sorts the rows of one range, and the sorted ranges are
// merged pairwise. Items order by ordering text and then by row, a total
// order: the result is the same for any number of ranges.
Items SortedAdded(const Store& store) {
  const std::size_t from = store.ordered;
  const std::size_t count = store.Rows() - from;
  const std::size_t ranges = ThreadsFor(count);
  std::vector<Items> parts(ranges);
  ForEachRange(count, ranges,
               [&](std::size_t k, std::size_t begin, std::size_t end) {
                 ItemOrder order(store);
                 parts[k] = order.ItemsOf(from + begin, from + end);
                 SortItems(parts[k], order);
               });
  while (parts.size() > 1) {
    const std::size_t pairs = parts.size() / 2;
    std::vector<Items> merged(pairs + parts.size() % 2);
    ForEachRange(pairs, std::min(pairs, ThreadsFor(count)),
                 [&](std::size_t /*k*/, std::size_t begin, std::size_t end) {
                   ItemOrder order(store);
                   for (std::size_t p = begin; p < end; ++p) {
                     merged[p] =
                         MergedItems(parts[2 * p], parts[2 * p + 1], order);
                     Items().swap(parts[2 * p]);
                     Items().swap(parts[2 * p + 1]);
                   }
                 });
    if (parts.size() % 2 != 0) merged.back() = std::move(parts.back());
    parts = std::move(merged);
  }
  return std::move(parts.front());
}

// The order of rows of one arity (or of more than kMaxInsertedRows): the
// added rows sorted, and merged after any ordered row they tie with.
RowSet SortedOrder(const Store& store) {
  ItemOrder order(store);
  Items added = SortedAdded(store);
  Items merged;
  if (store.ordered == 0) {
    merged = std::move(added);
  } else {
    const Items kept = order.ItemsOf(0, store.ordered);
    merged.reserve(store.Rows());
    std::merge(added.begin(), added.end(), kept.begin(), kept.end(),
               std::back_inserter(merged), [&](const Item& a, const Item& b) {
                 return order.Before(a, b);
               });
  }
  RowSet rows;
  rows.reserve(merged.size());
  for (const Item& item : merged) rows.push_back(item.row);
  return rows;
}

// The order of rows of mixed arity: each added row moves past every row
// before it that it comes after on their common attributes.
RowSet InsertedOrder(const Store& store) {
  const auto greater = [&](std::uint32_t a, std::uint32_t b) {
    const Schema& schema_a = store.SchemaOf(a);
    const Schema& schema_b = store.SchemaOf(b);
    const std::size_t count = std::min(schema_a.Size(), schema_b.Size());
    std::string text_a;
    std::string text_b;
    AppendRowOrdering(schema_a, store.RowAt(a), count, *store.literals, text_a);
    AppendRowOrdering(schema_b, store.RowAt(b), count, *store.literals, text_b);
    return text_b < text_a;
  };
  RowSet rows(store.ordered);
  std::iota(rows.begin(), rows.end(), 0);
  for (std::size_t r = store.ordered; r < store.Rows(); ++r) {
    const auto row = static_cast<std::uint32_t>(r);
    auto at = rows.begin();
    while (at != rows.end() && greater(row, *at)) ++at;
    rows.insert(at, row);
  }
  return rows;
}

// The start of row `row`'s first cell in `bytes`.
std::uint64_t FirstByte(const Store& store, std::size_t row) {
  const std::uint64_t first = store.starts[row];
  return first == 0 ? 0 : store.ends[first - 1];
}

// The rows are read in an order that has little to do with where they lie:
// each pass below asks for what a row will need a few rows ahead, a step
// at a time (its cell bounds first, then where its cells are, then the
// cells), so that the reads overlap instead of waiting one by one.
constexpr std::size_t kAhead = 8;

void PrefetchBounds(const Store& store, const RowSet& order, std::size_t i) {
  if (i + 2 * kAhead < order.size()) {
    __builtin_prefetch(&store.starts[order[i + 2 * kAhead]]);
  }
  if (i + kAhead < order.size()) {
    const std::uint64_t first = store.starts[order[i + kAhead]];
    __builtin_prefetch(&store.ends[first == 0 ? 0 : first - 1]);
  }
}

// Where the rows of each range of positions go in the reordered arrays:
// after the bytes and cells of the rows of the ranges before it.
struct RangeStart {
  std::uint64_t byte = 0;
  std::uint64_t cell = 0;
};

std::vector<RangeStart> RangeStarts(const Store& store, const RowSet& order,
                                    std::size_t ranges) {
  std::vector<RangeStart> starts(ranges + 1);
  if (ranges == 1) {
    starts[1] = {store.bytes.size(), store.ends.size()};
    return starts;
  }
  ForEachRange(order.size(), ranges,
               [&](std::size_t k, std::size_t begin, std::size_t end) {
                 RangeStart size;
                 for (std::size_t i = begin; i < end; ++i) {
                   PrefetchBounds(store, order, i);
                   const std::size_t row = order[i];
                   size.byte +=
                       FirstByte(store, row + 1) - FirstByte(store, row);
                   size.cell += store.starts[row + 1] - store.starts[row];
                 }
                 starts[k + 1] = size;
               });
  for (std::size_t k = 1; k <= ranges; ++k) {
    starts[k].byte += starts[k - 1].byte;
    starts[k].cell += starts[k - 1].cell;
  }
  return starts;
}

// The cells' texts of every row, in the given order.
LargeString BytesInOrder(const Store& store, const RowSet& order,
                         const std::vector<RangeStart>& ranges) {
  LargeString bytes(store.bytes.size(), '\0');
  ForEachRange(
      order.size(), ranges.size() - 1,
      [&](std::size_t k, std::size_t begin, std::size_t end) {
        std::uint64_t at = ranges[k].byte;
        for (std::size_t i = begin; i < end; ++i) {
          if (i + 3 * kAhead < end) {
            __builtin_prefetch(&store.starts[order[i + 3 * kAhead]]);
          }
          if (i + 2 * kAhead < end) {
            const std::uint64_t first = store.starts[order[i + 2 * kAhead]];
            __builtin_prefetch(&store.ends[first == 0 ? 0 : first - 1]);
          }
          if (i + kAhead < end) {
            __builtin_prefetch(
                &store.bytes[FirstByte(store, order[i + kAhead])]);
          }
          const std::size_t row = order[i];
          const std::uint64_t from = FirstByte(store, row);
          const std::uint64_t size = FirstByte(store, row + 1) - from;
          std::memcpy(bytes.data() + at, store.bytes.data() + from, size);
          at += size;
        }
      });
  return bytes;
}

// Moves every row to its place in `order`, one array at a time, letting
// each old array go as soon as the new one is made: the texts, then the
// cell bounds, then the layouts and hashes. At most the store, the order
// and the new texts and bounds are held at once, never a whole second copy
// of the store. Large stores are moved by several threads, each taking one
// range of positions.
void Reorder(Store& store, const RowSet& order) {
  const std::vector<RangeStart> ranges =
      RangeStarts(store, order, ThreadsFor(order.size()));
  // The new texts need the old bounds, which the new bounds do not need.
  store.bytes = BytesInOrder(store, order, ranges);
  LargeVector<std::uint64_t> ends(store.ends.size());
  // Rows of one number of cells keep their first cells where they were
  // (row r's is r times that number): only rows of mixed arity need new
  // ones, and the others spare the memory of a second array.
  const bool same_cells = store.Uniform();
  LargeVector<std::uint64_t> starts(same_cells ? 0 : order.size() + 1);
  ForEachRange(order.size(), ranges.size() - 1,
               [&](std::size_t k, std::size_t begin, std::size_t end) {
                 std::uint64_t at = ranges[k].byte;  // the row's first byte
                 std::uint64_t cell = ranges[k].cell;
                 for (std::size_t i = begin; i < end; ++i) {
                   PrefetchBounds(store, order, i);
                   const std::size_t row = order[i];
                   const std::uint64_t from = FirstByte(store, row);
                   for (std::uint64_t c = store.starts[row];
                        c < store.starts[row + 1]; ++c) {
                     ends[cell++] = store.ends[c] - from + at;
                   }
                   at += FirstByte(store, row + 1) - from;
                   if (!same_cells) starts[i + 1] = cell;
                 }
               });
  store.ends = std::move(ends);
  if (!same_cells) store.starts = std::move(starts);

  const auto permuted = [&](const auto& array) {
    std::remove_cvref_t<decltype(array)> out(order.size());
    ForEachRange(order.size(), ranges.size() - 1,
                 [&](std::size_t /*k*/, std::size_t begin, std::size_t end) {
                   for (std::size_t i = begin; i < end; ++i) {
                     out[i] = array[order[i]];
                   }
                 });
    return out;
  };
  // One layout for all rows: nothing to move.
  if (store.schemas.size() > 1) store.row_schema = permuted(store.row_schema);
  store.hashes = permuted(store.hashes);
}

}  // namespace

void Store::Order() {
  if (Ordered()) return;
  // The index is made afresh at the end: let its memory go before the
  // sorting takes its own.
  LargeVector<std::uint64_t>().swap(slots);
  const RowSet order = Uniform() || Rows() > kMaxInsertedRows
                           ? SortedOrder(*this)
                           : InsertedOrder(*this);
  ordered = Rows();
  std::size_t in_place = 0;
  while (in_place < order.size() && order[in_place] == in_place) ++in_place;
  // Rows added in order (a sorted input file) stay where they are.
  if (in_place < order.size()) Reorder(*this, order);
  RebuildIndex();
}

}  // namespace relalg
