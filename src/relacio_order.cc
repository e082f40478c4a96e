// Putting a store's rows in tuple order. Rows of one number of attributes
// order as their whole ordering texts do, a total preorder: the rows added
// since the store was last ordered are sorted (they often come in order
// already, which is checked first) on (first 8 bytes as a number, row)
// items, whole texts compared only where the first bytes tie, and merged
// with the rows already in order. Rows of mixed arity compare on their
// common attributes only, which orders nothing consistently: up to
// kMaxInsertedRows they are inserted one at a time, each moving past every
// row it comes after; past that, sorted on their whole texts. The rows are
// then copied into a new store in their new order and indexed afresh.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "relacio_store.h"

namespace relalg {

namespace {

struct Item {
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
// then within the runs that share them; fewer by comparisons alone. The
// radix sort takes a million tuples from 1,683 to 1,374 ms
// (relalg_bench BM_Betesz/1000000, medians of 5 runs each, interleaved).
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

// The order of rows of one arity (or of more than kMaxInsertedRows): the
// added rows sorted, and merged after any ordered row they tie with.
RowSet SortedOrder(const Store& store) {
  ItemOrder order(store);
  Items added = order.ItemsOf(store.ordered, store.Rows());
  SortItems(added, order);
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
    AppendRowOrdering(schema_a, store.RowAt(a), count, text_a);
    AppendRowOrdering(schema_b, store.RowAt(b), count, text_b);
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

// Copies the rows of `source` into `out` in the given order.
void CopyInOrder(const Store& source, const RowSet& order, Store& out) {
  const std::size_t rows = order.size();
  out.bytes.reserve(source.bytes.size());
  out.ends.reserve(source.ends.size());
  out.starts.reserve(rows + 1);
  out.row_schema.reserve(rows);
  out.hashes.reserve(rows);
  // The rows are read in an order that has little to do with where they
  // lie: ask for what each will need a few rows ahead, a step at a time
  // (its cell bounds first, then where its cells are, then the cells), so
  // that the reads overlap instead of waiting one by one. Measured against
  // the loop without prefetching: relalg_bench BM_Betesz/1000000 6,052 to
  // 4,910 ms (medians of 6 runs each, interleaved), whole runs of the load
  // workload 0.94 of the cpu time (median of 9 interleaved pairs).
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < rows; ++i) {
    if (i + 3 * kAhead < rows) {
      const std::uint32_t r = order[i + 3 * kAhead];
      __builtin_prefetch(&source.starts[r]);
      __builtin_prefetch(&source.row_schema[r]);
      __builtin_prefetch(&source.hashes[r]);
    }
    if (i + 2 * kAhead < rows) {
      const std::uint64_t first = source.starts[order[i + 2 * kAhead]];
      __builtin_prefetch(&source.ends[first == 0 ? 0 : first - 1]);
    }
    if (i + kAhead < rows) {
      const std::uint64_t first = source.starts[order[i + kAhead]];
      __builtin_prefetch(
          &source.bytes[first == 0 ? 0 : source.ends[first - 1]]);
    }
    out.Append(source, order[i], source.row_schema[order[i]]);
  }
}

}  // namespace

void Store::Order() {
  if (Ordered()) return;
  const RowSet order = Uniform() || Rows() > kMaxInsertedRows
                           ? SortedOrder(*this)
                           : InsertedOrder(*this);
  // The index is rebuilt for the sorted rows: let its memory go first.
  LargeVector<std::uint64_t>().swap(slots);
  Store sorted;
  sorted.schemas = std::move(schemas);
  sorted.schema_ids = std::move(schema_ids);
  CopyInOrder(*this, order, sorted);
  sorted.ordered = sorted.Rows();
  sorted.RebuildIndex();
  *this = std::move(sorted);
}

}  // namespace relalg
