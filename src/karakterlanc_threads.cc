// The number of threads: the CPU affinity of the process, read once, and
// the other work of the run, asked at each split; and the worker threads
// that take the ranges of split work.
#include "karakterlanc_threads.h"

#include <sched.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace relalg {

namespace {

std::atomic<const OtherCoreUse*> other_core_use{nullptr};

// Called before the first thread starts: threads then share the memory
// allocator's one heap, rather than each reserving a heap of its own (64
// MiB of address space each with glibc, which a run under `ulimit -v`
// cannot spare; threads here allocate little and seldom).
void PrepareForThreads() {
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, 1);
#endif
}

// The worker threads of the process, started as work first needs them and
// ended when the process ends. The ranges of one call are taken one at a
// time under the lock, by the calling thread and by the workers; the call
// waits only for ranges that a worker took, never for a worker that was
// woken and has not run yet (one that wakes late finds nothing left, or
// the ranges of a later call).
class Workers {
 public:
  Workers() = default;
  ~Workers() {
    if (owner_ != getpid()) {
      // A forked child: the threads are its parent's, and not here.
      for (std::thread& worker : threads_) worker.detach();
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : threads_) worker.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void Run(std::size_t ranges, const std::function<void(std::size_t)>& run) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (run_ != nullptr) {
      // Another thread's call has the workers.
      lock.unlock();
      for (std::size_t k = 0; k < ranges; ++k) run(k);
      return;
    }
    Start(ranges - 1);
    run_ = &run;
    ranges_ = ranges;
    next_ = 0;
    unfinished_ = ranges;
    lock.unlock();
    work_.notify_all();
    lock.lock();
    while (next_ < ranges_) {
      const std::size_t k = next_++;
      lock.unlock();
      run(k);
      lock.lock();
      --unfinished_;
    }
    finished_.wait(lock, [this] { return unfinished_ == 0; });
    run_ = nullptr;
  }

 private:
  // Starts workers until there are `wanted`, as far as threads can be had.
  // REQUIRES: mutex_ is held.
  void Start(std::size_t wanted) {
    if (threads_.size() >= wanted) return;
    if (threads_.empty()) {
      PrepareForThreads();
      owner_ = getpid();
    }
    try {
      while (threads_.size() < wanted) {
        threads_.emplace_back([this] { Work(); });
      }
    } catch (const std::system_error&) {
      // No thread to be had: the calling thread takes what is left.
    }
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] {
        return stopping_ || (run_ != nullptr && next_ < ranges_);
      });
      if (stopping_) return;
      const std::size_t k = next_++;
      // Stays valid until this range is counted finished.
      const std::function<void(std::size_t)>& run = *run_;
      lock.unlock();
      run(k);
      lock.lock();
      if (--unfinished_ == 0) finished_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;      // ranges to take, or the end
  std::condition_variable finished_;  // the last range of a call is done
  // The call being run (nullptr: none), its ranges, the next range not yet
  // taken, and the ranges not yet done.
  const std::function<void(std::size_t)>* run_ = nullptr;
  std::size_t ranges_ = 0;
  std::size_t next_ = 0;
  std::size_t unfinished_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  pid_t owner_ = 0;  // the process the threads are in
};

std::size_t AffinityCores() {
#ifdef CPU_COUNT
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
#endif
  return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace

void RunOnWorkers(std::size_t ranges,
                  const std::function<void(std::size_t)>& run) {
  static Workers workers;
  workers.Run(ranges, run);
}

std::size_t CountSetting(const char* text, std::size_t most,
                         std::size_t otherwise) {
  if (text == nullptr || *text == '\0') return otherwise;
  std::size_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return otherwise;
    const auto digit = static_cast<std::size_t>(*c - '0');
    constexpr std::size_t kLargest = std::numeric_limits<std::size_t>::max();
    value = value > (kLargest - digit) / 10 ? kLargest : value * 10 + digit;
  }
  return value == 0 ? otherwise : std::min(value, most);
}

void SetOtherCoreUse(const OtherCoreUse* use) { other_core_use.store(use); }

std::size_t CoresOfProcess() {
  static const std::size_t cores = [] {
    const std::size_t affinity = AffinityCores();
    return CountSetting(std::getenv("RELALG_THREADS"), MostThreads(affinity),
                        affinity);
  }();
  return cores;
}

std::size_t ThreadsFor(std::size_t items) {
  static const std::size_t from =
      CountSetting(std::getenv("RELALG_PARALLEL_FROM"),
                   std::numeric_limits<std::size_t>::max(), kParallelFrom);
  if (items < from || items < 2) return 1;
  std::size_t cores = CoresOfProcess();
  const OtherCoreUse* other = other_core_use.load();
  if (other != nullptr && cores > 1 && other->Busy()) --cores;
  return std::min(cores, items);
}

}  // namespace relalg
