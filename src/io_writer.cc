// The writer process and the ring it shares with the run. The ring is
// anonymous memory mapped shared before the fork. The run copies whole
// lines into it and publishes how far it got (`committed`), always at a
// line end; the writer, woken by a futex or after a millisecond's pause,
// writes what lies between `consumed` and `committed` in at most two writes
// (the ring's end, then its start) and publishes `consumed`. Each side
// stores only its own counters, so no lock is needed: release stores and
// acquire loads order the bytes with the counts. The run waits only while
// the ring has no room for its next lines.
//
// A line longer than the ring goes round it through the spill file, a file
// in memory made before the fork: once the ring is empty the run writes
// the line there and publishes its size (`spilled`), and the writer copies
// it to the output and publishes that (`spill_written`); the run hands
// nothing more over until then. So the writer holds every byte of a line
// before it writes any, and a run ended at any moment leaves whole lines.
//
// The writer is in a process group of its own and ignores the signals that
// end a run from the terminal or by request, so that it writes what the
// run gave it however the run is ended; it ends once the run has finished
// or is gone. Should the writer be gone first, the run takes over: it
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
#include <string>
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
// the ring has no room.
constexpr long kWriterPauseNs = 1'000'000;
constexpr long kRunPauseNs = 100'000;

// What the run and the writer tell each other. The run stores `committed`,
// `spilled` and `closed`, the writer `consumed`, `spill_written`, `whole`
// and `failed`; committed - consumed bytes are in the ring, spilled -
// spill_written at the start of the spill file.
struct Control {
  std::atomic<std::uint64_t> committed{0};
  std::atomic<std::uint64_t> consumed{0};
  std::atomic<std::uint64_t> spilled{0};
  std::atomic<std::uint64_t> spill_written{0};
  // Where the last line end the writer wrote is in the file.
  std::atomic<std::uint64_t> whole{0};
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

// The spill file: a file in memory, or none (-1) where none can be had.
class SpillFile {
 public:
  SpillFile() : descriptor_(memfd_create("relalg-output-line", MFD_CLOEXEC)) {}
  ~SpillFile() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  SpillFile(SpillFile&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, -1)) {}
  SpillFile& operator=(SpillFile&&) = delete;

  int descriptor() const { return descriptor_; }

 private:
  int descriptor_;
};

// Reads `size` bytes of the spill file from `from` into `buffer`, in
// pieces of at most `capacity`, and hands each piece to `write`. Returns
// false when the spill file could not be read.
template <typename Write>
bool CopySpill(int spill, std::uint64_t from, std::uint64_t size, char* buffer,
               std::size_t capacity, const Write& write) {
  while (from < size) {
    const auto piece = static_cast<std::size_t>(
        std::min<std::uint64_t>(size - from, capacity));
    const ssize_t n = pread(spill, buffer, piece, static_cast<off_t>(from));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    write(std::string_view(buffer, static_cast<std::size_t>(n)));
    from += static_cast<std::uint64_t>(n);
  }
  return true;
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

// Hands what is in the ring, oldest first, to `write` (in at most two
// pieces a turn: the ring's end, then its start) and counts it consumed.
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

// The writer process. It uses only calls that are safe after fork, and
// allocates nothing.
[[noreturn]] void RunWriter(const SharedRing& shared, int descriptor, int spill,
                            pid_t run) {
  // A group of its own, so that a signal to the run's group (kill -KILL
  // -PGID) does not end it in the middle of a write; the terminal's stop
  // and background-write signals would only hold it up.
  setpgid(0, 0);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ,
                           SIGTSTP, SIGTTIN, SIGTTOU}) {
    std::signal(signal, SIG_IGN);
  }
  Control& control = shared.control();
  // The file was emptied when it was opened, and only this process writes
  // it while it lives.
  LineFile file(descriptor, 0, 0);
  // After a failed write, which cut the file back to its last line end,
  // everything given is dropped, so that the file holds no gap: the run
  // learns of it through `failed`.
  const auto write = [&control, &file](std::string_view piece) {
    if (control.failed.load(std::memory_order_relaxed) != 0) return;
    const bool written = file.Write(piece);
    control.whole.store(file.whole(), std::memory_order_relaxed);
    if (!written) control.failed.store(1, std::memory_order_release);
  };
  for (;;) {
    control.bell.store(0, std::memory_order_relaxed);
    const bool last =
        control.closed.load(std::memory_order_acquire) != 0 || getppid() != run;
    Drain(shared, write);
    const std::uint64_t spilled =
        control.spilled.load(std::memory_order_acquire);
    const std::uint64_t spill_written =
        control.spill_written.load(std::memory_order_relaxed);
    if (spilled != spill_written) {
      // The ring is empty while a spill waits, so it holds the pieces.
      if (!CopySpill(spill, 0, spilled - spill_written, shared.ring(),
                     shared.size(), write)) {
        control.failed.store(1, std::memory_order_release);
      }
      // Its pages are let go (or kept, should that fail: the next long
      // line is written from the start all the same).
      [[maybe_unused]] const int let_go = ftruncate(spill, 0);
      control.spill_written.store(spilled, std::memory_order_release);
      continue;
    }
    if (last) _exit(0);
    WaitForBell(control.bell);
  }
}

