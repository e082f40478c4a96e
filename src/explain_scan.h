// A second look at the input file's relation blocks, for what loading
// takes in silence: attributes declared without a type, tuple lines with
// more or fewer values than the header has attributes, and how many tuple
// lines each block has. Private to the explain unit.
#ifndef RELALG_EXPLAIN_SCAN_H_
#define RELALG_EXPLAIN_SCAN_H_

#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "explain.h"

namespace relalg {

// Counts no more tuple lines of a kind than this, one by one.
inline constexpr std::size_t kMismatchesKept = 3;

// The blocks of the input after its first line, as loading reads them:
// header_line, declared, tuple_lines, mismatches and mismatch_count set.
std::vector<LoadedBlock> ScanBlocks(std::istream& input);

// The attributes a header line declares (the line as read).
std::vector<DeclaredAttribute> DeclaredAttributes(std::string_view header);

// How many values a tuple line (as read) holds: one more than its commas
// outside quoted literals.
std::size_t CountValues(std::string_view line);

}  // namespace relalg

#endif  // RELALG_EXPLAIN_SCAN_H_
