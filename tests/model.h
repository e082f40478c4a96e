// Test support: a plain model of a relation, and the helpers that build
// tuples and relations from short texts and print them.
//
// The model holds its tuples in a std::vector and keeps them with the
// defining insertion procedure: a new tuple starts in front and moves past
// every following tuple it is greater than (Sor::operator>), unless a tuple
// with the same tuple line is already there. A copy re-inserts every tuple,
// and the operators are written the plain way, tuple by tuple. Relacio must
// print what the model prints.
#ifndef RELALG_TESTS_MODEL_H_
#define RELALG_TESTS_MODEL_H_

#include <algorithm>
#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "karakterlanc.h"
#include "relacio.h"
#include "sor.h"

namespace relalg::model {

// Splits at every ',' (pieces as they stand).
inline std::vector<std::string> Split(std::string_view text) {
  const std::vector<std::string_view> pieces = CutNames(text);
  return std::vector<std::string>(pieces.begin(), pieces.end());
}

// A tuple from "name type" declarations and values in the same order, e.g.
// MakeSor("a int,b int", "1,2"), of the run whose literal table is given.
// Empty declarations give an empty tuple.
inline Sor MakeSor(std::string_view declarations, std::string_view values,
                   const Karakterlanc& literals = NoLiterals()) {
  Sor sor(literals);
  if (declarations.empty()) return sor;
  const std::vector<std::string> decls = Split(declarations);
  const std::vector<std::string> vals = Split(values);
  for (std::size_t i = 0; i < decls.size(); ++i) {
    const std::size_t space = decls[i].find(' ');
    sor.Betesz(decls[i].substr(0, space),
               space == std::string::npos ? "" : decls[i].substr(space + 1),
               i < vals.size() ? vals[i] : "");
  }
  return sor;
}

// The layout of a tuple's attributes, for the bulk forms of Betesz.
inline std::shared_ptr<const Schema> LayoutOf(const Sor& sor) {
  return Schema::Of(sor);
}

// Inserts a tuple in bulk, in the layout given (LayoutOf the tuple).
inline void BeteszBulk(Relacio& relacio,
                       const std::shared_ptr<const Schema>& layout,
                       const Sor& sor) {
  std::vector<std::string_view> values;
  for (const Sor::Node& n : sor.Nodes()) values.push_back(n.value);
  relacio.Betesz(layout, values);
}

// A relation of tuples inserted in the order given, as loading inserts
// them: in bulk, put in order once at the end; of the run whose literal
// table is given.
inline Relacio MakeRelacio(std::string_view declarations,
                           const std::vector<std::string_view>& lines,
                           const Karakterlanc& literals = NoLiterals()) {
  Relacio relacio(literals);
  const std::shared_ptr<const Schema> layout =
      LayoutOf(MakeSor(declarations, ""));
  for (const std::string_view line : lines) {
    BeteszBulk(relacio, layout, MakeSor(declarations, line));
  }
  relacio.Fit();
  return relacio;
}

// The attributes in stored order as "name:type=value" joined by "; ".
inline std::string Stored(const Sor& sor) {
  std::string text;
  for (const Sor::Node& n : sor.Nodes()) {
    if (!text.empty()) text += "; ";
    text += n.name + ":" + n.type + "=" + n.value;
  }
  return text;
}

// The tuple line as operator<< writes it.
inline std::string Line(const Sor& sor) {
  std::ostringstream out;
  out << sor;
  return out.str();
}

// The printout: schema line and one tuple line per tuple, or "()".
inline std::string Printout(const Relacio& relacio) {
  std::ostringstream out;
  out << relacio;
  return out.str();
}

// The lines of a printout after its first, sorted: the tuples as a set, for
// relations whose tuples may tie under the tuple order.
inline std::vector<std::string> TupleLines(const std::string& printout) {
  std::vector<std::string> lines;
  std::istringstream in(printout);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

class ModelRelation {
 public:
  bool Eleme(const Sor& sor) const {
    const std::string line = Line(sor);
    return std::any_of(tuples_.begin(), tuples_.end(),
                       [&](const Sor& t) { return Line(t) == line; });
  }

  void Betesz(const Sor& sor) {
    if (Eleme(sor)) return;
    std::size_t at = 0;
    while (at < tuples_.size() && sor > tuples_[at]) ++at;
    tuples_.insert(tuples_.begin() + static_cast<std::ptrdiff_t>(at), sor);
  }

  void Kivesz(const Sor& sor) {
    const std::string line = Line(sor);
    const auto it = std::find_if(tuples_.begin(), tuples_.end(),
                                 [&](const Sor& t) { return Line(t) == line; });
    if (it != tuples_.end()) tuples_.erase(it);
  }

  // A copy as a relation makes one: every tuple inserted again in order.
  ModelRelation Copy() const {
    ModelRelation copy;
    for (const Sor& t : tuples_) copy.Betesz(t);
    return copy;
  }

  // Projection and renaming change the tuples in place; what is stored and
  // printed is the next copy.
  ModelRelation Leszukit(std::string_view names) const {
    ModelRelation result = Copy();
    for (Sor& t : result.tuples_) t.Leszukit(names);
    return result.Copy();
  }

  ModelRelation Atnevez(std::string_view names) const {
    ModelRelation result = *this;
    for (Sor& t : result.tuples_) t.Atnevez(names);
    return result.Copy();
  }

  std::string Printout() const {
    if (tuples_.empty()) return "()\n";
    std::string text = tuples_.front().Sema() + "\n";
    for (const Sor& t : tuples_) text += Line(t) + "\n";
    return text;
  }

  const std::vector<Sor>& Tuples() const { return tuples_; }

 private:
  std::vector<Sor> tuples_;
};

inline bool SchemasDiffer(const ModelRelation& a, const ModelRelation& b) {
  return !a.Tuples().empty() && !b.Tuples().empty() &&
         a.Tuples().front().Sema() != b.Tuples().front().Sema();
}

inline ModelRelation Union(const ModelRelation& a, const ModelRelation& b) {
  if (SchemasDiffer(a, b)) return ModelRelation();
  ModelRelation result = a.Copy();
  for (const Sor& t : b.Tuples()) result.Betesz(t);
  return result;
}

inline ModelRelation Difference(const ModelRelation& a,
                                const ModelRelation& b) {
  ModelRelation result = a.Copy();
  if (a.Tuples().empty() || b.Tuples().empty() || SchemasDiffer(a, b)) {
    return result;
  }
  for (const Sor& t : b.Tuples()) result.Kivesz(t);
  return result;
}

inline ModelRelation Product(const ModelRelation& a, const ModelRelation& b) {
  ModelRelation result;
  for (const Sor& x : a.Tuples()) {
    for (const Sor& y : b.Tuples()) result.Betesz(x + y);
  }
  return result;
}

}  // namespace relalg::model

#endif  // RELALG_TESTS_MODEL_H_
