// The memory policy. Available memory is read from the kernel's own
// estimate (MemAvailable in /proc/meminfo), which counts the caches it can
// drop; a request is refused when it exceeds the share of that estimate
// its kind of work may take, so that a run ends with status 3 instead of
// being killed half-way by the system. Large blocks are mapped directly in
// whole 2 MiB pages and advised to be backed by huge pages.
#include "karakterlanc_memory.h"

#include <sys/mman.h>

#include <fstream>

namespace relalg {

namespace {

// Below this size a request is granted without reading /proc/meminfo: no
// machine that runs relalg lacks it, and a step may ask many times.
constexpr std::uint64_t kAlwaysFits = std::uint64_t{16} << 20;

// Large blocks are mapped in whole huge pages, so that the system can back
// them with huge pages.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t MappedSize(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

std::uint64_t AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes >> unit) {
    if (key == "MemAvailable:") return kilobytes * 1024;
  }
  return 0;
}

bool FitsInMemory(std::uint64_t bytes, MemoryShare share) {
  if (bytes <= kAlwaysFits) return true;
  const std::uint64_t available = AvailableMemory();
  return available == 0 ||
         bytes <= available / static_cast<std::uint64_t>(share);
}

void RequireMemory(std::uint64_t bytes, MemoryShare share) {
  if (!FitsInMemory(bytes, share)) RefuseAllocation();
}

void RefuseAllocation() { throw std::bad_alloc(); }

void* AllocateLarge(std::size_t bytes) {
  if (bytes > std::numeric_limits<std::size_t>::max() - kHugePage) {
    RefuseAllocation();
  }
  const std::size_t size = MappedSize(bytes);
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) RefuseAllocation();
  // Only advice: where the system has no huge pages, small ones serve.
  madvise(block, size, MADV_HUGEPAGE);
  return block;
}

void FreeLarge(void* block, std::size_t bytes) {
  munmap(block, MappedSize(bytes));
}

}  // namespace relalg
