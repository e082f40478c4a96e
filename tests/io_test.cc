// Tests io.cc, io_sink.cc and io_writer.cc: Input's lines and read
// statuses (line ends, a last line without one, a carriage return before
// the line feed, lines longer than a read), Output's two forms of Hiext,
// what reaches the file when the run is finished, fails to write or is
// killed, and the files that cannot be opened; and, with a ring of a few
// KiB, the writer process: bytes across the end of its ring, and the run's
// take-over when the writer dies, even in the middle of a write. Also the
// whole-file reads and writes: ReadWholeFile, ReadToEnd and WriteAll.
#include "io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io_sink.h"
#include "io_writer.h"
#include "karakterlanc.h"
#include "model.h"
#include "relacio.h"
#include "scratch_dir.h"

namespace relalg {
namespace {

using model::MakeRelacio;

// A fresh directory, removed with everything in it when the test ends.
void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The id of this thread's one child process (the writer of the one sink
// alive), or 0 when there is none.
pid_t OnlyChild() {
  std::ifstream children("/proc/self/task/" + std::to_string(gettid()) +
                         "/children");
  pid_t child = 0;
  children >> child;
  return child > 0 ? child : 0;
}

// `size` bytes of numbered lines ("0\n1\n2\n..."), the last one cut short,
// so that a piece out of place or written twice shows.
std::string NumberedLines(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) text += std::to_string(i) + "\n";
  text.resize(size);
  return text;
}

// Hands the text over a line at a time.
void DeliverLines(OutputSink& sink, std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size() - 1);
    sink.Deliver(text.substr(0, end + 1));
    text.remove_prefix(end + 1);
  }
}

// Waits until the file holds at least `size` bytes; false after a minute.
bool WaitForFileSize(const std::string& path, std::uintmax_t size) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::error_code error;
  while (std::filesystem::file_size(path, error) < size || error) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(1000);
  }
  return true;
}

// Writes the numbers from 0 to count - 1 with Hiext, and returns what that
// adds to the file.
std::string HiextNumbers(Output& output, int count) {
  std::string written;
  for (int i = 0; i < count; ++i) {
    const std::string line = std::to_string(i);
    output.Hiext(line);
    written += line + "\n\n";
  }
  return written;
}

// Every read of the file as (line, status), up to and including the first
// status kEnd, then two reads more.
std::vector<std::pair<std::string, int>> ReadAll(const std::string& path) {
  Input input(path);
  std::vector<std::pair<std::string, int>> reads;
  std::string line = "stale";
  Status status = Status::kMore;
  int ends = 3;
  while (ends > 0) {
    input.Read(line, status);
    reads.emplace_back(line, static_cast<int>(status));
    if (status == Status::kEnd) --ends;
  }
  return reads;
}

