// The writer process and the ring it shares with the run. The ring is
// anonymous memory mapped shared before the fork. The run copies each line
// into it and publishes how far it got (`committed`); the writer, woken by
// a futex or after a millisecond's pause, writes what lies between
// `consumed` and `committed` in at most two writes (the ring's end, then
// its start) and publishes `consumed`. Each side stores only its own
// counters, so no lock is needed: release stores and acquire loads order
// the bytes with the counts. The run waits only while the ring is full.
// The writer ignores the signals that end a run from the terminal or by
// request, and ends once the run has finished or is gone, after writing all
// it was given. Should the writer be gone first, the run takes over: it
// writes what the writer had not, from where the file ends, and writes
// directly from then on. Both drain the ring with the same loop.
#include "io_writer.h"

#include <utility>

#if RELALG_WRITER_PROCESS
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
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

#include "karakterlanc_threads.h"
#endif

namespace relalg {

#if RELALG_WRITER_PROCESS

namespace {

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

// How long the writer sleeps when it has nothing to write, and the run when
// the ring is full.
constexpr long kWriterPauseNs = 1'000'000;
constexpr long kRunPauseNs = 100'000;

// What the run and the writer tell each other. The run stores `committed`
// and `closed`, the writer `consumed` and `failed`; committed - consumed
// bytes are in transit.
struct Control {
  std::atomic<std::uint64_t> committed{0};
  std::atomic<std::uint64_t> consumed{0};
  std::atomic<std::uint32_t> closed{0};  // set by Finish
  std::atomic<std::uint32_t> bell{0};    // set to wake the writer early
  std::atomic<std::uint32_t> failed{0};  // a write failed or fell short
};

// The ring starts a cache line after the control.
constexpr std::size_t kRingOffset = 64;
static_assert(sizeof(Control) <= kRingOffset);

// The memory shared with the writer process: the control, then the ring.
// Byte i of the output is at ring()[i % size()] while it is in transit.
// Only the control is written when it is made, so that a short run touches
// few of the ring's pages.
class SharedRing {
 public:
  explicit SharedRing(std::size_t size)
      : size_(size), mapping_(nullptr, Unmapper{kRingOffset + size}) {
    void* base = mmap(nullptr, kRingOffset + size, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return;
    mapping_.reset(static_cast<char*>(base));
    control_ = std::construct_at(static_cast<Control*>(base));
  }

  bool mapped() const { return mapping_ != nullptr; }
  Control& control() const { return *control_; }
  char* ring() const { return mapping_.get() + kRingOffset; }
  std::size_t size() const { return size_; }

 private:
  struct Unmapper {
    std::size_t length;
    void operator()(char* base) const { munmap(base, length); }
  };
  std::size_t size_;
  std::unique_ptr<char, Unmapper> mapping_;
  Control* control_ = nullptr;  // at the start of the mapping
};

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

// Hands what is in transit, oldest first, to `write` (in at most two pieces
// a turn: the ring's end, then its start) and counts it consumed.
template <typename Write>
void Drain(const SharedRing& shared, const Write& write) {
  Control& control = shared.control();
  std::uint64_t consumed = control.consumed.load(std::memory_order_acquire);
  const std::uint64_t committed =
      control.committed.load(std::memory_order_acquire);
  while (consumed < committed) {
    const std::size_t at = consumed % shared.size();
    const auto size = static_cast<std::size_t>(
        std::min<std::uint64_t>(committed - consumed, shared.size() - at));
    write(std::string_view(shared.ring() + at, size));
    consumed += size;
    control.consumed.store(consumed, std::memory_order_release);
  }
}

// The writer process. It ignores the signals that end a run from the
// terminal or by request, so that it writes what the run gave it when the
// run is ended by one of them, and ends itself once the run has finished or
// is gone. It uses only calls that are safe after fork.
[[noreturn]] void RunWriter(const SharedRing& shared, int descriptor,
                            pid_t run) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    std::signal(signal, SIG_IGN);
  }
  Control& control = shared.control();
  // After a failed write everything given is dropped, so that the file
  // holds no gap: the run learns of it through `failed`.
  const auto write = [&control, descriptor](std::string_view piece) {
    if (control.failed.load(std::memory_order_relaxed) == 0 &&
        !WriteAll(descriptor, piece)) {
      control.failed.store(1, std::memory_order_relaxed);
    }
  };
  for (;;) {
    control.bell.store(0, std::memory_order_relaxed);
    const bool last =
        control.closed.load(std::memory_order_acquire) != 0 || getppid() != run;
    Drain(shared, write);
    if (last) _exit(0);
    WaitForBell(control.bell);
  }
}

// The run's side: copies the bytes into the ring while the writer lives,
// and writes them to the file itself once it is gone. While the ring holds
// bytes, the writer takes a core, which work split over threads leaves it.
class WriterProcessSink final : public OutputSink, public OtherCoreUse {
 public:
  WriterProcessSink(std::unique_ptr<FileSink> file, SharedRing shared,
                    pid_t writer)
      : file_(std::move(file)), shared_(std::move(shared)), writer_(writer) {
    SetOtherCoreUse(this);
  }
  ~WriterProcessSink() override { Finish(); }

