// The account follows the run: the query as read and as a tree of calls,
// the input relations, each relational step, the result, then what went
// wrong or will surprise, and a last line with the exit status. Steps that
// only rewrite a select's condition (comparisons, NOT, groups) are shown
// inside the select they serve, not as steps of their own. Every relation
// is shown by its schema line, its size and at most N tuples, so the
// account of a run of a million tuples is as long as that of ten. Texts
// from the input pass through Printable before they reach the terminal.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <deque>
#include <optional>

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
// Text made in memory goes out in pieces of about this size.
constexpr std::size_t kWrittenAt = std::size_t{1} << 16;
// The room a piece is made in, taken once: kWrittenAt and the section or
// line that crosses it. Grown by doubling, the buffer would end at twice
// kWrittenAt and hold the half-size room beside it while it grew.
constexpr std::size_t kWriteRoom = kWrittenAt + (std::size_t{1} << 14);
// A step's table stands under its lines, further in.
constexpr std::string_view kTableIndent = "      ";

std::string Tuples(const Relacio& relation) {
  return Counted(static_cast<std::uint64_t>(relation.Elemszam()), "tuple",
                 "tuples");
}

void AppendNumber(std::uint64_t number, std::string& out) {
  std::array<char, 24> digits{};
  const auto [end, error] =
      std::to_chars(digits.data(), digits.data() + digits.size(), number);
  out.append(digits.data(), end);
}

// Appends Counted(count, one, many).
void AppendCounted(std::uint64_t count, std::string_view one,
                   std::string_view many, std::string& out) {
  AppendNumber(count, out);
  out += ' ';
  out += count == 1 ? one : many;
}

// Relacio::SchemaLine(), read where the relation keeps it: every step
// shows its result's.
std::string_view SchemaLineOf(const Relacio& relation) {
  const Schema* first = relation.LayoutOf(0);
  return first != nullptr ? std::string_view(first->sema) : "()";
}

void AppendTuples(const Relacio& relation, std::string& out) {
  AppendCounted(static_cast<std::uint64_t>(relation.Elemszam()), "tuple",
                "tuples", out);
}

// A text read from the run is shown restored: its literal keys give back
// the literals they stand for. One without a quote holds no key and is
// shown as it is, uncopied.
bool HoldsNoKey(std::string_view text) {
  return text.find('\'') == std::string_view::npos;
}

// Appends CutToWidth(RestoreLiterals(text, literals), width) and returns
// true when the text's first width + 1 bytes tell it alone: they are all
// printable ASCII without a quote. Restoring changes nothing before the
// first quote, so the cut shows width - 1 of them and the mark, whatever
// follows; a caller need not have the rest of a long name or call at hand.
// Appends nothing and returns false otherwise.
bool AppendCutOfHead(std::string_view text, std::size_t width,
                     std::string& out) {
  const std::string_view head = text.substr(0, width + 1);
  if (head.size() != width + 1 || !HoldsNoKey(head) || !IsPlain(head)) {
    return false;
  }
  AppendCutToWidth(head, width, out);
  return true;
}

// Appends CutToWidth(RestoreLiterals(text, literals), width): a long name
// or call, most of which the cut drops, is restored only when it holds a
// key.
void AppendRestoredCut(std::string_view text, const Karakterlanc& literals,
                       std::size_t width, std::string& out) {
  if (AppendCutOfHead(text, width, out)) return;
  if (HoldsNoKey(text)) {
    AppendCutToWidth(text, width, out);
  } else {
    AppendCutToWidth(RestoreLiterals(text, literals), width, out);
  }
}

// Appends CutToWidth(RestoreLiterals(name.str(), literals), width), where
// a key is written out only when its start does not tell the cut: every
// step names its operands and its result, and those of a deep query are
// keys whose shown start is all the account needs.
void AppendNameCut(const NameText& name, const Karakterlanc& literals,
                   std::size_t width, std::string& out) {
  const std::string_view start = name.Start();
  if (start.size() == name.size()) {
    AppendRestoredCut(start, literals, width, out);
  } else if (!AppendCutOfHead(start, width, out)) {
    AppendRestoredCut(name.str(), literals, width, out);
  }
}

