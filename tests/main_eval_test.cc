// Tests main_eval.cc: single evaluation steps of every kind and every
// refusal (query text before and after, result name, what was stored), and
// whole runs watched through an EvaluationObserver, whose recorded events
// are the steps a run takes, and runs side by side in contexts of their
// own.
#include "main_eval.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "karakterlanc.h"
#include "lista.h"
#include "main.h"
#include "main_load.h"
#include "main_testing.h"
#include "model.h"
#include "relacio.h"
#include "scratch_dir.h"

namespace relalg {
namespace {

using model::MakeRelacio;
using model::Printout;

class PerformStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    catalogue_.Urit();
    catalogue_.Betesz("R", MakeRelacio("a int,b int", {"1,2", "3,4"}));
    catalogue_.Betesz("S", MakeRelacio("a int,b int", {"3,4", "5,6"}));
    catalogue_.Betesz("T", MakeRelacio("c int", {"1"}));
    catalogue_.Betesz("Sel[T]", Relacio());
  }

  Lista catalogue_;
};

// One step of each kind: the query text before it, the call text it is
// given, the text after it, and the stored result.
struct StepCase {
  std::string_view before, call, after, result_name;
  std::string_view printout;  // of the stored result; "" for none
};
const StepCase kStepCases[] = {
    // Relational words; the lead the cut leaves in front of a nested
    // word stays in the query text.
    {"union(R,S)", "union(R,S", "[RUS]", "[RUS]",
     "(a int, b int)\n1,2\n3,4\n5,6\n"},
    // A union of relations with other schema lines is empty.
    {"product(R,union(S,T))", "R,union(S,T", "product(R,[SUT])", "[SUT]",
     "()\n"},
    {"union(R,minus(S,T))", "R,minus(S,T", "union(R,[S-T])", "[S-T]",
     "(a int, b int)\n3,4\n5,6\n"},
    {"minus(R,S)", "minus(R,S", "[R-S]", "[R-S]", "(a int, b int)\n1,2\n"},
    {"product(R,T)", "product(R,T", "[R\xD7T]", "[R\xD7T]",
     "(a int, b int, c int)\n1,2,1\n3,4,1\n"},
    {"project(R,a)", "project(R,a", "Pr[R]", "Pr[R]", "(a int)\n1\n3\n"},
    {"select(R,EQ,a,1)", "select(R,EQ,a,1", "Sel[R]", "Sel[R]",
     "(a int, b int)\n1,2\n"},
    {"union(R,select(S,EQ,a,5))", ",select(S,EQ,a,5", "union(R,Sel[S])",
     "Sel[S]", "(a int, b int)\n5,6\n"},
    // A taken result name gets a digit.
    {"select(T,EQ,c,1)", "select(T,EQ,c,1", "Sel[T]0", "Sel[T]0",
     "(c int)\n1\n"},
    // Any other lead is replaced with the call.
    {"Rselect(R,EQ,a,1)", "Rselect(R,EQ,a,1", "Sel[R]", "Sel[R]", ""},
    {",,union(R,S)", ",,union(R,S", "[RUS]", "[RUS]", ""},
    // The first occurrence followed by its ')' is the one replaced.
    {"union(union(R,S),union(R,S))", "union(R,S", "union([RUS],union(R,S))",
     "[RUS]", ""},
    // rename renames in place and leaves the new name.
    {"rename(R,N,x,y)", "rename(R,N,x,y", "N", "N",
     "(x int, y int)\n1,2\n3,4\n"},
    {"rename(R,N)", "rename(R,N", "N", "N", "(a int, b int)\n1,2\n3,4\n"},
    {"union(S,rename(R,N))", ",rename(R,N", "union(S,N)", "N", ""},
    {"rename(R,R,x,y)", "rename(R,R,x,y", "R", "R",
     "(x int, y int)\n1,2\n3,4\n"},
    // Groups get braces around what balances their '('.
    {"select(R,AND(EQ,a,1,EQ,b,2))", "R,AND(EQ,a,1,EQ,b,2",
     "select(R,AND{EQ,a,1,EQ,b,2})", "", ""},
    {"select(R,NAND(EQ,a,1,EQ,b,2))", "R,NAND(EQ,a,1,EQ,b,2",
     "select(R,NAND{EQ,a,1,EQ,b,2})", "", ""},
    {"select(R,OR(EQ(a,1),EQ,b,2))", "OR(EQ(a,1",
     "select(R,OR{EQ(a,1),EQ,b,2})", "", ""},
    // Other words become comma lists.
    {"select(R,EQ(a,1))", "R,EQ(a,1", "select(R,EQ,a,1)", "", ""},
    {"select(R,NOT(EQ(a,1)))", "NOT(EQ(a,1", "select(R,NOT,EQ(a,1))", "", ""},
    {"select(R,OR{EQ(a,12),EQ(a,1)})", "EQ(a,1",
     "select(R,OR{EQ(a,12),EQ,a,1})", "", ""},
    {"Union(R,S)", "Union(R,S", "Union,R,S", "", ""},
    // A call never closed is found where its text first stands, and takes
    // the byte after it there, whatever it is.
    {"select(R,EQ,a,1(select(R,EQ,a,1", "select(R,EQ,a,1",
     "Sel[R]select(R,EQ,a,1", "Sel[R]", ""},
};

