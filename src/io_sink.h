// Where an Output's bytes go: the interface an Output hands its lines to,
// and its plain form, which writes them to the output file as they come,
// a line at a time.
// The writer process (io_writer.h) is the other form. Private to the io
// unit: only io.cc, io_writer.cc and their tests include it.
#ifndef RELALG_IO_SINK_H_
#define RELALG_IO_SINK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace relalg {

// Takes an Output's bytes, in order, and puts them in the output file. The
// file holds whole lines only, however the bytes are cut into pieces, until
// the sink is finished: a line's bytes reach it once its line end has been
// taken, and a write that fails or falls short (the disk is full) cuts the
// file back to its last line end and drops everything after.
class OutputSink {
 public:
  OutputSink() = default;
  virtual ~OutputSink() = default;
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  // Takes the bytes; they reach the file after every byte taken before.
  virtual void Deliver(std::string_view bytes) = 0;

  // Puts what is left, a last line without a line end too, in the file and
  // waits until it is there. Returns true iff every byte reached the file.
  // Nothing may be delivered after it; calling it again returns the same.
  virtual bool Finish() = 0;
};

// The length of the longest start of `bytes` that ends at a line end.
inline std::size_t WholeLinesLength(std::string_view bytes) {
  const std::size_t last = bytes.rfind('\n');
  return last == std::string_view::npos ? 0 : last + 1;
}

// Holds back the bytes after the last line end taken, so that what a sink
// passes on is whole lines, however its bytes were cut into pieces.
class WholeLines {
 public:
  // Calls pass(lines) with the whole lines that `bytes` completes, if any.
  template <typename Pass>
  void Take(std::string_view bytes, const Pass& pass) {
    // An Output delivers a line at a time, line end included.
    if (tail_.empty() && !bytes.empty() && bytes.back() == '\n') {
      pass(bytes);
      return;
    }
    const std::size_t lines = WholeLinesLength(bytes);
    if (lines == 0) {
      tail_.append(bytes);
      return;
    }
    lines_.assign(tail_);
    lines_.append(bytes.substr(0, lines));
    tail_.assign(bytes.substr(lines));
    pass(std::string_view(lines_));
  }

  // Returns the bytes after the last line end, and holds none from then on.
  std::string TakeTail() { return std::exchange(tail_, std::string()); }

 private:
  std::string tail_;   // the bytes after the last line end taken
  std::string lines_;  // the tail and the lines that end it
};

// Writes the bytes with as many writes as it takes. Returns how many were
// written: all of them, unless a write failed or wrote nothing.
std::size_t WriteSome(int descriptor, std::string_view bytes);

// A file written from its current end, which knows where its last line end
// is, so that a failed write can leave it at whole lines. Makes no
// allocation, so that a forked process may use it.
class LineFile {
 public:
  // `at`: the bytes in the file; `whole`: where its last line end is.
  LineFile(int descriptor, std::uint64_t at, std::uint64_t whole)
      : descriptor_(descriptor), at_(at), whole_(whole) {}

  // Writes the bytes at the end. Returns false when not all of them could
  // be written, having cut the file back to its last line end (a file that
  // cannot be cut, a pipe say, keeps what was written).
  bool Write(std::string_view bytes);

  int descriptor() const { return descriptor_; }
  std::uint64_t at() const { return at_; }
  std::uint64_t whole() const { return whole_; }

 private:
  int descriptor_;
  std::uint64_t at_;
  std::uint64_t whole_;
};

// The output file, written directly: each line is in the file when the
// Deliver that ended it returns, at a system call (or more) each.
class FileSink final : public OutputSink {
 public:
  // Creates the file or empties it. Throws kCannotOpen when it cannot be
  // opened or is a directory.
  explicit FileSink(const std::string& path);
  // Closes the file.
  ~FileSink() override;

  void Deliver(std::string_view bytes) override;
  bool Finish() override;

  int descriptor() const { return file_.descriptor(); }

  // Writes on from where another process left the file: `at` bytes in it,
  // the last line end at `whole`.
  void Resume(std::uint64_t at, std::uint64_t whole) {
    file_ = LineFile(file_.descriptor(), at, whole);
  }
  // Drops everything from now on: another process's write failed, and the
  // file was cut back to its last line end.
  void Abandon() { failed_ = true; }

 private:
  void Write(std::string_view lines);

  LineFile file_;
  WholeLines whole_lines_;
  bool failed_ = false;
};

}  // namespace relalg

#endif  // RELALG_IO_SINK_H_
