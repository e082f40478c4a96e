// The cells of a relation's rows: each value held as a cell of the literal
// codec (a quoted key as its number, any other value as its text), so that
// long keys are not repeated in every tuple. NewRow puts one row's cells
// together before the row is stored; the functions below read a stored row
// by the rules of sor_lines.h. Whatever appends may throw std::bad_alloc.
#ifndef RELALG_RELACIO_CELLS_H_
#define RELALG_RELACIO_CELLS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "karakterlanc.h"
#include "relacio.h"
#include "sor_lines.h"

namespace relalg {

// The cells of one row being put together.
class NewRow {
 public:
  void Clear() {
    bytes_.clear();
    ends_.clear();
  }
  // Adds a cell as it is (one taken from another row).
  void Add(std::string_view cell) {
    bytes_.append(cell);
    ends_.push_back(bytes_.size());
  }
  // Adds the cell of a value.
  void AddValue(const Value& value) {
    AppendCell(value, bytes_);
    ends_.push_back(bytes_.size());
  }
  std::size_t Size() const { return ends_.size(); }
  std::string_view operator[](std::size_t k) const {
    const std::size_t begin = k == 0 ? 0 : ends_[k - 1];
    return std::string_view(bytes_).substr(begin, ends_[k] - begin);
  }

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;
};

// The k-th value of a row in its layout's name order.
template <class Row>
auto ValueInNameOrder(const Schema& schema, const Row& row) {
  return [&schema, &row](std::size_t k) {
    return CellValue(row[schema.name_order[k]]);
  };
}

// Appends the tuple line of a row, its keys read through `literals`.
template <class Row>
void AppendRowLine(const Schema& schema, const Row& row,
                   const Karakterlanc& literals, std::string& out) {
  AppendTupleLine(schema.Size(), ValueInNameOrder(schema, row), literals, out);
}

// Appends the ordering text of the first `count` attributes (name order).
template <class Row>
void AppendRowOrdering(const Schema& schema, const Row& row, std::size_t count,
                       const Karakterlanc& literals, std::string& out) {
  AppendOrdering(count, ValueInNameOrder(schema, row), literals, out);
}

// The text of the value of a cell, as a Sor holds it.
std::string TextOfCell(std::string_view cell);

// Appends the form in which a value is compared (its translation through
// `literals`).
void AppendComparisonForm(std::string_view cell, const Karakterlanc& literals,
                          std::string& out);

}  // namespace relalg

#endif  // RELALG_RELACIO_CELLS_H_
