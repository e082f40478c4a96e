// The cores of a run: work on large relations split over the cores that
// the process may use.
//
// A piece of work over `items` items (rows, lines) is cut into contiguous
// ranges, one per thread, in ascending order; whatever each range produces
// is put together in range order, so that a run gives the same bytes with
// any number of threads. Work below kParallelFrom items starts no thread:
// a run of a few tuples costs what it did.
//
// The number of threads is the number of cores in the process's CPU
// affinity, less one while other work of the run takes a core (the writer
// process with output still to write; see OtherCoreUse). Two variables of
// the environment change this, for tests and measurements only:
// RELALG_THREADS sets the number of cores, RELALG_PARALLEL_FROM the number
// of items from which work is split. A value that is no count leaves the
// default.
#ifndef RELALG_KARAKTERLANC_THREADS_H_
#define RELALG_KARAKTERLANC_THREADS_H_

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>

namespace relalg {

inline constexpr std::size_t kParallelFrom = std::size_t{1} << 15;

// Other work of the run that takes one core while Busy() is true.
class OtherCoreUse {
 public:
  virtual ~OtherCoreUse() = default;
  virtual bool Busy() const = 0;
};

// Makes `use` (nullptr: none) the other work that ThreadsFor counts. The
// caller keeps `use` alive until it is replaced.
void SetOtherCoreUse(const OtherCoreUse* use);

// The most threads a run starts for one piece of work with `cores` cores:
// more than there are cores only to test the splitting, and so few that a
// setting of any size costs a run little more than its default.
inline std::size_t MostThreads(std::size_t cores) {
  return std::max<std::size_t>(4, 2 * cores);
}

// A count set in the environment: decimal digits only, from 1 to `most`
// (more is taken as `most`); `otherwise` when unset (nullptr) or not such a
// count ("-1", "+4", "4x", "0", "").
std::size_t CountSetting(const char* text, std::size_t most,
                         std::size_t otherwise);

// The cores the process may use, or the RELALG_THREADS setting (at most
// MostThreads of them).
std::size_t CoresOfProcess();

// The number of threads for work over `items` items: 1 below the
// threshold, otherwise the free cores, and never more than `items`.
std::size_t ThreadsFor(std::size_t items);

// The bounds of range `k` of `ranges` over [0, items).
inline std::size_t RangeBegin(std::size_t items, std::size_t ranges,
                              std::size_t k) {
  return items / ranges * k + std::min(k, items % ranges);
}

// Runs run(k) for each k in [0, ranges) and returns when all have run: on
// the calling thread and on as many of the process's worker threads as are
// free, each taking the next k not yet taken. Workers are started once and
// wait for work between calls, so a call costs a wake-up rather than a
// thread start; and a worker the machine does not schedule soon holds
// nothing up, as the calling thread takes what is left. `run` must not
// throw. Where no worker can be started (a limit on processes or on address
// space), or another thread's call has them, every k runs here.
void RunOnWorkers(std::size_t ranges,
                  const std::function<void(std::size_t)>& run);

// Runs work(k, begin, end) for each range k of `ranges` ranges over
// [0, items), split over threads by RunOnWorkers, and returns when all are
// done. The first exception a range throws (std::bad_alloc) is thrown
// again here, after every range has ended.
template <class Work>
void ForEachRange(std::size_t items, std::size_t ranges, const Work& work) {
  if (ranges <= 1) {
    work(std::size_t{0}, std::size_t{0}, items);
    return;
  }
  std::exception_ptr failure;
  std::mutex failure_mutex;
  RunOnWorkers(ranges, [&](std::size_t k) {
    try {
      work(k, RangeBegin(items, ranges, k), RangeBegin(items, ranges, k + 1));
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
}

}  // namespace relalg

#endif  // RELALG_KARAKTERLANC_THREADS_H_
