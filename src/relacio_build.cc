// Building stores for the operators. A subset keeps the order of its
// source, so it is copied row by row and only indexed. A union merges two
// ordered runs, with the first bytes of every ordering text worked out once
// beforehand, instead of copying one operand and sorting what it adds,
// which takes less memory. Carrying rows to new layouts can make rows
// equal and changes their ordering texts, so those rows are added as new
// ones and put in order at the end.
#include "relacio_build.h"

#include <string>

namespace relalg {

std::shared_ptr<Store> Subset(const Store& source, const RowSet& rows) {
  auto out = std::make_shared<Store>(Store::WithLayoutsOf(source));
  // Room as for rows of average size; the arrays grow if these are larger.
  const long double share =
      source.Rows() == 0
          ? 0
          : static_cast<long double>(rows.size()) / source.Rows();
  out->Reserve(rows.size(), static_cast<std::size_t>(share * source.Bytes()),
               /*with_index=*/false);
  for (const std::uint32_t r : rows) {
    out->Append(source, r, source.SchemaIdOf(r));
  }
  out->EndOrderedAppend();
  return out;
}

namespace {

// The first bytes of the ordering texts of `count` rows of a store.
template <class RowAt>
LargeVector<std::uint64_t> Prefixes(const Store& store, std::size_t count,
                                    const RowAt& row_at) {
  LargeVector<std::uint64_t> list(count);
  std::string buffer;
  for (std::size_t i = 0; i < count; ++i) {
    list[i] = store.OrderingPrefix(row_at(i), buffer);
  }
  return list;
}

}  // namespace

std::shared_ptr<Store> Merged(const Store& a, const Store& b,
                              const RowSet& rows) {
  auto out = std::make_shared<Store>(a.Literals());
  out->Reserve(a.Rows() + rows.size(), a.Bytes() + b.Bytes(),
               /*with_index=*/false);
  // Operands loaded apart have equal layouts of their own: rows of both
  // then share one, and the store keeps no layout for each row.
  std::vector<std::uint32_t> ids_a;
  std::vector<std::uint32_t> ids_b;
  for (const auto& schema : a.Schemas()) {
    ids_a.push_back(out->SchemaIdLike(schema));
  }
  for (const auto& schema : b.Schemas()) {
    ids_b.push_back(out->SchemaIdLike(schema));
  }
  {
    // Let go before the index is made, which lowers the peak of a union.
    const LargeVector<std::uint64_t> prefix_a =
        Prefixes(a, a.Rows(), [](std::size_t i) { return i; });
    const LargeVector<std::uint64_t> prefix_b =
        Prefixes(b, rows.size(), [&](std::size_t i) { return rows[i]; });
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
    while (i < rows.size() || j < a.Rows()) {
      if (j == a.Rows() || (i < rows.size() && compare(i, j) <= 0)) {
        out->Append(b, rows[i], ids_b[b.SchemaIdOf(rows[i])]);
        ++i;
      } else {
        out->Append(a, j, ids_a[a.SchemaIdOf(j)]);
        ++j;
      }
    }
  }
  out->EndOrderedAppend();
  return out;
}

std::shared_ptr<Store> Reshaped(const Store& source, const Reshape& reshape) {
  auto out = std::make_shared<Store>(source.Literals());
  // Room as for every row, which a renaming keeps; room not used is never
  // touched. The index grows with what is kept.
  out->Reserve(source.Rows(), source.Bytes(), /*with_index=*/false);
  NewRow row;
  std::string line;
  std::string scratch;
  for (std::size_t r = 0; r < source.Rows(); ++r) {
    const std::uint32_t id = source.SchemaIdOf(r);
    row.Clear();
    const Store::Row cells = source.RowAt(r);
    for (const std::uint32_t k : reshape.kept[id]) row.Add(cells[k]);
    // Checked as added: a projection often keeps few of many rows, which
    // are then never stored.
    out->Add(out->SchemaId(reshape.schemas[id]), row, line, scratch);
  }
  out->Order();
  return out;
}

}  // namespace relalg
