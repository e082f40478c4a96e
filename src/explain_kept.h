// Keeping what a finished run leaves behind until the process ends: the
// record of a deep query, and the recorder's tables of its names, are
// hundreds of thousands of small blocks, and freeing them one by one just
// before the process hands all of its memory back at once took a tenth of
// the tool's time. Private to the explain unit.
#ifndef RELALG_EXPLAIN_KEPT_H_
#define RELALG_EXPLAIN_KEPT_H_

#include <mutex>
#include <optional>
#include <utility>

namespace relalg {

// Keeps `value` until the process ends, and never frees it. It stays
// reachable from here, so a leak checker finds nothing; the next value of
// the same type kept frees the one before it (under a lock, since runs may
// finish on several threads).
template <class T>
void KeepUntilExit(T value) {
  // A union's destructor leaves its member alone.
  union Unreleased {
    std::optional<T> value{};
    ~Unreleased() {}
  };
  static Unreleased kept;
  static std::mutex keeping;
  const std::lock_guard lock(keeping);
  kept.value = std::move(value);
}

}  // namespace relalg

#endif  // RELALG_EXPLAIN_KEPT_H_
