// Builders of new stores from existing ones, for the relational operators:
// a subset of rows, the merge of two ordered stores, and rows carried over
// to new layouts. Every store they return is in tuple order. All may throw
// std::bad_alloc.
#ifndef RELALG_RELACIO_BUILD_H_
#define RELALG_RELACIO_BUILD_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "relacio_store.h"

namespace relalg {

// A new store holding the given rows of `source`, in the given order.
// REQUIRES: `source` is ordered and `rows` are in tuple order (rows that
// ascend are; rows that tie may be given in another order).
std::shared_ptr<Store> Subset(const Store& source, const RowSet& rows);

// The union of `a` and the given rows of `b`, which `a` lacks, put in tuple
// order by merging the two ordered runs: on a tie, b's row first, as if
// b's rows had been added to a and the whole put in order. REQUIRES: `a`
// is ordered, `rows` are in b's tuple order, and the rows of both have one
// number of attributes or are more than kMaxInsertedRows.
std::shared_ptr<Store> Merged(const Store& a, const Store& b,
                              const RowSet& rows);

// Rows of a store carried over to a new layout: `schemas[id]` is the new
// layout of rows with layout `id` and `kept[id]` the stored positions of
// their cells that the new layout keeps, in its order.
struct Reshape {
  std::vector<std::shared_ptr<const Schema>> schemas;
  std::vector<std::vector<std::uint32_t>> kept;
};

// The rows of `source` in their new layouts, duplicates dropped, ordered.
std::shared_ptr<Store> Reshaped(const Store& source, const Reshape& reshape);

}  // namespace relalg

#endif  // RELALG_RELACIO_BUILD_H_
