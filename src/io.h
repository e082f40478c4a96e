// The input and output files of a run. Input delivers the input file line by
// line; Output writes the output file a line at a time, each line reaching
// the file as it is written, so that what was written survives a run that
// stops early. Both throw Exception when their file cannot be opened.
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

class Input {
 public:
  // Opens the file for reading. Throws kCannotOpen when it cannot be
  // opened or is a directory.
  explicit Input(const std::string& path);

  // Replaces `line` with the next line, without its line feed (and without
  // a carriage return right before the line feed or the end of the file).
  // Once the end has been met, every read gives an empty line and kEnd.
  void Read(std::string& line, Status& status);

 private:
  bool Refill();

  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  std::unique_ptr<char[]> buffer_;  // kReadSize bytes
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
};

class Output {
 public:
  // Creates the file or empties it. Throws kCannotOpen when it cannot be
  // opened or is a directory.
  explicit Output(const std::string& path);

  // Writes the text, a line end and a second line end.
  void Hiext(std::string_view text);

  // Writes the name directly followed by the relation's printout (its
  // schema line and one tuple line per tuple, or "()" when it is empty),
  // then one more line end.
  void Hiext(std::string_view name, const Relacio& relacio);

  // Returns true iff every line so far reached the file whole.
  bool Written() const { return written_; }

 private:
  // Writes the text and a line end with one write.
  void WriteLine(std::string_view text);
  // Writes line_ and a line end with one write.
  void WriteBuffered();

  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  std::string line_;
  bool written_ = true;
};

}  // namespace relalg

#endif  // RELALG_IO_H_