// The values of a step's fixed lists read back in the order added, up to
// their capacity; one more is refused rather than written past the end.
TEST(FixedVectorTest, HoldsUpToItsCapacityInOrder) {
  FixedVector<std::string_view, 2> operands;
  EXPECT_TRUE(operands.empty());
  operands.emplace_back("R");
  operands.push_back("S");
  ASSERT_EQ(operands.size(), 2u);
  EXPECT_EQ(operands[0], "R");
  EXPECT_EQ(operands[1], "S");
  EXPECT_EQ(std::vector<std::string_view>(operands.begin(), operands.end()),
            (std::vector<std::string_view>{"R", "S"}));
  EXPECT_THROW(operands.push_back("T"), std::length_error);
  EXPECT_EQ(operands.size(), 2u);

  const FixedVector<TextSpan, 2> spans = {{1, 3}, {4, 9}};
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[1].from, 4u);
  EXPECT_EQ(spans[1].to, 9u);
  EXPECT_THROW((FixedVector<std::size_t, 2>{1, 2, 3}), std::length_error);
}

TEST_F(PerformStepTest, DoesOneStepOfEachKind) {
  for (const StepCase& c : kStepCases) {
    SCOPED_TRACE(c.before);
    SetUp();
    std::string query(c.before);
    const StepOutcome outcome = PerformStep(catalogue_, c.call, query);
    EXPECT_EQ(outcome.refusal, Refusal::kNone);
    EXPECT_EQ(query, c.after);
    EXPECT_EQ(outcome.result_name, c.result_name);
    if (c.result_name.empty()) continue;
    const std::optional<Relacio> stored = catalogue_.Operand(c.result_name);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(Printout(*stored), Printout(outcome.result));
    if (!c.printout.empty()) {
      EXPECT_EQ(Printout(*stored), c.printout);
    }
  }
}

// The evaluation loop gives a step the call text where it stands in the
// query text, and the step then moves the operands' texts within it; the
// call it cut at the last '(' is not read for another.
TEST_F(PerformStepTest, StepsOnACallTextViewingTheQueryText) {
  for (const StepCase& c : kStepCases) {
    SCOPED_TRACE(c.before);
    SetUp();
    std::string query(c.before);
    // The step on the call given apart: where it finds it, and what it
    // counts.
    const StepOutcome apart = PerformStep(catalogue_, c.call, query);
    StepHints known;
    known.call_at = apart.call_at;
    // As the evaluation loop cuts it, after the last '(': where the call
    // text is found further left, more may follow it there.
    known.plain_arguments = c.call.find('(') == c.call.rfind('(');
    ASSERT_NE(known.call_at, std::string::npos);
    SetUp();
    query = c.before;
    const std::string_view call =
        std::string_view(query).substr(known.call_at, c.call.size());
    const StepOutcome outcome =
        PerformStep(catalogue_, call, query, nullptr, known);
    EXPECT_EQ(outcome.refusal, Refusal::kNone);
    EXPECT_EQ(query, c.after);
    EXPECT_EQ(outcome.result_name, c.result_name);
    EXPECT_EQ(outcome.replaced_from, apart.replaced_from);
    EXPECT_EQ(outcome.replaced_length, apart.replaced_length);
    EXPECT_EQ(outcome.openings_removed, apart.openings_removed);
    EXPECT_EQ(outcome.openings_added, apart.openings_added);
    // The evaluation keeps its count of '(' from these.
    EXPECT_EQ(std::ranges::count(c.before, '(') + outcome.openings_added -
                  outcome.openings_removed,
              std::ranges::count(query, '('));
    if (c.result_name.empty()) continue;
    const std::optional<Relacio> stored = catalogue_.Operand(c.result_name);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(Printout(*stored), Printout(outcome.result));
  }
}

