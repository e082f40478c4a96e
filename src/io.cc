#include "io.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "relacio.h"

namespace relalg {

namespace {

constexpr std::size_t kReadSize = 1 << 20;
// What the writer process can be handed before the run waits for it.
constexpr std::size_t kRingSize = std::size_t{4} << 20;

bool IsDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

Input::Input(const std::string& path) {
  if (IsDirectory(path)) throw kCannotOpen;
  file_.reset(std::fopen(path.c_str(), "rb"));
  if (!file_) throw kCannotOpen;
  buffer_ = std::make_unique_for_overwrite<char[]>(kReadSize);
  struct stat status;
  if (fstat(fileno(file_.get()), &status) == 0 && S_ISREG(status.st_mode)) {
    size_ = static_cast<std::uint64_t>(status.st_size);
    regular_ = true;
    device_ = status.st_dev;
    inode_ = status.st_ino;
  }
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
  if (at_end_) return false;
  begin_ = 0;
  end_ = std::fread(buffer_.get(), 1, kReadSize, file_.get());
  read_ += end_;
  if (end_ == 0) at_end_ = true;
  return end_ != 0;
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
  // Files written on Windows end their lines with a carriage return too.
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

Output::Descriptor::~Descriptor() {
  if (fd_ >= 0) close(fd_);
}

// What the run hands over and how far the writer got. The run writes
// `committed`, the writer `consumed` and `failed`; byte i of the output is
// ring[i % kRingSize] while committed - consumed bytes are in transit.
struct Output::Channel {
  // User-provided, so that making one does not zero the ring: its pages
  // are then touched only as the run reaches them.
  Channel() {}  // NOLINT(modernize-use-equals-default)

  std::atomic<std::uint64_t> committed{0};
  std::atomic<std::uint64_t> consumed{0};
  std::atomic<std::uint32_t> closed{0};  // set by Finish
  std::atomic<std::uint32_t> bell{0};    // set to wake the writer early
  std::atomic<std::uint32_t> failed{0};  // a write failed or fell short
  char ring[kRingSize];
};

void Output::Unmapper::operator()(Channel* channel) const {
  std::destroy_at(channel);
  munmap(channel, sizeof(Channel));
}

namespace {

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

// How long the writer sleeps when it has nothing to write, and the run when
// the ring is full.
constexpr long kWriterPauseNs = 1'000'000;
constexpr long kRunPauseNs = 100'000;

int OpenForWriting(const std::string& path) {
  if (IsDirectory(path)) throw kCannotOpen;
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw kCannotOpen;
  return fd;
}

void Pause(long nanoseconds) {
  timespec pause{0, nanoseconds};
  nanosleep(&pause, nullptr);
}

// Sleeps while *word == 0, at most kWriterPauseNs. The word is shared
// between processes, so the futex is not a private one.
void WaitForBell(std::atomic<std::uint32_t>& word) {
  timespec pause{0, kWriterPauseNs};
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT, 0,
          &pause, nullptr, 0);
}

void RingBell(std::atomic<std::uint32_t>& word) {
  word.store(1, std::memory_order_release);
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, 1,
          nullptr, nullptr, 0);
}

// Writes all of the bytes; false when a write fails.
bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Writes what is in transit. After a failed write everything given is
// dropped: the run learns of it through `failed`.
void Drain(Output::Channel& channel, int fd) {
  std::uint64_t consumed = channel.consumed.load(std::memory_order_relaxed);
  const std::uint64_t committed =
      channel.committed.load(std::memory_order_acquire);
  while (consumed < committed) {
    const std::size_t at = consumed % kRingSize;
    const std::size_t size = static_cast<std::size_t>(
        std::min<std::uint64_t>(committed - consumed, kRingSize - at));
    if (channel.failed.load(std::memory_order_relaxed) == 0 &&
        !WriteAll(fd, channel.ring + at, size)) {
      channel.failed.store(1, std::memory_order_relaxed);
    }
    consumed += size;
    channel.consumed.store(consumed, std::memory_order_release);
  }
}

// The writer process. It ignores the signals that end a run from the
// terminal or by request, so that it writes what the run gave it when the
// run is ended by one of them, and ends itself once the run has finished or
// is gone. It uses only calls that are safe after fork.
[[noreturn]] void RunWriter(Output::Channel& channel, int fd, pid_t run) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    std::signal(signal, SIG_IGN);
  }
  for (;;) {
    channel.bell.store(0, std::memory_order_relaxed);
    const bool last =
        channel.closed.load(std::memory_order_acquire) != 0 || getppid() != run;
    Drain(channel, fd);
    if (last) _exit(0);
    WaitForBell(channel.bell);
  }
}

}  // namespace

