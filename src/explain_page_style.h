// The style sheet of relalg-explain's page. Its text is src/explain_page.css,
// which the build copies into a generated source file, so the program reads
// no file to draw a page. Private to the explain unit.
#ifndef RELALG_EXPLAIN_PAGE_STYLE_H_
#define RELALG_EXPLAIN_PAGE_STYLE_H_

#include <string_view>

namespace relalg {

extern const std::string_view kPageStyle;

}  // namespace relalg

#endif  // RELALG_EXPLAIN_PAGE_STYLE_H_
