// The report of a check in its three forms: text for a person, and CSV or
// JSON with one record per submission for a gradebook. Private to the
// check unit.
#ifndef RELALG_CHECK_REPORT_H_
#define RELALG_CHECK_REPORT_H_

#include <string>
#include <string_view>
#include <vector>

#include "check.h"

namespace relalg {

// The whole report on `records` (in submission order) of a check against
// the reference query of `database_name`.
std::string Report(CheckFormat format, std::string_view database_name,
                   std::string_view reference_query,
                   const std::vector<CheckRecord>& records);

// A field for CSV: quoted when it holds a comma, a quote or a line end,
// with quotes doubled.
std::string CsvField(std::string_view text);

// A JSON string literal: quotes, backslashes and control bytes escaped,
// and each byte that is not part of valid UTF-8 given as the character of
// the same number (\u00XX), so that any bytes make valid JSON.
std::string JsonString(std::string_view text);

// The verdict in words: "same", "differs", "cannot be evaluated".
std::string_view VerdictWords(Verdict verdict);

}  // namespace relalg

#endif  // RELALG_CHECK_REPORT_H_
