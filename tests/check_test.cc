// Tests check_eval.cc, check_search.cc and check_report.cc: sub-databases
// rebuilt from DATABASE's lines, the counterexample search against a brute
// force that tries every sub-database (built and run here through RunText,
// independently of the check unit), and the quoting of CSV and JSON.

#include "check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "check_eval.h"
#include "check_report.h"
#include "check_search.h"
#include "explain.h"
#include "gtest/gtest.h"
#include "main.h"
#include "relacio.h"

namespace relalg {
namespace {

// A database as the tests write it: blocks of a header and tuple lines.
struct TestBlock {
  std::string header;
  std::vector<std::string> tuples;
};

// The input file of `query` over the blocks, keeping the tuples whose
// running number (over all blocks) `keep` says; empty blocks stay.
std::string InputOf(const std::string& query,
                    const std::vector<TestBlock>& blocks,
                    const std::vector<bool>& keep) {
  std::string text = query + "\n";
  std::size_t number = 0;
  for (const TestBlock& block : blocks) {
    text += block.header + "\n";
    for (const std::string& tuple : block.tuples) {
      if (keep[number++]) text += tuple + "\n";
    }
    text += "\n";
  }
  return text;
}

std::size_t TupleCount(const std::vector<TestBlock>& blocks) {
  std::size_t count = 0;
  for (const TestBlock& block : blocks) count += block.tuples.size();
  return count;
}

// What relalg wrote as its result: schema line and tuple lines (sorted).
struct Outcome {
  int status = 0;
  std::string schema;
  std::vector<std::string> tuples;
};

class ResultKeeper : public EvaluationObserver {
 public:
  void ResultWritten(std::string_view /*name*/,
                     const Relacio& result) override {
    outcome.schema = result.SchemaLine();
    for (int i = 0; i < result.Elemszam(); ++i) {
      outcome.tuples.push_back(result.TupleLine(i));
    }
    std::sort(outcome.tuples.begin(), outcome.tuples.end());
  }
  Outcome outcome;
};

Outcome RunInput(RunContext& context, const std::string& input) {
  ResultKeeper keeper;
  const int status = RunText(context, input, &keeper);
  keeper.outcome.status = status;
  return keeper.outcome;
}

bool Disagree(const Outcome& a, const Outcome& b) {
  return a.status == 0 && b.status == 0 &&
         (a.schema != b.schema || a.tuples != b.tuples);
}

bool DisagreeOn(RunContext& context, const std::string& reference,
                const std::string& submission,
                const std::vector<TestBlock>& blocks,
                const std::vector<bool>& keep) {
  return Disagree(RunInput(context, InputOf(reference, blocks, keep)),
                  RunInput(context, InputOf(submission, blocks, keep)));
}

// The size of the smallest sub-database on which the queries disagree,
// found by trying every sub-database in increasing size; none when they
// agree on all.
std::optional<std::size_t> BruteForceMinimum(
    RunContext& context, const std::string& reference,
    const std::string& submission, const std::vector<TestBlock>& blocks) {
  const std::size_t n = TupleCount(blocks);
  for (std::size_t size = 0; size <= n; ++size) {
    // Every mask with `size` ones: a permutation of a sorted mask.
    std::vector<bool> keep(n, false);
    std::fill(keep.begin(), keep.begin() + static_cast<std::ptrdiff_t>(size),
              true);
    do {
      if (DisagreeOn(context, reference, submission, blocks, keep)) {
        return size;
      }
    } while (std::prev_permutation(keep.begin(), keep.end()));
  }
  return std::nullopt;
}

// What the program does for one submission, through the check unit.
struct Found {
  Verdict verdict = Verdict::kSame;
  std::optional<Counterexample> counterexample;
};

Found Check(RunContext& context, const std::string& reference,
            const std::string& submission, const std::vector<TestBlock>& blocks,
            std::uint64_t search_limit) {
  ObservedRun reference_run;
  const Database database(
      context,
      InputOf(reference, blocks, std::vector<bool>(TupleCount(blocks), true)),
      reference_run);
  const ObservedRun whole = Evaluate(context, database.WholeText(submission));
  Found found;
  if (whole.result.status != ExitStatus::kDone) {
    found.verdict = Verdict::kNotEvaluable;
    return found;
  }
  if (whole.result.SameAs(reference_run.result)) return found;
  found.verdict = Verdict::kDiffers;
  std::set<std::string> read = reference_run.read_names;
  read.insert(whole.read_names.begin(), whole.read_names.end());
  found.counterexample =
      FindCounterexample(database, reference, submission,
                         database.Candidates(read), search_limit, context);
  return found;
}

// The keep mask of a counterexample's tuple indices.
std::vector<bool> MaskOf(const Counterexample& counterexample, std::size_t n) {
  std::vector<bool> keep(n, false);
  for (const std::size_t t : counterexample.tuples) keep[t] = true;
  return keep;
}

// Checks what must hold of any counterexample: its tuples are tuple lines
// of the database, in order, its input is the submission's query over
// them, both queries disagree on it, and no single tuple can be left out.
void ExpectSoundCounterexample(RunContext& context,
                               const std::string& reference,
                               const std::string& submission,
                               const std::vector<TestBlock>& blocks,
                               const Counterexample& counterexample) {
  const std::size_t n = TupleCount(blocks);
  for (std::size_t k = 0; k < counterexample.tuples.size(); ++k) {
    ASSERT_LT(counterexample.tuples[k], n);
    if (k > 0) {
      ASSERT_LT(counterexample.tuples[k - 1], counterexample.tuples[k]);
    }
  }
  std::vector<bool> keep = MaskOf(counterexample, n);
  EXPECT_EQ(counterexample.input, InputOf(submission, blocks, keep));
  EXPECT_TRUE(DisagreeOn(context, reference, submission, blocks, keep));
  for (const std::size_t t : counterexample.tuples) {
    keep[t] = false;
    EXPECT_FALSE(DisagreeOn(context, reference, submission, blocks, keep))
        << "tuple " << t << " can be left out";
    keep[t] = true;
  }
}

const std::vector<TestBlock>& Course() {
  static const std::vector<TestBlock> kCourse = {
      {"Student(sid int, name string, year int)",
       {"1, 'Ann', 1", "2, 'Bo', 2", "3, 'Cy', 1", "4, 'Di', 2"}},
      {"Course(cid string, title string)",
       {"DB, 'Databases'", "LOG, 'Logic'", "OS, 'Systems'"}},
      {"Enrol(sid int, cid string, mark int)",
       {"1, DB, 70", "1, LOG, 58", "2, DB, 91", "3, OS, 60", "3, LOG, 75",
        "4, DB, 45"}},
  };
  return kCourse;
}

TEST(CheckSearchTest, FindsTheSmallestCounterexampleOfTypicalMistakes) {
  const std::string join =
      "project(select(product(Student, rename(Enrol, E, esid, cid, mark)), "
      "AND(EQ(sid, esid), GTE(mark, 70))), name)";
  const std::string in_db = "project(select(Enrol, EQ(cid, DB)), sid)";
  const std::string in_log = "project(select(Enrol, EQ(cid, LOG)), sid)";
  const std::string both =
      "minus(" + in_db + ", minus(" + in_db + ", " + in_log + "))";
  struct Case {
    std::string reference;
    std::string submission;
    Verdict verdict;
    std::size_t smallest;  // for kDiffers
  };
  const Case kCases[] = {
      {"select(Student, EQ(year, 1))", "select(Student, EQ(year, '1'))",
       Verdict::kDiffers, 1},
      {"select(Enrol, LTE(mark, 60))", "select(Enrol, LT(mark, 60))",
       Verdict::kDiffers, 1},
      {join,
       "project(select(product(Student, rename(Enrol, E, esid, cid, mark)), "
       "GTE(mark, 70)), name)",
       Verdict::kDiffers, 2},
      {join,
       "project(select(product(Student, rename(Enrol, E, esid, cid, mark)), "
       "AND(EQ(sid, esid), GT(mark, 70))), name)",
       Verdict::kDiffers, 2},
      {"select(Enrol, AND(EQ(cid, DB), GTE(mark, 70)))",
       "select(Enrol, OR(EQ(cid, DB), GTE(mark, 70)))", Verdict::kDiffers, 1},
      {both, "union(" + in_db + ", " + in_log + ")", Verdict::kDiffers, 1},
      {"minus(project(Student, sid), project(Enrol, sid))",
       "project(Student, sid)", Verdict::kDiffers, 2},
      {"union(project(Student, sid), project(Enrol, sid))",
       "union(project(Student, sid), project(Enrol, sid, cid))",
       Verdict::kDiffers, 1},
      {"project(Student, name, sid)", "project(Student, sid)",
       Verdict::kDiffers, 1},
      {"project(select(Student, EQ(year, 2)), name)",
       "project(select(project(Student, name, year), EQ(year, 2)), name)",
       Verdict::kSame, 0},
      {both, "minus(" + in_log + ", minus(" + in_log + ", " + in_db + "))",
       Verdict::kSame, 0},
      {"select(Student, EQ(year, 1))", "select(Studnet, EQ(year, 1))",
       Verdict::kNotEvaluable, 0},
  };
  RunContext context;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.submission);
    const Found found =
        Check(context, c.reference, c.submission, Course(), 100000);
    ASSERT_EQ(found.verdict, c.verdict);
    if (c.verdict != Verdict::kDiffers) {
      EXPECT_FALSE(found.counterexample);
      continue;
    }
    const std::optional<std::size_t> minimum =
        BruteForceMinimum(context, c.reference, c.submission, Course());
    ASSERT_TRUE(minimum);
    EXPECT_EQ(*minimum, c.smallest);
    ASSERT_TRUE(found.counterexample);
    EXPECT_TRUE(found.counterexample->proven_smallest);
    EXPECT_EQ(found.counterexample->tuples.size(), *minimum);
    ExpectSoundCounterexample(context, c.reference, c.submission, Course(),
                              *found.counterexample);
  }
}