TEST(InputTest, ReadDeliversLinesAndStatuses) {
  ScratchDir dir{"relalg-io"};
  ASSERT_TRUE(dir.ok());
  using Reads = std::vector<std::pair<std::string, int>>;
  struct Case {
    std::string_view name;
    std::string bytes;
    Reads want;
  };
  const Case kCases[] = {
      {"last line without line end", "a\nb", {{"a", 1}, {"b", 0}}},
      {"last line with line end", "a\nb\n", {{"a", 1}, {"b", 1}, {"", 0}}},
      {"empty file", "", {{"", 0}}},
      {"empty line between", "a\n\nb", {{"a", 1}, {"", 1}, {"b", 0}}},
      {"only a line end", "\n", {{"", 1}, {"", 0}}},
      {"spaces kept", " a \n", {{" a ", 1}, {"", 0}}},
      {"NUL kept",
       std::string("a\0b\n", 4),
       {{std::string("a\0b", 3), 1}, {"", 0}}},
      // A carriage return right before the line feed is dropped.
      {"CR LF", "a\r\nb\r\n", {{"a", 1}, {"b", 1}, {"", 0}}},
      {"CR at the end", "a\r", {{"a", 0}}},
      {"CR LF empty line", "a\n\r\nb", {{"a", 1}, {"", 1}, {"b", 0}}},
      {"CR inside", "a\rb\n", {{"a\rb", 1}, {"", 0}}},
      {"two CRs", "\r\r\n", {{"\r", 1}, {"", 0}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("input");
    WriteFile(path, c.bytes);
    Reads want = c.want;
    want.emplace_back("", 0);
    want.emplace_back("", 0);
    EXPECT_EQ(ReadAll(path), want);
  }
}

TEST(InputTest, LinesLongerThanOneReadArriveWhole) {
  ScratchDir dir{"relalg-io"};
  ASSERT_TRUE(dir.ok());
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::size_t lengths[] = {kMiB - 2, kMiB - 1, kMiB,
                                 kMiB + 1, 3 * kMiB, 1};
  std::string bytes;
  for (std::size_t i = 0; i < std::size(lengths); ++i) {
    bytes.append(lengths[i], static_cast<char>('a' + i));
    bytes += "\r\n";
  }
  bytes += "end";
  const std::string path = dir.File("input");
  WriteFile(path, bytes);
  Input input(path);
  std::string line;
  Status status;
  for (std::size_t i = 0; i < std::size(lengths); ++i) {
    SCOPED_TRACE(i);
    input.Read(line, status);
    EXPECT_EQ(status, Status::kMore);
    EXPECT_EQ(line, std::string(lengths[i], static_cast<char>('a' + i)));
  }
  input.Read(line, status);
  EXPECT_EQ(status, Status::kEnd);
  EXPECT_EQ(line, "end");
  EXPECT_EQ(input.Remaining(), 0u);
}

TEST(InputTest, RemainingCountsWhatIsStillToBeRead) {
  ScratchDir dir{"relalg-io"};
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("input");
  WriteFile(path, "abc\nde\n" + std::string(3'000'000, 'x'));
  Input input(path);
  EXPECT_EQ(input.Remaining(), 3'000'007u);
  std::string line;
  Status status;
  input.Read(line, status);
  EXPECT_EQ(input.Remaining(), 3'000'003u);
  input.Read(line, status);
  EXPECT_EQ(input.Remaining(), 3'000'000u);
  input.Read(line, status);
  EXPECT_EQ(input.Remaining(), 0u);
  // Nothing to go by for what is not a file.
  EXPECT_EQ(Input("/dev/null").Remaining(), 0u);
}

// Expects opening the path as a File to throw kCannotOpen.
template <typename File>
void ExpectCannotOpen(const std::string& path) {
  SCOPED_TRACE(path);
  try {
    File file(path);
    ADD_FAILURE() << "no exception";
  } catch (Exception e) {
    EXPECT_EQ(static_cast<int>(e), 0);
  }
}

TEST(InputTest, FirstLineAsReadIsTheLineReadFirst) {
  const std::string kTexts[] = {
      "",        "q",    "q\n",    "q\r\n",         "q\r",
      "q\r\r\n", "\r\n", "\nrest", "a b\r\nR(a)\n", "'x\r'\n"};
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    Input input(Input::Text{text});
    std::string line;
    Status status;
    input.Read(line, status);
    EXPECT_EQ(FirstLineAsRead(text), line);
  }
}

TEST(InputTest, ThrowsWhenTheFileCannotBeOpened) {
  ScratchDir dir{"relalg-io"};
  ASSERT_TRUE(dir.ok());
  for (const std::string& path : {dir.File("missing"), dir.File("")}) {
    ExpectCannotOpen<Input>(path);
  }
}

TEST(OutputTest, ThrowsWhenTheFileCannotBeOpened) {
  ScratchDir dir{"relalg-io"};
  ASSERT_TRUE(dir.ok());
  for (const std::string& path :
       {dir.File("no/such/dir/output"), dir.File("")}) {
    ExpectCannotOpen<Output>(path);
  }
}

// Bytes of every value, a carriage return and a NUL among them, cycled to
// `size` bytes.
std::string AllBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t k = 0; k < size; ++k) {
    bytes[k] = static_cast<char>(k * 7 % 256);
  }
  return bytes;
}

