// The search is exact by evaluation: whether two queries disagree on a
// sub-database is only ever learned by running both on it, so the quirks
// of the language (an empty union of different schemas, the first tuple's
// schema deciding what a name in a condition is) need no model here.
//
// 1. The empty sub-database: if the queries disagree on it, it is the
//    smallest there is.
// 2. The candidates: the tuple lines of the blocks the queries read (a
//    block no query names cannot change a result), each distinct line of a
//    block once (the same line makes the same tuple, which a relation holds
//    once). If the queries agree on the candidates after all, every tuple
//    line is a candidate.
// 3. Delta debugging over the candidates, complements first (a difference
//    usually needs most of a few tuples, so removing a part is the likely
//    step), down to a 1-minimal sub-database: leaving out any one of its
//    tuples makes the queries agree. Its size is m.
// 4. Every sub-database of the candidates of size 1, 2, ..., m-1, in that
//    order, while the evaluations stay within the limit: the first on
//    which the queries disagree is a smallest one; when all sizes below m
//    are tried, the 1-minimal one is a smallest one. Either is proven.
//    When the limit runs out first, the 1-minimal one is reported, not
//    proven smallest.
// Without minus a smallest witness is found by step 4 quickly when it is
// small, as it is for the queries of a course; with minus the problem is
// hard in general, and the limit keeps the search short.
#include "check_search.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace relalg {

namespace {

// The sub-databases whose reference results are kept: those of the sizes
// that the search below a 1-minimal counterexample tries by the thousand,
// and no more of them than a few megabytes hold.
constexpr std::size_t kLargestKept = 3;
constexpr std::size_t kMostKept = 100000;

class Search {
 public:
  Search(const Database& database, std::string_view reference,
         std::string_view submission, RunContext& context,
         ReferenceResults* known)
      : database_(database),
        reference_(reference),
        submission_(submission),
        context_(context),
        known_(known) {}

  // True iff both queries run on the sub-database and their results differ.
  bool Differs(const std::vector<std::size_t>& kept) {
    if (agreeing_.count(kept) > 0) return false;
    ++evaluations_;
    const WrittenResult submission =
        Evaluate(context_, database_.Text(submission_, kept)).result;
    const WrittenResult* known =
        known_ != nullptr ? known_->Find(kept) : nullptr;
    WrittenResult reference;
    if (known == nullptr) {
      reference = Evaluate(context_, database_.Text(reference_, kept)).result;
      if (known_ != nullptr) known_->Keep(kept, reference);
      known = &reference;
    }
    if (known->DiffersFrom(submission)) return true;
    agreeing_.insert(kept);
    return false;
  }

  // A 1-minimal sub-database of `kept`, on which the queries differ.
  // REQUIRES: Differs(kept), and not on the empty sub-database.
  std::vector<std::size_t> Minimise(std::vector<std::size_t> kept) {
    std::size_t parts = 2;
    while (kept.size() >= 2) {
      parts = std::min(parts, kept.size());
      bool reduced = false;
      for (std::size_t k = 0; k < parts && !reduced; ++k) {
        std::vector<std::size_t> complement = Without(kept, parts, k);
        if (Differs(complement)) {
          kept = std::move(complement);
          parts = std::max<std::size_t>(parts - 1, 2);
          reduced = true;
        }
      }
      // With two parts each part is the other's complement, tried above.
      for (std::size_t k = 0; k < parts && !reduced && parts > 2; ++k) {
        std::vector<std::size_t> part = Part(kept, parts, k);
        if (Differs(part)) {
          kept = std::move(part);
          parts = 2;
          reduced = true;
        }
      }
      if (reduced) continue;
      // Every single tuple was left out in turn, to no avail: 1-minimal.
      if (parts >= kept.size()) break;
      parts = std::min(parts * 2, kept.size());
    }
    return kept;
  }