TEST(CheckSearchTest, ALimitOfNoEvaluationsGivesA1MinimalOneNotProven) {
  // A counterexample needs a student and an enrolment of theirs; the
  // search for one smaller than the 1-minimal one is not allowed a step.
  const std::string reference =
      "project(select(product(Student, rename(Enrol, E, esid, cid, mark)), "
      "AND(EQ(sid, esid), GTE(mark, 70))), name)";
  const std::string submission =
      "project(select(product(Student, rename(Enrol, E, esid, cid, mark)), "
      "GTE(mark, 70)), name)";
  const std::vector<TestBlock> blocks = {
      {"Student(sid int, name string)", {"1, 'Ann'", "2, 'Bo'", "3, 'Cy'"}},
      {"Enrol(sid int, cid string, mark int)",
       {"1, DB, 90", "2, DB, 30", "3, DB, 80", "1, OS, 75"}},
  };
  RunContext context;
  const Found found = Check(context, reference, submission, blocks, 0);
  ASSERT_TRUE(found.counterexample);
  EXPECT_FALSE(found.counterexample->proven_smallest);
  ExpectSoundCounterexample(context, reference, submission, blocks,
                            *found.counterexample);
}

// Random queries over R(a, b) and S(b, c) with values 1 to 3.
class QueryMaker {
 public:
  explicit QueryMaker(std::uint32_t seed) : random_(seed) {}

