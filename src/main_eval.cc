// The query text is evaluated by rewriting it, one innermost call at a
// time. Each turn of the loop cuts out the call whose '(' is the last one in
// the text: the few characters in front of that '(' (the word, perhaps with
// the end of the previous argument in front of it), the '(' and the
// arguments up to the next ')'. The step cuts that call text once into
// lead, word and arguments, finds the call in the query text, and does what
// its word asks: a relational word computes its result, stores it in the
// catalogue and puts its name in place of the call; AND and OR turn their
// parentheses into braces; any other word, a part of a select condition,
// becomes a comma list. Every step removes one '(', so the loop ends, and
// the text left is the name of the final result.
#include "main_eval.h"

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "karakterlanc.h"
#include "main_columns.h"

namespace relalg {

namespace {

// Counted a '(' at a time, with memchr, which reads long texts fastest.
std::size_t CountOpenings(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = text.find('('); at != std::string_view::npos;
       at = text.find('(', at + 1)) {
    ++count;
  }
  return count;
}

// The ')' that closes a call is not part of its call text but is replaced
// with it.
constexpr std::size_t kClosingParenthesis = 1;

// The first occurrence of the call text that its closing ')' follows; the
// first occurrence at all when there is none such. The call text carries
// no ')', so a bare first occurrence may be the start of a longer call
// (EQ(a,1 inside EQ(a,12)).
std::size_t FindCall(std::string_view query, std::string_view call) {
  const std::size_t first = query.find(call);
  for (std::size_t at = first; at != std::string_view::npos;
       at = query.find(call, at + 1)) {
    const std::size_t end = at + call.size();
    if (end < query.size() && query[end] == ')') return at;
  }
  return first;
}

// The arguments of a relational call: the first one (a relation's name)
// and the rest after its comma.
struct Arguments {
  std::string_view first;
  std::string_view rest;
};

// `comma`: the first ',' of the arguments when the caller knows it, else
// npos.
std::optional<Arguments> SplitArguments(
    std::string_view arguments, std::size_t comma = std::string_view::npos) {
  if (comma == std::string_view::npos) comma = arguments.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  return Arguments{arguments.substr(0, comma), arguments.substr(comma + 1)};
}

// A relational call names a relation first, and has a comma after it.
Refusal CheckArguments(const std::optional<Arguments>& arguments) {
  if (!arguments) return Refusal::kTooFewArguments;
  if (arguments->first.empty()) return Refusal::kEmptyName;
  return Refusal::kNone;
}

// A nested call comes with the end of the previous argument in front of its
// word: a character and a comma in front of a five-letter word, a comma in
// front of a six-letter one. That lead stays in the query text. Any other
// lead goes with the call.
bool KeepsLead(const Call& call) {
  switch (call.kind) {
    case StepKind::kUnion:
    case StepKind::kMinus:
      return call.lead.size() == 2 && call.lead[0] != ',' &&
             call.lead[1] == ',';
    case StepKind::kRename:
    case StepKind::kSelect:
      return call.lead == ",";
    default:
      return false;
  }
}

// Copies the stretch a step is about to rewrite, when the step was asked
// to keep it: only an observer needs it, and only the stretch, not the
// whole text.
void KeepReplaced(std::string_view query, StepOutcome& outcome) {
  if (!outcome.keep_replaced) return;
  outcome.replaced.assign(
      query.substr(outcome.replaced_from, outcome.replaced_length));
}

// The stretch a relational call's result name takes the place of: from its
// word (or its lead) to its ')'.
void MarkCall(const Call& call, std::string_view query, StepOutcome& outcome) {
  const std::size_t kept = KeepsLead(call) ? call.lead.size() : 0;
  outcome.replaced_from = outcome.call_at + kept;
  outcome.replaced_length =
      std::min(call.text.size() - kept + kClosingParenthesis,
               query.size() - outcome.replaced_from);
  const std::string_view stretch =
      query.substr(outcome.replaced_from, outcome.replaced_length);
  // Plain arguments are not read for a '(': the call's is the last. The
  // byte past the call text is its ')' only where the call is closed: an
  // open call found further left takes whatever byte follows it there.
  outcome.openings_removed =
      outcome.plain_arguments
          ? CountOpenings(stretch.substr(0, call.Open() - kept + 1)) +
                CountOpenings(stretch.substr(
                    std::min(stretch.size(), call.text.size() - kept)))
          : CountOpenings(stretch);
  KeepReplaced(query, outcome);
}

// The '(' in a result name; none in one made of plain arguments.
std::size_t OpeningsIn(std::string_view name, const StepOutcome& outcome) {
  return outcome.plain_arguments ? 0 : CountOpenings(name);
}

// Puts the name in place of the marked stretch.
void ReplaceCall(std::string_view name, std::string& query,
                 StepOutcome& outcome) {
  query.replace(outcome.replaced_from, outcome.replaced_length, name);
  outcome.result_name =
      std::string_view(query).substr(outcome.replaced_from, name.size());
  outcome.openings_added = OpeningsIn(outcome.result_name, outcome);
}

// The length of a result name written out from its parts.
std::size_t NameSize(const ComposedName& parts, std::string_view first,
                     std::string_view second) {
  return parts.prefix.size() + first.size() + parts.middle.size() +
         second.size() + parts.suffix.size();
}

// Puts the result name, its kept parts with the operands' texts between
// them, in place of the call. A deep query's operand is as long as the
// query: it is moved once, to its place in the name, not copied into a
// name of its own first. Each part moves towards the text's start (every
// word is longer than the parts in front of an operand), in order, so a
// move reads nothing an earlier one overwrote, even where the call text
// views the query text.
void PlaceResultName(const Call& call, const ComposedName& parts,
                     std::string_view first, std::string_view second,
                     std::string& query, StepOutcome& outcome) {
  MarkCall(call, query, outcome);
  const std::size_t size = NameSize(parts, first, second);
  if (size > outcome.replaced_length) {
    // Only a long digit suffix makes the name the longer: written apart.
    std::string name;
    for (const std::string_view part :
         {std::string_view(parts.prefix), first, std::string_view(parts.middle),
          second, std::string_view(parts.suffix)}) {
      name.append(part);
    }
    ReplaceCall(name, query, outcome);
  } else {
    char* out = query.data() + outcome.replaced_from;
    for (const std::string_view part :
         {std::string_view(parts.prefix), first, std::string_view(parts.middle),
          second, std::string_view(parts.suffix)}) {
      if (part.empty()) continue;  // an empty view may hold no address
      memmove(out, part.data(), part.size());
      out += part.size();
    }
    query.erase(outcome.replaced_from + size, outcome.replaced_length - size);
    outcome.result_name =
        std::string_view(query).substr(outcome.replaced_from, size);
    outcome.openings_added = OpeningsIn(outcome.result_name, outcome);
  }
  outcome.first_in_name =
      outcome.result_name.substr(parts.prefix.size(), first.size());
  outcome.second_in_name = outcome.result_name.substr(
      parts.prefix.size() + first.size() + parts.middle.size(), second.size());
}

// AND(..) and OR(..): the group's '(' becomes '{' and the ')' that
// balances it '}', so that the select condition reads it as a group.
void GroupStep(const Call& call, std::string& query, StepOutcome& outcome) {
  const std::size_t group = outcome.call_at + call.Open();
  std::size_t depth = 0;
  std::size_t end = group;
  for (; end < query.size(); ++end) {
    if (query[end] == '(') ++depth;
    if (query[end] == ')' && --depth == 0) break;
  }
  if (end == query.size()) {
    outcome.refusal = Refusal::kUnpairedParentheses;
    return;
  }
  outcome.openings_removed =
      CountOpenings(std::string_view(query).substr(group, end - group + 1));
  outcome.openings_added = outcome.openings_removed - 1;
  outcome.replaced_from = group;
  outcome.replaced_length = end - group + 1;
  KeepReplaced(query, outcome);
  query[group] = '{';
  query[end] = '}';
}

// Comparisons and NOT: WORD(a,b) becomes WORD,a,b, the form the select
// condition reads.
void ConditionStep(const Call& call, std::string& query, StepOutcome& outcome) {
  outcome.replaced_from = outcome.call_at;
  outcome.replaced_length = std::min(call.text.size() + kClosingParenthesis,
                                     query.size() - outcome.call_at);
  outcome.openings_removed = CountOpenings(std::string_view(query).substr(
      outcome.replaced_from, outcome.replaced_length));
  KeepReplaced(query, outcome);
  // The query text holds the call text at call_at already (call_text may
  // view it there, and is not read after the edit): only its ')' goes, and
  // its '(' becomes a comma.
  outcome.openings_added = CountOpenings(call.text) - 1;
  if (outcome.replaced_length > call.text.size()) {
    query.erase(outcome.call_at + call.text.size(), kClosingParenthesis);
  }
  query[outcome.call_at + call.Open()] = ',';
}

// The relation an operand names, and its kept name: as the caller knows it,
// else looked up by its text.
std::optional<Lista::Found> FindOperand(
    const Lista& catalogue, std::string_view text,
    const std::optional<Lista::Found>& known) {
  if (known) return known;
  return catalogue.Find(text);
}

// The result of union, minus and product, and its name before it is made
// unique.
Refusal Combine(Lista& catalogue, const Call& call, const Arguments& arguments,
                Lista::Found& first, const StepHints& known,
                StepOutcome& outcome, ComposedName& name) {
  if (arguments.rest.empty()) return Refusal::kEmptyName;
  const std::optional<Lista::Found> second =
      FindOperand(catalogue, arguments.rest, known.rest);
  if (!second) {
    outcome.refused_name = arguments.rest;
    return Refusal::kUnknownOperand;
  }
  const char* sign = call.kind == StepKind::kUnion   ? "U"
                     : call.kind == StepKind::kMinus ? "-"
                                                     : "\xD7";
  name = {"[", first.name, sign, second->name, "]"};
  if (call.kind == StepKind::kMinus && known.last_call &&
      catalogue.Composed(first.name)) {
    // No step follows, and the text left is longer than this operand's
    // name: an earlier result read here is never read again, and gives its
    // tuples up to the difference.
    catalogue.Release(first.name);
    outcome.result = std::move(first.relacio) - second->relacio;
    return Refusal::kNone;
  }
  outcome.result =
      call.kind == StepKind::kUnion   ? first.relacio + second->relacio
      : call.kind == StepKind::kMinus ? first.relacio - second->relacio
                                      : first.relacio * second->relacio;
  return Refusal::kNone;
}

// The result of a relational call other than rename, and its name before
// it is made unique.
Refusal Compute(Lista& catalogue, const Call& call, const Arguments& arguments,
                SelectionObserver* selection, const StepHints& known,
                StepOutcome& outcome, ComposedName& name) {
  std::optional<Lista::Found> first =
      FindOperand(catalogue, arguments.first, known.first);
  if (!first) {
    outcome.refused_name = arguments.first;
    return Refusal::kUnknownOperand;
  }
  if (call.kind == StepKind::kProject) {
    name = {"Pr[", first->name, "", kNoName, "]"};
    outcome.result = first->relacio.Leszukit(arguments.rest);
    return Refusal::kNone;
  }
  if (call.kind == StepKind::kSelect) {
    name = {"Sel[", first->name, "", kNoName, "]"};
    std::optional<Relacio> selected =
        first->relacio.Kivalaszt(std::string(arguments.rest), selection);
    if (!selected) return Refusal::kConditionWithoutMeaning;
    outcome.result = std::move(*selected);
    return Refusal::kNone;
  }
  return Combine(catalogue, call, arguments, *first, known, outcome, name);
}

// union, minus, product, project and select: the result is stored under a
// name no entry bears, and the name takes the call's place.
void OperatorStep(Lista& catalogue, const Call& call, std::string& query,
                  SelectionObserver* selection, const StepHints& known,
                  StepOutcome& outcome) {
  const std::optional<Arguments> arguments =
      SplitArguments(call.arguments, known.comma);
  outcome.refusal = CheckArguments(arguments);
  ComposedName name;
  if (outcome.refusal == Refusal::kNone) {
    outcome.refusal =
        Compute(catalogue, call, *arguments, selection, known, outcome, name);
  }
  if (outcome.refusal != Refusal::kNone) {
    outcome.result = Relacio();
    return;
  }
  Vizsgal1(catalogue, name);
  // The second operand's text is in the name only where its kept name is.
  const std::string_view second =
      name.second != kNoName ? arguments->rest : std::string_view();
  const ComposedName parts{name.prefix, kNoName, name.middle, kNoName,
                           name.suffix};
  // A result name is written out in full into the query text (the
  // catalogue keeps it by its parts): a name that would take too much of
  // what is left is refused as memory running out.
  RequireMemory(NameSize(parts, arguments->first, second),
                MemoryShare::kResultNames);
  catalogue.Betesz(std::move(name), outcome.result);
  PlaceResultName(call, parts, arguments->first, second, query, outcome);
}

// Renames the relation the first argument names, in place: rename(A,N) or
// rename(A,N,names), which renames its attributes by position too.
Refusal Rename(Lista& catalogue, const Arguments& arguments,
               std::string_view name, StepOutcome& outcome) {
  if (name.empty()) return Refusal::kEmptyName;
  // Two relations under one name would leave the query's later mentions
  // of it meaning either; a relation may keep its own name.
  if (name != arguments.first && catalogue.Eleme(name)) {
    outcome.refused_name = name;
    return Refusal::kNameTaken;
  }
  const std::size_t comma = arguments.rest.find(',');
  const bool with_names = comma != std::string_view::npos;
  const std::string_view names =
      with_names ? arguments.rest.substr(comma + 1) : std::string_view();
  if (catalogue.Eleme(arguments.first)) {
    if (with_names) {
      catalogue.Atnevez(arguments.first, std::string(name), names);
    } else {
      catalogue.Atnevez(arguments.first, std::string(name));
    }
    return Refusal::kNone;
  }
  // A name a rename took away: rename the relation it stood for.
  std::optional<Relacio> former = catalogue.Operand(arguments.first);
  if (!former) {
    outcome.refused_name = arguments.first;
    return Refusal::kUnknownOperand;
  }
  if (with_names) former->Atnevez(names);
  catalogue.Betesz(std::string(name), std::move(*former));
  return Refusal::kNone;
}

void RenameStep(Lista& catalogue, const Call& call, std::string& query,
                StepOutcome& outcome) {
  const std::optional<Arguments> arguments = SplitArguments(call.arguments);
  outcome.refusal = CheckArguments(arguments);
  if (outcome.refusal != Refusal::kNone) return;
  const std::string_view name =
      arguments->rest.substr(0, arguments->rest.find(','));
  outcome.refusal = Rename(catalogue, *arguments, name, outcome);
  if (outcome.refusal != Refusal::kNone) return;
  if (std::optional<Relacio> renamed = catalogue.Operand(name)) {
    outcome.result = std::move(*renamed);
  }
  // The name may view the text it replaces.
  const std::string new_name(name);
  MarkCall(call, query, outcome);
  ReplaceCall(new_name, query, outcome);
}

// Where `part`, a view of `whole`, stands in it.
std::size_t OffsetIn(std::string_view whole, std::string_view part) {
  return static_cast<std::size_t>(part.data() - whole.data());
}

// The step as the observer sees it, in values of its own. A step that put
// its operands into its result's name tells them from there, so its call
// text may be given cut (call_size is its whole length).
EvaluationStep Describe(std::size_t size_before, std::string_view after,
                        std::string_view call_text, std::size_t call_size,
                        std::size_t cut_at, StepOutcome& outcome) {
  EvaluationStep step;
  step.query_after = after;
  // A step refused before it rewrote the text (any refusal but making no
  // progress) is told with the text as it was.
  if (outcome.refusal == Refusal::kNone ||
      outcome.refusal == Refusal::kNoProgress) {
    step.replaced = std::move(outcome.replaced);
    step.replacement_length =
        after.size() + outcome.replaced_length - size_before;
  }
  step.call = call_text;
  step.call_size = call_size;
  step.cut_at = cut_at;
  step.call_at = outcome.call_at;
  step.replaced_from = outcome.replaced_from;
  step.replaced_length = outcome.replaced_length;
  step.result_name = outcome.result_name;
  step.refused_name = outcome.refused_name;
  step.result = outcome.result;
  const std::optional<Call> call = ParseCall(call_text);
  if (!call) return step;
  step.kind = call->kind;
  step.lead = call->lead;
  step.word = call->word;
  step.arguments = call->arguments;
  const bool placed = !outcome.first_in_name.empty();
  const std::optional<Arguments> arguments =
      placed ? Arguments{outcome.first_in_name, outcome.second_in_name}
             : SplitArguments(call->arguments);
  const bool relational =
      call->kind != StepKind::kGroup && call->kind != StepKind::kCondition;
  if (!relational || !arguments) return step;
  if (outcome.call_at != std::string::npos) {
    const std::size_t open = outcome.call_at + call->Open();
    const std::size_t first_end = open + 1 + arguments->first.size();
    step.argument_spans = {{open + 1, first_end},
                           {first_end + 1, outcome.call_at + call_size}};
  }
  step.operands.emplace_back(arguments->first);
  const LanguageWord* entry = FindWord(call->word);
  if (entry != nullptr && entry->operands == 2) {
    step.operands.emplace_back(arguments->rest);
  }
  for (const std::string_view operand : step.operands) {
    step.operands_in_result.push_back(
        placed ? OffsetIn(outcome.result_name, operand) : std::string::npos);
  }
  return step;
}

// Ends the evaluation: the query as a whole cannot be evaluated.
ExitStatus RefuseQuery(EvaluationObserver* observer, const std::string& query,
                       Refusal reason) {
  if (observer != nullptr) {
    EvaluationStep step;
    step.query_after = query;
    observer->StepRefused(step, reason);
  }
  return ExitStatus::kNotEvaluable;
}

// Writes the relation the text left by the steps names.
ExitStatus WriteResult(const Lista& catalogue, const std::string& query,
                       Output& output, EvaluationObserver* observer) {
  if (query.empty()) return RefuseQuery(observer, query, Refusal::kNoResult);
  const int index = catalogue.Keres(query);
  if (index == catalogue.Elemszam()) {
    return RefuseQuery(observer, query, Refusal::kNoResult);
  }
  const Relacio result = catalogue[index];
  output.Hiext(query, result);
  if (observer != nullptr) observer->ResultWritten(query, result);
  return ExitStatus::kDone;
}

}  // namespace

