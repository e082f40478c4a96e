// The warnings about one step, split by the kind of step. Private to the
// explain unit; FindWarnings (explain_diagnostic.h) gathers them.
#ifndef RELALG_EXPLAIN_WARNINGS_H_
#define RELALG_EXPLAIN_WARNINGS_H_

#include <string>
#include <vector>

#include "explain_diagnostic.h"

namespace relalg {

Diagnostic MakeWarning(std::size_t raw_at, std::string message,
                       std::string tag);

// Likewise, with one suggestion.
Diagnostic MakeWarning(std::size_t raw_at, std::string message, std::string tag,
                       std::string help);

// The comparisons of a select whose operands are not what they look like:
// misspelt or qualified attribute names, constants that can never equal
// the attribute's values, blanks kept in operands, numbers compared as
// text.
void SelectWarnings(const RunRecord& record, const StepRecord& step,
                    const CallNode& call, const std::vector<CallNode>& calls,
                    std::vector<Diagnostic>& warnings);

}  // namespace relalg

#endif  // RELALG_EXPLAIN_WARNINGS_H_
