// Reading single cells: a cell is decoded by the literal codec into a key
// number or a view of its text, and a key is looked up in the literal
// table directly by number, so that no key text is built on the way.
#include "relacio_cells.h"

namespace relalg {

std::string TextOfCell(std::string_view cell) {
  std::string text;
  AppendValueText(CellValue(cell), text);
  return text;
}

void AppendComparisonForm(std::string_view cell, const Karakterlanc& literals,
                          std::string& out) {
  const Value value = CellValue(cell);
  if (value.key == 0) {
    literals.AppendTranslated(value.text, out);
  } else if (const auto text = literals.ValueOfKeyNumber(value.key)) {
    out.push_back('\'');
    out.append(*text);
    out.push_back('\'');
  } else {
    literals.AppendTranslated(TextOfCell(cell), out);
  }
}

}  // namespace relalg