TEST(ReadWholeFileTest, ReadsEveryByteOrSaysWhyNot) {
  ScratchDir dir{"relalg-io"};
  ASSERT_TRUE(dir.ok());
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{300}, std::size_t{64} << 10,
        (std::size_t{3} << 20) + 5}) {
    SCOPED_TRACE(size);
    const std::string bytes = AllBytes(size);
    WriteFile(dir.File("file"), bytes);
    std::string text = "left from before";
    ASSERT_TRUE(ReadWholeFile(dir.File("file"), text));
    EXPECT_TRUE(text == bytes);
  }
  struct Case {
    std::string path;
    int error;
  };
  const Case kCases[] = {
      {dir.File(""), EISDIR},
      {dir.File("missing"), ENOENT},
      {dir.File("file/below"), ENOTDIR},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    std::string text = "kept";
    errno = 0;
    EXPECT_FALSE(ReadWholeFile(c.path, text));
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(text, "kept");
  }
}

// A pipe (its size unknown, read as it comes) and a file read from part
// of the way in (its size known): ReadToEnd appends what is left.
TEST(ReadToEndTest, AppendsWhatIsLeftToItsEnd) {
  ScratchDir dir{"relalg-io"};
  ASSERT_TRUE(dir.ok());
  // Less than a pipe holds, so that it is all written before the read.
  const std::string bytes = AllBytes(50000);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  Descriptor reading(ends[0]);
  Descriptor writing(ends[1]);
  ASSERT_TRUE(WriteAll(writing.get(), bytes));
  ASSERT_TRUE(writing.Close());
  std::string text = "before:";
  ASSERT_TRUE(ReadToEnd(reading.get(), text));
  EXPECT_TRUE(text == "before:" + bytes);

  WriteFile(dir.File("file"), bytes);
  for (const std::size_t from :
       {std::size_t{0}, std::size_t{1000}, bytes.size() - 1, bytes.size()}) {
    SCOPED_TRACE(from);
    Descriptor file(open(dir.File("file").c_str(), O_RDONLY));
    ASSERT_GE(file.get(), 0);
    ASSERT_EQ(lseek(file.get(), static_cast<off_t>(from), SEEK_SET),
              static_cast<off_t>(from));
    text = "before:";
    ASSERT_TRUE(ReadToEnd(file.get(), text));
    EXPECT_TRUE(text == "before:" + bytes.substr(from));
  }
}

