// A folder of its own for a test's files, removed with everything in it
// when the test ends.
#ifndef RELALG_TESTS_SCRATCH_DIR_H_
#define RELALG_TESTS_SCRATCH_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace relalg {

class ScratchDir {
 public:
  // Makes the folder under the system's temporary folder; `prefix` tells
  // which tests left it, should it outlive them.
  explicit ScratchDir(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() /
                           (std::string(prefix) + "-XXXXXX"))
                              .string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !path_.empty(); }
  std::string File(std::string_view name) const {
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace relalg

#endif  // RELALG_TESTS_SCRATCH_DIR_H_
