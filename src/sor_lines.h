// The three rules that make a tuple printable and ordered, written once for
// every holder of tuples (Sor, and the rows of a relation's storage): the
// schema line, the tuple line and the ordering text. Each takes the
// attributes or values in name order through a callable, so that no holder
// builds a copy to hand them over. They throw std::bad_alloc only, when the
// text cannot grow.
#ifndef RELALG_SOR_LINES_H_
#define RELALG_SOR_LINES_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "karakterlanc.h"
#include "sor.h"

namespace relalg {

// Appends the schema line, e.g. "(city string, id int)"; "()" for none.
// `attribute_at(k)` gives the name and type of the k-th attribute in name
// order (anything with `.first` and `.second` texts).
template <class AttributeAt>
void AppendSchemaLine(std::size_t count, const AttributeAt& attribute_at,
                      std::string& out) {
  out.push_back('(');
  for (std::size_t k = 0; k < count; ++k) {
    const auto& [name, type] = attribute_at(k);
    if (k > 0) out.append(", ");
    out.append(name);
    out.push_back(' ');
    out.append(type);
  }
  out.push_back(')');
}

// Appends the tuple line: the values in name order joined by ',', with
// the text between each pair of quotes translated through `literals`
// (quotes pair up in order over the whole line). `value_at(k)` gives the
// k-th value in name order as a Value.
//
// Values that are plain text without quotes, or exactly a key that
// `literals` holds, pair up their quotes value by value, so the line is put
// together directly; anything else takes the general pairing over the
// joined text.
template <class ValueAt>
void AppendTupleLine(std::size_t count, const ValueAt& value_at,
                     const Karakterlanc& literals, std::string& out) {
  const std::size_t start = out.size();
  bool direct = true;
  bool keys = false;
  for (std::size_t k = 0; k < count && direct; ++k) {
    const Value value = value_at(k);
    if (k > 0) out.push_back(',');
    if (value.key != 0) {
      if (!keys) {
        // The texts before the first key are searched at once.
        keys = true;
        direct = std::string_view(out).substr(start).find('\'') ==
                 std::string_view::npos;
        if (!direct) break;
      }
      const auto text = literals.ValueOfKeyNumber(value.key);
      direct = text.has_value();
      if (direct) {
        out.push_back('\'');
        out.append(*text);
        out.push_back('\'');
      }
    } else {
      // Until the first key, one search of what was appended stands for
      // a search of each text.
      direct = !keys || value.text.find('\'') == std::string_view::npos;
      out.append(value.text);
    }
  }
  if (direct && !keys) {
    direct = std::string_view(out).substr(start).find('\'') ==
             std::string_view::npos;
  }
  if (direct) return;
  out.resize(start);
  std::string joined;
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) joined.push_back(',');
    AppendValueText(value_at(k), joined);
  }
  out.append(RestoreLiterals(joined, literals));
}

// Appends the ordering text of the first `count` values in name order:
// each value's AppendOrderingText, a key that `literals` holds its text.
template <class ValueAt>
void AppendOrdering(std::size_t count, const ValueAt& value_at,
                    const Karakterlanc& literals, std::string& out) {
  for (std::size_t k = 0; k < count; ++k) {
    const Value value = value_at(k);
    if (value.key == 0) {
      AppendOrderingText(value.text, literals, out);
    } else if (const auto text = literals.ValueOfKeyNumber(value.key)) {
      out.append(*text);
    } else {
      std::string quoted;
      AppendValueText(value, quoted);
      AppendOrderingText(quoted, literals, out);
    }
  }
}

}  // namespace relalg

#endif  // RELALG_SOR_LINES_H_
