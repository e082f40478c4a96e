// The table is ordered by kind, so the words of one kind are one stretch
// of it.
#include "relacio_language.h"

#include <algorithm>

namespace relalg {

std::span<const LanguageWord> WordsOf(WordKind kind) {
  const auto first = std::find_if(
      std::begin(kLanguage), std::end(kLanguage),
      [kind](const LanguageWord& entry) { return entry.kind == kind; });
  const auto last = std::find_if(
      first, std::end(kLanguage),
      [kind](const LanguageWord& entry) { return entry.kind != kind; });
  return {first, last};
}

std::string SpellingsOf(WordKind kind, std::string_view separator,
                        std::string_view last_separator) {
  const std::span<const LanguageWord> words = WordsOf(kind);
  std::string joined;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k > 0) joined += k + 1 == words.size() ? last_separator : separator;
    joined += words[k].spelling;
  }
  return joined;
}

}  // namespace relalg