  std::string Relation(int depth) {
    const int kind = depth <= 0 ? Pick(3) : Pick(7);
    switch (kind) {
      case 0:
        return "R";
      case 1:
        return "S";
      case 2:
        return "product(R, S)";
      case 3:
        return "select(" + Relation(depth - 1) + ", " + Condition(1) + ")";
      case 4:
        return "project(" + Relation(depth - 1) + ", " + Attributes() + ")";
      case 5:
        return "union(" + Relation(depth - 1) + ", " + Relation(depth - 1) +
               ")";
      default:
        return "minus(" + Relation(depth - 1) + ", " + Relation(depth - 1) +
               ")";
    }
  }

  std::vector<TestBlock> Blocks() {
    std::vector<TestBlock> blocks = {{"R(a int, b int)", {}},
                                     {"S(b int, c int)", {}}};
    const int tuples = Pick(13);
    for (int k = 0; k < tuples; ++k) {
      blocks[static_cast<std::size_t>(Pick(2))].tuples.push_back(
          std::to_string(1 + Pick(3)) + ", " + std::to_string(1 + Pick(3)));
    }
    return blocks;
  }

 private:
  int Pick(int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random_);
  }
  std::string Attribute() { return std::string(1, "abc"[Pick(3)]); }
  std::string Attributes() {
    std::string list = Attribute();
    if (Pick(2) == 0) list += ", " + Attribute();
    return list;
  }
  std::string Condition(int depth) {
    static const char* const kWords[] = {"EQ", "NEQ", "LT", "LTE", "GT", "GTE"};
    const int kind = depth <= 0 ? 0 : Pick(5);
    if (kind == 1 || kind == 2) {
      return std::string(kind == 1 ? "AND(" : "OR(") + Condition(depth - 1) +
             ", " + Condition(depth - 1) + ")";
    }
    if (kind == 3) return "NOT(" + Condition(depth - 1) + ")";
    const std::string right =
        Pick(3) == 0 ? Attribute() : std::to_string(1 + Pick(3));
    return std::string(kWords[Pick(6)]) + "(" + Attribute() + ", " + right +
           ")";
  }

  std::mt19937 random_;
};

