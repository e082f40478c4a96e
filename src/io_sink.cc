// The output file written directly. Opening refuses a directory before the
// file is created or emptied, so that a run given a folder as its output
// touches nothing. Each delivery is one write for as long as the kernel
// takes the bytes whole, and a loop of writes where it takes them in part
// or a signal interrupts it. This is the form an Output takes where no
// writer process can be had, and the one the writer process itself falls
// back on when it is gone.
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

bool WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

FileSink::FileSink(const std::string& path)
    : descriptor_(OpenForWriting(path)) {}

FileSink::~FileSink() { close(descriptor_); }

void FileSink::Deliver(std::string_view bytes) {
  if (!WriteAll(descriptor_, bytes)) written_ = false;
}

}  // namespace relalg
