// The words of the query language and what to suggest for the words it
// lacks; the reading of a select's condition from the raw call tree.
// Private to the explain unit.
#ifndef RELALG_EXPLAIN_WORDS_H_
#define RELALG_EXPLAIN_WORDS_H_

#include <string>
#include <string_view>
#include <vector>

#include "explain_columns.h"
#include "explain_diagnostic.h"
#include "explain_text.h"
#include "relacio.h"

namespace relalg {

// Returns true iff the word is one of the six operators, the six
// comparisons, NOT or a connective (AND, OR, NAND, NOR).
bool IsLanguageWord(std::string_view word);
bool IsComparisonWord(std::string_view word);
bool IsConnectiveWord(std::string_view word);

// A well-formed call of the word, such as union(R, S).
std::string ExampleCall(Word word);

// What to write instead of a call word the language does not have.
std::vector<std::string> SuggestForWord(const CallNode& call);

// Returns true iff a step of the kind computes a relation.
bool IsRelational(StepKind kind);

// How many of a call's arguments are relations: a relational word's
// operands; none for any other word.
std::size_t RelationArguments(std::string_view word);

// The UTF-8 byte-order mark, which an editor may put at the start of a file
// and which then starts the query line.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What to say of a word or name that a byte-order mark starts; `rest` is
// what follows the mark.
std::string ByteOrderMarkHelp(std::string_view rest);

// `a`, `b` and `c` joined by the separator.
std::string JoinQuoted(const std::vector<std::string>& words,
                       std::string_view separator);

// The calls of a select's condition (every argument after the relation),
// in the order they are written.
std::vector<const CallNode*> ConditionCalls(const std::vector<CallNode>& calls,
                                            const CallNode& select);

// The same without the relational calls written in the condition and what
// they hold: the comparisons and connectives that the select itself reads.
std::vector<const CallNode*> OwnConditionCalls(
    const std::vector<CallNode>& calls, const CallNode& select);

// The refusal of a condition with no meaning: the part of the condition
// that is not in the language, and how to write it.
Diagnostic ConditionDiagnostic(const RunRecord& record,
                               const RefusalRecord& refusal,
                               const std::vector<CallNode>& calls,
                               const CallNode* select);

}  // namespace relalg

#endif  // RELALG_EXPLAIN_WORDS_H_