// A name made unique by more digits than the call's word and arguments
// take is longer than the call it replaces.
TEST_F(PerformStepTest, PlacesANameLongerThanItsCall) {
  std::string taken = "Pr[T]";
  catalogue_.Betesz(taken, Relacio());
  for (int digits = 1; digits <= 7; ++digits) {
    for (char digit = '0'; digit <= '9'; ++digit) {
      catalogue_.Betesz(taken + digit, Relacio());
    }
    taken += '9';
  }
  for (const bool views_query : {false, true}) {
    SCOPED_TRACE(views_query);
    std::string query = "union(R,project(T,c))";
    const std::string separate = "project(T,c";
    StepHints known;
    known.call_at = query.find(separate);
    const std::string_view call =
        views_query
            ? std::string_view(query).substr(known.call_at, separate.size())
            : std::string_view(separate);
    const StepOutcome outcome =
        PerformStep(catalogue_, call, query, nullptr, known);
    EXPECT_EQ(outcome.refusal, Refusal::kNone);
    // The second run finds the first one's name taken.
    EXPECT_EQ(query, views_query ? "union(R,Pr[T]99999991)"
                                 : "union(R,Pr[T]99999990)");
    EXPECT_EQ(outcome.result_name, query.substr(8, 13));
    EXPECT_TRUE(catalogue_.Eleme(outcome.result_name));
  }
}

TEST_F(PerformStepTest, RefusesWithoutChangingAnything) {
  struct Case {
    std::string_view before, call;
    Refusal refusal;
    std::string_view refused_name = "";  // the name the refusal is about
  };
  const Case kCases[] = {
      {"union", "union", Refusal::kNotACall},
      {"union(R,T)", "union(R,S", Refusal::kCallNotFound},
      {"union(R)", "union(R", Refusal::kTooFewArguments},
      {"rename(R)", "rename(R", Refusal::kTooFewArguments},
      {"union(,S)", "union(,S", Refusal::kEmptyName},
      {"union(R,)", "union(R,", Refusal::kEmptyName},
      {"rename(R,,x)", "rename(R,,x", Refusal::kEmptyName},
      {"rename(,N)", "rename(,N", Refusal::kEmptyName},
      {"union(R,X)", "union(R,X", Refusal::kUnknownOperand, "X"},
      {"minus(X,R)", "minus(X,R", Refusal::kUnknownOperand, "X"},
      {"project(X,a)", "project(X,a", Refusal::kUnknownOperand, "X"},
      {"rename(X,N)", "rename(X,N", Refusal::kUnknownOperand, "X"},
      {"rename(R,S)", "rename(R,S", Refusal::kNameTaken, "S"},
      {"select(R,EQ,a)", "select(R,EQ,a", Refusal::kConditionWithoutMeaning},
      {"select(R,XOR{EQ,a,1,EQ,a,2})", "select(R,XOR{EQ,a,1,EQ,a,2}",
       Refusal::kConditionWithoutMeaning},
      {"select(R,AND(EQ,a,1", "R,AND(EQ,a,1", Refusal::kUnpairedParentheses},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.before);
    SetUp();
    std::string query(c.before);
    const int entries = catalogue_.Elemszam();
    const StepOutcome outcome = PerformStep(catalogue_, c.call, query);
    EXPECT_EQ(outcome.refusal, c.refusal);
    EXPECT_EQ(outcome.refused_name, c.refused_name);
    EXPECT_EQ(query, c.before);
    EXPECT_EQ(outcome.result_name, "");
    EXPECT_EQ(catalogue_.Elemszam(), entries);
    EXPECT_TRUE(catalogue_.Eleme("R"));
    // The public form of the step says the same.
    EXPECT_FALSE(Elvegez(catalogue_, c.call, query));
  }
}