// With memrchr, as call texts are as long as the result names in them.
std::size_t LastOpening(std::string_view text) {
  const void* found = memrchr(text.data(), '(', text.size());
  if (found == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(found) -
                                  text.data());
}

StepOutcome PerformStep(Lista& catalogue, std::string_view call_text,
                        std::string& query, SelectionObserver* selection,
                        const StepHints& known) {
  StepOutcome outcome;
  outcome.keep_replaced = known.keep_replaced;
  outcome.plain_arguments = known.plain_arguments;
  const std::optional<Call> call = ParseCall(call_text);
  if (!call) {
    outcome.refusal = Refusal::kNotACall;
    return outcome;
  }
  outcome.kind = call->kind;
  outcome.call_at = known.call_at != std::string::npos
                        ? known.call_at
                        : FindCall(query, call_text);
  if (outcome.call_at == std::string::npos) {
    outcome.refusal = Refusal::kCallNotFound;
    return outcome;
  }
  switch (call->kind) {
    case StepKind::kGroup:
      GroupStep(*call, query, outcome);
      break;
    case StepKind::kCondition:
      ConditionStep(*call, query, outcome);
      break;
    case StepKind::kRename:
      RenameStep(catalogue, *call, query, outcome);
      break;
    default:
      OperatorStep(catalogue, *call, query, selection, known, outcome);
      break;
  }
  return outcome;
}

