// The input and output files of a run. Input delivers the input file line by
// line; Output writes the output file a line at a time. Each finished line is
// handed to a writer process of the run's own (unless the Output is made in
// OutputMode::kDirect), which puts what it is given into the file in large
// writes and outlives the run: what was written reaches the file even when
// the run is killed, without a system call per line. Until the run has
// finished, the file holds whole lines only, whatever ends the run. Both
// throw Exception when their file cannot be opened. Beside them, whole
// reads and writes through a file descriptor, for the programs that read
// standard input and write their output without a stream: the first
// stream of a process builds the locale, pages that relalg never touches.
#ifndef RELALG_IO_H_
#define RELALG_IO_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace relalg {

class Relacio;

// Thrown, by value, by the Input and Output constructors.
enum Exception { kCannotOpen = 0 };

// Outcome of one read.
enum class Status : std::int32_t {
  kEnd = 0,   // the end of the file was met during the read
  kMore = 1,  // a line was read and the end was not met
};

// The first line of `text` as Input::Read reads it.
std::string_view FirstLineAsRead(std::string_view text);

class Input {
 public:
  // Opens the file for reading. Throws kCannotOpen when it cannot be
  // opened or is a directory.
  explicit Input(const std::string& path);

  // Reads `text` as if it were the file's contents: for a program that
  // makes many runs over inputs it builds itself.
  struct Text {
    std::string contents;
  };
  explicit Input(Text text);

  // Replaces `line` with the next line, without its line feed (and without
  // a carriage return right before the line feed or the end of the file).
  // Once the end has been met, every read gives an empty line and kEnd.
  void Read(std::string& line, Status& status);

  // Returns how many bytes of the file are still to be read, or 0 when the
  // size of the file cannot be known (a pipe, say).
  std::uint64_t Remaining() const;

  // Returns the bytes already read from the file past the line that Read
  // gave last, perhaps none: a look at the lines to come, for work that
  // prepares for them. Valid until the next Read.
  std::string_view Buffered() const {
    return {buffer_.get() + begin_, end_ - begin_};
  }

  // Returns true iff `path` names the regular file this Input reads (the
  // same device and inode, whatever the path's text or links), so that a
  // run can refuse to write its output over its own input.
  bool IsReadFrom(const std::string& path) const;

 private:
  bool Refill();

  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  std::unique_ptr<char[]> buffer_;  // capacity_ bytes
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  std::uint64_t size_ = 0;  // of a regular file; 0 for any other
  bool regular_ = false;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  std::uint64_t read_ = 0;  // bytes taken from the file into the buffer
};

// How an Output's lines reach its file.
enum class OutputMode {
  // Handed to a writer process of the run's own, as described at the top;
  // where none can be had, written as kDirect writes them.
  kWriterProcess,
  // Each line written to the file as it is finished, with a system call.
  // For a process that makes many short runs in a row, where starting a
  // process for each would cost more than the run itself.
  kDirect,
  // Dropped: no file is opened and no process started, the path unused.
  // For a program that runs relalg only to watch what it does.
  kDiscard,
};

// Reads the whole of the file at `path` into `text`. Returns false, with
// errno set (EISDIR for a folder, EIO when a read fails), when it cannot be
// opened or read.
bool ReadWholeFile(const std::string& path, std::string& text);

// Reads what is left of the open file `descriptor` into `text`, to its
// end. Returns false, with errno set by the read that failed, when one
// does; `text` then holds what was read before it.
bool ReadToEnd(int descriptor, std::string& text);

// Writes the bytes to the open file `descriptor` with as many writes as it
// takes: a write may take part of them, or be cut short by a signal.
// Returns false when not all of them could be written.
bool WriteAll(int descriptor, std::string_view bytes);

// An open file descriptor, closed when it goes.
class Descriptor {
 public:
  // Owns `descriptor`; a negative one stands for none.
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return descriptor_; }

  // Closes it now. Returns false when close fails: on some file systems
  // that is when a write is found to have been lost.
  bool Close();

 private:
  int descriptor_;
};

class OutputSink;  // where the bytes go (private to io)

class Output {
 public:
  // Creates the file or empties it and, in kWriterProcess mode, starts the
  // writer process; in kDiscard mode does neither. Throws kCannotOpen when it
  // cannot be opened or is a directory. From then on the process ignores
  // SIGXFSZ: a write past the limit on file sizes fails as on a full disk.
  explicit Output(const std::string& path,
                  OutputMode mode = OutputMode::kWriterProcess);
  // Finishes, as Finish does.
  ~Output();

  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Writes the text, a line end and a second line end.
  void Hiext(std::string_view text);

  // Writes the name directly followed by the relation's printout (its
  // schema line and one tuple line per tuple, or "()" when it is empty),
  // then one more line end.
  void Hiext(std::string_view name, const Relacio& relacio);

  // Waits until everything written is in the file and the writer process
  // has ended. Returns true iff all of it reached the file whole; when not
  // (the disk is full), the file ends at the last line end that could be
  // written. Nothing may be written after it.
  bool Finish();

 private:
  // Writes the text and a line end.
  void WriteLine(std::string_view text);
  // Writes line_ and a line end.
  void WriteBuffered();

  std::unique_ptr<OutputSink> sink_;
  std::string line_;
};

}  // namespace relalg

#endif  // RELALG_IO_H_
