// The account follows the run: the query as read and as a tree of calls,
// the input relations, each relational step, the result, then what went
// wrong or will surprise, and a last line with the exit status. Steps that
// only rewrite a select's condition (comparisons, NOT, groups) are shown
// inside the select they serve, not as steps of their own. Every relation
// is shown by its schema line, its size and at most N tuples, so the
// account of a run of a million tuples is as long as that of ten. Texts
// from the input pass through Printable before they reach the terminal.
#include <algorithm>
#include <ostream>
#include <sstream>

#include "explain.h"
#include "explain_columns.h"
#include "explain_diagnostic.h"
#include "explain_text.h"
#include "explain_words.h"
#include "sor.h"

namespace relalg {

namespace {

// A written call or a long value is cut to this many cells.
constexpr std::size_t kLineWidth = 100;
constexpr std::string_view kIndent = "    ";
constexpr std::size_t kDeepestShown = 16;

std::string Tuples(const Relacio& relation) {
  return Counted(static_cast<std::uint64_t>(relation.Elemszam()), "tuple",
                 "tuples");
}

std::string TableOf(const Relacio& relation, std::size_t rows,
                    std::string_view indent) {
  const int count = relation.Elemszam();
  if (count == 0 || rows == 0) return "";
  // Read from the stored tuples, in name order as a Sor shows them: a deep
  // query's account has a table for each of its steps.
  const Karakterlanc& literals = relation.Literals();
  const Schema& first = *relation.LayoutOf(0);
  std::vector<std::string> names;
  names.reserve(first.Size());
  for (const std::uint32_t k : first.name_order) {
    names.push_back(RestoreLiterals(first.names[k], literals));
  }
  const int shown = static_cast<int>(
      std::min<std::size_t>(rows, static_cast<std::size_t>(count)));
  std::vector<std::vector<std::string>> cells(static_cast<std::size_t>(shown));
  for (int i = 0; i < shown; ++i) {
    const Schema& layout = *relation.LayoutOf(i);
    std::vector<std::string>& row = cells[static_cast<std::size_t>(i)];
    row.reserve(layout.Size());
    for (const std::uint32_t k : layout.name_order) {
      row.push_back(RestoreLiterals(relation.ValueAt(i, k), literals));
    }
  }
  std::string out = FormatTable(names, cells, indent);
  if (count > shown) {
    out += std::string(indent) + "\xE2\x80\xA6 " +
           Counted(static_cast<std::uint64_t>(count - shown), "more tuple",
                   "more tuples") +
           "\n";
  }
  return out;
}

// The call tree's lines go out one by one: a deep query has a line for
// each of its tens of thousands of calls.
void WriteQuerySection(const RunRecord& record, const ExplainOptions& options,
                       const std::vector<CallNode>& calls, const Painter& paint,
                       std::ostream& out) {
  out << paint.Bold("query")
      << (options.query
              ? std::string(" (--query):\n")
              : " (line 1 of " + Printable(record.input_name) + "):\n");
  out << kIndent << Printable(record.raw_query) << "\n";
  if (calls.empty()) {
    out << "\n";
    return;
  }
  const LineColumns columns(record.raw_query);
  out << paint.Bold("calls") << ":\n";
  for (const CallNode& call : calls) {
    std::string text = std::string(call.Word()) + "(";
    for (std::size_t k = 0; k < call.ArgumentCount(); ++k) {
      if (k > 0) text += ", ";
      text += call.Shown(k);
    }
    if (call.Close() != kNowhere) text += ")";
    std::string column = "col " + std::to_string(columns.Of(call.WordAt()));
    // Deeper calls stand at the deepest indentation shown, with their depth.
    std::string indent(2 * std::min(call.Depth(), kDeepestShown), ' ');
    if (call.Depth() > kDeepestShown) {
      indent += '(';
      indent += std::to_string(call.Depth());
      indent += ") ";
    }
    out << kIndent << PadToWidth(column, 9) << indent
        << CutToWidth(text, kLineWidth) << "\n";
  }
  out << "\n";
}

// A name or schema line as written: literal keys in it (a header line
// that quotes an attribute name, or a tuple line read as a header) give
// back the literal they stand for.
std::string Shown(const RunRecord& record, std::string_view text) {
  return Printable(RestoreLiterals(text, record.Literals()));
}

std::string RelationsSection(const RunRecord& record,
                             const ExplainOptions& options,
                             const Painter& paint) {
  if (record.blocks.empty()) return "";
  std::string out = paint.Bold("relations") + ":\n";
  for (const LoadedBlock& block : record.blocks) {
    out += "  " + paint.Bold(Shown(record, block.name)) +
           Shown(record, block.relation.SchemaLine()) + "  line " +
           std::to_string(block.header_line) + ", " + Tuples(block.relation) +
           (block.stored ? "" : " (ignored: the name is taken)") + "\n";
    out += TableOf(block.relation, options.rows, kIndent);
  }
  return out + "\n";
}

std::string RenameLines(const StepRecord& step) {
  const std::vector<std::string> old_names =
      AttributeNames(step.operands[0].relation);
  const std::vector<std::string>& new_names = step.new_names;
  if (new_names.empty() || old_names.empty()) return "";
  std::string mapping;
  std::string dropped;
  for (std::size_t k = 0; k < old_names.size(); ++k) {
    if (k < new_names.size()) {
      mapping += (mapping.empty() ? "" : ", ") + Printable(old_names[k]) +
                 " \xE2\x86\x92 " + Printable(new_names[k]);
    } else {
      dropped += (dropped.empty() ? "" : ", ") + Printable(old_names[k]);
    }
  }
  std::string ignored;
  for (std::size_t k = old_names.size(); k < new_names.size(); ++k) {
    ignored += (ignored.empty() ? "" : ", ") + Printable(new_names[k]);
  }
  std::string out = std::string(kIndent) + "attributes " + mapping + "\n";
  if (!dropped.empty())
    out += std::string(kIndent) + "dropped " + dropped + "\n";
  if (!ignored.empty()) {
    out += std::string(kIndent) + "names ignored " + ignored + "\n";
  }
  return out;
}

std::string StepSection(const RunRecord& record, const StepRecord& step,
                        std::size_t number, const LineColumns& columns,
                        const ExplainOptions& options, const Painter& paint) {
  const std::string written = WrittenCall(record, step);
  std::string out = "  " + paint.Bold(std::to_string(number) + ".") + " col " +
                    std::to_string(columns.Of(RawAt(record, step.at))) + "  " +
                    CutToWidth(written, kLineWidth) + "\n";
  const std::string evaluated = RestoreLiterals(
      step.word + "(" + step.arguments + ")", record.Literals());
  if (std::count(written.begin(), written.end(), '(') > 1) {
    out += std::string(kIndent) +
           "as evaluated: " + CutToWidth(evaluated, kLineWidth) + "\n";
  }
  std::string from;
  for (const Operand& operand : step.operands) {
    from += (from.empty() ? "" : " and ") +
            CutToWidth(RestoreLiterals(operand.name.str(), record.Literals()),
                       kLineWidth) +
            " (" + Tuples(operand.relation) + ")";
  }
  out += std::string(kIndent) + "from " + from + "\n";
  for (const ConditionCount& condition : step.conditions) {
    out += std::string(kIndent) + (condition.group ? "group " : "") +
           Printable(RestoreLiterals(condition.text, record.Literals())) +
           " kept " + Counted(condition.kept, "tuple", "tuples") + "\n";
  }
  if (step.kind == StepKind::kRename && !step.operands.empty()) {
    out += RenameLines(step);
  }
  out += std::string(kIndent) + "gives " +
         paint.Bold(CutToWidth(
             RestoreLiterals(step.result_name.str(), record.Literals()),
             kLineWidth)) +
         Shown(record, step.result.SchemaLine()) + ", " + Tuples(step.result) +
         "\n";
  out += TableOf(step.result, options.rows, std::string(kIndent) + "  ");
  return out;
}

// Each step's section goes out as soon as it is made: the account of a
// deep query has tens of thousands of them.
void WriteStepsSection(const RunRecord& record, const ExplainOptions& options,
                       const Painter& paint, std::ostream& out) {
  if (std::none_of(
          record.steps.begin(), record.steps.end(),
          [](const StepRecord& step) { return IsRelational(step.kind); })) {
    return;
  }
  out << paint.Bold("steps") << ":\n";
  std::size_t number = 0;
  const LineColumns columns(record.raw_query);
  for (const StepRecord& step : record.steps) {
    if (!IsRelational(step.kind)) continue;
    out << StepSection(record, step, ++number, columns, options, paint);
  }
  out << "\n";
}

std::string ResultSection(const RunRecord& record,
                          const ExplainOptions& options, const Painter& paint) {
  if (!record.result_name) return "";
  // The result's name and schema line exactly as relalg writes them, literal
  // keys included: the account shows relalg's result.
  return paint.Bold("result") + ": " +
         paint.Bold(CutToWidth(*record.result_name, kLineWidth)) +
         Printable(record.result.SchemaLine()) + ", " + Tuples(record.result) +
         "\n" + TableOf(record.result, options.rows, kIndent) + "\n";
}

}  // namespace

void WriteExplanation(const RunRecord& record, const ExplainOptions& options,
                      std::ostream& out) {
  const Painter paint(options.color);
  if (record.status == ExitStatus::kUsage) {
    out << paint.Bold(Printable(record.input_name) + ":") << " "
        << paint.Error("error:") << " cannot be read"
        << (record.open_error.empty() ? "" : ": " + record.open_error) << "\n";
  } else {
    // Built once for the query section and the warnings: a deep query has
    // tens of thousands of calls.
    const std::vector<CallNode> calls =
        CallTree(record.raw_query, record.calls);
    WriteQuerySection(record, options, calls, paint, out);
    out << RelationsSection(record, options, paint);
    WriteStepsSection(record, options, paint, out);
    out << ResultSection(record, options, paint);
    std::vector<Diagnostic> diagnostics = FindWarnings(record, calls);
    for (Diagnostic& error : DiagnoseRefusal(record)) {
      diagnostics.push_back(std::move(error));
    }
    for (const Diagnostic& diagnostic : diagnostics) {
      out << FormatDiagnostic(diagnostic, record, paint);
    }
  }
  const int code = static_cast<int>(record.status);
  out << paint.Bold("status " + std::to_string(code) + ":") << " "
      << StatusMeaning(record.status) << "\n";
}

std::string Explain(const RunRecord& record, const ExplainOptions& options) {
  std::ostringstream out;
  WriteExplanation(record, options, out);
  return std::move(out).str();
}

std::vector<DiagnosticText> Diagnostics(const RunRecord& record) {
  std::vector<DiagnosticText> texts;
  if (record.status == ExitStatus::kUsage) return texts;
  std::vector<Diagnostic> diagnostics = FindWarnings(record);
  for (Diagnostic& error : DiagnoseRefusal(record)) {
    diagnostics.push_back(std::move(error));
  }
  const Painter plain(false);
  for (const Diagnostic& diagnostic : diagnostics) {
    texts.push_back({diagnostic.severity == Severity::kError,
                     diagnostic.severity == Severity::kNote, diagnostic.line,
                     FormatDiagnostic(diagnostic, record, plain)});
  }
  return texts;
}

}  // namespace relalg
