// A step replaces one stretch, so only that stretch's columns are written
// anew; the columns after it move with the text. Positions past the end
// stand nowhere (npos), as a text no step could point into.
#include "main_columns.h"

#include <algorithm>
#include <string>

namespace relalg {

void FollowStep(std::vector<std::size_t>& columns, StepKind kind,
                std::size_t replaced_from, std::size_t replaced_length,
                std::size_t replacement_length) {
  if (replaced_from > columns.size()) return;
  replaced_length = std::min(replaced_length, columns.size() - replaced_from);
  const std::size_t first = replaced_from < columns.size()
                                ? columns[replaced_from]
                                : std::string::npos;
  const bool in_place =
      kind == StepKind::kGroup || kind == StepKind::kCondition;
  std::vector<std::size_t> stretch(replacement_length, first);
  if (in_place) {
    const std::size_t kept = std::min(replacement_length, replaced_length);
    for (std::size_t k = 0; k < kept; ++k) {
      stretch[k] = columns[replaced_from + k];
    }
  }
  const auto from =
      columns.begin() + static_cast<std::ptrdiff_t>(replaced_from);
  columns.erase(from, from + static_cast<std::ptrdiff_t>(replaced_length));
  columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(replaced_from),
                 stretch.begin(), stretch.end());
}

}  // namespace relalg