// The run's side: copies whole lines into the ring while the writer lives,
// and writes them to the file itself once it is gone. While the ring holds
// bytes, the writer takes a core, which work split over threads leaves it.
class WriterProcessSink final : public OutputSink, public OtherCoreUse {
 public:
  WriterProcessSink(std::unique_ptr<FileSink> file, SharedRing shared,
                    SpillFile spill, pid_t writer)
      : file_(std::move(file)),
        shared_(std::move(shared)),
        spill_(std::move(spill)),
        writer_(writer) {
    SetOtherCoreUse(this);
  }
  ~WriterProcessSink() override { Finish(); }

  void Deliver(std::string_view bytes) override;
  bool Finish() override;
  bool Busy() const override {
    const Control& control = shared_.control();
    return control.committed.load(std::memory_order_relaxed) !=
               control.consumed.load(std::memory_order_relaxed) ||
           control.spilled.load(std::memory_order_relaxed) !=
               control.spill_written.load(std::memory_order_relaxed);
  }

 private:
  // Hands the lines over, whole: in the ring, through the spill file, or,
  // once the writer is gone, to the file.
  void HandOver(std::string_view lines);
  // Copies the bytes into the ring and publishes them. REQUIRES: the ring
  // has room for them.
  void Commit(std::string_view bytes);
  // Hands one line longer than the ring over through the spill file.
  void Spill(std::string_view line);
  // Waits until the ring has room for `size` more bytes and no spill waits.
  // Returns false when the writer has ended instead (and the run has taken
  // over).
  bool WaitForRoom(std::size_t size);
  // After the writer has ended: writes what it was given and did not
  // write, and writes directly from then on.
  void TakeOver();

  std::unique_ptr<FileSink> file_;
  SharedRing shared_;
  SpillFile spill_;
  pid_t writer_;  // -1 once there is none
  std::uint64_t committed_ = 0;
  std::uint64_t spilled_ = 0;
  std::size_t at_ = 0;  // committed_ % the ring's size, kept as it grows
  WholeLines whole_lines_;
};

void WriterProcessSink::Deliver(std::string_view bytes) {
  whole_lines_.Take(bytes, [this](std::string_view lines) { HandOver(lines); });
}

void WriterProcessSink::HandOver(std::string_view lines) {
  const std::size_t ring_size = shared_.size();
  while (!lines.empty()) {
    if (writer_ < 0) {
      file_->Deliver(lines);
      return;
    }
    std::size_t piece = lines.size();
    if (piece > ring_size) {
      piece = WholeLinesLength(lines.substr(0, ring_size));
      if (piece == 0) {
        // One line longer than the ring (or the last piece of the output,
        // which has no line end).
        const std::size_t end = lines.find('\n');
        const std::size_t line =
            end == std::string_view::npos ? lines.size() : end + 1;
        Spill(lines.substr(0, line));
        lines.remove_prefix(line);
        continue;
      }
    }
    if (!WaitForRoom(piece)) continue;
    Commit(lines.substr(0, piece));
    lines.remove_prefix(piece);
  }
}

void WriterProcessSink::Commit(std::string_view bytes) {
  const std::size_t ring_size = shared_.size();
  const std::size_t first = std::min(bytes.size(), ring_size - at_);
  std::memcpy(shared_.ring() + at_, bytes.data(), first);
  std::memcpy(shared_.ring(), bytes.data() + first, bytes.size() - first);
  committed_ += bytes.size();
  at_ += bytes.size();
  if (at_ >= ring_size) at_ -= ring_size;
  shared_.control().committed.store(committed_, std::memory_order_release);
}

