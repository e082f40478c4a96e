// The command line is read left to right: options may stand before or
// after INPUT, each as `--name VALUE` or `--name=VALUE`, and `--` ends the
// options. A command line that cannot be read ends the program with status
// 1 and the usage on standard error before anything is run, so a typing
// slip never passes for a run. Colour is on only where it is seen: on a
// terminal without NO_COLOR whose TERM is not "dumb", unless --color says
// otherwise. An input that cannot be read is an error, told on standard
// error like the others; standard output then stays empty. With --html
// the page goes to its file and standard output stays empty; the file is
// opened before the run, so a page that cannot be written ends the program
// with status 1 before anything is evaluated, and a page that would land on
// the input file is refused before the input is touched.
//
// Standard output, standard error and the page's file are written with
// write(2), not through streams: the first stream of a process builds the
// locale, which would add its pages to every run's peak memory, and relalg
// itself builds none.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "explain.h"
#include "explain_kept.h"
#include "io.h"
#include "karakterlanc.h"

#ifndef RELALG_VERSION
#define RELALG_VERSION "unknown"
#endif

namespace relalg {

namespace {

constexpr std::string_view kUsage =
    "usage: relalg-explain INPUT [--query TEXT [--relations-only]] "
    "[--rows N]\n"
    "                      [--color auto|always|never] [--html FILE [--open]]\n"
    "       relalg-explain --help | --version\n";

constexpr std::string_view kHelp =
    "Evaluates INPUT as relalg does, writing no output file, and prints an\n"
    "account of the run: the query and its calls, the input relations, each\n"
    "step with its operands and result, the result, the reason when the\n"
    "query cannot be evaluated, and warnings where the query very likely\n"
    "does not mean what was meant. Ends with relalg's exit status.\n"
    "\n"
    "  --query TEXT   evaluate TEXT in place of the first line of INPUT\n"
    "  --relations-only\n"
    "                 with --query: INPUT holds relations only, from its\n"
    "                 first line on\n"
    "  --rows N       show at most N tuples of each relation (default 10)\n"
    "  --color WHEN   colours: auto (on a terminal without NO_COLOR and\n"
    "                 not TERM=dumb), always or never\n"
    "  --html FILE    write the account as one HTML page to FILE (- for\n"
    "                 standard output): the query tree with the relation\n"
    "                 at every node, the warnings marked where they arise\n"
    "  --open         with --html: every node's tuples shown open\n"
    "  --help         show this help\n"
    "  --version      show the version\n"
    "\n"
    "INPUT - reads standard input.\n"
    "\n"
    "Exit status: 0 the query was evaluated; 1 INPUT cannot be read, a\n"
    "wrong command line, or the account (or the --html FILE) cannot be\n"
    "written in full; 2 the query cannot be evaluated; 3 memory ran out.\n";

enum class Color { kAuto, kAlways, kNever };

struct CommandLine {
  ExplainOptions options;
  Color color = Color::kAuto;
  bool help = false;
  bool version = false;
  std::string problem;  // empty when the command line was read
};

void ReadOption(std::string_view argument, int& k, int argc,
                const char* const* argv, CommandLine& line) {
  const std::string_view name = argument.substr(0, argument.find('='));
  std::string value;
  if (name == "--help" || name == "-h") {
    line.help = true;
  } else if (name == "--version") {
    line.version = true;
  } else if (name == "--relations-only") {
    line.options.relations_only = true;
  } else if (name == "--open") {
    line.options.open = true;
  } else if (name != "--query" && name != "--rows" && name != "--color" &&
             name != "--html") {
    line.problem = "unknown option " + std::string(argument);
  } else if (!OptionValue(argument, name, k, argc, argv, value)) {
    line.problem = std::string(name) + " needs a value";
  } else if (name == "--query") {
    if (value.find('\n') != std::string::npos) {
      line.problem = "--query takes one line";
    }
    line.options.query = value;
  } else if (name == "--html") {
    if (value.empty()) line.problem = "--html needs a file name";
    line.options.html = value;
  } else if (name == "--rows") {
    const std::optional<std::uint64_t> rows = DecimalCount(value, 9);
    if (!rows) line.problem = "--rows takes a number, not " + value;
    line.options.rows = rows.value_or(0);
  } else if (value == "auto" || value == "always" || value == "never") {
    line.color = value == "auto"     ? Color::kAuto
                 : value == "always" ? Color::kAlways
                                     : Color::kNever;
  } else {
    line.problem = "--color takes auto, always or never, not " + value;
  }
}

CommandLine Read(int argc, const char* const* argv) {
  CommandLine line;
  const std::vector<std::string_view> operands =
      ReadCommandLine(argc, argv, line, ReadOption);
  const std::size_t inputs = operands.size();
  if (inputs > 0) line.options.input = std::string(operands[0]);
  if (line.problem.empty() && !line.help && !line.version && inputs != 1) {
    line.problem = inputs == 0 ? "no INPUT given" : "more than one INPUT given";
  }
  if (line.problem.empty() && line.options.relations_only &&
      !line.options.query) {
    line.problem = "--relations-only needs --query";
  }
  if (line.problem.empty() && line.options.open && !line.options.html) {
    line.problem = "--open needs --html";
  }
  return line;
}

bool ColorWanted(Color color) {
  if (color != Color::kAuto) return color == Color::kAlways;
  return AutoColor(std::getenv("NO_COLOR"), std::getenv("TERM"),
                   ::isatty(STDOUT_FILENO) == 1);
}

// Writes to an open file descriptor through a buffer, so that the many
// short pieces of an account cost few system calls, and remembers whether
// every byte was taken. After a write that fails nothing more is written.
class Writer {
 public:
  explicit Writer(int descriptor) : descriptor_(descriptor) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { Flush(); }

