// A diagnostic is printed as compilers print theirs: the file, line and
// column, the severity and the message, then the query line with a caret
// under the column, then one line per suggestion. The column counts
// characters of the line as the user wrote it; the caret is placed by
// display width, so it stands under the right character after wide or
// accented letters. The helpers below are what the error and warning
// messages share: the raw position of a normalised one, the call written at
// a position, and the names a query can use.
#include "explain_diagnostic.h"

#include <algorithm>

namespace relalg {

std::size_t RawAt(const RunRecord& record, std::size_t at) {
  return std::min(at, record.raw_query.size());
}

const CallNode* CallAt(const std::vector<CallNode>& calls, std::size_t raw_at) {
  // The calls stand in the order of their words: a deep query has tens of
  // thousands, and its warnings look many of them up.
  const auto found = std::lower_bound(
      calls.begin(), calls.end(), raw_at,
      [](const CallNode& call, std::size_t at) { return call.WordAt() < at; });
  return found == calls.end() || found->WordAt() != raw_at ? nullptr : &*found;
}

const CallNode* CallInArgument(const std::vector<CallNode>& calls,
                               const CallNode& call, std::size_t k) {
  const std::string_view text = call.Raw(k);
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return nullptr;
  return CallAt(calls, call.ArgumentAt(k) + first);
}

std::size_t ArgumentStart(const CallNode& call, std::size_t k) {
  if (k >= call.ArgumentCount()) return call.Close();
  std::size_t at = call.ArgumentAt(k);
  if (k > 0) {
    const std::string_view text = call.Raw(k);
    const std::size_t first = text.find_first_not_of(' ');
    at += first == std::string_view::npos ? 0 : first;
  }
  return at;
}

std::vector<std::string> RelationNames(const RunRecord& record) {
  std::vector<std::string> names;
  // Names are shown as written: a name may hold a literal's key.
  for (const LoadedBlock& block : record.blocks) {
    if (block.stored) {
      names.push_back(RestoreLiterals(block.name, record.Literals()));
    }
  }
  for (const StepRecord& step : record.steps) {
    if (step.kind == StepKind::kRename) {
      names.push_back(
          RestoreLiterals(step.result_name.str(), record.Literals()));
    }
  }
  return names;
}

std::vector<std::string> AttributeNames(const Relacio& relation) {
  std::vector<std::string> names;
  if (relation.Elemszam() == 0) return names;
  const Sor first = relation[0];
  // As the query writes them: a quoted name is stored under a literal's key.
  for (const Sor::Node& node : first.Nodes()) {
    names.push_back(RestoreLiterals(node.name, first.Literals()));
  }
  return names;
}

std::string Counted(std::uint64_t count, std::string_view one,
                    std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string_view WrittenCall(const RunRecord& record, const StepRecord& step) {
  const std::size_t from = RawAt(record, step.at);
  const std::size_t to = step.end == kNowhere ? record.raw_query.size()
                                              : RawAt(record, step.end) + 1;
  if (from >= record.raw_query.size() || to <= from) return step.word;
  // Shown only: the outer calls of a deep query are as long as the query.
  constexpr std::size_t kShown = 1024;
  return std::string_view(record.raw_query)
      .substr(from, std::min(to - from, kShown));
}

std::string ShownRelation(const RunRecord& record, std::string_view name) {
  const bool input =
      std::any_of(record.blocks.begin(), record.blocks.end(),
                  [&](const LoadedBlock& block) { return block.name == name; });
  if (!input) {
    for (const StepRecord& step : record.steps) {
      if (step.result_name == name && step.kind != StepKind::kRename) {
        return Quoted(CutToWidth(WrittenCall(record, step), 60));
      }
    }
  }
  return Quoted(RestoreLiterals(name, record.Literals()));
}

std::string Quoted(std::string_view text) {
  std::string quoted(1, '`');
  quoted += Printable(text);
  quoted += '`';
  return quoted;
}

std::string_view StatusMeaning(ExitStatus status) {
  switch (status) {
    case ExitStatus::kDone:
      return "the query was evaluated";
    case ExitStatus::kUsage:
      return "the input file cannot be opened";
    case ExitStatus::kNotEvaluable:
      return "the query cannot be evaluated";
    case ExitStatus::kOutOfMemory:
      return "memory ran out";
    case ExitStatus::kWriteFailed:
      return "the output could not be written in full";
  }
  return "";
}

std::string_view SeverityWord(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      return "note";
  }
  return "error";
}

namespace {

std::string Paint(const Painter& paint, Severity severity,
                  std::string_view text) {
  switch (severity) {
    case Severity::kError:
      return paint.Error(text);
    case Severity::kWarning:
      return paint.Warning(text);
    case Severity::kNote:
      return paint.Note(text);
  }
  return std::string(text);
}

}  // namespace

std::string FormatDiagnostic(const Diagnostic& diagnostic,
                             const RunRecord& record, const Painter& paint) {
  const bool in_query = diagnostic.in_query && diagnostic.line == 1;
  const std::size_t column =
      in_query ? ColumnOf(record.raw_query, diagnostic.raw_at) : 1;
  std::string out = paint.Bold(Printable(record.input_name) + ":" +
                               std::to_string(diagnostic.line) + ":" +
                               std::to_string(column) + ":");
  out += " ";
  out += Paint(paint, diagnostic.severity,
               std::string(SeverityWord(diagnostic.severity)) + ":");
  out += " " + diagnostic.message;
  if (!diagnostic.tag.empty()) out += " [" + diagnostic.tag + "]";
  out += "\n";
  if (in_query) {
    const std::string_view raw = record.raw_query;
    const std::size_t at = std::min(diagnostic.raw_at, raw.size());
    out += "    " + Printable(raw) + "\n";
    out += "    " + std::string(DisplayWidth(raw.substr(0, at)), ' ') +
           paint.Caret("^") + "\n";
  }
  for (const std::string& help : diagnostic.help) {
    out += "  " + paint.Bold("help:") + " " + help + "\n";
  }
  return out;
}

}  // namespace relalg
