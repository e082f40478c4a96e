// The test entry points hand over to the code a run uses: loading's
// interning and block loader, the literal table's key sequence, and the
// evaluation step.
#include "main_testing.h"

#include <memory>

#include "main_eval.h"
#include "main_load.h"

namespace relalg {

void String(std::string& line, Karakterlanc& literals) {
  InternLiterals(line, KeyForm::kText, literals);
}

void Vizsgal2(std::string& key, const Karakterlanc& literals) {
  // Interning always starts from "a": that candidate gets the key loading
  // gives a new text.
  if (key == "a") {
    key = KeyText(NextFreeKeyNumber(literals));
    return;
  }
  while (literals.Eleme(key)) {
    char letter = 'a';
    while (letter < 'z' && literals.Eleme(key + letter)) ++letter;
    key += letter;
  }
}

void Relacioba(Sor& sor, Relacio& relacio, std::string_view attributes,
               std::string_view line) {
  BlockLoader block(KeyForm::kText);
  block.Start(std::string(attributes));
  const std::shared_ptr<const Schema>& schema =
      block.Add(relacio, line, /*remaining=*/0);
  for (std::size_t k = 0; k < schema->Size(); ++k) {
    sor.Betesz(schema->names[k], schema->types[k],
               std::string(block.Values()[k]));
  }
  relacio.Fit();
}

bool Elvegez(Lista& catalogue, std::string_view call, std::string& query) {
  return PerformStep(catalogue, call, query).refusal == Refusal::kNone;
}

}  // namespace relalg
