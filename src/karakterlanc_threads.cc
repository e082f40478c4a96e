// The number of threads: the CPU affinity of the process, read once, and
// the other work of the run, asked at each split.
#include "karakterlanc_threads.h"

#include <sched.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>

namespace relalg {

namespace {

std::atomic<const OtherCoreUse*> other_core_use{nullptr};

// A positive number from the environment, or `otherwise`.
std::size_t Setting(const char* name, std::size_t otherwise) {
  const char* text = std::getenv(name);
  if (text == nullptr) return otherwise;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || value == 0) return otherwise;
  return static_cast<std::size_t>(value);
}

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

void PrepareForThreads() {
#ifdef __GLIBC__
  static const bool prepared = [] {
    mallopt(M_ARENA_MAX, 1);
    return true;
  }();
  (void)prepared;
#endif
}

void SetOtherCoreUse(const OtherCoreUse* use) { other_core_use.store(use); }

std::size_t CoresOfProcess() {
  static const std::size_t cores = Setting("RELALG_THREADS", AffinityCores());
  return cores;
}

std::size_t ThreadsFor(std::size_t items) {
  static const std::size_t from =
      Setting("RELALG_PARALLEL_FROM", kParallelFrom);
  if (items < from || items < 2) return 1;
  std::size_t cores = CoresOfProcess();
  const OtherCoreUse* other = other_core_use.load();
  if (other != nullptr && cores > 1 && other->Busy()) --cores;
  return std::min(cores, items);
}

}  // namespace relalg