  void Deliver(std::string_view bytes) override;
  bool Finish() override;
  bool Busy() const override {
    const Control& control = shared_.control();
    return control.committed.load(std::memory_order_relaxed) !=
           control.consumed.load(std::memory_order_relaxed);
  }

 private:
  // Waits until the writer has room for more, or has ended.
  void WaitForRoom();
  // After the writer has ended: writes what it was given and did not
  // write, and writes directly from then on.
  void TakeOver();
  // Counts consumed what the writer put in the file but had not counted.
  void CountWhatReachedTheFile();

  std::unique_ptr<FileSink> file_;
  SharedRing shared_;
  pid_t writer_;  // -1 once there is none
  std::uint64_t committed_ = 0;
  std::size_t at_ = 0;    // committed_ % the ring's size, kept as it grows
  bool dropped_ = false;  // the writer dropped bytes after a failed write
};

void WriterProcessSink::Deliver(std::string_view bytes) {
  const std::size_t ring_size = shared_.size();
  while (!bytes.empty()) {
    if (writer_ < 0) {
      file_->Deliver(bytes);
      return;
    }
    const std::uint64_t in_transit =
        committed_ - shared_.control().consumed.load(std::memory_order_acquire);
    const std::size_t room = ring_size - static_cast<std::size_t>(in_transit);
    if (room == 0) {
      WaitForRoom();
      continue;
    }
    const std::size_t size = std::min(bytes.size(), room);
    const std::size_t first = std::min(size, ring_size - at_);
    std::memcpy(shared_.ring() + at_, bytes.data(), first);
    std::memcpy(shared_.ring(), bytes.data() + first, size - first);
    committed_ += size;
    at_ += size;
    if (at_ >= ring_size) at_ -= ring_size;
    shared_.control().committed.store(committed_, std::memory_order_release);
    bytes.remove_prefix(size);
  }
}

void WriterProcessSink::WaitForRoom() {
  Control& control = shared_.control();
  RingBell(control.bell);
  while (committed_ - control.consumed.load(std::memory_order_acquire) >=
         shared_.size()) {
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

void WriterProcessSink::TakeOver() {
  if (shared_.control().failed.load(std::memory_order_relaxed) != 0) {
    dropped_ = true;
  } else {
    CountWhatReachedTheFile();
  }
  Drain(shared_, [this](std::string_view piece) { file_->Deliver(piece); });
}

// A writer killed in the middle of a write can leave part of it, or all of
// it, in the file without having counted it. The file's offset is shared
// with the writer (the file was opened before the fork) and began at 0, so
// in a regular file it counts the bytes of the output that are there: the
// rest is written from it, neither twice nor with a gap.
void WriterProcessSink::CountWhatReachedTheFile() {
  struct stat status;
  if (fstat(file_->descriptor(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return;
  }
  const off_t offset = lseek(file_->descriptor(), 0, SEEK_CUR);
  if (offset < 0) return;
  const auto in_file = static_cast<std::uint64_t>(offset);
  Control& control = shared_.control();
  if (in_file > control.consumed.load(std::memory_order_acquire) &&
      in_file <= committed_) {
    control.consumed.store(in_file, std::memory_order_release);
  }
}

bool WriterProcessSink::Finish() {
  SetOtherCoreUse(nullptr);
  if (writer_ >= 0) {
    Control& control = shared_.control();
    control.closed.store(1, std::memory_order_release);
    RingBell(control.bell);
    while (waitpid(writer_, nullptr, 0) < 0 && errno == EINTR) {
    }
    writer_ = -1;
    TakeOver();
  }
  return !dropped_ && file_->Finish();
}

}  // namespace

std::unique_ptr<OutputSink> WithWriterProcess(std::unique_ptr<FileSink> file,
                                              std::size_t ring_size) {
  SharedRing shared(ring_size);
  // Without shared memory or a second process, each line is written as it
  // is finished, which keeps the same promise at a system call per line.
  if (!shared.mapped()) return file;
  const pid_t run = getpid();
  const pid_t writer = fork();
  if (writer == 0) RunWriter(shared, file->descriptor(), run);
  if (writer < 0) return file;
  return std::make_unique<WriterProcessSink>(std::move(file), std::move(shared),
                                             writer);
}

#else

std::unique_ptr<OutputSink> WithWriterProcess(std::unique_ptr<FileSink> file,
                                              std::size_t /*ring_size*/) {
  return file;
}

#endif

}  // namespace relalg