Evaluation::Evaluation(RunContext& context, EvaluationObserver* observer)
    : context_(context),
      observer_(observer),
      openings_(CountOpenings(context.query_text)) {
  if (openings_ > kMaxCalls) {
    RefuseQuery(observer_, context_.query_text, Refusal::kTooDeep);
    refused_ = true;
  }
}

// A step that moves its operands into its result's name leaves the
// observer no call text to view, yet the name holds all of it the observer
// is told but the start of the arguments: only that start is copied, not
// the call, which a deep query makes as long as itself.
bool Evaluation::KeepStart(std::string_view call,
                           std::size_t arguments_wanted) {
  const std::optional<Call> parsed = ParseCall(call);
  if (!parsed || arguments_wanted >= parsed->arguments.size()) return false;
  switch (parsed->kind) {
    case StepKind::kUnion:
    case StepKind::kMinus:
    case StepKind::kProduct:
    case StepKind::kProject:
    case StepKind::kSelect:
      call_.assign(call.substr(0, parsed->Open() + 1 + arguments_wanted));
      return true;
    default:
      return false;
  }
}

bool Evaluation::Step() {
  if (refused_ || openings_ == 0) return false;
  std::string& query = context_.query_text;
  const std::size_t open =
      last_open_ != std::string::npos ? last_open_ : query.rfind('(');
  // The count of '(' is kept step by step; should it ever say more than
  // the text holds, the text decides: no '(' left is the end of the loop.
  if (open == std::string::npos) {
    openings_ = 0;
    return false;
  }
  cut_ = Cut(open);
  if (context_.catalogue.Renames() != renames_) {
    placed_.clear();
    renames_ = context_.catalogue.Renames();
  }
  const std::size_t size_before = query.size();
  StepHints hints = Hints(open);
  hints.plain_arguments = true;
  // A step may view its call text in the query text only where it finds
  // the call there, and only when no observer reads it after the step, or
  // the observer wants no more of it than the start kept apart.
  const bool views_query = cut_.data() != call_.data();
  const std::size_t call_size = cut_.size();
  const bool kept_start = views_query && hints.call_at != std::string::npos &&
                          observer_ != nullptr &&
                          KeepStart(cut_, observer_->ArgumentsWanted());
  if (views_query && !kept_start &&
      (observer_ != nullptr || hints.call_at == std::string::npos)) {
    call_.assign(cut_);
    cut_ = call_;
  }
  // The stretch rewritten is the call: not kept where the call is not.
  hints.keep_replaced = observer_ != nullptr && !kept_start;
  StepOutcome outcome = PerformStep(
      context_.catalogue, cut_, query,
      observer_ != nullptr ? observer_->SelectionWatcher() : nullptr, hints);
  std::size_t left = openings_;
  if (outcome.refusal == Refusal::kNone) {
    Track(size_before, outcome, hints);
    Reindex(open, size_before, outcome);
    left = openings_ + outcome.openings_added - outcome.openings_removed;
    if (left >= openings_) outcome.refusal = Refusal::kNoProgress;
  }
  if (observer_ != nullptr) {
    // A step refused before it rewrote the text is told from the text.
    const bool rewritten = outcome.refusal == Refusal::kNone ||
                           outcome.refusal == Refusal::kNoProgress;
    const EvaluationStep step =
        Describe(size_before, query, kept_start && rewritten ? call_ : cut_,
                 call_size, open, outcome);
    if (outcome.refusal == Refusal::kNone) {
      observer_->StepDone(step);
    } else {
      observer_->StepRefused(step, outcome.refusal);
    }
    // A step that made no progress rewrote the text all the same.
    if (outcome.refusal == Refusal::kNone ||
        outcome.refusal == Refusal::kNoProgress) {
      FollowStep(context_.query_columns, step.kind, step.replaced_from,
                 step.replaced_length, step.replacement_length);
    }
  }
  refused_ = outcome.refusal != Refusal::kNone;
  openings_ = left;
  return !refused_;
}

ExitStatus Evaluation::Finish(Output& output) {
  if (refused_) return ExitStatus::kNotEvaluable;
  return WriteResult(context_.catalogue, context_.query_text, output,
                     observer_);
}

ExitStatus Evaluate(RunContext& context, Output& output,
                    EvaluationObserver* observer) {
  Evaluation evaluation(context, observer);
  while (evaluation.Step()) {
  }
  return evaluation.Finish(output);
}

}  // namespace relalg
