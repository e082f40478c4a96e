// The reason a run was refused comes from the run itself (the observer's
// refusal); this file only finds where in the line the user wrote the
// cause stands, and how to say it. Causes that the line shows at once come
// first, whatever step ran into them: a parenthesis that pairs with none,
// then a call word the language does not have. Then the refusal's own
// reason is told, with the call it stopped at located through the call
// tree of the raw line. Suggestions are what a reader needs next: the
// nearest names, the six comparison words, or the way to write an operator
// the language lacks.
#include <algorithm>
#include <cctype>
#include <utility>

#include "explain_diagnostic.h"
#include "explain_words.h"

namespace relalg {

namespace {

Diagnostic Error(std::size_t raw_at, std::string message) {
  Diagnostic diagnostic;
  diagnostic.raw_at = raw_at;
  diagnostic.message = std::move(message);
  return diagnostic;
}

std::optional<Diagnostic> UnpairedDiagnostic(const RunRecord& record) {
  const UnpairedParenthesis unpaired = FindUnpairedParenthesis(record.calls);
  if (unpaired.at == kNowhere) return std::nullopt;
  if (unpaired.opening) {
    Diagnostic diagnostic = Error(
        unpaired.at, "this '(' is never closed: the parentheses do not pair");
    diagnostic.help.push_back("add the missing ')' where its call ends");
    return diagnostic;
  }
  Diagnostic diagnostic =
      Error(unpaired.at, "this ')' closes no '(': the parentheses do not pair");
  diagnostic.help.push_back("remove it, or add the '(' it belongs to");
  return diagnostic;
}

// A connective written between two conditions, as in `EQ(a, 1) AND
// EQ(b, 2)`: the call tree sees the word `AND EQ`. The rewrite takes the
// two conditions from the argument that holds them.
std::optional<Diagnostic> InfixConnective(const std::vector<CallNode>& calls,
                                          const CallNode& call) {
  const std::size_t lead = call.Word().find_first_not_of(' ');
  if (lead == std::string::npos) return std::nullopt;
  const std::string word(call.Word().substr(lead));
  const std::size_t blank = word.find(' ');
  if (blank == std::string::npos || !IsConnectiveWord(word.substr(0, blank)) ||
      !IsLanguageWord(TrimBlanks(word.substr(blank)))) {
    return std::nullopt;
  }
  const std::size_t at = call.WordAt() + lead;
  const CallNode* parent = nullptr;
  for (const CallNode& outer : calls) {
    if (outer.Depth() + 1 == call.Depth() && outer.Open() < at &&
        (outer.Close() == kNowhere || at < outer.Close())) {
      parent = &outer;
    }
  }
  if (parent == nullptr || (parent->ArgumentCount() == 0)) return std::nullopt;
  std::size_t k = 0;
  while (k + 1 < parent->ArgumentCount() && parent->ArgumentAt(k + 1) <= at) {
    ++k;
  }
  const std::string_view text = parent->Raw(k);
  const std::size_t offset = at - parent->ArgumentAt(k);
  const std::string connective = word.substr(0, blank);
  const std::string left = TrimBlanks(text.substr(0, offset));
  const std::string right = TrimBlanks(text.substr(offset + blank));
  Diagnostic diagnostic =
      Error(at, Quoted(connective) +
                    " stands between two conditions: a connective is a "
                    "call, written in front of the conditions it joins");
  if (!left.empty() && !right.empty()) {
    diagnostic.help.push_back(
        "write " + Quoted(connective + "(" + left + ", " + right + ")"));
  }
  return diagnostic;
}

std::optional<Diagnostic> UnknownWordDiagnostic(
    const std::vector<CallNode>& calls) {
  for (const CallNode& call : calls) {
    if (IsLanguageWord(call.Word())) continue;
    if (std::optional<Diagnostic> infix = InfixConnective(calls, call)) {
      return infix;
    }
    if (TrimBlanks(call.Word()).empty()) {
      Diagnostic diagnostic =
          Error(call.Open(), "this '(' follows no call word");
      diagnostic.help.push_back(
          "parentheses only hold the arguments of a call, as in " +
          ExampleCall(Word::kUnion));
      return diagnostic;
    }
    Diagnostic diagnostic = Error(
        call.WordAt(), Quoted(call.Word()) + " is no word of the language");
    diagnostic.help = SuggestForWord(call);
    return diagnostic;
  }
  return std::nullopt;
}

std::string NeedsWhat(std::string_view word) {
  const LanguageWord* entry = FindWord(word);
  if (entry == nullptr || entry->kind != WordKind::kRelational) {
    return "more arguments";
  }
  if (entry->operands == 2) return "two relations";
  if (entry->word == Word::kProject) {
    return "a relation and the attributes to keep";
  }
  if (entry->word == Word::kSelect) return "a relation and a condition";
  return "a relation and its new name";  // rename, the last of one operand
}

void SuggestNames(std::string_view name, const RunRecord& record,
                  Diagnostic& diagnostic) {
  const std::vector<std::string> names = RelationNames(record);
  const std::string trimmed = TrimBlanks(name);
  if (trimmed != name &&
      std::find(names.begin(), names.end(), trimmed) != names.end()) {
    diagnostic.help.push_back("the blank in " + Quoted(name) +
                              " is part of the name: write " + Quoted(trimmed));
    return;
  }
  const std::vector<std::string> nearest = NearestWords(name, names, 3);
  if (!nearest.empty()) {
    diagnostic.help.push_back("did you mean " + JoinQuoted(nearest, " or ") +
                              "?");
  }
  if (!names.empty()) {
    diagnostic.help.push_back("the relations are " + JoinQuoted(names, ", "));
  }
}

// Where the step's argument `k` starts (0: the relation, 1: what follows
// its comma): as the run read it, else as the call is written, else the
// step's word.
std::size_t ArgumentAt(const RunRecord& record, const StepRecord& step,
                       const CallNode* call, std::size_t k) {
  if (k < step.argument_spans.size()) {
    return RawAt(record, step.argument_spans[k].from);
  }
  return call != nullptr ? ArgumentStart(*call, k) : RawAt(record, step.at);
}

Diagnostic UnknownOperand(const RunRecord& record, const RefusalRecord& refusal,
                          const CallNode* call) {
  const StepRecord& step = refusal.step;
  const std::string& name = refusal.refused_name;
  const auto operands = record.OperandsOf(step);
  std::size_t k = 0;
  while (k + 1 < operands.size() && operands[k].name != name) ++k;
  const std::size_t at = ArgumentAt(record, step, call, k);
  if (name.find(',') != std::string::npos && call != nullptr) {
    return Error(at, Quoted(step.word) + " takes " + NeedsWhat(step.word) +
                         "; it is given " +
                         std::to_string(call->ArgumentCount()));
  }
  Diagnostic diagnostic = Error(at, "no relation is named " + Quoted(name));
  SuggestNames(name, record, diagnostic);
  return diagnostic;
}

Diagnostic NameTaken(const RunRecord& record, const RefusalRecord& refusal,
                     const CallNode* call) {
  const StepRecord& step = refusal.step;
  const std::string& name = refusal.refused_name;
  const std::size_t at = ArgumentAt(record, step, call, 1);
  Diagnostic diagnostic = Error(at, "rename onto " + Quoted(name) +
                                        ", a name that another relation bears");
  for (const LoadedBlock& block : record.blocks) {
    if (block.stored && block.name == name) {
      diagnostic.help.push_back("the input relation " + Quoted(name) +
                                " (line " + std::to_string(block.header_line) +
                                ") bears it");
    }
  }
  for (const StepRecord& done : record.steps) {
    if (done.result_name != name || done.at == kNowhere) continue;
    diagnostic.help.push_back(
        "the result of " + Quoted(done.word + "(…)") + " at column " +
        std::to_string(ColumnOf(record.raw_query, RawAt(record, done.at))) +
        " bears it");
  }
  diagnostic.help.push_back("choose a name that no relation bears");
  return diagnostic;
}

Diagnostic TooFewArguments(std::size_t word_at, const std::string& word) {
  Diagnostic diagnostic =
      Error(word_at, Quoted(word) + " needs " + NeedsWhat(word));
  if (const LanguageWord* entry = FindWord(word);
      entry != nullptr && entry->kind == WordKind::kRelational) {
    diagnostic.help.push_back("write it as " +
                              Quoted(ExampleCall(entry->word)));
  }
  return diagnostic;
}

Diagnostic EmptyName(std::size_t word_at, const std::string& word,
                     const CallNode* call) {
  std::size_t at = word_at;
  if (call != nullptr) {
    for (std::size_t k = 0; k < call->ArgumentCount(); ++k) {
      if (call->Evaluated(k).empty()) {
        at = ArgumentStart(*call, k);
        break;
      }
    }
  }
  return Error(at, Quoted(word) + " is given an empty name here");
}

Diagnostic NoResult(const RunRecord& record) {
  const std::string& raw = record.raw_query;
  const std::size_t first = raw.find_first_not_of(' ');
  if (first == std::string::npos) {
    Diagnostic diagnostic = Error(0, "the query line is empty");
    diagnostic.help.push_back(
        "the first line of the file holds the query, such as " +
        ExampleCall(Word::kSelect));
    return diagnostic;
  }
  const std::string name =
      RestoreLiterals(record.normalised_query, record.Literals());
  Diagnostic diagnostic = Error(first, "no relation is named " + Quoted(name));
  if (name.starts_with(kByteOrderMark)) {
    diagnostic.help.push_back(ByteOrderMarkHelp(
        std::string_view(name).substr(kByteOrderMark.size())));
  }
  SuggestNames(name, record, diagnostic);
  return diagnostic;
}

Diagnostic ByReason(const RunRecord& record, const RefusalRecord& refusal,
                    const std::vector<CallNode>& calls) {
  const StepRecord& step = refusal.step;
  const std::size_t word_at = RawAt(record, step.at);
  const CallNode* call = CallAt(calls, word_at);
  switch (refusal.reason) {
    case Refusal::kUnknownOperand:
      return UnknownOperand(record, refusal, call);
    case Refusal::kNameTaken:
      return NameTaken(record, refusal, call);
    case Refusal::kNoResult:
      return NoResult(record);
    case Refusal::kConditionWithoutMeaning:
      return ConditionDiagnostic(record, refusal, calls, call);
    case Refusal::kTooFewArguments:
      return TooFewArguments(word_at, step.word);
    case Refusal::kEmptyName:
      return EmptyName(word_at, step.word, call);
    case Refusal::kTooDeep:
      return Error(0,
                   "the query nests " +
                       std::to_string(std::count(record.raw_query.begin(),
                                                 record.raw_query.end(), '(')) +
                       " calls, too deep to be evaluated");
    // Refusals the account tells by the call alone; every value is named,
    // so that a new one is not passed over in silence.
    case Refusal::kNone:
    case Refusal::kNotACall:
    case Refusal::kCallNotFound:
    case Refusal::kUnpairedParentheses:
    case Refusal::kNoProgress:
      break;
  }
  return Error(word_at, "this call cannot be evaluated: " +
                            Quoted(step.word + "(" + step.arguments + ")"));
}

}  // namespace

std::vector<Diagnostic> DiagnoseRefusal(const RunRecord& record) {
  if (!record.refusal) return {};
  const RefusalRecord& refusal = *record.refusal;
  // A query too deep was not looked at: nothing in it is to blame.
  if (refusal.reason == Refusal::kTooDeep) {
    return {ByReason(record, refusal, {})};
  }
  const std::vector<CallNode> calls = CallTree(record.raw_query, record.calls);
  std::optional<Diagnostic> in_line = UnpairedDiagnostic(record);
  if (!in_line) in_line = UnknownWordDiagnostic(calls);
  if (!in_line) return {ByReason(record, refusal, calls)};
  // An operand that names no relation stopped the run before the fault in
  // the line was reached: both are said. A misspelt call word becomes an
  // operand itself (project(Union(R,S),a) reads Union as a relation): then
  // the word is the one fault.
  const std::string& name = refusal.refused_name;
  const bool word_as_operand =
      std::any_of(calls.begin(), calls.end(), [&](const CallNode& call) {
        return !IsLanguageWord(call.Word()) && TrimBlanks(call.Word()) == name;
      });
  if (refusal.reason == Refusal::kUnknownOperand && !word_as_operand &&
      name.find_first_of(",(") == std::string::npos) {
    return {ByReason(record, refusal, calls), *in_line};
  }
  return {*in_line};
}

}  // namespace relalg
