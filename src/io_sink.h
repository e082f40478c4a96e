// Where an Output's bytes go: the interface an Output hands its lines to,
// and its plain form, which writes them to the output file as they come.
// The writer process (io_writer.h) is the other form. Private to the io
// unit: only io.cc, io_writer.cc and their tests include it.
#ifndef RELALG_IO_SINK_H_
#define RELALG_IO_SINK_H_

#include <string>
#include <string_view>

namespace relalg {

// Takes an Output's bytes, in order, and puts them in the output file.
class OutputSink {
 public:
  OutputSink() = default;
  virtual ~OutputSink() = default;
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  // Takes the bytes; they reach the file after every byte taken before.
  virtual void Deliver(std::string_view bytes) = 0;

  // Waits until every byte taken is in the file. Returns true iff all of
  // them reached it whole. Nothing may be delivered after it; calling it
  // again returns the same.
  virtual bool Finish() = 0;
};

// Writes all of the bytes with as many writes as it takes. Returns false
// when a write fails or writes nothing.
bool WriteAll(int descriptor, std::string_view bytes);

// The output file, written directly: each Deliver is in the file when it
// returns, at a system call (or more) each.
class FileSink final : public OutputSink {
 public:
  // Creates the file or empties it. Throws kCannotOpen when it cannot be
  // opened or is a directory.
  explicit FileSink(const std::string& path);
  // Closes the file.
  ~FileSink() override;

  // A failed write is remembered, and the bytes after it are written
  // still.
  void Deliver(std::string_view bytes) override;
  bool Finish() override { return written_; }

  int descriptor() const { return descriptor_; }

 private:
  int descriptor_;
  bool written_ = true;
};

}  // namespace relalg

#endif  // RELALG_IO_SINK_H_
