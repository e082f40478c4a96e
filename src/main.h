// A whole run of the interpreter: the command line, the loading of the input
// file into the catalogue, and the evaluation of the query by rewriting its
// text one innermost call at a time. Also the line normalisation and the
// interning of quoted literals that loading applies to every line.
#ifndef RELALG_MAIN_H_
#define RELALG_MAIN_H_

#include <string>
#include <string_view>

#include "io.h"
#include "lista.h"
#include "relacio.h"
#include "sor.h"

namespace relalg {

// Exit statuses of a run.
enum class ExitStatus : int {
  kDone = 0,          // the query was evaluated and its result written
  kUsage = 1,         // not exactly two arguments, or a file cannot be opened
  kNotEvaluable = 2,  // the query cannot be evaluated; output kept as written
  kOutOfMemory = 3,   // memory ran out; output kept as written
  kWriteFailed = 4,   // the output file could not be written in full
};

// Runs relalg with the program's arguments (argv[1] the input file, argv[2]
// the output file) and returns the exit status. The output reaches its file
// as `mode` says.
int Run(int argc, const char* const* argv,
        OutputMode mode = OutputMode::kWriterProcess);

// Removes the spaces after and then before every comma, and the spaces at
// the end of the text.
void Space(std::string& text);

// Replaces the text between each pair of "'" (pairing in order of
// position) by its literal key in `kar`, giving a new text the next free
// key. An unpaired last "'" and the text after it stay.
void String(std::string& line);

// Changes the candidate key to the first key, in the order of the literal
// key sequence, that starts with it and is not a key of `kar`.
void Vizsgal2(std::string& key);

// Pairs the fields of the attribute list with those of the tuple line
// (when the comma counts differ, the last field of each takes the rest of
// its text), adds the attributes to `sor` and inserts a copy into
// `relacio`.
void Relacioba(Sor& sor, Relacio& relacio, std::string_view attributes,
               std::string_view line);

// Performs one evaluation step on the call text: an operator call is
// computed and stored in the catalogue and replaced in the query text by
// its result name; AND and OR groups get braces; other calls become comma
// lists. Returns false when the call cannot be evaluated.
bool Elvegez(Lista& catalogue, std::string call, std::string& query);

}  // namespace relalg

#endif  // RELALG_MAIN_H_