namespace {
bool use_writer_process = true;
}  // namespace

void Output::UseWriterProcess(bool use) { use_writer_process = use; }

Output::Output(const std::string& path) : file_(OpenForWriting(path)) {
  if (!use_writer_process) return;
  void* shared = mmap(nullptr, sizeof(Channel), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  // Without shared memory or a second process, each line is written as it
  // is finished, which keeps the same promise at a system call per line.
  if (shared == MAP_FAILED) return;
  channel_.reset(std::construct_at(static_cast<Channel*>(shared)));
  const pid_t run = getpid();
  const pid_t writer = fork();
  if (writer == 0) RunWriter(*channel_, file_.get(), run);
  if (writer < 0) {
    channel_.reset();
    return;
  }
  writer_ = writer;
}

Output::~Output() { Finish(); }

void Output::WriteDirectly(std::string_view bytes) {
  if (!WriteAll(file_.get(), bytes.data(), bytes.size())) written_ = false;
}

void Output::Deliver(std::string_view bytes) {
  while (!bytes.empty()) {
    if (writer_ < 0) {
      WriteDirectly(bytes);
      return;
    }
    const std::uint64_t in_transit =
        committed_ - channel_->consumed.load(std::memory_order_acquire);
    const std::size_t room = kRingSize - static_cast<std::size_t>(in_transit);
    if (room == 0) {
      WaitForRoom();
      continue;
    }
    const std::size_t size = std::min(bytes.size(), room);
    const std::size_t at = committed_ % kRingSize;
    const std::size_t first = std::min(size, kRingSize - at);
    std::memcpy(channel_->ring + at, bytes.data(), first);
    std::memcpy(channel_->ring, bytes.data() + first, size - first);
    committed_ += size;
    channel_->committed.store(committed_, std::memory_order_release);
    bytes.remove_prefix(size);
  }
}

void Output::WaitForRoom() {
  RingBell(channel_->bell);
  while (committed_ - channel_->consumed.load(std::memory_order_acquire) >=
         kRingSize) {
    // Gone: waited for here, or reaped already where SIGCHLD is ignored.
    const pid_t ended = waitpid(writer_, nullptr, WNOHANG);
    if (ended == writer_ || (ended < 0 && errno == ECHILD)) {
      writer_ = -1;
      TakeOver();
      return;
    }
    Pause(kRunPauseNs);
  }
}

void Output::TakeOver() {
  std::uint64_t consumed = channel_->consumed.load(std::memory_order_acquire);
  if (channel_->failed.load(std::memory_order_relaxed) != 0) written_ = false;
  while (consumed < committed_) {
    const std::size_t at = consumed % kRingSize;
    const std::size_t size = static_cast<std::size_t>(
        std::min<std::uint64_t>(committed_ - consumed, kRingSize - at));
    WriteDirectly({channel_->ring + at, size});
    consumed += size;
  }
  channel_->consumed.store(consumed, std::memory_order_release);
}

bool Output::Finish() {
  if (finished_) return written_;
  finished_ = true;
  if (writer_ >= 0) {
    channel_->closed.store(1, std::memory_order_release);
    RingBell(channel_->bell);
    while (waitpid(writer_, nullptr, 0) < 0 && errno == EINTR) {
    }
    writer_ = -1;
    TakeOver();
  }
  return written_;
}

void Output::WriteLine(std::string_view text) {
  line_.assign(text);
  WriteBuffered();
}

void Output::WriteBuffered() {
  line_.push_back('\n');
  Deliver(line_);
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