TEST(ReadToEndTest, FailsWithTheReadsError) {
  ScratchDir dir{"relalg-io"};
  ASSERT_TRUE(dir.ok());
  Descriptor folder(open(dir.File("").c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_GE(folder.get(), 0);
  WriteFile(dir.File("file"), "text\n");
  Descriptor write_only(open(dir.File("file").c_str(), O_WRONLY));
  ASSERT_GE(write_only.get(), 0);
  struct Case {
    std::string_view name;
    int descriptor;
    int error;
  };
  const Case kCases[] = {
      {"a folder", folder.get(), EISDIR},
      {"a file open for writing only", write_only.get(), EBADF},
      {"no descriptor", -1, EBADF},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string text;
    errno = 0;
    EXPECT_FALSE(ReadToEnd(c.descriptor, text));
    EXPECT_EQ(errno, c.error);
  }
}

TEST(WriteAllTest, WritesEveryByteOrSaysItDidNot) {
  ScratchDir dir{"relalg-io"};
  ASSERT_TRUE(dir.ok());
  const std::string bytes = AllBytes((std::size_t{1} << 20) + 3);
  {
    Descriptor file(
        open(dir.File("file").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
    ASSERT_GE(file.get(), 0);
    EXPECT_TRUE(WriteAll(file.get(), bytes));
    EXPECT_TRUE(WriteAll(file.get(), ""));
    EXPECT_TRUE(file.Close());
  }
  EXPECT_TRUE(ReadFile(dir.File("file")) == bytes);

  Descriptor full(open("/dev/full", O_WRONLY));
  ASSERT_GE(full.get(), 0);
  Descriptor read_only(open(dir.File("file").c_str(), O_RDONLY));
  ASSERT_GE(read_only.get(), 0);
  for (const int descriptor : {full.get(), read_only.get(), -1}) {
    SCOPED_TRACE(descriptor);
    EXPECT_FALSE(WriteAll(descriptor, "x"));
  }
}

TEST(OutputTest, OpeningEmptiesTheFileAndFinishWritesEverything) {
  ScratchDir dir{"relalg-io"};
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("output");
  WriteFile(path, "old content\n");
  Output output(path);
  EXPECT_EQ(ReadFile(path), "");
  output.Hiext("union(R, S)");
  output.Hiext("'a b' ,x");
  // Longer than what the writer process is handed at once, so the hand-over
  // waits for it and wraps around.
  // NOLINTNEXTLINE(bugprone-string-constructor)
  const std::string long_line(9'000'000, 'x');
  output.Hiext(long_line);
  const std::string many_lines = HiextNumbers(output, 300'000);
  EXPECT_TRUE(output.Finish());
  EXPECT_EQ(ReadFile(path),
            "union(R, S)\n\n'a b' ,x\n\n" + long_line + "\n\n" + many_lines);
  // Finishing again changes nothing.
  EXPECT_TRUE(output.Finish());
}

// Calls `run` in a process of its own that is then killed, and waits for
// it and for the writer process it leaves behind.
template <typename Run>
void RunAndKill(const Run& run) {
  // The writer process outlives the killed run; as this process's
  // descendant it is then handed to us, and we wait for it.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    run();
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // The writer, reparented to us.
  while (waitpid(-1, nullptr, 0) > 0) {
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(OutputTest, WhatWasWrittenReachesTheFileWhenTheRunIsKilled) {
  ScratchDir dir{"relalg-io"};
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("output");
  std::string want;
  for (int i = 0; i < 500'000; ++i) want += std::to_string(i) + "\n\n";
  RunAndKill([&path] {
    Output output(path);
    for (int i = 0; i < 500'000; ++i) output.Hiext(std::to_string(i));
  });
  EXPECT_EQ(ReadFile(path), want);
}

TEST(OutputTest, WhenTheWriterProcessDiesTheRunWritesTheRestItself) {
  ScratchDir dir{"relalg-io"};
  ASSERT_TRUE(dir.ok());
  if (!kHasWriterProcess) {
    GTEST_SKIP() << "built without the writer process";
  }
  const std::string path = dir.File("output");
  Output output(path);
  const pid_t writer = OnlyChild();
  ASSERT_GT(writer, 0);
  ASSERT_EQ(kill(writer, SIGKILL), 0);
  // More than the writer can be handed at once, so that the run finds it
  // gone while it waits for room.
  const std::string want = HiextNumbers(output, 800'000);
  EXPECT_TRUE(output.Finish());
  EXPECT_EQ(ReadFile(path), want);
}

TEST(OutputTest, WithoutAWriterProcessEachLineIsWrittenAtOnce) {
  ScratchDir dir{"relalg-io"};
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("output");
  Output output(path, OutputMode::kDirect);
  output.Hiext("union(R, S)");
  EXPECT_EQ(ReadFile(path), "union(R, S)\n\n");
  output.Hiext("R", MakeRelacio("a int", {"1"}));
  EXPECT_EQ(ReadFile(path), "union(R, S)\n\nR(a int)\n1\n\n");
  EXPECT_TRUE(output.Finish());
}

TEST(OutputTest, FinishReportsAWriteThatFailed) {
  for (const OutputMode mode :
       {OutputMode::kWriterProcess, OutputMode::kDirect}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Output output("/dev/full", mode);
    output.Hiext("union(R, S)");
    EXPECT_FALSE(output.Finish());
  }
}

// A run writes more than the file may hold (a limit on file sizes stands in
// for a full disk): Finish reports it, and the file ends at the last line
// end that could be written, with every line before it.
TEST(OutputTest, AWriteThatFallsShortLeavesTheFileAtItsLastWholeLine) {
  ScratchDir dir{"relalg-io"};
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("output");
  // Longer than the writer process's ring, so that it goes the other way.
  const std::string long_line((std::size_t{5} << 20) + 3, 'y');
  struct Case {
    std::string_view name;
    std::vector<std::string> lines;
    rlim_t limit;
  };
  const Case kCases[] = {
      {"short lines", std::vector<std::string>(20'000, "'Smith, John',42"),
       100'000},
      {"a line longer than the ring over the limit",
       {"first", long_line, long_line},
       std::size_t{8} << 20},
  };
  for (const OutputMode mode :
       {OutputMode::kWriterProcess, OutputMode::kDirect}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + ", mode " +
                   std::to_string(static_cast<int>(mode)));
      std::string all;
      for (const std::string& line : c.lines) all += line + "\n\n";
      const pid_t run = fork();
      ASSERT_GE(run, 0);
      if (run == 0) {
        const rlimit limit{c.limit, c.limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        Output output(path, mode);
        for (const std::string& line : c.lines) output.Hiext(line);
        _exit(output.Finish() ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(run, &status, 0), run);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
          << "Finish did not report the failed write";
      const std::string written = ReadFile(path);
      EXPECT_LE(written.size(), c.limit);
      EXPECT_FALSE(written.empty());
      EXPECT_TRUE(all.compare(0, written.size(), written) == 0)
          << "not the start of the output";
      EXPECT_EQ(written.size(), WholeLinesLength(written))
          << "does not end at a line end";
      EXPECT_EQ(written.size(),
                WholeLinesLength(std::string_view(all).substr(0, c.limit)))
          << "lines that fitted are missing";
    }
  }
}

TEST(OutputTest, HiextWritesNameDirectlyBeforeThePrintout) {
  Karakterlanc literals;
  literals.Betesz("a", "Smith, John");
  ScratchDir dir{"relalg-io"};
  ASSERT_TRUE(dir.ok());
  const Relacio r = MakeRelacio("b int,a int", {"4,3", "2,1"});
  struct Case {
    std::string_view name;
    Relacio relacio;
    std::string_view want;
  };
  const Case kCases[] = {
      {"R", Relacio(), "R()\n\n"},
      {"R", r, "R(a int, b int)\n1,2\n3,4\n\n"},
      {"", r, "(a int, b int)\n1,2\n3,4\n\n"},
      {"", Relacio(), "()\n\n"},
      {"Sel[E]", MakeRelacio("n s", {"'a'"}, literals),
       "Sel[E](n s)\n'Smith, John'\n\n"},
      // A relation of one tuple without attributes.
      {"Pr[R]", r.Leszukit(""), "Pr[R]()\n\n\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    const std::string path = dir.File("output");
    Output output(path);
    output.Hiext(c.name, c.relacio);
    EXPECT_TRUE(output.Finish());
    EXPECT_EQ(ReadFile(path), c.want);
  }
}

// A writer process over a fresh output file, with a ring small enough that
// a few KiB go round it; not a power of two, so that no position may be
// taken with a mask.
class WriterProcessTest : public testing::Test {
 protected:
  static constexpr std::size_t kSmallRing = 4000;

  void SetUp() override {
    if (!kHasWriterProcess) {
      GTEST_SKIP() << "built without the writer process";
    }
    ASSERT_TRUE(dir_.ok());
  }

  // Empties the output file and starts a writer process for it.
  std::unique_ptr<OutputSink> Start(std::size_t ring_size) {
    auto sink = WithWriterProcess(std::make_unique<FileSink>(path_), ring_size);
    writer_ = OnlyChild();
    EXPECT_GT(writer_, 0) << "no writer process";
    return sink;
  }

  void KillWriter() const {
    // Never kill(0) or kill(-1): those reach far more than the writer.
    if (writer_ > 0) {
      EXPECT_EQ(kill(writer_, SIGKILL), 0);
    }
  }

  // Hands the pieces over, one Deliver each, in a process of their own (the
  // run) whose writer process is stopped; once the run waits for room at
  // piece `waits_at`, kills it, lets the writer go on and waits for it to
  // end. Returns the output file's path.
  std::string KillWhileWaiting(const std::vector<std::string>& pieces,
                               std::size_t waits_at) {
    EXPECT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    EXPECT_EQ(pipe(report), 0);
    const pid_t run = fork();
    if (run == 0) {
      close(report[0]);
      auto sink =
          WithWriterProcess(std::make_unique<FileSink>(path_), kSmallRing);
      const pid_t writer = OnlyChild();
      int status = 0;
      if (writer <= 0 || kill(writer, SIGSTOP) != 0 ||
          waitpid(writer, &status, WUNTRACED) != writer) {
        _exit(1);
      }
      Send(report[1], writer);
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        Send(report[1], i);  // about to hand piece i over
        sink->Deliver(pieces[i]);
      }
      _exit(2);  // handed everything over without waiting
    }
    close(report[1]);
    pid_t writer = 0;
    EXPECT_TRUE(Receive(report[0], writer));
    // The run tells each piece before it hands it over; once it sleeps
    // with nothing more to tell, it waits at the last one it told.
    std::size_t at = 0;
    pollfd told{report[0], POLLIN, 0};
    for (;;) {
      if (poll(&told, 1, 0) == 1) {
        if (!Receive(report[0], at)) break;  // the run has ended
        continue;
      }
      const std::optional<bool> asleep = IsAsleep(run);
      if (!asleep) {
        ADD_FAILURE() << "cannot see what the run is doing";
        break;
      }
      // What it told before it fell asleep is in the pipe by now.
      if (*asleep && poll(&told, 1, 0) == 0) break;
      sched_yield();
    }
    EXPECT_EQ(at, waits_at) << "the run waited for room at another piece";
    kill(run, SIGKILL);
    int status = 0;
    EXPECT_EQ(waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    close(report[0]);
    // The writer, reparented to us.
    if (writer > 0) {
      kill(writer, SIGCONT);
      EXPECT_EQ(waitpid(writer, nullptr, 0), writer);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    return path_;
  }

  template <typename T>
  static void Send(int descriptor, const T& value) {
    if (write(descriptor, &value, sizeof value) != sizeof value) _exit(1);
  }
  template <typename T>
  static bool Receive(int descriptor, T& value) {
    return read(descriptor, &value, sizeof value) == sizeof value;
  }

  // Whether `process` is asleep in the pause of a wait for room (the only
  // sleep of a run).
  // Nothing when that cannot be seen.
  static std::optional<bool> IsAsleep(pid_t process) {
    std::ifstream in("/proc/" + std::to_string(process) + "/syscall");
    std::string call;
    if (!(in >> call)) return std::nullopt;
    return call != "running" && IsSleep(std::stol(call));
  }
  static bool IsSleep(long call) {
#ifdef SYS_nanosleep
    if (call == SYS_nanosleep) return true;
#endif
    return call == SYS_clock_nanosleep;
  }

  ScratchDir dir_{"relalg-io"};
  const std::string path_ = dir_.File("output");
  pid_t writer_ = 0;
};

TEST_F(WriterProcessTest, BytesKeepTheirOrderAcrossTheEndOfTheRing) {
  struct Case {
    std::string_view name;
    std::vector<std::size_t> pieces;  // handed over in turn
  };
  const Case kCases[] = {
      {"to one byte short of the end, then across it",
       {kSmallRing - 1, 2, kSmallRing}},
      {"the whole ring at once, twice", {kSmallRing, kSmallRing}},
      {"one piece larger than the ring", {kSmallRing + 1}},
      {"one piece many times the ring", {10 * kSmallRing + 7}},
      {"short pieces round the ring many times",
       std::vector<std::size_t>(5000, 13)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string text = NumberedLines(
        std::accumulate(c.pieces.begin(), c.pieces.end(), std::size_t{0}));
    auto sink = Start(kSmallRing);
    std::string_view rest = text;
    for (const std::size_t piece : c.pieces) {
      sink->Deliver(rest.substr(0, piece));
      rest.remove_prefix(piece);
    }
    EXPECT_TRUE(sink->Finish());
    EXPECT_EQ(ReadFile(path_), text);
  }
}

TEST_F(WriterProcessTest, WhenTheWriterDiesTheRunWritesWhatItHadNot) {
  struct Case {
    std::string_view name;
    std::size_t written;  // by the writer before it is killed
    std::size_t rest;     // handed over after
  };
  const Case kCases[] = {
      {"killed at once, found gone at Finish", 0, kSmallRing / 2},
      {"killed at once, found gone while the run waits for room", 0,
       20 * kSmallRing},
      {"killed after writing, found gone at Finish", kSmallRing / 2,
       kSmallRing / 3},
      {"killed after writing, found gone while the run waits for room",
       kSmallRing / 2, 20 * kSmallRing},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string text = NumberedLines(c.written + c.rest);
    auto sink = Start(kSmallRing);
    DeliverLines(*sink, std::string_view(text).substr(0, c.written));
    // The last of those lines is cut short: its bytes wait for its end.
    ASSERT_TRUE(WaitForFileSize(
        path_, WholeLinesLength(std::string_view(text).substr(0, c.written))));
    KillWriter();
    DeliverLines(*sink, std::string_view(text).substr(c.written));
    EXPECT_TRUE(sink->Finish());
    EXPECT_EQ(ReadFile(path_), text);
  }
}

// A writer killed during a write leaves part of it in the file without
// having counted it; the run must write the rest of it, not all of it. The
// writer is stopped before it is handed anything, and the test writes that
// part itself through the descriptor the two share, as the writer would.
TEST_F(WriterProcessTest, AWriterKilledInTheMiddleOfAWriteLeavesNothingTwice) {
  struct Case {
    std::string_view name;
    std::string text;
    std::size_t in_file;  // of it, before the writer is killed
  };
  const std::string short_lines = NumberedLines(kSmallRing - 10) + "\n";
  const std::string long_line = std::string(3 * kSmallRing, 'x') + "\n";
  const Case kCases[] = {
      {"none of it", short_lines, 0},
      {"part of a line", short_lines, 1234},
      {"up to a line end", short_lines, WholeLinesLength(short_lines) / 2},
      {"all of it", short_lines, short_lines.size()},
      {"part of a line longer than the ring", long_line, kSmallRing + 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto file = std::make_unique<FileSink>(path_);
    const int descriptor = file->descriptor();
    auto sink = WithWriterProcess(std::move(file), kSmallRing);
    writer_ = OnlyChild();
    ASSERT_GT(writer_, 0);
    ASSERT_EQ(kill(writer_, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(writer_, &status, WUNTRACED), writer_);
    ASSERT_TRUE(WIFSTOPPED(status));
    sink->Deliver(c.text);
    ASSERT_EQ(
        WriteSome(descriptor, std::string_view(c.text).substr(0, c.in_file)),
        c.in_file);
    KillWriter();
    EXPECT_TRUE(sink->Finish());
    EXPECT_TRUE(ReadFile(path_) == c.text);
  }
}

// The run is killed while the writer is stopped, at the moment the run
// waits for room for its next piece, and the writer then goes on: the file
// must hold the pieces handed over before, whole, and not a byte of the
// piece that was waiting. Pieces are whole lines, shorter or longer than
// the ring; some are cut in two to show that a line is written only once
// its end has come.
TEST_F(WriterProcessTest, ARunKilledWhileItWaitsForRoomLeavesWholeLines) {
  const std::string line(150, 'a');
  const std::string long_line = std::string(3 * kSmallRing, 'b') + "\n";
  struct Case {
    std::string_view name;
    std::vector<std::string> pieces;
    std::size_t waits_at;  // the piece the run waits at
  };
  // 26 lines of 151 bytes: 3,926
  const std::vector<std::string> to_full(26, line + "\n");
  const auto with = [&to_full](std::vector<std::string> more) {
    std::vector<std::string> pieces = to_full;
    pieces.insert(pieces.end(), more.begin(), more.end());
    return pieces;
  };
  const Case kCases[] = {
      {"a short line with too little room left", with({line + "\n"}), 26},
      {"a line in two pieces, its end with too little room left",
       with({line.substr(0, 100), line.substr(100) + "\n"}), 27},
      {"a line longer than the ring, after others",
       {line + "\n", long_line},
       1},
      {"a line longer than the ring in pieces, after others",
       {line + "\n", long_line.substr(0, 5000), long_line.substr(5000)},
       2},
      {"a short line after a line longer than the ring",
       {long_line, line + "\n"},
       1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string want;
    for (std::size_t i = 0; i < c.waits_at; ++i) want += c.pieces[i];
    want.resize(WholeLinesLength(want));
    EXPECT_TRUE(ReadFile(KillWhileWaiting(c.pieces, c.waits_at)) == want);
  }
}

TEST_F(WriterProcessTest, WhatTheRunHandedOverReachesTheFileWhenItIsKilled) {
  // Fifty times the ring: the run goes round it many times before it is
  // killed.
  const std::string text = NumberedLines(50 * kSmallRing);
  RunAndKill([this, &text] {
    auto sink =
        WithWriterProcess(std::make_unique<FileSink>(path_), kSmallRing);
    DeliverLines(*sink, text);
  });
  EXPECT_EQ(ReadFile(path_), text);
}

}  // namespace
}  // namespace relalg
