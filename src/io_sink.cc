// The output file written directly. Opening refuses a directory before the
// file is created or emptied, so that a run given a folder as its output
// touches nothing. The whole lines of each delivery are one write for as
// long as the kernel takes them whole, and a loop of writes where it takes them
// in part or a signal interrupts it; bytes after the last line end wait for the
// next one, or for Finish. This is the form an Output takes where no writer
// process can be had, and the one the writer process itself falls back on when
// it is gone.
#include "io_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "io.h"

namespace relalg {

namespace {

int OpenForWriting(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) throw kCannotOpen;
  const int descriptor =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) throw kCannotOpen;
  return descriptor;
}

}  // namespace

std::size_t WriteSome(int descriptor, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n =
        write(descriptor, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  return written;
}

bool WriteAll(int descriptor, std::string_view bytes) {
  return WriteSome(descriptor, bytes) == bytes.size();
}

bool LineFile::Write(std::string_view bytes) {
  const std::size_t written = WriteSome(descriptor_, bytes);
  const std::size_t lines = WholeLinesLength(bytes.substr(0, written));
  if (lines != 0) whole_ = at_ + lines;
  at_ += written;
  if (written == bytes.size()) return true;
  // A file that cannot be cut (a pipe, a terminal) keeps what it took.
  if (at_ != whole_ &&
      ftruncate(descriptor_, static_cast<off_t>(whole_)) == 0) {
    at_ = whole_;
  }
  return false;
}

FileSink::FileSink(const std::string& path)
    : file_(OpenForWriting(path), 0, 0) {}

FileSink::~FileSink() { close(file_.descriptor()); }

void FileSink::Write(std::string_view lines) {
  if (!file_.Write(lines)) failed_ = true;
}

void FileSink::Deliver(std::string_view bytes) {
  if (failed_) return;
  whole_lines_.Take(bytes, [this](std::string_view lines) { Write(lines); });
}

bool FileSink::Finish() {
  const std::string tail = whole_lines_.TakeTail();
  if (!failed_ && !tail.empty()) Write(tail);
  return !failed_;
}

}  // namespace relalg