void WriterProcessSink::Spill(std::string_view line) {
  if (!WaitForRoom(shared_.size())) {
    file_->Deliver(line);
    return;
  }
  const int spill = spill_.descriptor();
  std::size_t written = 0;
  while (spill >= 0 && written < line.size()) {
    const ssize_t n =
        pwrite(spill, line.data() + written, line.size() - written,
               static_cast<off_t>(written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  if (spill < 0 || written < line.size()) {
    // No spill file, or no memory for it: the line goes round the ring in
    // pieces, which a run ended part way through leaves cut.
    while (!line.empty()) {
      const std::size_t piece = std::min(line.size(), shared_.size());
      if (!WaitForRoom(piece)) {
        file_->Deliver(line);
        return;
      }
      Commit(line.substr(0, piece));
      line.remove_prefix(piece);
    }
    return;
  }
  spilled_ += line.size();
  Control& control = shared_.control();
  control.spilled.store(spilled_, std::memory_order_release);
  RingBell(control.bell);
}

bool WriterProcessSink::WaitForRoom(std::size_t size) {
  Control& control = shared_.control();
  const auto has_room = [&] {
    return committed_ - control.consumed.load(std::memory_order_acquire) +
                   size <=
               shared_.size() &&
           control.spill_written.load(std::memory_order_acquire) == spilled_;
  };
  if (has_room()) return true;
  RingBell(control.bell);
  while (!has_room()) {
    // Gone: waited for here, or reaped already where SIGCHLD is ignored.
    const pid_t ended = waitpid(writer_, nullptr, WNOHANG);
    if (ended == writer_ || (ended < 0 && errno == ECHILD)) {
      writer_ = -1;
      TakeOver();
      return false;
    }
    Pause(kRunPauseNs);
  }
  return true;
}

// A writer killed in the middle of a write can leave part of it, or all of
// it, in the file without having counted it. The file's offset is shared
// with the writer (the file was opened before the fork) and began at 0, so
// in a regular file it counts the bytes of the output that are there: the
// rest is written from it, neither twice nor with a gap.
void WriterProcessSink::TakeOver() {
  Control& control = shared_.control();
  const std::uint64_t consumed =
      control.consumed.load(std::memory_order_acquire);
  const std::uint64_t spill_written =
      control.spill_written.load(std::memory_order_acquire);
  if (control.failed.load(std::memory_order_acquire) != 0) {
    file_->Abandon();
    control.consumed.store(committed_, std::memory_order_release);
    return;
  }
  std::uint64_t in_file = consumed + spill_written;
  struct stat status;
  if (fstat(file_->descriptor(), &status) == 0 && S_ISREG(status.st_mode)) {
    const off_t offset = lseek(file_->descriptor(), 0, SEEK_CUR);
    if (offset >= 0) in_file = static_cast<std::uint64_t>(offset);
  }
  const std::uint64_t uncounted = in_file > consumed + spill_written
                                      ? in_file - consumed - spill_written
                                      : 0;
  file_->Resume(in_file, control.whole.load(std::memory_order_acquire));
  if (spilled_ != spill_written) {
    // The ring is empty while a spill waits: the rest of the spill is all
    // that is left. Its first `uncounted` bytes are in the file.
    std::string buffer(std::min<std::uint64_t>(spilled_ - spill_written,
                                               std::uint64_t{1} << 20),
                       '\0');
    if (!CopySpill(spill_.descriptor(),
                   std::min(uncounted, spilled_ - spill_written),
                   spilled_ - spill_written, buffer.data(), buffer.size(),
                   [this](std::string_view piece) { file_->Deliver(piece); })) {
      file_->Abandon();
    }
    return;
  }
  if (uncounted != 0 && consumed + uncounted <= committed_) {
    control.consumed.store(consumed + uncounted, std::memory_order_release);
  }
  Drain(shared_, [this](std::string_view piece) { file_->Deliver(piece); });
}

bool WriterProcessSink::Finish() {
  SetOtherCoreUse(nullptr);
  // The run has finished: the last line may end without a line end.
  const std::string tail = whole_lines_.TakeTail();
  if (!tail.empty()) HandOver(tail);
  if (writer_ >= 0) {
    Control& control = shared_.control();
    control.closed.store(1, std::memory_order_release);
    RingBell(control.bell);
    while (waitpid(writer_, nullptr, 0) < 0 && errno == EINTR) {
    }
    writer_ = -1;
    TakeOver();
  }
  return file_->Finish();
}

}  // namespace

std::unique_ptr<OutputSink> WithWriterProcess(std::unique_ptr<FileSink> file,
                                              std::size_t ring_size) {
  SharedRing shared(ring_size);
  // Without shared memory or a second process, each line is written as it
  // is finished, which keeps the same promise at a system call per line.
  if (!shared.mapped()) return file;
  SpillFile spill;
  const pid_t run = getpid();
  const pid_t writer = fork();
  if (writer == 0) {
    RunWriter(shared, file->descriptor(), spill.descriptor(), run);
  }
  if (writer < 0) return file;
  return std::make_unique<WriterProcessSink>(std::move(file), std::move(shared),
                                             std::move(spill), writer);
}

#else

std::unique_ptr<OutputSink> WithWriterProcess(std::unique_ptr<FileSink> file,
                                              std::size_t /*ring_size*/) {
  return file;
}

#endif

}  // namespace relalg