TEST(ParseCallTest, CutsLeadWordAndArguments) {
  struct Case {
    std::string_view call;
    StepKind kind;
    std::string_view lead, word, arguments;
  };
  constexpr Case kCases[] = {
      {"union(R,S", StepKind::kUnion, "", "union", "R,S"},
      {"R,minus(S,T", StepKind::kMinus, "R,", "minus", "S,T"},
      {",select(S,EQ,a,5", StepKind::kSelect, ",", "select", "S,EQ,a,5"},
      {"product(R,S", StepKind::kProduct, "", "product", "R,S"},
      {"xproject(R,a", StepKind::kCondition, "", "xproject", "R,a"},
      // Six characters: neither the word alone nor the whole window.
      {"xunion(R,S", StepKind::kCondition, "", "xunion", "R,S"},
      {"Emp,AND(EQ,a,1", StepKind::kGroup, "Emp,", "AND", "EQ,a,1"},
      {"R,NOR(EQ,a,1", StepKind::kGroup, "R,", "NOR", "EQ,a,1"},
      {"t,1),EQ(dept,2", StepKind::kCondition, "t,1),", "EQ", "dept,2"},
      {"NOT(EQ(a,1", StepKind::kCondition, "", "NOT", "EQ(a,1"},
      {"(a,b", StepKind::kCondition, "", "", "a,b"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.call);
    const std::optional<Call> call = ParseCall(c.call);
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->kind, c.kind);
    EXPECT_EQ(call->lead, c.lead);
    EXPECT_EQ(call->word, c.word);
    EXPECT_EQ(call->arguments, c.arguments);
    EXPECT_EQ(c.call[call->Open()], '(');
  }
  EXPECT_FALSE(ParseCall("union").has_value());
}

// A fresh directory, removed with everything in it when the test ends.
std::string KindName(StepKind kind) {
  switch (kind) {
    case StepKind::kUnion:
      return "union";
    case StepKind::kMinus:
      return "minus";
    case StepKind::kProduct:
      return "product";
    case StepKind::kProject:
      return "project";
    case StepKind::kRename:
      return "rename";
    case StepKind::kSelect:
      return "select";
    case StepKind::kGroup:
      return "group";
    case StepKind::kCondition:
      return "condition";
    case StepKind::kWholeQuery:
      return "query";
  }
  return "?";
}

std::string RefusalName(Refusal reason) {
  switch (reason) {
    case Refusal::kUnknownOperand:
      return "unknown operand";
    case Refusal::kTooDeep:
      return "too deep";
    case Refusal::kNoResult:
      return "no result";
    default:
      return std::to_string(static_cast<int>(reason));
  }
}

// Records every event of a run as one line of text.
class RecordingObserver : public EvaluationObserver {
 public:
  void RelationLoaded(std::string_view name, const Relacio& relation,
                      std::uint64_t header_line, bool stored) override {
    events.push_back("loaded " + std::string(name) + " at line " +
                     std::to_string(header_line) + ", " +
                     std::to_string(relation.Elemszam()) + " tuples" +
                     (stored ? "" : ", dropped"));
  }
  void StepDone(const EvaluationStep& step) override {
    // The stretch rewritten, put back into the text before, gives the
    // text after.
    const std::string before = step.QueryBefore();
    EXPECT_EQ(before.substr(step.replaced_from, step.replaced_length),
              step.replaced);
    std::string rebuilt = before;
    rebuilt.replace(step.replaced_from, step.replaced_length,
                    step.Replacement());
    EXPECT_EQ(rebuilt, step.query_after);
    EXPECT_EQ(step.call,
              std::string(step.lead).append(step.word).append("(").append(
                  step.arguments));
    EXPECT_EQ(before.compare(step.call_at, step.call.size(), step.call), 0);
    std::string operands;
    for (const std::string_view operand : step.operands) {
      operands.append(operands.empty() ? "" : " ").append(operand);
    }
    std::string event = KindName(step.kind);
    event.append(" ").append(step.call).append(" cut at ");
    event.append(std::to_string(step.cut_at)).append(": ");
    event.append(before, step.replaced_from, step.replaced_length);
    event.append(" -> ").append(step.Replacement());
    if (!operands.empty()) event.append(" [").append(operands).append("]");
    if (!step.result_name.empty()) {
      event.append(", ")
          .append(std::to_string(step.result.Elemszam()))
          .append(" tuples");
    }
    events.push_back(std::move(event));
  }
  void StepRefused(const EvaluationStep& step, Refusal reason) override {
    EXPECT_EQ(step.query_after, step.QueryBefore());
    std::string event = "refused " + KindName(step.kind);
    event.append(" '").append(step.call).append("' ");
    event.append(RefusalName(reason));
    if (!step.refused_name.empty()) event.append(" ").append(step.refused_name);
    events.push_back(std::move(event));
  }
  void ResultWritten(std::string_view name, const Relacio& result) override {
    events.push_back("result " + std::string(name) + ", " +
                     std::to_string(result.Elemszam()) + " tuples");
  }
  void RunEnded(ExitStatus status) override {
    events.push_back("status " + std::to_string(static_cast<int>(status)));
  }

