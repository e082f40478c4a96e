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
#include <limits>
#include <string>

namespace relalg {

namespace {

std::atomic<const OtherCoreUse*> other_core_use{nullptr};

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

std::size_t CountSetting(const char* text, std::size_t most,
                         std::size_t otherwise) {
  if (text == nullptr || *text == '\0') return otherwise;
  std::size_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return otherwise;
    const auto digit = static_cast<std::size_t>(*c - '0');
    value = value > (most - digit) / 10 ? most : value * 10 + digit;
  }
  return value == 0 ? otherwise : value;
}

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
