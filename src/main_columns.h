// The query's columns through the steps: each step rewrites one stretch of
// the query text, and the map from that text to the raw query line
// (RunContext::query_columns) follows it. Private to the main unit.
#ifndef RELALG_MAIN_COLUMNS_H_
#define RELALG_MAIN_COLUMNS_H_

#include <cstddef>
#include <vector>

#include "main.h"

namespace relalg {

// The step of `kind` rewrote `replaced_length` characters at
// `replaced_from` into `replacement_length` characters: `columns` is made
// that of the new text. What a relational step puts in (its result's name)
// stands where the stretch began; a group or a condition step keeps the
// call's text in place, and each character kept keeps its column.
void FollowStep(QueryColumns& columns, StepKind kind, std::size_t replaced_from,
                std::size_t replaced_length, std::size_t replacement_length);

}  // namespace relalg

#endif  // RELALG_MAIN_COLUMNS_H_