TEST(CheckSearchTest, CounterexamplesOfRandomQueriesAreSoundAndSmallest) {
  RunContext context;
  int differing = 0;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    QueryMaker maker(seed);
    const std::vector<TestBlock> blocks = maker.Blocks();
    const std::string reference = maker.Relation(2);
    const std::string submission = maker.Relation(2);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + reference + " / " +
                 submission);
    // A small limit on every third seed: then proof may be given up, but
    // what is reported must still be sound.
    const std::uint64_t limit = seed % 3 == 0 ? 5 : 100000;
    const Found found = Check(context, reference, submission, blocks, limit);
    if (found.verdict != Verdict::kDiffers) continue;
    ++differing;
    const std::optional<std::size_t> minimum =
        BruteForceMinimum(context, reference, submission, blocks);
    ASSERT_TRUE(minimum);
    ASSERT_TRUE(found.counterexample);
    ExpectSoundCounterexample(context, reference, submission, blocks,
                              *found.counterexample);
    EXPECT_GE(found.counterexample->tuples.size(), *minimum);
    if (found.counterexample->proven_smallest) {
      EXPECT_EQ(found.counterexample->tuples.size(), *minimum);
    }
    if (limit == 100000) {
      EXPECT_TRUE(found.counterexample->proven_smallest);
    }
  }
  // The generator must give the search work to do.
  EXPECT_GT(differing, 100);
}

TEST(CheckSearchTest, ManyThreadsFindWhatOneFinds) {
  // Each thread checks with run contexts of its own, as --jobs does; the
  // library's own threads may run beneath them.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::uint32_t seed = 1000; seed < 1040; ++seed) {
    QueryMaker maker(seed);
    pairs.emplace_back(maker.Relation(2), maker.Relation(2));
  }
  const auto check_all = [&](std::size_t from, std::size_t step,
                             std::vector<std::string>& found) {
    RunContext context;
    for (std::size_t k = from; k < pairs.size(); k += step) {
      const Found result =
          Check(context, pairs[k].first, pairs[k].second, Course(), 1000);
      std::string text = std::to_string(static_cast<int>(result.verdict));
      if (result.counterexample) text += result.counterexample->input;
      found[k] = text;
    }
  };
  std::vector<std::string> alone(pairs.size());
  check_all(0, 1, alone);
  std::vector<std::string> together(pairs.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < 4; ++t) {
      threads.emplace_back(check_all, t, 4, std::ref(together));
    }
  }
  EXPECT_EQ(alone, together);
}

