// The memory policy of a run: how much memory the system can still give,
// the one helper that refuses work too large for it (by throwing
// std::bad_alloc, which the run turns into exit status 3), the shares of
// that memory each kind of work may take, and the allocator of large arrays
// (relations, the literal table).
#ifndef RELALG_KARAKTERLANC_MEMORY_H_
#define RELALG_KARAKTERLANC_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace relalg {

// Returns the bytes of memory the system can still give, or 0 when that is
// unknown. Work that would need more is refused as memory running out,
// rather than started and then ended by the system.
std::uint64_t AvailableMemory();

// The part of AvailableMemory() one piece of work may take: 1 is all of
// it, n the n-th part.
enum class MemoryShare : std::uint64_t {
  // A product's result is the whole of its step, and nothing else grows
  // while it is built: it may take all there is.
  kProduct = 1,
  // Quoted literals expanded into one value: the value is then copied into
  // its tuple line and the output, so it may take half.
  kExpandedValue = 2,
  // Room made ahead for a block or a result on an estimate, which may be
  // wrong: a quarter, so that a wrong guess leaves most memory to the work.
  kReservedRoom = 4,
  // The result names of a deep query: the last is spelt out in the query
  // text, the others kept by their parts in the catalogue; a quarter keeps
  // them from crowding out the relations.
  kResultNames = 4,
};

// Returns true iff `bytes` fit in the `share` of AvailableMemory(), or the
// available memory is unknown. Sizes too small to matter are answered
// without asking the system, so that it can be called once per step.
bool FitsInMemory(std::uint64_t bytes, MemoryShare share);

// Throws std::bad_alloc unless FitsInMemory(bytes, share).
void RequireMemory(std::uint64_t bytes, MemoryShare share);

// Throws std::bad_alloc: for work that no memory could hold.
[[noreturn]] void RefuseAllocation();

// Blocks of memory of kLargeBlock bytes and more, straight from the system
// and backed by huge pages where it has them: filling the arrays of a
// relation of millions of tuples then costs hundreds of page faults
// instead of tens of thousands. AllocateLarge
// throws std::bad_alloc when the system has no such block.
inline constexpr std::size_t kLargeBlock = std::size_t{2} << 20;
void* AllocateLarge(std::size_t bytes);
void FreeLarge(void* block, std::size_t bytes);

// An allocator for large arrays: smaller blocks come from std::allocator,
// large ones from AllocateLarge. allocate() throws std::bad_alloc (or
// std::bad_array_new_length for a count no array can have).
template <class T>
struct LargeAllocator {
  using value_type = T;
  // Every block goes back the same way, whichever allocator freed it.
  using is_always_equal = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;

  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>& /*other*/) {}  // NOLINT

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
      throw std::bad_array_new_length();
    }
    if (n * sizeof(T) < kLargeBlock) return std::allocator<T>().allocate(n);
    return static_cast<T*>(AllocateLarge(n * sizeof(T)));
  }
  void deallocate(T* block, std::size_t n) {
    if (n * sizeof(T) < kLargeBlock) {
      std::allocator<T>().deallocate(block, n);
    } else {
      FreeLarge(block, n * sizeof(T));
    }
  }
  template <class U>
  bool operator==(const LargeAllocator<U>& /*other*/) const {
    return true;
  }
};

template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;
using LargeString =
    std::basic_string<char, std::char_traits<char>, LargeAllocator<char>>;

}  // namespace relalg

#endif  // RELALG_KARAKTERLANC_MEMORY_H_
