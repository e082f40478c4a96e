// The database of a check as loading read it, the inputs built from it
// (a query over a sub-database), and their evaluation by relalg itself;
// and the log of one loading, for evaluations that share what it loaded.
// Private to the check unit.
//
// Invariants: Database keeps every line after the query as read, with the
// kind loading took it for, so that an input built with every tuple line
// kept reads as DATABASE itself did.
#ifndef RELALG_CHECK_EVAL_H_
#define RELALG_CHECK_EVAL_H_

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "check.h"
#include "main.h"

namespace relalg {

// What a run tells that a check needs: the written result, and the names
// of the relations the query read.
struct ObservedRun {
  WrittenResult result;
  std::set<std::string> read_names;  // operands of steps, a bare result
};

// Runs `input` in `context` and returns what it wrote.
ObservedRun Evaluate(RunContext& context, std::string input);

// The written form of a relation of a live run.
WrittenResult WrittenForm(const Relacio& relation);

// What loading told its observer, kept so that an evaluation over the same
// loaded relations can tell its own observer the same (headers, tuple
// lines and blocks; not the lines themselves), and the catalogue as
// loading left it, for each such evaluation to start from.
class LoadingLog : public EvaluationObserver {
 public:
  void HeaderCut(std::uint64_t line_number,
                 const std::vector<DeclaredAttribute>& declared) override;
  void TupleCut(std::uint64_t line_number, std::size_t values) override;
  void RelationLoaded(std::string_view name, const Relacio& relation,
                      std::uint64_t header_line, bool stored) override;

  // Tells `observer` what loading told this log, in the same order.
  // REQUIRES: !observer.WantsLines().
  void Replay(EvaluationObserver& observer) const;

  Lista loaded;

 private:
  struct Header {
    std::uint64_t line;
    std::vector<DeclaredAttribute> declared;
  };
  // Consecutive tuple lines cut into as many values each: a block's lines
  // mostly are, so a million of them take a few entries.
  struct TupleLines {
    std::uint64_t first_line;
    std::uint64_t lines;
    std::size_t values;
  };
  struct Block {
    std::string name;
    Relacio relation;
    std::uint64_t header_line;
    bool stored;
  };
  std::vector<std::variant<Header, TupleLines, Block>> events_;
};

class Database {
 public:
  struct Block {
    std::string name;
    bool stored = true;  // false: an earlier block has the name
  };

  // Runs DATABASE's own text (its reference query over its blocks) in
  // `context`, keeping the lines as loading tells them when `keep_lines`
  // (else only counting its tuple lines). `reference` is that run.
  // When `log` is not nullptr, it is told of the loading and keeps the
  // catalogue as loaded (and the context keeps the relations).
  Database(RunContext& context, std::string text, ObservedRun& reference,
           bool keep_lines = true, LoadingLog* log = nullptr);

  // True iff the lines were kept: Text, WholeText, Candidates and Shown
  // REQUIRE it.
  bool HasLines() const { return has_lines_; }

  const std::string& ReferenceQuery() const { return reference_query_; }
  std::size_t TupleCount() const { return tuple_count_; }
  const std::string& TupleLine(std::size_t tuple) const {
    return lines_[tuple_lines_[tuple]];
  }
  // The block a tuple line belongs to (npos: before the first header).
  std::size_t BlockOf(std::size_t tuple) const { return tuple_block_[tuple]; }
  const std::vector<Block>& Blocks() const { return blocks_; }

  // The input file of `query` over the sub-database that keeps the tuple
  // lines `kept` (indices in ascending order) and every other line.
  std::string Text(std::string_view query,
                   const std::vector<std::size_t>& kept) const;

  // The input file of `query` over the whole database.
  std::string WholeText(std::string_view query) const;

  // The tuple lines that can change the result of a query reading the
  // relations `read_names`: those of the blocks stored under these names,
  // each distinct line of a block once.
  std::vector<std::size_t> Candidates(
      const std::set<std::string>& read_names) const;

  // The lines of a sub-database for a person: each header of a block that
  // keeps a tuple, then those tuples.
  std::vector<std::string> Shown(const std::vector<std::size_t>& kept) const;

 private:
  std::string reference_query_;
  std::vector<std::string> lines_;  // after the query
  std::vector<LineKind> kinds_;
  std::vector<std::size_t> other_lines_;  // indices of non-tuple lines
  std::vector<std::size_t> tuple_lines_;  // indices of tuple lines
  std::vector<std::size_t> tuple_block_;
  std::vector<std::size_t> block_header_;  // line index of each header
  std::vector<Block> blocks_;
  bool ends_in_tuple_ = false;  // the last line is a tuple line
  bool has_lines_ = false;
  std::size_t tuple_count_ = 0;
};

}  // namespace relalg

#endif  // RELALG_CHECK_EVAL_H_
