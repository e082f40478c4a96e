// The search for the smallest sub-database on which a submission and the
// reference disagree. Private to the check unit.
#ifndef RELALG_CHECK_SEARCH_H_
#define RELALG_CHECK_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "check.h"
#include "check_eval.h"
#include "main.h"

namespace relalg {

// The reference's results on small sub-databases, kept for the searches
// that follow: every submission is compared with the same reference on the
// same small sub-databases, so each later search evaluates only its own
// query there. Belongs to one thread and one Database.
class ReferenceResults {
 public:
  // The result kept for `kept`, or nullptr.
  const WrittenResult* Find(const std::vector<std::size_t>& kept) const;
  // Keeps the result when `kept` is small and room is left.
  void Keep(const std::vector<std::size_t>& kept, const WrittenResult& result);

 private:
  std::map<std::vector<std::size_t>, WrittenResult> results_;
};

// Finds a counterexample for the two queries over `database`, evaluating in
// `context`. `candidates` are the tuple lines that can matter (ascending);
// when the queries agree on them, every tuple line is tried instead.
// `search_limit` bounds the sub-databases tried below a 1-minimal one.
// Returns nothing when the queries agree on the whole database. The
// counterexample returned was evaluated again, both queries, and differs.
// `known` (when not nullptr) holds the reference's results of earlier
// searches over the same database, and gains this one's.
std::optional<Counterexample> FindCounterexample(
    const Database& database, std::string_view reference,
    std::string_view submission, std::vector<std::size_t> candidates,
    std::uint64_t search_limit, RunContext& context,
    ReferenceResults* known = nullptr);

}  // namespace relalg

#endif  // RELALG_CHECK_SEARCH_H_