// Appends Printable(RestoreLiterals(text, literals)).
void AppendShown(std::string_view text, const Karakterlanc& literals,
                 std::string& out) {
  if (HoldsNoKey(text)) {
    AppendPrintable(text, out);
  } else {
    AppendPrintable(RestoreLiterals(text, literals), out);
  }
}

// Room that one table after another reuses: the texts of the cells that
// had to be made (restored literals), and the views of all cells. A deque,
// since a view taken of one text must outlive the making of the next.
struct TableRoom {
  std::deque<std::string> texts;
  TableCells table;
};

// Appends a relation's schema names over at most `rows` of its tuples, and
// a line that counts the tuples not shown.
void AppendTableOf(const Relacio& relation, std::size_t rows,
                   std::string_view indent, TableRoom& room, std::string& out) {
  const int count = relation.Elemszam();
  if (count == 0 || rows == 0) return;
  // Read from the stored tuples, in name order as a Sor shows them: a deep
  // query's account has a table for each of its steps. A cell is viewed
  // where it is stored unless it must be restored first, which only a text
  // with a quote needs.
  const Karakterlanc& literals = relation.Literals();
  const Schema& first = *relation.LayoutOf(0);
  const int shown = static_cast<int>(
      std::min<std::size_t>(rows, static_cast<std::size_t>(count)));
  TableCells& table = room.table;
  table.Clear();
  std::size_t made = 0;
  const auto made_text = [&]() -> std::string& {
    if (made == room.texts.size()) room.texts.emplace_back();
    return room.texts[made++];
  };
  const auto view = [&](std::string_view text) {
    if (HoldsNoKey(text)) {
      table.cells.push_back(text);
    } else {
      std::string& restored = made_text();
      restored = RestoreLiterals(text, literals);
      table.cells.emplace_back(restored);
    }
  };
  for (const std::uint32_t k : first.name_order) view(first.names[k]);
  table.EndRow();
  for (int i = 0; i < shown; ++i) {
    const Schema& layout = *relation.LayoutOf(i);
    for (const std::uint32_t k : layout.name_order) {
      if (const std::optional<std::string_view> text = relation.TextAt(i, k)) {
        view(*text);
      } else {
        std::string& key = made_text();
        key = relation.ValueAt(i, k);
        view(key);
      }
    }
    table.EndRow();
  }
  AppendTable(table, indent, out);
  if (count > shown) {
    out += indent;
    out += "\xE2\x80\xA6 ";
    AppendCounted(static_cast<std::uint64_t>(count - shown), "more tuple",
                  "more tuples", out);
    out += '\n';
  }
}

std::string TableOf(const Relacio& relation, std::size_t rows,
                    std::string_view indent) {
  TableRoom room;
  std::string out;
  AppendTableOf(relation, rows, indent, room, out);
  return out;
}

// Text made in memory for a sink, passed on in pieces of about kWrittenAt
// bytes: the call tree, the relations and the steps of a deep query or of
// a file of many relations are as long as the input, and kept whole they
// would add as much to the tool's peak memory.
class Pieces {
 public:
  explicit Pieces(const ByteSink& out) : out_(out) {
    text_.reserve(kWriteRoom);
  }

  // Where the text is made.
  std::string& Text() { return text_; }
  // Passes the text on once it holds a piece; called after each line or
  // section, so that none is cut.
  void PassWhenFull() {
    if (text_.size() >= kWrittenAt) Pass();
  }
  // Passes on what is left.
  void Pass() {
    out_(text_);
    text_.clear();
  }

 private:
  const ByteSink& out_;
  std::string text_;
};

