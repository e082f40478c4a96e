// A run checks its arguments, opens the input and then the output file,
// echoes the query line, and hands over to its two phases: loading
// (main_load.cc) fills the catalogue and echoes every relation, evaluation
// (main_eval.cc) rewrites the query text one innermost call at a time and
// writes the result. Both work in the run's context, which the caller may
// keep past the run to read what it built. The run is also the one place where
// the failures that end it early (a file that cannot be opened, memory running
// out, an output that cannot be written) become exit statuses.
#include "main.h"

#include <algorithm>
#include <new>
#include <utility>

#include "karakterlanc.h"
#include "main_eval.h"
#include "main_load.h"

namespace relalg {

void RunContext::Urit() {
  catalogue.Urit();
  literals.Urit();
  query.clear();
  replaced_line.clear();
  query_text.clear();
  query_columns.clear();
}

namespace {

// `query`, when not nullptr, stands in place of the first line read.
ExitStatus RunPhases(RunContext& context, Input& input, Output& output,
                     EvaluationObserver* observer,
                     const std::string* query = nullptr) {
  Status status;
  input.Read(context.query, status);
  if (query != nullptr) {
    context.replaced_line = std::move(context.query);
    context.query = *query;
  }
  output.Hiext(context.query);
  Load(input, output, context, observer);
  const ExitStatus evaluated = Evaluate(context, output, observer);
  // A disk that fills up must not pass for a complete run.
  if (!output.Finish()) return ExitStatus::kWriteFailed;
  return evaluated;
}

ExitStatus RunFiles(RunContext& context, const char* input_path,
                    const char* output_path, OutputMode mode,
                    EvaluationObserver* observer) {
  try {
    Input input(input_path);
    // Opening the output empties it: writing over the input would lose it.
    if (input.IsReadFrom(output_path)) return ExitStatus::kUsage;
    Output output(output_path, mode);
    try {
      return RunPhases(context, input, output, observer);
    } catch (const std::bad_alloc&) {
      return ExitStatus::kOutOfMemory;
    }
  } catch (Exception) {
    return ExitStatus::kUsage;
  } catch (const std::bad_alloc&) {
    return ExitStatus::kOutOfMemory;
  }
}

}  // namespace

int Run(RunContext& context, int argc, const char* const* argv,
        EvaluationObserver* observer, OutputMode mode) {
  ExitStatus status = ExitStatus::kUsage;
  if (argc == 3) {
    context.Urit();
    status = RunFiles(context, argv[1], argv[2], mode, observer);
  }
  if (observer != nullptr) observer->RunEnded(status);
  return static_cast<int>(status);
}

namespace {

// What `phase()` returns, or the status of the failure that cut it short.
template <class Phase>
ExitStatus Guarded(const Phase& phase) {
  try {
    return phase();
  } catch (Exception) {
    return ExitStatus::kUsage;
  } catch (const std::bad_alloc&) {
    return ExitStatus::kOutOfMemory;
  }
}

// A run whose output is dropped, over the Input that `open()` makes, with
// `query` (when not nullptr) in place of the input's first line.
template <class OpenInput>
int RunDiscarding(RunContext& context, const OpenInput& open,
                  const std::string* query, EvaluationObserver* observer) {
  context.Urit();
  const ExitStatus status = Guarded([&] {
    Input input = open();
    Output output(std::string(), OutputMode::kDiscard);
    return RunPhases(context, input, output, observer, query);
  });
  if (observer != nullptr) observer->RunEnded(status);
  return static_cast<int>(status);
}

}  // namespace

int RunText(RunContext& context, std::string input,
            EvaluationObserver* observer) {
  return RunDiscarding(
      context, [&input] { return Input(Input::Text{std::move(input)}); },
      nullptr, observer);
}

int RunQuery(RunContext& context, const std::string& input_path,
             const std::string& query, EvaluationObserver* observer) {
  return RunDiscarding(
      context, [&input_path] { return Input(input_path); }, &query, observer);
}

ExitStatus LoadText(RunContext& context, std::string input,
                    EvaluationObserver* observer) {
  context.Urit();
  const ExitStatus status = Guarded([&] {
    Input text(Input::Text{std::move(input)});
    Output output(std::string(), OutputMode::kDiscard);
    Status read;
    text.Read(context.query, read);
    Load(text, output, context, observer);
    return ExitStatus::kDone;
  });
  if (status != ExitStatus::kDone && observer != nullptr) {
    observer->RunEnded(status);
  }
  return status;
}

int EvaluateLoaded(RunContext& context, std::string query,
                   EvaluationObserver* observer) {
  const ExitStatus status = Guarded([&] {
    Output output(std::string(), OutputMode::kDiscard);
    context.query = std::move(query);
    context.replaced_line.clear();
    NormaliseQuery(context, observer);
    const ExitStatus evaluated = Evaluate(context, output, observer);
    return output.Finish() ? evaluated : ExitStatus::kWriteFailed;
  });
  if (observer != nullptr) observer->RunEnded(status);
  return static_cast<int>(status);
}

namespace {

// The distinct quoted literal texts of a query line, in the order loading
// interns them.
std::vector<std::string_view> LiteralTexts(std::string_view query) {
  std::vector<std::string_view> texts;
  for (auto quoted = NextQuoted(query); quoted;
       quoted = NextQuoted(query, quoted->close + 1)) {
    const std::string_view text =
        query.substr(quoted->open + 1, quoted->close - quoted->open - 1);
    if (std::find(texts.begin(), texts.end(), text) == texts.end()) {
      texts.push_back(text);
    }
  }
  return texts;
}

}  // namespace

bool InternsAlike(std::string_view a, std::string_view b) {
  return LiteralTexts(a) == LiteralTexts(b);
}

int Run(int argc, const char* const* argv, EvaluationObserver* observer,
        OutputMode mode) {
  RunContext context;
  return Run(context, argc, argv, observer, mode);
}

int Run(int argc, const char* const* argv, OutputMode mode) {
  return Run(argc, argv, nullptr, mode);
}

}  // namespace relalg
