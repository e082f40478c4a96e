// Warnings speak only where the run did something its writer very likely
// did not mean, and each rests on what the run itself produced: the
// relations as loaded, each step's operands and result. Loading warnings
// come from what loading told of each block as it cut its lines (counts of
// tuple lines and values, declarations); step warnings look at the first
// tuple of an operand for its attributes, as the evaluation does, and say
// nothing about an empty operand, whose attributes nobody knows. The note
// on an empty result follows the chain of operands back from the result to
// the first step that was given tuples and kept none.
#include "explain_warnings.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "explain_words.h"

namespace relalg {

// Turns the record of a run into diagnostics without evaluating anything again. FindWarnings
// drives it all: helpers append to one shared vector, first for the query line, then for each
// loaded block, then for each step, and last comes the note on an empty result. StepWarnings pairs
// a step with the call at the same place in the raw query, since the step holds what was evaluated
// and the call holds what was written. Positions come in two sorts: offsets into the raw query,
// passed to MakeWarning, and line numbers of the input, set by AtLine.
Diagnostic MakeWarning(std::size_t raw_at, std::string message,
                       std::string tag) {
  Diagnostic warning;
  warning.severity = Severity::kWarning;
  warning.raw_at = raw_at;
  warning.message = std::move(message);
  warning.tag = std::move(tag);
  return warning;
}

// Leaves the common fields to the form without help, so both set the same severity. The help is a
// list, and a caller can still push more onto it.
Diagnostic MakeWarning(std::size_t raw_at, std::string message, std::string tag,
                       std::string help) {
  Diagnostic warning = MakeWarning(raw_at, std::move(message), std::move(tag));
  warning.help.push_back(std::move(help));
  return warning;
}

namespace {

// For findings in a line of the input rather than in the query. The 0 given as raw_at is only a
// filler: in_query is cleared, and line holds the place.
Diagnostic AtLine(std::uint64_t line, std::string message, std::string tag) {
  Diagnostic warning = MakeWarning(0, std::move(message), std::move(tag));
  warning.line = line;
  warning.in_query = false;
  return warning;
}

std::string Join(const std::vector<std::string>& words) {
  return JoinQuoted(words, ", ");
}

void DuplicateRelationWarning(const RunRecord& record, const LoadedBlock& block,
                              std::vector<Diagnostic>& warnings) {
  // Looks for the block that holds the name. The caller passes only a block that was not stored,
  // and the search takes only stored ones, so a block never finds itself. Names are compared as
  // loaded; literals are restored for the message alone.
  const auto first = std::find_if(
      record.blocks.begin(), record.blocks.end(),
      [&](const LoadedBlock& b) { return b.stored && b.name == block.name; });
  std::string message = "a relation named " +
                        Quoted(RestoreLiterals(block.name, record.Literals())) +
                        " was loaded already";
  // Without a stored block of that name the message still stands, only without a line number.
  if (first != record.blocks.end()) {
    message += " (line " + std::to_string(first->header_line) + ")";
  }
  warnings.push_back(AtLine(block.header_line,
                            message + ": this block is ignored",
                            "duplicate-relation"));
}

// Returns true iff the header declares no attribute at all: R().
bool DeclaresNothing(const LoadedBlock& block) {
  // Such a header still yields one declared entry, with an empty name, so declared.size() is 1 and
  // not 0. Code that counts or lists attributes has to ask here first.
  return block.declared.size() == 1 && block.declared[0].name.empty();
}

// Gathers the untyped attributes of one header into a single warning: R(a, b string, c) gives one
// that names a and c.
void UntypedWarning(const LoadedBlock& block, const std::string& shown,
                    std::vector<Diagnostic>& warnings) {
  std::vector<std::string> untyped;
  for (const DeclaredAttribute& attribute : block.declared) {
    // The nameless entry of R() may be untyped too; without this test it would be listed as an
    // attribute with an empty name.
    if (!attribute.typed && !DeclaresNothing(block)) {
      untyped.push_back(attribute.name);
    }
  }
  if (untyped.empty()) return;
  Diagnostic warning =
      AtLine(block.header_line,
             "the header of " + Quoted(shown) + " declares " + Join(untyped) +
                 " without a type: each takes its own name as its type",
             "untyped-attribute");
  warning.help.push_back(
      "union and minus compare type words too; declare types as in "
      "R(a int, b string)");
  warnings.push_back(std::move(warning));
}

// An attribute name in quotes is read as a literal: relalg keeps it under
// the literal's key, which its output shows in place of the name.
void QuotedAttributeWarning(const LoadedBlock& block, const std::string& shown,
                            std::vector<Diagnostic>& warnings) {
  for (const DeclaredAttribute& attribute : block.declared) {
    // Only a name that opens with a quote matters here; a quote further inside the name is passed
    // over.
    if (!attribute.name.starts_with('\'')) continue;
    // The declaration is cut at its first blank, which may stand inside
    // the quotes.
    const std::string field = attribute.typed
                                  ? attribute.name + " " + attribute.type
                                  : attribute.name;
    // The search starts at 1 to step over the opening quote. For the attribute 'first name', the
    // cut leaves 'first as the name and name' as the type; joined again they give 'first name',
    // with the closing quote at 11, and the first 12 characters are the name as written.
    const std::size_t close = field.find('\'', 1);
    // With no closing quote there is no whole name to quote back, so nothing is said.
    if (close == std::string::npos) continue;
    const std::string name = field.substr(0, close + 1);
    // Takes off the two quotes and the blanks just inside them, then joins the remaining words
    // with underscores, because a header cuts a declaration at its first blank: 'first name'
    // becomes first_name.
    std::string bare = TrimBlanks(name.substr(1, name.size() - 2));
    std::replace(bare.begin(), bare.end(), ' ', '_');
    Diagnostic warning = AtLine(
        block.header_line,
        "the header of " + Quoted(shown) + " writes the attribute name " +
            Quoted(name) +
            " in quotes: a quoted name is read as a literal, and the output "
            "shows a code in its place",
        "quoted-attribute");
    warning.help.push_back("write attribute names without quotes, as " +
                           Quoted(bare));
    warnings.push_back(std::move(warning));
  }
}

// Counts the repeats by subtraction instead of searching for them: 5 tuple lines of which 3 tuples
// are kept means that 2 were dropped.
void DuplicateTupleWarning(const LoadedBlock& block, const std::string& shown,
                           std::vector<Diagnostic>& warnings) {
  const auto stored = static_cast<std::uint64_t>(block.relation.Elemszam());
  // An ignored block has its own warning and is left out here. Returning when the lines are no
  // more than the tuples also keeps the unsigned subtraction below from wrapping: past this point
  // it gives at least 1.
  if (!block.stored || block.tuple_lines <= stored) return;
  warnings.push_back(
      AtLine(block.header_line,
             Quoted(shown) + " has " +
                 Counted(block.tuple_lines, "tuple line", "tuple lines") +
                 " and keeps " + Counted(stored, "tuple", "tuples") + ": " +
                 Counted(block.tuple_lines - stored,
                         "repeats a tuple line before it and is dropped",
                         "repeat a tuple line before them and are dropped"),
             "duplicate-tuple"));
}

// Gives one warning for each mismatch in the block's list. The list may be shorter than
// mismatch_count, and the remainder is told as a number in the help of the last warning.
void ValueCountWarnings(const LoadedBlock& block, const std::string& shown,
                        std::vector<Diagnostic>& warnings) {
  for (const CountMismatch& mismatch : block.mismatches) {
    // For R() this compares with 1, the size of its nameless entry, so the message asks
    // DeclaresNothing before it looks at this flag.
    const bool more = mismatch.values > block.declared.size();
    warnings.push_back(AtLine(
        mismatch.line,
        "this tuple line holds " + Counted(mismatch.values, "value", "values") +
            " and " + Quoted(shown) +
            (DeclaresNothing(block) ? std::string(" declares no attribute: ")
                                    : " has " +
                                          Counted(block.declared.size(),
                                                  "attribute", "attributes") +
                                          ": ") +
            (DeclaresNothing(block) ? "the whole line is one value"
             : more ? "the last attribute takes the rest of the line, "
                      "commas included"
                    : "the last value goes to the rest of the "
                      "attributes, taken as one"),
        "value-count"));
  }
  // Needs at least one listed mismatch whenever the count is above zero, so that back() is a
  // warning pushed by the loop above. With 12 mismatches counted and 5 listed, the help speaks of
  // 7 more tuple lines.
  if (block.mismatch_count > block.mismatches.size()) {
    warnings.back().help.push_back(
        Counted(block.mismatch_count - block.mismatches.size(),
                "more tuple line", "more tuple lines") +
        " of " + Quoted(shown) + " like it");
  }
}

// An ignored block is still checked for its header and its value counts; only the check for
// repeated tuples skips it.
void BlockWarnings(const RunRecord& record, const LoadedBlock& block,
                   std::vector<Diagnostic>& warnings) {
  if (!block.stored) DuplicateRelationWarning(record, block, warnings);
  // A name may hold a literal's key (a tuple line read as a header): it is
  // shown as written.
  const std::string shown = RestoreLiterals(block.name, record.Literals());
  UntypedWarning(block, shown, warnings);
  QuotedAttributeWarning(block, shown, warnings);
  DuplicateTupleWarning(block, shown, warnings);
  ValueCountWarnings(block, shown, warnings);
}

// Compares attribute names alone, not types: an attribute counts as shared when its name stands in
// both operands.
void ProductWarning(const RunRecord& record, const StepRecord& step,
                    std::size_t raw_at, std::vector<Diagnostic>& warnings) {
  const auto operands = record.OperandsOf(step);
  if (operands.size() != 2) return;
  const std::vector<std::string> left = AttributeNames(operands[0].relation);
  const std::vector<std::string> right = AttributeNames(operands[1].relation);
  std::vector<std::string> shared;
  // Walks the right operand's names, so the shared ones are listed in the order in which the right
  // relation has them.
  for (const std::string& name : right) {
    if (std::find(left.begin(), left.end(), name) != left.end()) {
      shared.push_back(name);
    }
  }
  if (shared.empty()) return;
  Diagnostic warning = MakeWarning(
      raw_at,
      ShownRelation(record, operands[0].name.str()) + " and " +
          ShownRelation(record, operands[1].name.str()) + " share " +
          Join(shared) + ": the product keeps the left one's values and " +
          "drops the right one's",
      "shared-attribute");
  // Builds the new names for all attributes of the right operand, not only the shared ones,
  // because rename goes by position. For S(b, c) with b shared this gives ", b2, c", and the help
  // reads rename(S, S2, b2, c).
  std::string renamed;
  for (const std::string& name : right) {
    renamed += ", ";
    renamed += name;
    if (std::find(shared.begin(), shared.end(), name) != shared.end()) {
      renamed += "2";
    }
  }
  const std::string& operand = operands[1].name;
  // The two are equal when the operand is shown to the user under its own name, which can then be
  // written into a call. An operand shown in any other way gets a general example instead, since
  // its stored name would tell the writer nothing.
  if (ShownRelation(record, operand) == Quoted(operand)) {
    warning.help.push_back(
        "rename the right operand's attributes first: " +
        Quoted("rename(" + operand + ", " + operand + "2" + renamed + ")"));
  } else {
    warning.help.push_back(
        "rename the right operand's shared attributes first, as in "
        "rename(S, T, b2, c)");
  }
  warnings.push_back(std::move(warning));
}

// Serves union and minus alike, because both compare tuples under their schema lines and go wrong
// in silence when these differ.
void SchemaWarning(const RunRecord& record, const StepRecord& step,
                   std::size_t raw_at, std::vector<Diagnostic>& warnings) {
  const auto operands = record.OperandsOf(step);
  if (operands.size() != 2) return;
  const Relacio& a = operands[0].relation;
  const Relacio& b = operands[1].relation;
  // An empty operand has no tuple to take a schema line from, so a difference there would prove
  // nothing.
  if (a.Elemszam() == 0 || b.Elemszam() == 0 ||
      a.SchemaLine() == b.SchemaLine()) {
    return;
  }
  // StepWarnings sends only union and minus here, so whatever is not a union is a minus. Another
  // kind of step sent here would get the wording for minus.
  const bool is_union = step.kind == StepKind::kUnion;
  Diagnostic warning = MakeWarning(
      raw_at,
      "the schema lines of " + ShownRelation(record, operands[0].name.str()) +
          " " + Quoted(a.SchemaLine()) + " and " +
          ShownRelation(record, operands[1].name.str()) + " " +
          Quoted(b.SchemaLine()) + " differ, so " +
          (is_union ? "the union is empty"
                    : "minus gives all of its first operand"),
      "schema-mismatch");
  warning.help.push_back(
      "project both to the same attributes, and declare the same type words "
      "in the headers");
  warnings.push_back(std::move(warning));
}

// A project given no attribute name, told with a call that names one.
Diagnostic ProjectWithoutNames(const RunRecord& record, const StepRecord& step,
                               const CallNode& call,
                               const std::vector<std::string>& names) {
  Diagnostic warning =
      MakeWarning(RawAt(record, step.at),
                  "project is given no attribute name, so its result keeps no "
                  "attribute",
                  "project-no-names");
  // Shows the call with the first attribute alone, as in project(R, a). A relation whose only
  // attribute is nameless gets no such help, since the example would again name nothing.
  if (!names.empty() && !names.front().empty()) {
    warning.help.push_back("name the attributes to keep: " +
                           Quoted(std::string(Spelling(Word::kProject)) + "(" +
                                  call.Shown(0) + ", " + names.front() + ")"));
  }
  return warning;
}

// A name project ignores because the relation has no attribute so named:
// told with what the writer most likely meant.
Diagnostic UnknownProjectedName(const RunRecord& record, const StepRecord& step,
                                std::size_t raw_at, const std::string& name,
                                const std::vector<std::string>& names) {
  // Operand 0 is used without a test: ProjectWarnings calls this only after it has found that
  // operand and seen tuples in it.
  const auto operands = record.OperandsOf(step);
  // The relation written again among the attributes, as in project(R, R, a). It is told apart
  // first, since a search for similar names would miss the cause.
  if (name == operands[0].name) {
    return MakeWarning(
        raw_at,
        "project ignores " + Quoted(name) +
            ": it is the name of the relation, not of one of its attributes",
        "unknown-attribute", "the attributes are " + Join(names));
  }
  const std::string trimmed = TrimBlanks(name);
  // The last dot counts, so of x.R.a only the a after it is tried as an attribute.
  const std::size_t dot = name.rfind('.');
  // Shown only in a warning: a step that warns of nothing does no more
  // than its own work.
  Diagnostic warning =
      MakeWarning(raw_at,
                  "project ignores " + Quoted(name) + ": " +
                      ShownRelation(record, operands[0].name.str()) +
                      " has no attribute of that name",
                  "unknown-attribute");
  const auto known = [&](const std::string& text) {
    return std::find(names.begin(), names.end(), text) != names.end();
  };
  // Each cause is claimed only if the mended name is an attribute of the relation, and the first
  // that fits replaces the general tag. "a " is mended by trimming when a exists; "R.a " is not,
  // as neither "R.a" nor "a " is known, and it goes on to the search for similar names.
  if (trimmed != name && known(trimmed)) {
    warning.tag = "space-in-name";
    warning.help.push_back("the blank is part of the name: write " +
                           Quoted(trimmed));
  } else if (dot != std::string::npos && known(name.substr(dot + 1))) {
    warning.tag = "qualified-name";
    warning.help.push_back("write the attribute bare: " +
                           Quoted(name.substr(dot + 1)));
  } else {
    const std::vector<std::string> nearest = NearestWords(name, names, 2);
    if (!nearest.empty()) {
      warning.help.push_back("did you mean " + JoinQuoted(nearest, " or ") +
                             "?");
    }
    // The full list is given even after a suggestion, because a similar name may still be the
    // wrong one.
    warning.help.push_back("the attributes are " + Join(names));
  }
  return warning;
}

// Works on evaluated arguments, so names are compared in the form in which the step used them. The
// attributes come from the operand as it was when the step ran, so names given by an inner rename
// are the ones that count.
void ProjectWarnings(const RunRecord& record, const StepRecord& step,
                     const CallNode& call, std::vector<Diagnostic>& warnings) {
  const auto operands = record.OperandsOf(step);
  if (operands.empty() || operands[0].relation.Elemszam() == 0) {
    return;
  }
  const std::vector<std::string> names = AttributeNames(operands[0].relation);
  // A first pass finds out whether any argument names something. If none does, one warning stands
  // for the whole call; the second loop passes over empty arguments and would say nothing.
  bool any_name = false;
  // Argument 0 is the relation. In a call with no other argument the loop does not run and
  // any_name stays false.
  for (std::size_t k = 1; k < call.ArgumentCount(); ++k) {
    any_name = any_name || !call.Evaluated(k).empty();
  }
  if (!any_name) {
    warnings.push_back(ProjectWithoutNames(record, step, call, names));
    return;
  }
  for (std::size_t k = 1; k < call.ArgumentCount(); ++k) {
    const std::string name = call.Evaluated(k);
    // An empty argument beside a real name is passed over without a warning.
    if (name.empty() ||
        std::find(names.begin(), names.end(), name) != names.end()) {
      continue;
    }
    warnings.push_back(UnknownProjectedName(
        record, step, ArgumentStart(call, k), name, names));
  }
}

// A rename given one name less than the relation has attributes: the
// first name meant for an attribute very likely became the relation's.
Diagnostic RelationNameWarning(const RunRecord& record, const StepRecord& step,
                               const CallNode& call,
                               const std::vector<std::string>& old_names) {
  // Relies on the checks in RenameWarnings: there is an operand, at least one attribute name was
  // given, and the relation has one attribute more than that. So old_names has at least two
  // entries, and both back() and size() - 1 are sound. For R(a, b), rename(R, x, y) makes x the
  // relation's name and y the name of a, and b is dropped; the suggestion is rename(R, R2, x, y).
  const auto operands = record.OperandsOf(step);
  const std::string& relation = operands[0].name;
  const std::string new_name = call.Evaluated(1);
  const std::vector<std::string> taken = RelationNames(record);
  const bool input = ShownRelation(record, relation) == Quoted(relation);
  // An operand shown under its own name gets that name with a 2 behind it; for any other the
  // suggestion starts from T.
  std::string suggested = input ? relation + "2" : "T";
  // Adds another 2 until the name is free: with R2 taken, R22 is tried. Each round makes the name
  // longer and the list does not grow, so the loop ends.
  while (std::find(taken.begin(), taken.end(), suggested) != taken.end()) {
    suggested += "2";
  }
  std::string written = std::string(Spelling(Word::kRename)) + "(" +
                        call.Shown(0) + ", " + suggested;
  // Starts at argument 1, so the name that went to the relation is moved on to the first attribute
  // and the others keep their order behind it.
  for (std::size_t k = 1; k < call.ArgumentCount(); ++k) {
    written += ", " + call.Evaluated(k);
  }
  written += ")";
  Diagnostic warning = MakeWarning(
      ArgumentStart(call, 1),
      Quoted(new_name) +
          " became the relation's new name, not an attribute's: rename "
          "takes the new name first, so the " +
          Counted(old_names.size(), "attribute", "attributes") + " of " +
          ShownRelation(record, relation) + " get " +
          Counted(old_names.size() - 1, "name", "names") + " and " +
          Quoted(old_names.back()) + " is dropped",
      "rename-relation-name");
  warning.help.push_back("if " + Quoted(new_name) +
                         " was meant for the first attribute, give the "
                         "relation a new name first: " +
                         Quoted(written));
  return warning;
}

void RenameWarnings(const RunRecord& record, const StepRecord& step,
                    const CallNode& call, std::vector<Diagnostic>& warnings) {
  const auto operands = record.OperandsOf(step);
  // With fewer than three arguments no attribute name was given. Returning here also keeps the
  // subtraction for given from wrapping and makes it at least 1.
  if (operands.empty() || call.ArgumentCount() < 3 ||
      operands[0].relation.Elemszam() == 0) {
    return;
  }
  const std::vector<std::string> old_names =
      AttributeNames(operands[0].relation);
  // Leaves out the relation and its new name, the first two arguments.
  const std::size_t given = call.ArgumentCount() - 2;
  // Blanks are checked apart from the number of names, so a call can get these warnings and one
  // about its count as well.
  for (std::size_t k = 2; k < call.ArgumentCount(); ++k) {
    const std::string name = call.Evaluated(k);
    if (TrimBlanks(name) == name) continue;
    Diagnostic warning = MakeWarning(
        ArgumentStart(call, k),
        "the new name " + Quoted(name) + " keeps its blank", "space-in-name");
    warning.help.push_back("write " + Quoted(TrimBlanks(name)));
    warnings.push_back(std::move(warning));
  }
  if (given == old_names.size()) return;
  const std::string& relation = operands[0].name;
  // One name too many, and the last one empty: rename(R, S, x, y,) on R(a, b) has five arguments,
  // so given is 3 against 2 attributes. This has to come before the general count message, which
  // would list an empty name as ignored.
  if (given == old_names.size() + 1 &&
      call.Evaluated(call.ArgumentCount() - 1).empty()) {
    warnings.push_back(
        MakeWarning(ArgumentStart(call, call.ArgumentCount() - 1) - 1,
                    "the comma before ')' gives rename an empty last name, "
                    "which it ignores",
                    "trailing-comma", "remove the comma"));
    return;
  }
  // Adds to given rather than subtracting from the size, so the unsigned numbers cannot wrap.
  // Exactly one name short has a likelier cause than a miscount and gets its own warning.
  if (given + 1 == old_names.size()) {
    warnings.push_back(RelationNameWarning(record, step, call, old_names));
    return;
  }
  std::string message = "rename gives " + Counted(given, "name", "names") +
                        " to the " +
                        Counted(old_names.size(), "attribute", "attributes") +
                        " of " + ShownRelation(record, relation) + ", so it ";
  // Here the call is at least two names short, or has too many. Names are given by position, so
  // those from index given onward are lost: 2 names for a, b, c, d drop c and d.
  if (given < old_names.size()) {
    message +=
        "drops " + Join({old_names.begin() + static_cast<std::ptrdiff_t>(given),
                         old_names.end()});
  } else {
    std::vector<std::string> ignored;
    // Attribute names start at argument 2, so the first surplus one is at 2 plus the number of
    // attributes: rename(R, S, x, y, z) on two attributes ignores argument 4, z.
    for (std::size_t k = 2 + old_names.size(); k < call.ArgumentCount(); ++k) {
      ignored.push_back(call.Evaluated(k));
    }
    message += "ignores " + Join(ignored);
  }
  Diagnostic warning =
      MakeWarning(ArgumentStart(call, 2), std::move(message), "rename-count");
  warning.help.push_back(
      "rename names the attributes in the order the header declares them: " +
      Join(old_names));
  warnings.push_back(std::move(warning));
}

bool Empty(const Operand& operand) { return operand.relation.Elemszam() == 0; }

// The step, following empty operands back from the result, that was given
// tuples and kept none; nullptr when the emptiness comes from an input
// relation.
const StepRecord* EmptyingStep(const RunRecord& record, std::string name,
                               std::string& empty_input) {
  // Maps each result name to the step that made it; if a name is made twice, the later step wins.
  // The pointers lead into record.steps, so the step returned lives no longer than the record.
  std::unordered_map<std::string, const StepRecord*> producer;
  for (const StepRecord& step : record.steps) {
    if (!step.result_name.empty()) producer[step.result_name] = &step;
  }
  // A chain without a cycle visits a step at most once, so this many rounds are enough, and the
  // bound ends the walk even if names should lead back to themselves.
  for (std::size_t guard = 0; guard <= record.steps.size(); ++guard) {
    const auto found = producer.find(name);
    // A name that no step made belongs to an input relation, and the walk ends there.
    if (found == producer.end()) break;
    const StepRecord& step = *found->second;
    const auto operands = record.OperandsOf(step);
    const auto empty = std::find_if(operands.begin(), operands.end(), Empty);
    // True when empty operands alone explain the empty result. Mostly one empty operand is enough;
    // a union needs all of them empty, and a minus needs its first one empty, as an empty second
    // operand takes nothing away. In project(select(R, c), a), with R holding 4 tuples and the
    // select keeping none, project passes on what it got and the select is returned.
    const bool passes_on =
        empty != operands.end() &&
        (step.kind != StepKind::kUnion ||
         std::all_of(operands.begin(), operands.end(), Empty)) &&
        (step.kind != StepKind::kMinus || empty == operands.begin());
    if (!passes_on) return &step;
    name = empty->name;
  }
  empty_input = name;
  return nullptr;
}

void EmptyResultNote(const RunRecord& record, std::vector<Diagnostic>& notes) {
  // A run without a result has no emptiness to explain, and testing result_name first is what
  // allows it to be dereferenced below.
  if (!record.result_name || record.result.Elemszam() != 0) return;
  std::string empty_input;
  const StepRecord* step =
      EmptyingStep(record, *record.result_name, empty_input);
  Diagnostic note;
  note.severity = Severity::kNote;
  note.tag = "empty-result";
  // No step lost the tuples, so the note blames the input relation and has no place in the query
  // to point at.
  if (step == nullptr) {
    note.message = "the result is empty because the relation " +
                   Quoted(empty_input) + " is";
    notes.push_back(std::move(note));
    return;
  }
  note.raw_at = RawAt(record, step->at);
  note.message = "the result is empty from this " + Quoted(step->word) +
                 " on: it was given ";
  const auto operands = record.OperandsOf(*step);
  // Names each operand with its size, as the cause often lies between them: a minus given 3 tuples
  // of one relation and 5 of another kept none because the second covers the first.
  for (std::size_t k = 0; k < operands.size(); ++k) {
    if (k > 0) note.message += " and ";
    note.message +=
        Counted(operands[k].relation.Elemszam(), "tuple", "tuples") + " of " +
        ShownRelation(record, operands[k].name.str());
  }
  note.message += " and kept none";
  notes.push_back(std::move(note));
}

void StepWarnings(const RunRecord& record, const StepRecord& step,
                  const std::vector<CallNode>& calls,
                  std::vector<Diagnostic>& warnings) {
  const std::size_t raw_at = RawAt(record, step.at);
  // May be nullptr when no call is found at that place. Product, union and minus need only the
  // recorded operands; project, rename and select read the written arguments too and are skipped
  // without a call.
  const CallNode* call = CallAt(calls, raw_at);
  switch (step.kind) {
    case StepKind::kProduct:
      ProductWarning(record, step, raw_at, warnings);
      break;
    case StepKind::kUnion:
    case StepKind::kMinus:
      SchemaWarning(record, step, raw_at, warnings);
      break;
    case StepKind::kProject:
      if (call != nullptr) ProjectWarnings(record, step, *call, warnings);
      break;
    case StepKind::kRename:
      if (call != nullptr) RenameWarnings(record, step, *call, warnings);
      break;
    case StepKind::kSelect:
      if (call != nullptr) SelectWarnings(record, step, *call, calls, warnings);
      break;
    default:
      break;
  }
}

// A '(' never closed does not stop a run: each call reads its arguments up
// to the first ')' after its '(' or, with none, to the end of the line.
void ParenthesisWarning(const RunRecord& record,
                        const std::vector<CallNode>& calls,
                        std::vector<Diagnostic>& warnings) {
  const UnpairedParenthesis unpaired = FindUnpairedParenthesis(record.calls);
  // An unpaired ')' is left alone: only an opening one is told of here.
  if (unpaired.at == kNowhere || !unpaired.opening) return;
  // Finds the last character that is no blank; a query of blanks alone counts as ending in a blank
  // and so does not look cut short.
  const std::size_t last = record.raw_query.find_last_not_of(' ');
  const char end = last == std::string::npos ? ' ' : record.raw_query[last];
  std::string word;
  const auto opened = std::find_if(
      calls.begin(), calls.end(),
      [&](const CallNode& call) { return call.Open() == unpaired.at; });
  if (opened != calls.end()) word = opened->Word();
  // A query that stops right after ',' or '(' was most likely continued on the next line, as in
  // "project(R,". One that stops after an argument, as in "project(R, a", more likely lacks its
  // ')'.
  if (end == ',' || end == '(') {
    warnings.push_back(MakeWarning(
        unpaired.at,
        "the query ends inside " + Quoted(TrimBlanks(word) + "(") +
            ": a query is one line, and a line after it is read as the "
            "header of a relation",
        "query-cut", "write the whole query on line 1"));
    return;
  }
  Diagnostic warning = MakeWarning(
      unpaired.at,
      "this '(' is never closed: the run reads its call up to the end of "
      "the line",
      "unclosed-parenthesis");
  warning.help.push_back("add the missing ')' where its call ends");
  warnings.push_back(std::move(warning));
}

// Returns true iff the line reads as the header of a relation: a name that
// is no word of the language, then a list in parentheses that holds no
// call.
bool LooksLikeHeader(std::string_view line) {
  const QueryCalls read = CallsOf(line);
  const std::vector<CallNode> calls = CallTree(line, read);
  // Exactly one call rules out a nested query as well as a line without parentheses. A call never
  // closed or a word of the language marks a query rather than a header.
  if (calls.size() != 1 || calls[0].Close() == kNowhere ||
      IsLanguageWord(TrimBlanks(calls[0].Word()))) {
    return false;
  }
  const std::size_t last = line.find_last_not_of(' ');
  // The one call must fill the line except for blanks around it: "R(a, b)" passes, while "R(a, b)
  // x" fails because its last character is not the ')'.
  return calls[0].WordAt() == line.find_first_not_of(' ') &&
         last == calls[0].Close() && !TrimBlanks(calls[0].Word()).empty();
}

// Returns true iff the text can be a relation's name as a header writes
// it: a letter or '_', then letters, digits and '_'.
bool IsPlainName(std::string_view text) {
  // The test for empty text comes first because text[0] is read next. The casts are needed since
  // isalpha and isalnum are undefined for negative values, which a plain char may hold.
  return !text.empty() &&
         (std::isalpha(static_cast<unsigned char>(text[0])) != 0 ||
          text[0] == '_') &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
         });
}

