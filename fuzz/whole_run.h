// What both fuzz targets share: a whole run of relalg on given input bytes,
// through scratch files in a folder of this process's own, and the checks
// on the output file that every run must pass whatever its input.
#ifndef RELALG_FUZZ_WHOLE_RUN_H_
#define RELALG_FUZZ_WHOLE_RUN_H_

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "io.h"
#include "main.h"

namespace relalg_fuzz {

// The scratch folder, made at first use and removed (empty) at exit.
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
        "/relalg-fuzz.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return folder;
}

inline void RemoveScratchFolder() { rmdir(ScratchFolder().c_str()); }

// Aborts, so that libFuzzer reports the input, unless `holds`.
inline void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "relalg fuzz check failed: %s\n", what);
  std::abort();
}

// The scratch files are written and read with plain system calls: a file
// stream allocates a buffer of its own for each file, which thousands of
// runs a second notice.
inline void WriteWholeFile(const std::string& path, std::string_view bytes) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(fd >= 0, "cannot create the scratch input file");
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    Check(written > 0, "cannot write the scratch input file");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  close(fd);
}

// Returns false when the file cannot be opened.
inline bool ReadWholeFile(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes.clear();
  std::array<char, 16 * 1024> chunk;
  for (;;) {
    const ssize_t got = read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    Check(got >= 0, "cannot read the output file");
    if (got == 0) break;
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
  }
  close(fd);
  return true;
}

// The query line as the run reads it: up to the first line feed, less a
// carriage return at its end.
inline std::string_view QueryLine(std::string_view input) {
  std::string_view line = input.substr(0, input.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// A product's size is the product of its operands' sizes, and a result can
// be named again as an operand, so a short query can ask for a product of
// millions of tuples that is slow by its nature, not by a fault. Returns
// false for an input whose products could reach more than kMaxRows tuples
// (counted loosely: each product squares the largest size so far, starting
// from the count of non-empty lines after the query), or whose query could
// then take each of them through more than a few dozen steps.
inline bool ProductsWithinReach(std::string_view input) {
  constexpr double kMaxRows = 50'000;
  constexpr double kMaxWork = 5'000'000;
  const std::string_view query = QueryLine(input);
  std::size_t products = 0;
  for (std::size_t at = query.find("product"); at != std::string_view::npos;
       at = query.find("product", at + 1)) {
    ++products;
  }
  if (products == 0) return true;
  double lines = 0;
  std::string_view rest =
      input.substr(std::min(input.size(), query.size() + 1));
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    if (end > 0) ++lines;
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  double rows = std::max(lines, 2.0);
  for (std::size_t i = 0; i < products; ++i) {
    rows *= rows;
    if (rows > kMaxRows) return false;
  }
  const auto openings =
      static_cast<double>(std::count(query.begin(), query.end(), '('));
  return rows * (1 + openings) <= kMaxWork;
}

// Runs relalg on `input` as the input file and checks what it left: an
// exit status of 0, 2 or 3, and an output file that begins with the echo
// of the query line (or, when memory ran out, is a part of it) and, after
// a run that ended normally, ends with the empty line that closes every
// block.
inline void RunWhole(std::string_view input) {
  static const bool registered = [] {
    ScratchFolder();
    std::atexit(RemoveScratchFolder);
    return true;
  }();
  (void)registered;
  const std::string input_path = ScratchFolder() + "/input";
  const std::string output_path = ScratchFolder() + "/output";
  WriteWholeFile(input_path, input);
  const char* const argv[] = {"relalg", input_path.c_str(),
                              output_path.c_str()};
  // Thousands of runs a second: a writer process for each would be most
  // of the work. The writer is covered by the unit and whole-run tests.
  const int status = relalg::Run(3, argv, relalg::OutputMode::kDirect);

  std::string output;
  Check(ReadWholeFile(output_path, output), "no output file");
  std::remove(input_path.c_str());
  std::remove(output_path.c_str());

  Check(status == 0 || status == 2 || status == 3, "unexpected exit status");
  std::string echo(QueryLine(input));
  echo += "\n\n";
  if (status == 3 && output.size() < echo.size()) {
    Check(echo.starts_with(output), "output is not a part of the echo");
    return;
  }
  Check(std::string_view(output).starts_with(echo),
        "output does not start with the echo of the query line");
  if (status != 3) {
    Check(output.ends_with("\n\n"), "output does not end with an empty line");
  }
}

}  // namespace relalg_fuzz

#endif  // RELALG_FUZZ_WHOLE_RUN_H_
