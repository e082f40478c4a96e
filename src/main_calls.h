// The calls of the query line as written, reported to an observer that
// asks for them before the run changes the line. Private to the main unit.
#ifndef RELALG_MAIN_CALLS_H_
#define RELALG_MAIN_CALLS_H_

#include <string_view>

#include "main.h"

namespace relalg {

// Tells `observer` the calls of `query` (see CallsOf), when it is not
// nullptr and wants them; costs nothing otherwise.
void ReportCalls(std::string_view query, EvaluationObserver* observer);

}  // namespace relalg

#endif  // RELALG_MAIN_CALLS_H_
