// What relalg-check's command line asks for, and the usage and help it
// shows. Private to the check unit.
#ifndef RELALG_CHECK_COMMAND_LINE_H_
#define RELALG_CHECK_COMMAND_LINE_H_

#include <string>
#include <string_view>

#include "check.h"

namespace relalg {

struct CheckCommandLine {
  CheckOptions options;
  bool help = false;
  bool version = false;
  std::string problem;  // empty when the command line was read
};

// Reads argv[1..argc). `problem` tells the first thing wrong: an unknown
// option, a missing or wrong value, no DATABASE, no submission. With
// --help or --version nothing else is required.
CheckCommandLine ReadCheckCommandLine(int argc, const char* const* argv);

// The usage lines, shown after a command-line problem and atop the help.
std::string_view CheckUsage();

// The help that follows the usage lines for --help.
std::string_view CheckHelp();

}  // namespace relalg

#endif  // RELALG_CHECK_COMMAND_LINE_H_