  std::vector<std::string> events;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EvaluationObserverTest, SeesEveryStepOfARun) {
  struct Case {
    std::string query;
    std::vector<std::string> events;
  };
  const std::string relations =
      "R(a int, b int)\n1, 2\n3, 4\n\nS(a int, b int)\n3, 4\n\n"
      "R(x int)\n9\n";
  const std::vector<std::string> loaded = {
      "loaded R at line 2, 2 tuples", "loaded S at line 6, 1 tuples",
      "loaded R at line 9, 1 tuples, dropped"};
  const auto with_loaded = [&](std::vector<std::string> events) {
    events.insert(events.begin(), loaded.begin(), loaded.end());
    return events;
  };
  const Case kCases[] = {
      {"product(R, rename(R, N, c, d))",
       with_loaded({"rename ,rename(R,N,c,d cut at 16: rename(R,N,c,d) -> N "
                    "[R], 2 tuples",
                    "product product(R,N cut at 7: product(R,N) -> "
                    "[R\xD7N] [R N], 4 tuples",
                    "result [R\xD7N], 4 tuples", "status 0"})},
      {"select(R, AND(EQ(a, 1), NOT(EQ(b, 4))))",
       with_loaded({"condition EQ(b,4 cut at 27: EQ(b,4) -> EQ,b,4",
                    "condition ,1),NOT(EQ,b,4 cut at 24: ,1),NOT(EQ,b,4) -> "
                    ",1),NOT,EQ,b,4",
                    "condition EQ(a,1 cut at 15: EQ(a,1) -> EQ,a,1",
                    "group R,AND(EQ,a,1,NOT,EQ,b,4 cut at 12: "
                    "(EQ,a,1,NOT,EQ,b,4) -> {EQ,a,1,NOT,EQ,b,4}",
                    "select select(R,AND{EQ,a,1,NOT,EQ,b,4} cut at 6: "
                    "select(R,AND{EQ,a,1,NOT,EQ,b,4}) -> Sel[R] [R], 1 tuples",
                    "result Sel[R], 1 tuples", "status 0"})},
      {"union(R, X)",
       with_loaded(
           {"refused union 'union(R,X' unknown operand X", "status 2"})},
      {"X", with_loaded({"refused query '' no result", "status 2"})},
      {"S", with_loaded({"result S, 1 tuples", "status 0"})},
      {std::string(50001, '('),
       with_loaded({"refused query '' too deep", "status 2"})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.query.substr(0, 60));
    const ScratchDir dir{"relalg-eval"};
    const std::string input = dir.File("input");
    std::ofstream(input, std::ios::binary) << std::string(c.query) << "\n"
                                           << relations;
    const std::string watched = dir.File("watched");
    const std::string plain = dir.File("plain");
    RecordingObserver observer;
    const char* const argv[] = {"relalg", input.c_str(), watched.c_str()};
    const int status = relalg::Run(3, argv, &observer);
    EXPECT_EQ(observer.events, c.events);
    // Watching changes nothing of the run.
    const char* const plain_argv[] = {"relalg", input.c_str(), plain.c_str()};
    EXPECT_EQ(relalg::Run(3, plain_argv), status);
    EXPECT_EQ(ReadFile(watched), ReadFile(plain));
    // Nor does discarding the output, which makes no file.
    const std::string discarded = dir.File("discarded");
    RecordingObserver discarding;
    const char* const discard_argv[] = {"relalg", input.c_str(),
                                        discarded.c_str()};
    EXPECT_EQ(relalg::Run(3, discard_argv, &discarding, OutputMode::kDiscard),
              status);
    EXPECT_EQ(discarding.events, c.events);
    EXPECT_FALSE(std::filesystem::exists(discarded));
  }
}

// Tells every fact of each step as one line, the arguments cut after
// `shown` bytes; asks for `asked` bytes of them.
class CutCallObserver : public EvaluationObserver {
 public:
  CutCallObserver(std::size_t asked, std::size_t shown)
      : asked_(asked), shown_(shown) {}

