// Entry points into loading and evaluation for the unit tests: each runs
// one piece of a run through the code a run uses (interning the literals of
// a line, choosing a literal key, pairing a tuple line with its attribute
// list, one evaluation step), so that a test of one tests what a run does.
// Private to the main unit and its tests; no run calls them.
#ifndef RELALG_MAIN_TESTING_H_
#define RELALG_MAIN_TESTING_H_

#include <string>
#include <string_view>

#include "karakterlanc.h"
#include "lista.h"
#include "relacio.h"
#include "sor.h"

namespace relalg {

// Replaces the text between each pair of "'" (pairing in order of
// position) by its literal key in `literals`, giving a new text the next
// free key. An unpaired last "'" and the text after it stay.
void String(std::string& line, Karakterlanc& literals);

// Changes the candidate key to the first key, in the order of the literal
// key sequence, that starts with it and is not a key of `literals`.
void Vizsgal2(std::string& key, const Karakterlanc& literals);

// Pairs the fields of the attribute list with those of the tuple line
// (when the comma counts differ, the last field of each takes the rest of
// its text), adds the attributes to `sor` and inserts the tuple into
// `relacio`, as loading does. REQUIRES: `sor` is empty.
void Relacioba(Sor& sor, Relacio& relacio, std::string_view attributes,
               std::string_view line);

// Performs one evaluation step on the call text: an operator call is
// computed and stored in the catalogue and replaced in the query text by
// its result name; AND and OR groups get braces; other calls become comma
// lists. Returns false when the call cannot be evaluated.
bool Elvegez(Lista& catalogue, std::string_view call, std::string& query);

}  // namespace relalg

#endif  // RELALG_MAIN_TESTING_H_
