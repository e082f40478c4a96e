// The search for the smallest sub-database on which a submission and the
// reference disagree. Private to the check unit.
#ifndef RELALG_CHECK_SEARCH_H_
#define RELALG_CHECK_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "check.h"
#include "check_eval.h"
#include "main.h"

namespace relalg {

// Finds a counterexample for the two queries over `database`, evaluating in
// `context`. `candidates` are the tuple lines that can matter (ascending);
// when the queries agree on them, every tuple line is tried instead.
// `search_limit` bounds the sub-databases tried below a 1-minimal one.
// Returns nothing when the queries agree on the whole database. The
// counterexample returned was evaluated again, both queries, and differs.
std::optional<Counterexample> FindCounterexample(
    const Database& database, std::string_view reference,
    std::string_view submission, std::vector<std::size_t> candidates,
    std::uint64_t search_limit, RunContext& context);

}  // namespace relalg

#endif  // RELALG_CHECK_SEARCH_H_