// A deep query has a line for each of its tens of thousands of calls.
void WriteQuerySection(const RunRecord& record, const ExplainOptions& options,
                       const std::vector<CallNode>& calls, const Painter& paint,
                       const ByteSink& out) {
  out(paint.Bold("query"));
  out(options.query ? std::string(" (--query):\n")
                    : " (line 1 of " + Printable(record.input_name) + "):\n");
  out(kIndent);
  out(Printable(record.raw_query));
  out("\n");
  if (calls.empty()) {
    out("\n");
    return;
  }
  const LineColumns columns(record.raw_query);
  out(paint.Bold("calls"));
  out(":\n");
  Pieces pieces(out);
  std::string& lines = pieces.Text();
  std::string text;
  for (const CallNode& call : calls) {
    text.assign(call.Word());
    text += '(';
    for (std::size_t k = 0; k < call.ArgumentCount(); ++k) {
      if (k > 0) text += ", ";
      text += call.Shown(k);
    }
    if (call.Close() != kNowhere) text += ')';
    lines += kIndent;
    // The column stands in nine cells; its text is ASCII.
    const std::size_t column_at = lines.size();
    lines += "col ";
    AppendNumber(columns.Of(call.WordAt()), lines);
    if (lines.size() - column_at < 9) {
      lines.append(9 - (lines.size() - column_at), ' ');
    }
    // Deeper calls stand at the deepest indentation shown, with their depth.
    lines.append(2 * std::min(call.Depth(), kDeepestShown), ' ');
    if (call.Depth() > kDeepestShown) {
      lines += '(';
      AppendNumber(call.Depth(), lines);
      lines += ") ";
    }
    AppendCutToWidth(text, kLineWidth, lines);
    lines += '\n';
    pieces.PassWhenFull();
  }
  lines += '\n';
  pieces.Pass();
}

// A name or schema line as written: literal keys in it (a header line
// that quotes an attribute name, or a tuple line read as a header) give
// back the literal they stand for.
std::string Shown(const RunRecord& record, std::string_view text) {
  return Printable(RestoreLiterals(text, record.Literals()));
}

// A file of a hundred thousand small relations has a section as long as
// relalg's own output.
void WriteRelationsSection(const RunRecord& record,
                           const ExplainOptions& options, const Painter& paint,
                           const ByteSink& out) {
  if (record.blocks.empty()) return;
  TableRoom room;
  Pieces pieces(out);
  std::string& buffer = pieces.Text();
  buffer += paint.Bold("relations");
  buffer += ":\n";
  for (const LoadedBlock& block : record.blocks) {
    buffer += "  ";
    buffer += paint.Bold(Shown(record, block.name));
    buffer += Shown(record, block.relation.SchemaLine());
    buffer += "  line ";
    AppendNumber(block.header_line, buffer);
    buffer += ", ";
    buffer += Tuples(block.relation);
    if (!block.stored) buffer += " (ignored: the name is taken)";
    buffer += '\n';
    AppendTableOf(block.relation, options.rows, kIndent, room, buffer);
    pieces.PassWhenFull();
  }
  buffer += '\n';
  pieces.Pass();
}

