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
      items.push_back(
          {store_.OrderingPrefix(r, text_a_), static_cast<std::uint32_t>(r)});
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
  const std::size_t from = store.OrderedRows();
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
  if (store.OrderedRows() == 0) {
    merged = std::move(added);
  } else {
    const Items kept = order.ItemsOf(0, store.OrderedRows());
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
    AppendRowOrdering(schema_a, store.RowAt(a), count, store.Literals(),
                      text_a);
    AppendRowOrdering(schema_b, store.RowAt(b), count, store.Literals(),
                      text_b);
    return text_b < text_a;
  };
  RowSet rows(store.OrderedRows());
  std::iota(rows.begin(), rows.end(), 0);
  for (std::size_t r = store.OrderedRows(); r < store.Rows(); ++r) {
    const auto row = static_cast<std::uint32_t>(r);
    auto at = rows.begin();
    while (at != rows.end() && greater(row, *at)) ++at;
    rows.insert(at, row);
  }
  return rows;
}

// The rows are read in an order that has little to do with where they lie:
// each pass below asks for what a row will need a few rows ahead, a step
// at a time (where it starts first, then its bytes), so that the reads
// overlap instead of waiting one by one.
constexpr std::size_t kAhead = 8;

// Where each row starts in the store's text, and where its text is.
struct RowBounds {
  const RowStarts& first;
  const LargeString& bytes;

  std::uint64_t Size(std::size_t row) const {
    return first[row + 1] - first[row];
  }
  void Prefetch(const RowSet& order, std::size_t i, std::size_t end) const {
    if (i + 2 * kAhead < end) first.Prefetch(order[i + 2 * kAhead]);
    if (i + kAhead < end) {
      __builtin_prefetch(bytes.data() + first[order[i + kAhead]]);
    }
  }
};

// Where the rows of each range of positions go in the reordered text:
// after the bytes of the rows of the ranges before it.
std::vector<std::uint64_t> RangeStarts(const RowBounds& bounds,
                                       const RowSet& order,
                                       std::size_t ranges) {
  std::vector<std::uint64_t> starts(ranges + 1);
  if (ranges == 1) {
    starts[1] = bounds.bytes.size();
    return starts;
  }
  ForEachRange(order.size(), ranges,
               [&](std::size_t k, std::size_t begin, std::size_t end) {
                 std::uint64_t size = 0;
                 for (std::size_t i = begin; i < end; ++i) {
                   if (i + kAhead < end) {
                     bounds.first.Prefetch(order[i + kAhead]);
                   }
                   size += bounds.Size(order[i]);
                 }
                 starts[k + 1] = size;
               });
  for (std::size_t k = 1; k <= ranges; ++k) starts[k] += starts[k - 1];
  return starts;
}

// The rows' texts, in the given order.
LargeString BytesInOrder(const RowBounds& bounds, const RowSet& order,
                         const std::vector<std::uint64_t>& ranges) {
  LargeString bytes(bounds.bytes.size(), '\0');
  ForEachRange(order.size(), ranges.size() - 1,
               [&](std::size_t k, std::size_t begin, std::size_t end) {
                 std::uint64_t at = ranges[k];
                 for (std::size_t i = begin; i < end; ++i) {
                   bounds.Prefetch(order, i, end);
                   const std::size_t row = order[i];
                   const std::uint64_t size = bounds.Size(row);
                   std::memcpy(bytes.data() + at,
                               bounds.bytes.data() + bounds.first[row], size);
                   at += size;
                 }
               });
  return bytes;
}

// Where each row starts once the rows are in the given order.
RowStarts FirstInOrder(const RowStarts& first, const RowSet& order,
                       const std::vector<std::uint64_t>& ranges) {
  LargeVector<std::uint32_t> low(order.size() + 1);
  low[0] = 0;
  // Each range notes the rows where its starts pass a multiple of 4 GiB.
  std::vector<std::vector<std::size_t>> wraps(ranges.size() - 1);
  ForEachRange(order.size(), ranges.size() - 1,
               [&](std::size_t k, std::size_t begin, std::size_t end) {
                 std::uint64_t at = ranges[k];
                 for (std::size_t i = begin; i < end; ++i) {
                   if (i + kAhead < end) {
                     first.Prefetch(order[i + kAhead]);
                   }
                   const std::size_t row = order[i];
                   const std::uint64_t next = at + first[row + 1] - first[row];
                   for (std::uint64_t high = at >> 32; high < next >> 32;
                        ++high) {
                     wraps[k].push_back(i + 1);
                   }
                   at = next;
                   low[i + 1] = static_cast<std::uint32_t>(at);
                 }
               });
  std::vector<std::size_t> all;
  for (const std::vector<std::size_t>& part : wraps) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return RowStarts::FromParts(std::move(low), std::move(all));
}

}  // namespace

// Moves every row to its place in `order`, one array at a time, letting
// each old array go as soon as the new one is made: the texts, then where
// rows start, then layouts and hashes. At most the store, the order and
// one new array are held at once, never a whole second copy of the store.
// Large stores are moved by several threads, each taking one range of
// positions.
void Store::Reorder(const RowSet& order) {
  const std::vector<std::uint64_t> ranges =
      RangeStarts(RowBounds{first_, bytes_}, order, ThreadsFor(order.size()));
  bytes_ = BytesInOrder(RowBounds{first_, bytes_}, order, ranges);
  first_ = FirstInOrder(first_, order, ranges);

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
  if (!row_schema_.empty()) row_schema_ = permuted(row_schema_);
  hashes_ = permuted(hashes_);
}

void Store::Order() {
  if (Ordered()) return;
  // The index is made afresh at the end: let its memory go before the
  // sorting takes its own.
  LargeVector<std::uint64_t>().swap(slots_);
  const RowSet order = Uniform() || Rows() > kMaxInsertedRows
                           ? SortedOrder(*this)
                           : InsertedOrder(*this);
  ordered_ = Rows();
  std::size_t in_place = 0;
  while (in_place < order.size() && order[in_place] == in_place) ++in_place;
  // Rows added in order (a sorted input file) stay where they are.
  if (in_place < order.size()) Reorder(order);
  RebuildIndex();
}

}  // namespace relalg
