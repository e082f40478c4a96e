// A tuple is a short list of attributes in the order they were added:
// look-ups walk it, and every rule that reads attributes in name order
// (ordering, schema line, tuple line) sorts their positions by name first
// and hands them to the rules of sor_lines.h, which relations use too.
#include "sor.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "karakterlanc.h"
#include "sor_lines.h"
#include "sor_testing.h"

namespace relalg {

// The pieces are views into `list`, so its text must outlive them. The last piece is added even
// when empty, so the result has at least one: "a," gives "a" and "".
std::vector<std::string_view> CutNames(std::string_view list) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) {
      pieces.push_back(list.substr(start));
      return pieces;
    }
    pieces.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
}

// For "a,'k',b" the first append copies "a,'" with the opening quote, then come the translation of
// "k" and the closing quote, and `from` moves to 5, so the tail ",b" follows. Text outside the
// pairs is copied unchanged.
std::string RestoreLiterals(std::string_view joined,
                            const Karakterlanc& literals) {
  std::string out;
  out.reserve(joined.size());
  std::size_t from = 0;
  for (std::optional<QuotedSpan> literal = NextQuoted(joined); literal;
       literal = NextQuoted(joined, from)) {
    out.append(joined, from, literal->open + 1 - from);
    literals.AppendTranslated(
        joined.substr(literal->open + 1, literal->close - literal->open - 1),
        out);
    out.push_back('\'');
    from = literal->close + 1;
  }
  out.append(joined, from);
  return out;
}

void AppendOrderingText(std::string_view value, const Karakterlanc& literals,
                        std::string& out) {
  if (value.empty() || value.front() != '\'') {
    out.append(value);
    return;
  }
  // Below three characters nothing lies between the ends, and for a lone quote size() - 2 would
  // wrap around. The last character is dropped without a look at what it is.
  const std::string_view inner =
      value.size() < 3 ? std::string_view() : value.substr(1, value.size() - 2);
  literals.AppendTranslated(inner, out);
}

Sor::Sor() : literals_(&NoLiterals()) {}

void Sor::Betesz(std::string name, std::string type, std::string value) {
  // The first attribute with a name wins and the new one is dropped silently; this keeps names
  // unique, which the look-ups and NameOrder() count on.
  if (Eleme(name)) return;
  nodes_.push_back({std::move(name), std::move(type), std::move(value)});
}

void SorTesting::Kivesz(Sor& sor, std::string_view name) {
  const auto it =
      std::find_if(sor.nodes_.begin(), sor.nodes_.end(),
                   [&](const Sor::Node& n) { return n.name == name; });
  // Names are unique, so one erase is enough; the others keep their stored order.
  if (it != sor.nodes_.end()) sor.nodes_.erase(it);
}

bool Sor::Eleme(std::string_view name) const {
  return std::any_of(nodes_.begin(), nodes_.end(),
                     [&](const Node& n) { return n.name == name; });
}

std::string Sor::operator[](std::string_view name) const {
  for (const Node& n : nodes_) {
    if (n.name == name) return n.value;
  }
  // An absent name and an empty value look the same here; Eleme() tells them apart.
  return std::string();
}

void Sor::Atnevez(std::string_view names) {
  // Starts in the same run, because the assignment at the end replaces the literal table pointer
  // too. Going through Betesz drops repeats: "x,x" over two attributes leaves only the first.
  Sor renamed(*literals_);
  const std::vector<std::string_view> pieces = CutNames(names);
  const std::size_t count = std::min(pieces.size(), nodes_.size());
  for (std::size_t i = 0; i < count; ++i) {
    renamed.Betesz(std::string(pieces[i]), nodes_[i].type, nodes_[i].value);
  }
  *this = std::move(renamed);
}

void Sor::Leszukit(std::string_view names) {
  const std::vector<std::string_view> pieces = CutNames(names);
  // The set holds views into `names`. Listed names that the tuple lacks have no effect.
  const std::unordered_set<std::string_view> keep(pieces.begin(), pieces.end());
  std::erase_if(nodes_, [&](const Node& n) { return !keep.contains(n.name); });
}

// Entry k is the stored position of the k-th name: attributes stored as id, city give {1, 0}.
// Unique names leave no ties, so an unstable sort gives one result.
std::vector<std::size_t> Sor::NameOrder() const {
  std::vector<std::size_t> order(nodes_.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return nodes_[a].name < nodes_[b].name;
  });
  return order;
}

namespace {

// The k-th value of a tuple in name order, as the line rules read it.
auto ValueInNameOrder(const Sor& sor, const std::vector<std::size_t>& order) {
  // Both captures are references, so the tuple and `order` must outlive the callable; callers keep
  // `order` in a local.
  return [&sor, &order](std::size_t k) {
    // Key 0 marks the value as plain text, so the line rules look for quotes in it.
    return Value{sor.Nodes()[order[k]].value, 0};
  };
}

// `count` must not pass the tuple's size, as `order` is indexed unchecked.
std::string OrderingPrefix(const Sor& sor, std::size_t count) {
  std::string text;
  const std::vector<std::size_t> order = sor.NameOrder();
  AppendOrdering(count, ValueInNameOrder(sor, order), sor.Literals(), text);
  return text;
}

}  // namespace

bool Sor::operator>(const Sor& other) const {
  // Only the attributes both tuples have, counted in name order, take part.
  const std::size_t count = std::min(nodes_.size(), other.nodes_.size());
  // Values are joined without separators, so "ab", "c" and "a", "bc" tie: neither tuple is
  // greater, though operator== tells them apart.
  return OrderingPrefix(other, count) < OrderingPrefix(*this, count);
}

// Tuples with the same attributes stored in different orders are unequal here, even when their
// tuple lines match.
bool Sor::operator==(const Sor& other) const {
  return std::equal(nodes_.begin(), nodes_.end(), other.nodes_.begin(),
                    other.nodes_.end(), [](const Node& a, const Node& b) {
                      return a.name == b.name && a.value == b.value;
                    });
}

std::string Sor::Sema() const {
  std::string line;
  const std::vector<std::size_t> order = NameOrder();
  AppendSchemaLine(
      order.size(),
      [&](std::size_t k) {
        const Node& node = nodes_[order[k]];
        // The pair holds views into the node, so no name or type is copied.
        return std::pair<std::string_view, std::string_view>(node.name,
                                                             node.type);
      },
      line);
  return line;
}

std::string Sor::TupleLine() const {
  std::string line;
  const std::vector<std::size_t> order = NameOrder();
  AppendTupleLine(order.size(), ValueInNameOrder(*this, order), *literals_,
                  line);
  return line;
}

Sor operator+(const Sor& left, const Sor& right) {
  // The copy brings the run of `left`, so literal keys in values taken from `right` are then
  // looked up in the table of `left`.
  Sor joined = left;
  for (const Sor::Node& n : right.Nodes())
    joined.Betesz(n.name, n.type, n.value);
  return joined;
}

std::ostream& operator<<(std::ostream& out, const Sor& sor) {
  return out << sor.TupleLine();
}

}  // namespace relalg