  std::size_t ArgumentsWanted() const override { return asked_; }
  void StepDone(const EvaluationStep& step) override { Tell("done", step); }
  void StepRefused(const EvaluationStep& step, Refusal reason) override {
    Tell("refused " + RefusalName(reason), step);
  }

  std::vector<std::string> events;
  std::size_t cut_calls = 0;

 private:
  void Tell(const std::string& what, const EvaluationStep& step) {
    EXPECT_EQ(step.call,
              std::string(step.lead).append(step.word).append("(").append(
                  step.arguments));
    // Cut, a call holds as many bytes of arguments as were asked for.
    if (step.call.size() != step.call_size) {
      ++cut_calls;
      EXPECT_LT(step.call.size(), step.call_size);
      EXPECT_EQ(step.arguments.size(), asked_);
    }
    std::string event = what + " " + KindName(step.kind) + " " +
                        std::string(step.lead) + std::string(step.word) + "(" +
                        std::string(step.arguments.substr(0, shown_)) + " of " +
                        std::to_string(step.call_size);
    for (const std::size_t at :
         {step.cut_at, step.call_at, step.replaced_from, step.replaced_length,
          step.replacement_length}) {
      event += " " + std::to_string(at);
    }
    for (const TextSpan& span : step.argument_spans) {
      event += " " + std::to_string(span.from) + "-" + std::to_string(span.to);
    }
    EXPECT_EQ(step.operands_in_result.size(), step.operands.size());
    for (std::size_t k = 0; k < step.operands.size(); ++k) {
      event.append(" [").append(step.operands[k]).append("]");
      const std::size_t at = step.operands_in_result[k];
      if (at == std::string::npos) continue;
      event += " in the result at " + std::to_string(at);
      EXPECT_EQ(step.result_name.substr(at, step.operands[k].size()),
                step.operands[k]);
    }
    event.append(" -> ").append(step.result_name);
    event.append(", refused name ").append(step.refused_name);
    event.append(", leaves ").append(step.query_after);
    events.push_back(std::move(event));
  }

  std::size_t asked_;
  std::size_t shown_;
};

CutCallObserver Watch(const std::string& input, std::size_t asked,
                      std::size_t shown, int& status) {
  RunContext context;
  CutCallObserver observer(asked, shown);
  status = RunText(context, input, &observer);
  return observer;
}

// An observer that wants only the start of the arguments is told every
// other fact as one that wants them whole.
TEST(EvaluationObserverTest, TellsTheSameFactsWithTheCallCutShort) {
  const std::string relations =
      "R(a int, b int)\n1, 2\n3, 4\n\nS(a int, b int)\n3, 4\n";
  const std::string kQueries[] = {
      "union(union(union(R, S), minus(S, R)), product(R, rename(S, T, c, d)))",
      "project(project(select(union(R, S), EQ(a, 3)), a, b), b)",
      "minus(union(R, S), project(union(R, S), a, b))",
      "rename(union(union(R, S), S), Renamed, x, y)",
      "union(union(union(R, S), S), X)",
      "select(union(union(R, S), S), NOT(EQ(b, 9)))",
  };
  for (const std::string& query : kQueries) {
    for (const std::size_t wanted : {std::size_t{0}, std::size_t{3}}) {
      SCOPED_TRACE(query + " wanting " + std::to_string(wanted));
      int whole_status = 0;
      int cut_status = 0;
      const CutCallObserver whole = Watch(
          query + "\n" + relations, std::string::npos, wanted, whole_status);
      const CutCallObserver cut =
          Watch(query + "\n" + relations, wanted, wanted, cut_status);
      EXPECT_EQ(cut.events, whole.events);
      EXPECT_EQ(cut_status, whole_status);
      // Every query has a step of a nested call that is told cut.
      EXPECT_GT(cut.cut_calls, 0u);
      EXPECT_EQ(whole.cut_calls, 0u);
    }
  }
}

TEST(EvaluationObserverTest, SeesTheStatusOfARunThatCannotStart) {
  RecordingObserver observer;
  const char* const argv[] = {"relalg", "only-one"};
  EXPECT_EQ(relalg::Run(2, argv, &observer), 1);
  EXPECT_EQ(observer.events, std::vector<std::string>{"status 1"});
}