  // The first sub-database of `size` of the candidates, in lexicographic
  // order of their positions, on which the queries differ. `exhausted` is
  // set when the limit of evaluations ran out first.
  std::optional<std::vector<std::size_t>> OfSize(
      const std::vector<std::size_t>& candidates, std::size_t size,
      std::uint64_t limit, bool& exhausted) {
    const std::size_t n = candidates.size();
    if (size > n) return std::nullopt;
    std::vector<std::size_t> at(size);
    for (std::size_t k = 0; k < size; ++k) at[k] = k;
    std::vector<std::size_t> kept(size);
    for (;;) {
      if (evaluations_ >= limit) {
        exhausted = true;
        return std::nullopt;
      }
      for (std::size_t k = 0; k < size; ++k) kept[k] = candidates[at[k]];
      if (Differs(kept)) return kept;
      // The next combination: the rightmost position that can move on.
      std::size_t k = size;
      while (k > 0 && at[k - 1] == n - size + (k - 1)) --k;
      if (k == 0) return std::nullopt;
      ++at[k - 1];
      for (std::size_t j = k; j < size; ++j) at[j] = at[j - 1] + 1;
    }
  }

  std::uint64_t Evaluations() const { return evaluations_; }

 private:
  static std::size_t Bound(std::size_t size, std::size_t parts, std::size_t k) {
    return size / parts * k + std::min(k, size % parts);
  }
  static std::vector<std::size_t> Part(const std::vector<std::size_t>& kept,
                                       std::size_t parts, std::size_t k) {
    return {kept.begin() +
                static_cast<std::ptrdiff_t>(Bound(kept.size(), parts, k)),
            kept.begin() +
                static_cast<std::ptrdiff_t>(Bound(kept.size(), parts, k + 1))};
  }
  static std::vector<std::size_t> Without(const std::vector<std::size_t>& kept,
                                          std::size_t parts, std::size_t k) {
    std::vector<std::size_t> rest(
        kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(
                                         Bound(kept.size(), parts, k)));
    rest.insert(rest.end(),
                kept.begin() + static_cast<std::ptrdiff_t>(
                                   Bound(kept.size(), parts, k + 1)),
                kept.end());
    return rest;
  }

  const Database& database_;
  std::string_view reference_;
  std::string_view submission_;
  RunContext& context_;
  ReferenceResults* known_;
  std::uint64_t evaluations_ = 0;
  // Sub-databases found to agree: delta debugging comes back to some.
  std::set<std::vector<std::size_t>> agreeing_;
};

}  // namespace

const WrittenResult* ReferenceResults::Find(
    const std::vector<std::size_t>& kept) const {
  const auto found = results_.find(kept);
  return found == results_.end() ? nullptr : &found->second;
}

void ReferenceResults::Keep(const std::vector<std::size_t>& kept,
                            const WrittenResult& result) {
  if (kept.size() > kLargestKept || results_.size() >= kMostKept) return;
  results_.emplace(kept, result);
}

std::optional<Counterexample> FindCounterexample(
    const Database& database, std::string_view reference,
    std::string_view submission, std::vector<std::size_t> candidates,
    std::uint64_t search_limit, RunContext& context, ReferenceResults* known) {
  Search search(database, reference, submission, context, known);
  std::optional<std::vector<std::size_t>> found;
  bool proven = false;
  if (search.Differs({})) {
    found.emplace();
    proven = true;
  } else {
    if (!search.Differs(candidates)) {
      candidates.resize(database.TupleCount());
      for (std::size_t t = 0; t < candidates.size(); ++t) candidates[t] = t;
      if (!search.Differs(candidates)) return std::nullopt;
    }
    found = search.Minimise(candidates);
    const std::uint64_t limit = search.Evaluations() + search_limit;
    bool exhausted = false;
    for (std::size_t size = 1; size < found->size() && !exhausted; ++size) {
      if (auto smaller = search.OfSize(candidates, size, limit, exhausted)) {
        found = std::move(smaller);
        break;
      }
    }
    proven = !exhausted;
  }
  Counterexample counterexample;
  counterexample.tuples = std::move(*found);
  counterexample.proven_smallest = proven;
  counterexample.evaluations = search.Evaluations();
  // Evaluated once more, both queries, from the very text reported.
  counterexample.input = database.Text(submission, counterexample.tuples);
  counterexample.submission = Evaluate(context, counterexample.input).result;
  counterexample.reference =
      Evaluate(context, database.Text(reference, counterexample.tuples)).result;
  if (!counterexample.reference.DiffersFrom(counterexample.submission)) {
    return std::nullopt;
  }
  return counterexample;
}

}  // namespace relalg
