// The input and output files. Input reads the file in blocks of a MiB (a
// smaller file in one block of its size, at least 64 KiB) and cuts lines
// out of the block with memchr, so that a line costs a search and a copy,
// however long it is; a line that crosses a block's end is pieced
// together. Output builds each line in one reused string and hands it, line
// end included, to its sink (io_sink.h): the writer process (io_writer.h)
// or the file itself.
#include "io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "io_sink.h"
#include "io_writer.h"
#include "relacio.h"

namespace relalg {

namespace {

constexpr std::size_t kReadSize = 1 << 20;
// A smaller file is read through a buffer of its size, but not below this:
// a block of 1 MiB costs more than the whole run of a small file under
// AddressSanitizer (each one a fresh mapping), as in the fuzz targets.
constexpr std::size_t kSmallestReadSize = 64 << 10;

bool IsDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

Input::Input(const std::string& path) {
  if (IsDirectory(path)) throw kCannotOpen;
  file_.reset(std::fopen(path.c_str(), "rb"));
  if (!file_) throw kCannotOpen;
  struct stat status;
  if (fstat(fileno(file_.get()), &status) == 0 && S_ISREG(status.st_mode)) {
    size_ = static_cast<std::uint64_t>(status.st_size);
    regular_ = true;
    device_ = status.st_dev;
    inode_ = status.st_ino;
  }
  capacity_ = regular_ ? static_cast<std::size_t>(std::clamp<std::uint64_t>(
                             size_, kSmallestReadSize, kReadSize))
                       : kReadSize;
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
}

Input::Input(Text text) : size_(text.contents.size()) {
  // The whole text is one block already read; Refill finds nothing more.
  capacity_ = std::max<std::size_t>(text.contents.size(), 1);
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
  std::memcpy(buffer_.get(), text.contents.data(), text.contents.size());
  end_ = text.contents.size();
  read_ = end_;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  if (IsDirectory(path)) {
    errno = EISDIR;
    return false;
  }
  Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return false;
  std::string contents;
  if (!ReadToEnd(file.get(), contents)) {
    errno = EIO;
    return false;
  }
  text = std::move(contents);
  return true;
}

bool ReadToEnd(int descriptor, std::string& text) {
  // A regular file's size is known: its bytes are read into room of that
  // size, and not into room that doubles as it fills. One byte more lets
  // the read that meets the end find room without growing it.
  bool sized = false;
  struct stat status;
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
    const off_t at = lseek(descriptor, 0, SEEK_CUR);
    if (at >= 0 && status.st_size >= at) {
      text.reserve(text.size() + static_cast<std::size_t>(status.st_size - at) +
                   1);
      sized = true;
    }
  }
  for (;;) {
    std::size_t room = text.capacity() - text.size();
    if (room == 0 || (!sized && room < kSmallestReadSize)) {
      room = std::max(text.size(), kSmallestReadSize);
    }
    const std::size_t size = text.size();
    text.resize(size + room);
    const ssize_t n = read(descriptor, text.data() + size, room);
    text.resize(size + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n == 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

Descriptor::~Descriptor() {
  if (descriptor_ >= 0) close(descriptor_);
}

bool Descriptor::Close() {
  const int descriptor = std::exchange(descriptor_, -1);
  return descriptor < 0 || close(descriptor) == 0;
}

bool Input::IsReadFrom(const std::string& path) const {
  struct stat status;
  return regular_ && stat(path.c_str(), &status) == 0 &&
         status.st_dev == device_ && status.st_ino == inode_;
}

std::uint64_t Input::Remaining() const {
  const std::uint64_t delivered = read_ - (end_ - begin_);
  return size_ > delivered ? size_ - delivered : 0;
}

bool Input::Refill() {
  if (at_end_ || !file_) {
    at_end_ = true;
    return false;
  }
  begin_ = 0;
  end_ = std::fread(buffer_.get(), 1, capacity_, file_.get());
  read_ += end_;
  if (end_ == 0) at_end_ = true;
  return end_ != 0;
}

namespace {

// Files written on Windows end their lines with a carriage return too: the
// length of `line` without it.
std::size_t LengthAsRead(std::string_view line) {
  return !line.empty() && line.back() == '\r' ? line.size() - 1 : line.size();
}

}  // namespace

std::string_view FirstLineAsRead(std::string_view text) {
  const std::string_view line = text.substr(0, text.find('\n'));
  return line.substr(0, LengthAsRead(line));
}

void Input::Read(std::string& line, Status& status) {
  line.clear();
  for (;;) {
    if (begin_ == end_ && !Refill()) {
      status = Status::kEnd;
      break;
    }
    const char* start = buffer_.get() + begin_;
    const auto* feed =
        static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    if (feed != nullptr) {
      line.append(start, feed);
      begin_ += static_cast<std::size_t>(feed - start) + 1;
      status = Status::kMore;
      break;
    }
    line.append(start, end_ - begin_);
    begin_ = end_;
  }
  line.resize(LengthAsRead(line));
}

namespace {

// The sink of OutputMode::kDiscard: every byte is taken and dropped.
class DiscardSink final : public OutputSink {
 public:
  void Deliver(std::string_view /*bytes*/) override {}
  bool Finish() override { return true; }
};

std::unique_ptr<OutputSink> OpenSink(const std::string& path, OutputMode mode) {
  // A write past the limit on file sizes (ulimit -f) then fails, as on a
  // full disk, and the file is left at whole lines; the signal would end
  // the process in the middle of a line.
  std::signal(SIGXFSZ, SIG_IGN);
  if (mode == OutputMode::kDiscard) return std::make_unique<DiscardSink>();
  auto file = std::make_unique<FileSink>(path);
  if (mode == OutputMode::kDirect) return file;
  return WithWriterProcess(std::move(file));
}

}  // namespace

Output::Output(const std::string& path, OutputMode mode)
    : sink_(OpenSink(path, mode)) {}

// The sink finishes as it is destroyed.
Output::~Output() = default;

bool Output::Finish() { return sink_->Finish(); }

void Output::WriteLine(std::string_view text) {
  line_.assign(text);
  WriteBuffered();
}

void Output::WriteBuffered() {
  line_.push_back('\n');
  sink_->Deliver(line_);
}

void Output::Hiext(std::string_view text) {
  WriteLine(text);
  WriteLine("");
}

void Output::Hiext(std::string_view name, const Relacio& relacio) {
  line_.assign(name);
  line_ += relacio.SchemaLine();
  WriteBuffered();
  for (int i = 0; i < relacio.Elemszam(); ++i) {
    line_.clear();
    relacio.AppendTupleLine(i, line_);
    WriteBuffered();
  }
  WriteLine("");
}

}  // namespace relalg