// Two inputs of the same shape whose literals get the same keys ('a' for
// the first in the query, 'aa' for the second, ...) with other texts, and
// whose tuple order by text is not the order of the keys.
constexpr std::string_view kInputAnn =
    "project(select(union(R, S), OR(EQ(name, 'Ann'), EQ(city, 'Oslo'))), "
    "name, city)\n"
    "R(name string, city string, n int)\n"
    "'Ann', 'Oslo', 1\n"
    "'Bob', 'Rome', 2\n"
    "\n"
    "S(name string, city string, n int)\n"
    "'Cy', 'Oslo', 3\n";
constexpr std::string_view kInputZed =
    "project(select(union(R, S), OR(EQ(name, 'Zed'), EQ(city, 'Lima'))), "
    "name, city)\n"
    "R(name string, city string, n int)\n"
    "'Zed', 'Lima', 1\n"
    "'Yul', 'Kyiv', 2\n"
    "\n"
    "S(name string, city string, n int)\n"
    "'Xi', 'Lima', 3\n";

// A run of its own in a context, driven from outside one phase (and one
// evaluation step) at a time, as a program that evaluates several queries
// side by side does.
class SteppedRun {
 public:
  SteppedRun(const std::string& input_path, const std::string& output_path)
      : input_(input_path.c_str()),
        output_(output_path.c_str(), OutputMode::kDirect) {}

  void Load() {
    Status status;
    input_.Read(context_.query, status);
    output_.Hiext(context_.query);
    relalg::Load(input_, output_, context_, nullptr);
    evaluation_.emplace(context_, nullptr);
  }

  // Returns false when no step was left.
  bool Step() { return evaluation_->Step(); }

  ExitStatus Finish() {
    const ExitStatus status = evaluation_->Finish(output_);
    EXPECT_TRUE(output_.Finish());
    return status;
  }

 private:
  RunContext context_;
  Input input_;
  Output output_;
  std::optional<Evaluation> evaluation_;
};

TEST(RunContextTest, InterleavedRunsWriteWhatSeparateRunsWrite) {
  const ScratchDir dir{"relalg-contexts"};
  ASSERT_TRUE(dir.ok());
  const std::string ann = dir.File("ann");
  const std::string zed = dir.File("zed");
  std::ofstream(ann, std::ios::binary) << kInputAnn;
  std::ofstream(zed, std::ios::binary) << kInputZed;

  // Each alone, in a process that has run nothing else in between.
  const std::string ann_alone = dir.File("ann-alone");
  const std::string zed_alone = dir.File("zed-alone");
  const char* const ann_argv[] = {"relalg", ann.c_str(), ann_alone.c_str()};
  const char* const zed_argv[] = {"relalg", zed.c_str(), zed_alone.c_str()};
  ASSERT_EQ(relalg::Run(3, ann_argv), 0);
  ASSERT_EQ(relalg::Run(3, zed_argv), 0);

  // Both loaded before either is evaluated, then a step of each in turn.
  const std::string ann_stepped = dir.File("ann-stepped");
  const std::string zed_stepped = dir.File("zed-stepped");
  {
    SteppedRun first(ann, ann_stepped);
    SteppedRun second(zed, zed_stepped);
    first.Load();
    second.Load();
    int first_steps = 0;
    int second_steps = 0;
    for (bool first_more = true, second_more = true;
         first_more || second_more;) {
      if (first_more && (first_more = first.Step())) ++first_steps;
      if (second_more && (second_more = second.Step())) ++second_steps;
    }
    EXPECT_EQ(first_steps, 6);
    EXPECT_EQ(second_steps, 6);
    EXPECT_EQ(second.Finish(), ExitStatus::kDone);
    EXPECT_EQ(first.Finish(), ExitStatus::kDone);
  }

  EXPECT_EQ(ReadFile(ann_stepped), ReadFile(ann_alone));
  EXPECT_EQ(ReadFile(zed_stepped), ReadFile(zed_alone));
  // Each wrote its own literals, in the order of its own texts.
  const std::string result = "Pr[Sel[[RUS]]](city string, name string)\n";
  EXPECT_NE(ReadFile(ann_alone).find(result + "'Oslo','Ann'\n'Oslo','Cy'\n"),
            std::string::npos);
  EXPECT_NE(ReadFile(zed_alone).find(result + "'Lima','Xi'\n'Lima','Zed'\n"),
            std::string::npos);
}

}  // namespace
}  // namespace relalg
