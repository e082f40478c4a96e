// The command line of relalg-check is read as relalg-explain's is (see
// ReadCommandLine): options before or after the operands, `--name VALUE`
// or `--name=VALUE`. The first operand is DATABASE, the others are
// submissions. Reading stops at the first problem, so the message names the
// argument that was wrong and no later one.
#include "check_command_line.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "explain.h"
#include "karakterlanc.h"

namespace relalg {

namespace {

// Shown both after a command-line problem and above the help, so kHelp does not repeat these
// lines. An option added to ReadOption has to be added here and in kHelp by hand.
constexpr std::string_view kUsage =
    "usage: relalg-check DATABASE SUBMISSION... [--query TEXT]\n"
    "                    [--counterexample PATH] [--format text|csv|json]\n"
    "                    [--jobs N] [--search-limit N] [--max-tuples N]\n"
    "       relalg-check --help | --version\n";

// The defaults 20000 and 10000 are typed out here and are not taken from CheckOptions, so a change
// to search_limit or max_tuples there must be repeated in this text.
constexpr std::string_view kHelp =
    "Checks each SUBMISSION (a file whose first line is a query) against the\n"
    "reference query on the first line of DATABASE, over DATABASE's\n"
    "relations, and prints for each whether it gives the same result, a\n"
    "different one, or cannot be evaluated. For a query that differs it\n"
    "shows the missing and extra tuples and the smallest sub-database of\n"
    "DATABASE it finds on which the two results differ.\n"
    "\n"
    "  --query TEXT           one more submission, given as its query\n"
    "  --counterexample PATH  write each counterexample as an input file:\n"
    "                         the submission's query, then DATABASE's blocks\n"
    "                         with only its tuples; PATH is the file for one\n"
    "                         submission, a folder for several (one file per\n"
    "                         submission, named after it; query.txt for\n"
    "                         --query)\n"
    "  --format FORMAT        text (default), csv or json: one record per\n"
    "                         submission\n"
    "  --jobs N               check on N threads (default: one per core)\n"
    "  --search-limit N       evaluate at most N sub-databases smaller than a\n"
    "                         1-minimal counterexample (default 20000)\n"
    "  --max-tuples N         search no counterexample when DATABASE has more\n"
    "                         than N tuple lines (default 10000)\n"
    "  --help                 show this help\n"
    "  --version              show the version\n"
    "\n"
    "Exit status: 0 every submission gives the reference's result; 1 one\n"
    "differs or cannot be evaluated; 2 trouble: a wrong command line, a file\n"
    "that cannot be read or written, a reference that cannot be evaluated.\n";

// Called back by ReadCommandLine with an option. It returns nothing: a failure is told by setting
// line.problem, and an option read without trouble leaves that as it was. `k` is a reference
// because a value may be the argument after the option.
void ReadOption(std::string_view argument, int& k, int argc,
                const char* const* argv, CheckCommandLine& line) {
  // Without a '=' find gives npos and substr keeps the whole argument; `--jobs=4` is cut to
  // `--jobs`.
  const std::string_view name = argument.substr(0, argument.find('='));
  if (name == "--help" || name == "-h") {
    line.help = true;
    return;
  }
  if (name == "--version") {
    line.version = true;
    return;
  }
  // Names are checked before a value is looked for, so that an unknown option is reported as
  // unknown and not as lacking a value. The last branch below relies on this list too: it takes
  // whatever is left to be one of the three numeric options.
  if (name != "--query" && name != "--counterexample" && name != "--format" &&
      name != "--jobs" && name != "--search-limit" && name != "--max-tuples") {
    line.problem = "unknown option " + std::string(argument);
    return;
  }
  std::string value;
  if (!OptionValue(argument, name, k, argc, argv, value)) {
    line.problem = std::string(name) + " needs a value";
    return;
  }
  CheckOptions& options = line.options;
  if (name == "--query") {
    if (options.query) line.problem = "--query given twice";
    // A query is the first line of the input built from it, so a line end inside it would push its
    // remainder among the data lines. Neither test returns: when both fail, this second message
    // replaces the first.
    if (value.find('\n') != std::string::npos) {
      line.problem = "--query takes one line";
    }
    options.query = value;
  } else if (name == "--counterexample") {
    // Only `--query` refuses to be given twice; here, as with the options below, a later value
    // replaces an earlier one.
    if (value.empty()) line.problem = "--counterexample needs a path";
    options.counterexample = value;
  } else if (name == "--format") {
    if (value == "text") {
      options.format = CheckFormat::kText;
    } else if (value == "csv") {
      options.format = CheckFormat::kCsv;
    } else if (value == "json") {
      options.format = CheckFormat::kJson;
    } else {
      line.problem = "--format takes text, csv or json, not " + value;
    }
  } else {
    const std::optional<std::uint64_t> count = DecimalCount(value, 18);
    // `!count` comes first so that an empty optional is never dereferenced. Zero is refused for
    // --jobs because CheckOptions uses 0 for one thread per core, which is asked for by leaving
    // the option out. The two limits accept 0.
    if (!count || (name == "--jobs" && (*count == 0 || *count > 1024))) {
      line.problem = std::string(name) +
                     (name == "--jobs" ? " takes a number from 1 to 1024"
                                       : " takes a number") +
                     ", not " + value;
    } else if (name == "--jobs") {
      options.jobs = static_cast<std::size_t>(*count);
    } else if (name == "--search-limit") {
      options.search_limit = *count;
    } else {
      options.max_tuples = *count;
    }
  }
}

}  // namespace

CheckCommandLine ReadCheckCommandLine(int argc, const char* const* argv) {
  CheckCommandLine line;
  const std::vector<std::string_view> operands =
      ReadCommandLine(argc, argv, line, ReadOption);
  const bool database = !operands.empty();
  // The guard is needed for `begin() + 1`, which is invalid on an empty vector. With DATABASE
  // alone the range is empty and so is the list of submissions.
  if (database) {
    line.options.database = std::string(operands[0]);
    line.options.submissions.assign(operands.begin() + 1, operands.end());
  }
  // A problem found while reading options is kept, since a complaint about missing operands would
  // overwrite it. A `--query` alone counts as a submission, so DATABASE is then the only operand
  // needed.
  if (line.problem.empty() && !line.help && !line.version) {
    if (!database) {
      line.problem = "no DATABASE given";
    } else if (line.options.submissions.empty() && !line.options.query) {
      line.problem = "no SUBMISSION given (a file, or --query TEXT)";
    }
  }
  return line;
}

std::string_view CheckUsage() { return kUsage; }

std::string_view CheckHelp() { return kHelp; }

}  // namespace relalg