// The line --query took the place of was a header when the line after it,
// which loading then took for a header, names no relation a header would:
// it was a tuple line.
void ReplacedLineWarning(const RunRecord& record,
                         std::vector<Diagnostic>& warnings) {
  if (!LooksLikeHeader(record.replaced_line)) return;
  const auto next = std::find_if(
      record.blocks.begin(), record.blocks.end(),
      [](const LoadedBlock& block) { return block.header_line == 2; });
  // A name that begins with a digit or holds a comma or a blank points to a tuple line. A plain
  // name says nothing either way, so the warning stays away.
  if (next == record.blocks.end() || IsPlainName(next->name)) return;
  // LooksLikeHeader has found a call in this line, so there is a '(' to cut at.
  const std::string name = TrimBlanks(
      record.replaced_line.substr(0, record.replaced_line.find('(')));
  Diagnostic warning = AtLine(
      1,
      "line 1, which --query takes the place of, looks like the header of " +
          Quoted(name) + ": without it, the next line is read as a header",
      "query-over-header");
  warning.help.push_back(
      "for a file of relations only, add --relations-only: the query is "
      "then put in front of line 1");
  warnings.push_back(std::move(warning));
}

}  // namespace

// For callers without a call tree. It lives only as long as this call, which is enough because the
// warnings are returned by value.
std::vector<Diagnostic> FindWarnings(const RunRecord& record) {
  return FindWarnings(record, CallTree(record.raw_query, record.calls));
}

std::vector<Diagnostic> FindWarnings(const RunRecord& record,
                                     const std::vector<CallNode>& calls) {
  std::vector<Diagnostic> warnings;
  // A query line cut short explains the warnings about the lines after it:
  // it comes first.
  if (record.status == ExitStatus::kDone) {
    ParenthesisWarning(record, calls, warnings);
  }
  ReplacedLineWarning(record, warnings);
  for (const LoadedBlock& block : record.blocks) {
    BlockWarnings(record, block, warnings);
  }
  for (const StepRecord& step : record.steps) {
    StepWarnings(record, step, calls, warnings);
  }
  if (record.status == ExitStatus::kDone) EmptyResultNote(record, warnings);
  return warnings;
}

}  // namespace relalg