  void Write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kBuffered) Flush();
    // A large piece goes out as it is, with no copy.
    if (bytes.size() >= kBuffered) {
      Pass(bytes);
    } else {
      buffer_ += bytes;
    }
  }

  // Writes what the buffer holds. Returns true iff every byte given so
  // far was written.
  bool Flush() {
    Pass(buffer_);
    buffer_.clear();
    return !failed_;
  }

  ByteSink Sink() {
    return [this](std::string_view bytes) { Write(bytes); };
  }

 private:
  static constexpr std::size_t kBuffered = std::size_t{1} << 16;

  void Pass(std::string_view bytes) {
    if (!failed_ && !bytes.empty() && !WriteAll(descriptor_, bytes)) {
      failed_ = true;
    }
  }

  int descriptor_;
  std::string buffer_;
  bool failed_ = false;
};

// Writes the text to standard error; a message that cannot be shown there
// has nowhere else to go.
void Complain(std::string_view text) { WriteAll(STDERR_FILENO, text); }

int CannotWrite(const std::string& path, std::string_view why) {
  Complain("relalg-explain: cannot write " + path + ": " + std::string(why) +
           "\n");
  return static_cast<int>(ExitStatus::kUsage);
}

// Returns `status` when standard output took all that was written to it,
// else 1 with the reason on standard error.
int Flushed(Writer& out, int status) {
  if (out.Flush()) return status;
  Complain("relalg-explain: cannot write to standard output\n");
  return static_cast<int>(ExitStatus::kUsage);
}

// Writes the text to standard output and returns `status`, or 1 (with the
// reason on standard error) when standard output did not take all of it: an
// account that was never seen must not pass for one that was.
int Print(std::string_view text, int status) {
  Writer out(STDOUT_FILENO);
  out.Write(text);
  return Flushed(out, status);
}

// Runs the input and writes its page; the run's status, or 1 when the page
// could not be written in full.
int WritePage(const ExplainOptions& options) {
  const std::string& path = *options.html;
  const bool to_stdout = path == "-";
  std::error_code error;
  if (!to_stdout && std::filesystem::equivalent(path, options.input, error)) {
    return CannotWrite(path, "it is the input file");
  }
  Descriptor file(to_stdout
                      ? -1
                      : ::open(path.c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!to_stdout && file.get() < 0) {
    return CannotWrite(path, std::strerror(errno));
  }
  RunRecord record = RecordRun(options);
  const std::string page = ExplainHtml(record, options);
  const int status = static_cast<int>(record.status);
  KeepUntilExit(std::move(record));
  if (to_stdout) return Print(page, status);
  const bool written = WriteAll(file.get(), page);
  if (!file.Close() || !written) {
    return CannotWrite(path, "the page was not written in full");
  }
  return status;
}

}  // namespace

bool OptionValue(std::string_view argument, std::string_view name, int& k,
                 int argc, const char* const* argv, std::string& value) {
  if (argument.size() > name.size() && argument[name.size()] == '=') {
    value = std::string(argument.substr(name.size() + 1));
    return true;
  }
  if (k + 1 >= argc) return false;
  value = argv[++k];
  return true;
}

bool AutoColor(const char* no_color, const char* term, bool terminal) {
  const bool refused = no_color != nullptr && *no_color != '\0';
  const bool dumb = term != nullptr && std::string_view(term) == "dumb";
  return terminal && !refused && !dumb;
}

int RunExplain(int argc, const char* const* argv) {
  CommandLine line = Read(argc, argv);
  if (!line.problem.empty()) {
    Complain("relalg-explain: " + line.problem + "\n" + std::string(kUsage));
    return static_cast<int>(ExitStatus::kUsage);
  }
  const int done = static_cast<int>(ExitStatus::kDone);
  if (line.help)
    return Print(std::string(kUsage) + "\n" + std::string(kHelp), done);
  if (line.version) return Print("relalg-explain " RELALG_VERSION "\n", done);
  if (line.options.html) return WritePage(line.options);
  line.options.color = ColorWanted(line.color);
  RunRecord record = RecordRun(line.options);
  if (record.status == ExitStatus::kUsage) {
    ExplainOptions plain = line.options;
    plain.color = line.color == Color::kAlways ||
                  (line.options.color && ::isatty(STDERR_FILENO) == 1);
    Writer error(STDERR_FILENO);
    WriteExplanation(record, plain, error.Sink());
    return static_cast<int>(record.status);
  }
  Writer out(STDOUT_FILENO);
  WriteExplanation(record, line.options, out.Sink());
  const int status = Flushed(out, static_cast<int>(record.status));
  KeepUntilExit(std::move(record));
  return status;
}

}  // namespace relalg
