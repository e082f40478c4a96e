// A call text cut apart: the word in front of its first '(' is recognised
// from the end of the text the loop cut in front of that '(', which may
// hold the end of the previous argument too. A relational word must take
// the whole word part, or the end of a full window; a group (AND, OR, NAND,
// NOR) the end of a word part of any length, longest first; anything else
// is a condition word, the letters at the end.
#include <algorithm>
#include <optional>
#include <string_view>

#include "main_eval.h"

namespace relalg {

namespace {

// The word at the end of a call's word part (the text in front of its
// '('): what it asks for and how many characters it takes.
struct RecognisedWord {
  StepKind kind;
  std::size_t length;
};

// The step a relational word asks for.
StepKind KindOf(Word word) {
  switch (word) {
    case Word::kUnion:
      return StepKind::kUnion;
    case Word::kMinus:
      return StepKind::kMinus;
    case Word::kProduct:
      return StepKind::kProduct;
    case Word::kProject:
      return StepKind::kProject;
    case Word::kRename:
      return StepKind::kRename;
    default:
      return StepKind::kSelect;
  }
}

// A relational word matches the whole word part, or the end of a word part
// of kWordWindow characters, where the cut left text of the previous
// argument in front of it.
std::optional<RecognisedWord> RelationalWord(std::string_view word_part) {
  for (const LanguageWord& relational : WordsOf(WordKind::kRelational)) {
    if (word_part == relational.spelling ||
        (word_part.size() == kWordWindow &&
         word_part.ends_with(relational.spelling))) {
      return RecognisedWord{KindOf(relational.word),
                            relational.spelling.size()};
    }
  }
  return std::nullopt;
}

// The groups (AND, OR, NAND, NOR) match the end of a word part of any
// length, the longest word first, so that the N of NAND and NOR belongs to
// the word.
std::optional<RecognisedWord> GroupWord(std::string_view word_part) {
  std::size_t length = 0;
  for (const LanguageWord& connective : WordsOf(WordKind::kConnective)) {
    if (connective.operands == 2 && word_part.ends_with(connective.spelling)) {
      length = std::max(length, connective.spelling.size());
    }
  }
  if (length == 0) return std::nullopt;
  return RecognisedWord{StepKind::kGroup, length};
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Any other word is a part of a select condition: the letters at the end
// of the word part.
RecognisedWord ConditionWord(std::string_view word_part) {
  std::size_t length = 0;
  while (length < word_part.size() &&
         IsLetter(word_part[word_part.size() - length - 1])) {
    ++length;
  }
  return RecognisedWord{StepKind::kCondition, length};
}

RecognisedWord Recognise(std::string_view word_part) {
  if (const std::optional<RecognisedWord> word = RelationalWord(word_part))
    return *word;
  if (const std::optional<RecognisedWord> word = GroupWord(word_part))
    return *word;
  return ConditionWord(word_part);
}

}  // namespace

std::optional<Call> ParseCall(std::string_view text) {
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  const std::string_view word_part = text.substr(0, open);
  const RecognisedWord word = Recognise(word_part);
  const std::size_t lead = word_part.size() - word.length;
  return Call{word.kind, text, word_part.substr(0, lead),
              word_part.substr(lead), text.substr(open + 1)};
}

}  // namespace relalg