TEST(CheckDatabaseTest, RebuildsTheInputFromTheLinesAsRead) {
  struct Case {
    std::string file;
    std::vector<std::size_t> kept;
    std::string want;
  };
  const Case kCases[] = {
      // Every tuple kept: the file itself.
      {"Q\nR(a)\n1\n2\n\nS(b)\n3\n", {0, 1, 2}, "Q\nR(a)\n1\n2\n\nS(b)\n3\n"},
      {"Q\nR(a)\n1\n2", {0, 1}, "Q\nR(a)\n1\n2"},
      // Dropped tuples leave headers and empty lines in place.
      {"Q\nR(a)\n1\n2\n\nS(b)\n3\n", {1}, "Q\nR(a)\n2\n\nS(b)\n"},
      {"Q\nR(a)\n1\n2\n\n\nS(b)\n3\n", {}, "Q\nR(a)\n\n\nS(b)\n"},
      // A last line left unterminated stays so when kept; when dropped, a
      // line end keeps the line before it what it was.
      {"Q\nR(a)\n1", {}, "Q\nR(a)\n"},
      {"Q\nR(a)\n1\n2", {0}, "Q\nR(a)\n1\n"},
      // An unterminated last line after an empty line is a tuple of the
      // block above, and stays one.
      {"Q\nR(a)\n1\n\nS(b)", {1}, "Q\nR(a)\n\nS(b)"},
      {"Q\nR(a)\n1\n\nS(b)", {0}, "Q\nR(a)\n1\n\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    RunContext context;
    ObservedRun reference;
    const Database database(context, c.file, reference);
    EXPECT_EQ(database.Text("Q", c.kept), c.want);
  }
}

TEST(CheckDatabaseTest, CandidatesAreTheDistinctLinesOfBlocksRead) {
  RunContext context;
  ObservedRun reference;
  const Database database(context, "R\nR(a)\n1\n2\n1\n\nS(b)\n3\n\nR(a)\n4\n",
                          reference);
  EXPECT_EQ(reference.read_names, std::set<std::string>{"R"});
  // The second R block is not stored, S is not read, the second "1" is the
  // same tuple as the first.
  EXPECT_EQ(database.Candidates(reference.read_names),
            (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(database.Candidates({"R", "S"}),
            (std::vector<std::size_t>{0, 1, 3}));
}

TEST(CheckReportTest, QuotesCsvFieldsAsRfc4180Says) {
  struct Case {
    std::string in, want;
  };
  const Case kCases[] = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CsvField(c.in), c.want);
  }
}

TEST(CheckReportTest, EscapesJsonStringsWhateverTheBytes) {
  struct Case {
    std::string in, want;
  };
  const Case kCases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"l\nt\tr\r", "\"l\\nt\\tr\\r\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x1B[31m", "\"\\u001B[31m\""},
      {"\x7F", "\"\\u007F\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      // Bytes of no valid UTF-8: a stray continuation, an overlong form, a
      // surrogate, a cut sequence.
      {"\x80", "\"\\u0080\""},
      {"\xC0\xAF", "\"\\u00C0\\u00AF\""},
      {"\xED\xA0\x80", "\"\\u00ED\\u00A0\\u0080\""},
      {"\xE2\x82", "\"\\u00E2\\u0082\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(JsonString(c.in), c.want);
  }
}

// What a check reads of a run, in one text so that a difference shows.
std::string Summary(const RunRecord& run) {
  std::string summary =
      "status " + std::to_string(static_cast<int>(run.status));
  summary +=
      "\nquery " + run.raw_query + "\nnormalised " + run.normalised_query;
  for (const LoadedBlock& block : run.blocks) {
    summary +=
        "\nblock " + block.name + " line " + std::to_string(block.header_line) +
        " tuples " + std::to_string(block.tuple_lines) + " mismatches " +
        std::to_string(block.mismatch_count) + (block.stored ? " stored" : "");
  }
  summary += "\nsteps " + std::to_string(run.steps.size());
  if (run.status == ExitStatus::kDone) {
    const WrittenResult result = WrittenForm(run.result);
    summary += "\nresult " + result.schema_line;
    for (const std::string& tuple : result.tuples) summary += "\n  " + tuple;
  }
  for (const DiagnosticText& diagnostic : Diagnostics(run)) {
    summary += "\ndiagnostic line " + std::to_string(diagnostic.line) +
               (diagnostic.error ? " error " : " ") + diagnostic.text;
  }
  return summary;
}

TEST(CheckDatabaseTest, QueriesOverTheLoadedRelationsRunAsOverTheirOwnLoad) {
  struct Case {
    std::string database;  // its query on the first line
    std::vector<std::string> queries;
  };
  // The bare value a is the key of the first literal: comparisons read it
  // as that literal's text, so the key order must be the run's own.
  const std::string relations =
      "R(id int, name string)\n1, 'Ann'\n2, 'Bob'\n3, a\n4, 'Cy', extra\n"
      "\nS(id int, name string)\n1, 'Bob'\n\nR(id int)\n9";
  const Case kCases[] = {
      {"project(R, id)\n" + relations,
       {"R", "rename(R, T, k, n)", "project(R, name)", "minus(R, S)",
        "union(R, S)", "product(R, S)", "select(R, EQ(name, a))",
        "project(Nope, id)", "select(R, LT(id, 3)", "select(R, EQ(nme, 1))", "",
        "rename(S, R, i, n)", "S"}},
      {"select(R, EQ(name, 'Ann'))\n" + relations,
       {"select(R,EQ(name,'Ann'))", "select(S, NEQ(name, 'Ann'))",
        "union(select(R, EQ(name, 'Ann')), select(R, GT(name, 'Ann')))",
        "select(R, EQ(name, 'Ann')) 'Ann"}},
  };
  for (const Case& c : kCases) {
    RunContext context;
    ObservedRun reference;
    LoadingLog log;
    const Database database(context, c.database, reference,
                            /*keep_lines=*/false, &log);
    ASSERT_EQ(reference.result.status, ExitStatus::kDone);
    const std::string relation_lines = c.database.substr(c.database.find('\n'));
    // In turn over one context: each evaluation starts from the catalogue
    // as loaded, whatever the one before stored or renamed.
    for (const std::string& query : c.queries) {
      SCOPED_TRACE(query);
      ASSERT_TRUE(InternsAlike(query, database.ReferenceQuery()));
      const RunRecord own = RecordRunOfText("q", query + relation_lines);
      context.catalogue = log.loaded;
      const RunRecord over_loaded = RecordRunOverLoaded(
          "q", context, query,
          [&log](EvaluationObserver& observer) { log.Replay(observer); });
      EXPECT_EQ(Summary(over_loaded), Summary(own));
    }
  }
}

TEST(CheckDatabaseTest, QueriesInternAlikeWhenTheirLiteralsComeInOneOrder) {
  struct Case {
    std::string a;
    std::string b;
    bool alike;
  };
  const Case kCases[] = {
      {"R", "project(R, a)", true},
      {"select(R, EQ(a, 'x'))", "select(S,NEQ(b,'x'))", true},
      // Repeats count once, at their first appearance.
      {"f('x', 'y', 'x')", "f('x', 'y')", true},
      {"f('x', 'y')", "f('y', 'x')", false},
      {"f('x')", "f('x', 'y')", false},
      {"f('x')", "f(x)", false},
      // An unpaired last quote opens no literal.
      {"f('x') '", "f('x')", true},
      {"f('x', ' ')", "f('x', '')", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    EXPECT_EQ(InternsAlike(c.a, c.b), c.alike);
    EXPECT_EQ(InternsAlike(c.b, c.a), c.alike);
  }
}

}  // namespace
}  // namespace relalg