std::string RenameLines(const Relacio& renamed, const StepRecord& step) {
  const std::vector<std::string> old_names = AttributeNames(renamed);
  const std::vector<std::string>& new_names = step.NewNames();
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

// Room that one step's section after another reuses.
struct StepRoom {
  TableRoom table;
  std::string text;
};

// Appends a step's section to `out`, built in place: the account of a deep
// query has tens of thousands of them.
void AppendStepSection(const RunRecord& record, const StepRecord& step,
                       std::size_t number, const LineColumns& columns,
                       const ExplainOptions& options, const Painter& paint,
                       StepRoom& room, std::string& out) {
  const Karakterlanc& literals = record.Literals();
  const std::string_view written = WrittenCall(record, step);
  out += "  ";
  room.text.clear();
  AppendNumber(number, room.text);
  room.text += '.';
  paint.AppendBold(room.text, out);
  out += " col ";
  AppendNumber(columns.Of(RawAt(record, step.at)), out);
  out += "  ";
  AppendCutToWidth(written, kLineWidth, out);
  out += '\n';
  // A call with a call inside it has a second '(': the search stops there.
  const std::size_t opening = written.find('(');
  if (opening != std::string_view::npos &&
      written.find('(', opening + 1) != std::string_view::npos) {
    out += kIndent;
    out += "as evaluated: ";
    // The call's start first: most often it is all the cut shows.
    const std::string_view arguments = step.arguments.str();
    room.text.assign(step.word);
    room.text += '(';
    room.text += arguments.substr(0, kLineWidth + 1);
    if (!AppendCutOfHead(room.text, kLineWidth, out)) {
      room.text.resize(step.word.size() + 1);
      room.text += arguments;
      room.text += ')';
      AppendRestoredCut(room.text, literals, kLineWidth, out);
    }
    out += '\n';
  }
  out += kIndent;
  out += "from ";
  const auto operands = record.OperandsOf(step);
  for (std::size_t k = 0; k < operands.size(); ++k) {
    const Operand& operand = operands[k];
    if (k > 0) out += " and ";
    AppendNameCut(operand.name, literals, kLineWidth, out);
    out += " (";
    AppendTuples(operand.relation, out);
    out += ')';
  }
  out += '\n';
  for (const ConditionCount& condition : step.Conditions()) {
    out += kIndent;
    if (condition.group) out += "group ";
    AppendShown(condition.text, literals, out);
    out += " kept ";
    AppendCounted(condition.kept, "tuple", "tuples", out);
    out += '\n';
  }
  if (step.kind == StepKind::kRename && !operands.empty()) {
    out += RenameLines(operands[0].relation, step);
  }
  out += kIndent;
  out += "gives ";
  room.text.clear();
  AppendNameCut(step.result_name, literals, kLineWidth, room.text);
  paint.AppendBold(room.text, out);
  AppendShown(SchemaLineOf(step.result), literals, out);
  out += ", ";
  AppendTuples(step.result, out);
  out += '\n';
  AppendTableOf(step.result, options.rows, kTableIndent, room.table, out);
}

void WriteStepsSection(const RunRecord& record, const ExplainOptions& options,
                       const Painter& paint, const ByteSink& out) {
  if (std::none_of(
          record.steps.begin(), record.steps.end(),
          [](const StepRecord& step) { return IsRelational(step.kind); })) {
    return;
  }
  out(paint.Bold("steps"));
  out(":\n");
  std::size_t number = 0;
  const LineColumns columns(record.raw_query);
  StepRoom room;
  Pieces pieces(out);
  for (const StepRecord& step : record.steps) {
    if (!IsRelational(step.kind)) continue;
    AppendStepSection(record, step, ++number, columns, options, paint, room,
                      pieces.Text());
    pieces.PassWhenFull();
  }
  pieces.Text() += '\n';
  pieces.Pass();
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
                      const ByteSink& out) {
  const Painter paint(options.color);
  if (record.status == ExitStatus::kUsage) {
    out(paint.Bold(Printable(record.input_name) + ":"));
    out(" ");
    out(paint.Error("error:"));
    out(" cannot be read");
    if (!record.open_error.empty()) {
      out(": ");
      out(record.open_error);
    }
    out("\n");
  } else {
    // Built once for the query section and the warnings: a deep query has
    // tens of thousands of calls.
    const std::vector<CallNode> calls =
        CallTree(record.raw_query, record.calls);
    WriteQuerySection(record, options, calls, paint, out);
    WriteRelationsSection(record, options, paint, out);
    WriteStepsSection(record, options, paint, out);
    out(ResultSection(record, options, paint));
    std::vector<Diagnostic> diagnostics = FindWarnings(record, calls);
    for (Diagnostic& error : DiagnoseRefusal(record)) {
      diagnostics.push_back(std::move(error));
    }
    for (const Diagnostic& diagnostic : diagnostics) {
      out(FormatDiagnostic(diagnostic, record, paint));
    }
  }
  const int code = static_cast<int>(record.status);
  out(paint.Bold("status " + std::to_string(code) + ":"));
  out(" ");
  out(StatusMeaning(record.status));
  out("\n");
}

std::string Explain(const RunRecord& record, const ExplainOptions& options) {
  std::string text;
  WriteExplanation(record, options,
                   [&text](std::string_view piece) { text += piece; });
  return text;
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
