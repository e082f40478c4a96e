// libFuzzer target: the fuzzer's bytes are the query line (cut at the first
// line feed), evaluated against a small fixed catalogue of relations with
// shared and distinct attributes, numbers that fill to equal values and
// quoted literals holding spaces, commas and parentheses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "whole_run.h"

namespace {

constexpr std::size_t kMaxQuery = 4 * 1024;

constexpr std::string_view kRelations =
    "R(a int, b int)\n"
    "1, 2\n"
    "3, 4\n"
    "10, 'x y'\n"
    "\n"
    "S(a int, b int)\n"
    "1, 2\n"
    "5, 007\n"
    "'(r)', 'U-[]'\n"
    "\n"
    "T(c string)\n"
    "'Oslo'\n"
    "'a, (b)'\n"
    "'it''s'\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view query(reinterpret_cast<const char*>(data), size);
  query = query.substr(0, query.find('\n'));
  if (query.size() > kMaxQuery) return 0;
  std::string input(query);
  input += '\n';
  input += kRelations;
  if (!relalg_fuzz::ProductsWithinReach(input)) return 0;
  relalg_fuzz::RunWhole(input);
  return 0;
}
