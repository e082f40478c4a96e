// libFuzzer target: a whole run of relalg with the fuzzer's bytes as the
// input file, the same run that main performs. The output file must begin
// with the echo of the query line whatever the input (see whole_run.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "whole_run.h"

namespace {

// Larger inputs find nothing that smaller ones do not, only more slowly.
constexpr std::size_t kMaxInput = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size > kMaxInput || !relalg_fuzz::ProductsWithinReach(input)) return 0;
  relalg_fuzz::RunWhole(input);
  return 0;
}
