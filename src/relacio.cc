// The relation's interface over its store (relacio_store.h): every change
// works on a store of its own (copying a shared one first) and leaves it in
// tuple order when it is done, so that reading never changes a store.
// Tuples inserted by the bulk forms of Betesz are put in order by Fit(),
// which ends loading. Union and difference look up each row of one operand
// in the other's index by the hash stored with the row; the union merges
// the rows it adds into the ordered rows of the first operand.
#include "relacio.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "relacio_build.h"
#include "relacio_store.h"
#include "relacio_testing.h"

namespace relalg {

Relacio::Relacio() : literals_(&NoLiterals()) {}

Relacio::Relacio(std::shared_ptr<Store> store)
    : store_(std::move(store)), literals_(&store_->Literals()) {}

const Store* Relacio::Ordered() const {
  if (!store_ || store_->Rows() == 0) return nullptr;
  assert(store_->Ordered() && "a bulk insertion not ended by Fit()");
  return store_.get();
}

Store& Relacio::Mutable() {
  if (!store_) {
    store_ = std::make_shared<Store>(*literals_);
  } else if (store_.use_count() > 1) {
    store_ = std::make_shared<Store>(*store_);
  }
  return *store_;
}

namespace {

// The tuple line that a tuple has in the relation: its values read through
// the relation's literal table, as they are once stored, whatever the run
// of the tuple.
std::string LineIn(const Relacio& relacio, const Sor& sor) {
  const std::vector<std::size_t> order = sor.NameOrder();
  std::string line;
  AppendTupleLine(
      order.size(),
      [&](std::size_t k) {
        return Value{sor.Nodes()[order[k]].value, 0};
      },
      relacio.Literals(), line);
  return line;
}

}  // namespace

int Relacio::Elemszam() const {
  return store_ ? static_cast<int>(store_->Rows()) : 0;
}

bool Relacio::Eleme(const Sor& sor) const {
  if (!store_) return false;
  const std::string line = LineIn(*this, sor);
  std::string scratch;
  return store_->Find(line, HashLine(line), scratch) != store_->Rows();
}

std::shared_ptr<const Schema> Schema::Of(const Sor& sor) {
  std::vector<std::string> names;
  std::vector<std::string> types;
  for (const Sor::Node& n : sor.Nodes()) {
    names.push_back(n.name);
    types.push_back(n.type);
  }
  return Make(std::move(names), std::move(types));
}

namespace {

// A layout that the store holds with the names and types of the tuple.
std::shared_ptr<const Schema> HeldSchema(const Store& store, const Sor& sor) {
  for (const auto& schema : store.Schemas()) {
    if (schema->Size() != sor.Nodes().size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < schema->Size() && same; ++i) {
      same = schema->names[i] == sor.Nodes()[i].name &&
             schema->types[i] == sor.Nodes()[i].type;
    }
    if (same) return schema;
  }
  return nullptr;
}

}  // namespace

void Relacio::Betesz(const Sor& sor) {
  Store& store = Mutable();
  std::shared_ptr<const Schema> schema = HeldSchema(store, sor);
  if (!schema) schema = Schema::Of(sor);
  NewRow row;
  for (const Sor::Node& node : sor.Nodes()) {
    row.AddValue(TextValue(node.value));
  }
  std::string line;
  std::string scratch;
  store.Add(store.SchemaId(schema), row, line, scratch);
  store.Order();
}

void Relacio::Betesz(const std::shared_ptr<const Schema>& schema,
                     std::span<const std::string_view> values) {
  Store& store = Mutable();
  store.AddUnchecked(store.SchemaId(schema), values);
}

void Relacio::Betesz(const std::shared_ptr<const Schema>& schema,
                     std::span<const Value> values) {
  Store& store = Mutable();
  store.AddUnchecked(store.SchemaId(schema), values);
}

void Relacio::Betesz(const std::shared_ptr<const Schema>& schema,
                     std::span<const std::string_view> values,
                     std::string_view tuple_line) {
  Store& store = Mutable();
  const std::uint32_t id = store.SchemaId(schema);
  store.AddPlainUnchecked(id, values, tuple_line);
#ifndef NDEBUG
  // The index would miss a duplicate if the caller's line were not the
  // one the row prints: debug builds (and the tests under sanitizers)
  // check every such tuple.
  std::string line;
  store.AppendLine(store.Rows() - 1, line);
  assert(line == tuple_line && "a tuple line that is not the tuple's");
#endif
}

void Relacio::Reserve(std::size_t rows) {
  if (!store_ || store_->Rows() == 0 || rows <= store_->Rows()) return;
  Store& store = Mutable();
  const long double scale = static_cast<long double>(rows) / store.Rows();
  const auto scaled = [&](std::size_t size) {
    return static_cast<std::size_t>(scale * size) + 1;
  };
  // No index of that size: its slots would be touched now, for nothing when
  // the block ends early.
  store.Reserve(rows, scaled(store.Bytes()), /*with_index=*/false);
}

void Relacio::Fit() {
  if (!store_) return;
  Store& store = Mutable();
  store.IndexAdded();
  store.Fit();
  store.Order();
}

void RelacioTesting::Kivesz(Relacio& relacio, const Sor& sor) {
  if (!relacio.store_) return;
  relacio.Mutable().Order();
  const std::string line = LineIn(relacio, sor);
  std::string scratch;
  const std::size_t found = relacio.store_->Find(line, HashLine(line), scratch);
  if (found == relacio.store_->Rows()) return;
  RowSet rest;
  for (std::size_t r = 0; r < relacio.store_->Rows(); ++r) {
    if (r != found) rest.push_back(static_cast<std::uint32_t>(r));
  }
  relacio.store_ = Subset(*relacio.store_, rest);
}

Sor Relacio::operator[](int i) const {
  Sor sor(*literals_);
  const Store* store = Ordered();
  if (store == nullptr || i < 0 ||
      static_cast<std::size_t>(i) >= store->Rows()) {
    return sor;
  }
  const Schema& schema = store->SchemaOf(i);
  const Store::Row cells = store->RowAt(i);
  for (std::size_t k = 0; k < schema.Size(); ++k) {
    sor.Betesz(schema.names[k], schema.types[k], TextOfCell(cells[k]));
  }
  return sor;
}

std::string Relacio::ValueOf(int i, std::string_view name) const {
  const Store* store = Ordered();
  if (store == nullptr || i < 0 ||
      static_cast<std::size_t>(i) >= store->Rows()) {
    return std::string();
  }
  // The first attribute of the name, as a tuple keeps only the first.
  const Schema& schema = store->SchemaOf(i);
  for (std::size_t k = 0; k < schema.Size(); ++k) {
    if (schema.names[k] == name) return TextOfCell(store->RowAt(i)[k]);
  }
  return std::string();
}

const Schema* Relacio::LayoutOf(int i) const {
  const Store* store = Ordered();
  if (store == nullptr || i < 0 ||
      static_cast<std::size_t>(i) >= store->Rows()) {
    return nullptr;
  }
  return &store->SchemaOf(i);
}

std::string Relacio::ValueAt(int i, std::size_t k) const {
  return TextOfCell(Ordered()->RowAt(i)[k]);
}

std::optional<std::string_view> Relacio::TextAt(int i, std::size_t k) const {
  const Value value = CellValue(Ordered()->RowAt(i)[k]);
  if (value.key != 0) return std::nullopt;
  return value.text;
}

std::string Relacio::SchemaLine() const {
  const Store* store = Ordered();
  return store == nullptr ? "()" : store->SchemaOf(0).sema;
}

std::string Relacio::TupleLine(int i) const {
  std::string line;
  AppendTupleLine(i, line);
  return line;
}

void Relacio::AppendTupleLine(int i, std::string& out) const {
  Ordered()->AppendLine(i, out);
}

std::ostream& operator<<(std::ostream& out, const Relacio& relacio) {
  out << relacio.SchemaLine() << '\n';
  for (int i = 0; i < relacio.Elemszam(); ++i) {
    out << relacio.TupleLine(i) << '\n';
  }
  return out;
}

namespace {

// The rows of `x` whose tuple lines `y` lacks, in x's order.
RowSet RowsLackingIn(const Store& x, const Store& y) {
  // The slot of a row a few ahead is asked for first, and a row's tuple
  // line is put together only on a full hash match, so that the look-ups'
  // reads overlap and few lines are built.
  constexpr std::size_t kAhead = 16;
  return RowsWhere(x.Rows(), [&] {
    return [&, line = std::string(),
            scratch = std::string()](std::size_t r) mutable {
      if (r + kAhead < x.Rows()) y.PrefetchSlot(x.HashOf(r + kAhead));
      return !y.HoldsLineOf(x, r, line, scratch);
    };
  });
}

// Whether two rows tie in tuple order, when all their values are texts of
// their own (no key, no quote): their ordering texts are then those texts
// back to back, compared here where they stand, without putting either
// together. std::nullopt when a value is not such a text.
std::optional<bool> PlainTie(const Store& store, std::size_t x, std::size_t y) {
  const Schema& schema_x = store.SchemaOf(x);
  const Schema& schema_y = store.SchemaOf(y);
  const Store::Row row_x = store.RowAt(x);
  const Store::Row row_y = store.RowAt(y);
  const auto value_x = ValueInNameOrder(schema_x, row_x);
  const auto value_y = ValueInNameOrder(schema_y, row_y);
  const auto plain = [](const Value& value) {
    return value.key == 0 && (value.text.empty() || value.text.front() != '\'');
  };
  // What is left of the value each row is at, and the next value of each.
  std::size_t kx = 0;
  std::size_t ky = 0;
  std::string_view text_x;
  std::string_view text_y;
  for (;;) {
    while (text_x.empty() && kx < schema_x.Size()) {
      const Value value = value_x(kx++);
      if (!plain(value)) return std::nullopt;
      text_x = value.text;
    }
    while (text_y.empty() && ky < schema_y.Size()) {
      const Value value = value_y(ky++);
      if (!plain(value)) return std::nullopt;
      text_y = value.text;
    }
    if (text_x.empty() || text_y.empty()) {
      // One ran out: they tie only if both did and every value after was
      // plain too (an empty text of its own adds nothing).
      return text_x.empty() && text_y.empty();
    }
    const std::size_t common = std::min(text_x.size(), text_y.size());
    if (text_x.substr(0, common) != text_y.substr(0, common)) return false;
    text_x.remove_prefix(common);
    text_y.remove_prefix(common);
  }
}

// The order of the union of `a` and `b` when b holds every row of a byte
// for byte under an alike layout, in b's order: b's rows, but within a run
// of rows that tie in tuple order, b's own before a's, as the merge puts
// them. Empty when that is b's own order (the union is then b, sharing its
// storage), std::nullopt when b does not hold a so. Nested unions that add
// an operand again meet this at almost every step, and look up the rows of
// the smaller operand only. Stops at the first row of a that b lacks.
std::optional<RowSet> UnionOrderHeldBySecond(const Store& a, const Store& sb) {
  const std::size_t rows = sb.Rows();
  if (a.Rows() > rows || !a.OneLayoutLike(sb)) return std::nullopt;
  std::vector<bool> held(rows, false);  // b's rows that are rows of a
  std::vector<std::size_t> twins;       // the same, ascending
  twins.reserve(a.Rows());
  for (std::size_t r = 0; r < a.Rows(); ++r) {
    const std::size_t twin = sb.RowWithBytesOf(a, r);
    if (twin == rows || (!twins.empty() && twin <= twins.back())) {
      return std::nullopt;
    }
    held[twin] = true;
    twins.push_back(twin);
  }
  std::string ordering;
  std::string next_ordering;
  const auto ties_with_next = [&](std::size_t r) {
    if (const std::optional<bool> tie = PlainTie(sb, r, r + 1)) return *tie;
    return sb.OrderingText(r, ordering) ==
           sb.OrderingText(r + 1, next_ordering);
  };
  RowSet order;            // empty while b's order stands
  std::size_t placed = 0;  // rows of b in `order`
  for (const std::size_t r : twins) {
    if (r < placed || r + 1 == rows || held[r + 1] || !ties_with_next(r)) {
      continue;
    }
    // A run ends where a tie breaks, so none reaches back past `placed`.
    std::size_t first = r;
    while (first > placed && ties_with_next(first - 1)) --first;
    std::size_t end = r + 2;
    while (end < rows && ties_with_next(end - 1)) ++end;
    for (std::size_t k = placed; k < first; ++k) order.push_back(k);
    for (const bool of_a : {false, true}) {
      for (std::size_t k = first; k < end; ++k) {
        if (held[k] == of_a) order.push_back(k);
      }
    }
    placed = end;
  }
  if (placed != 0) {
    for (std::size_t k = placed; k < rows; ++k) order.push_back(k);
  }
  return order;
}

}  // namespace

Relacio operator+(const Relacio& a, const Relacio& b) {
  const Store* sa = a.Ordered();
  const Store* sb = b.Ordered();
  if (sa == nullptr) return b;
  if (sb == nullptr) return a;
  assert(&sa->Literals() == &sb->Literals() && "relations of two runs");
  if (sa->SchemaOf(0).sema != sb->SchemaOf(0).sema) {
    return Relacio(a.Literals());
  }
  if (const std::optional<RowSet> order = UnionOrderHeldBySecond(*sa, *sb)) {
    return order->empty() ? b : Relacio(Subset(*sb, *order));
  }
  const RowSet missing = RowsLackingIn(*sb, *sa);
  if (missing.empty()) return a;
  if (sa->Rows() + missing.size() > kMaxInsertedRows ||
      (sa->Uniform() && sb->Uniform() &&
       sa->SchemaOf(0).Size() == sb->SchemaOf(0).Size())) {
    return Relacio(Merged(*sa, *sb, missing));
  }
  auto out = std::make_shared<Store>(*sa);
  for (const std::uint32_t r : missing) out->AddAbsent(*sb, r);
  out->Order();
  return Relacio(std::move(out));
}

Relacio operator-(const Relacio& a, const Relacio& b) { return Relacio(a) - b; }

Relacio operator-(Relacio&& a, const Relacio& b) {
  const Store* sa = a.Ordered();
  const Store* sb = b.Ordered();
  if (sa == nullptr || sb == nullptr) return std::move(a);
  assert(&sa->Literals() == &sb->Literals() && "relations of two runs");
  if (sa->SchemaOf(0).sema != sb->SchemaOf(0).sema) return std::move(a);
  const RowSet kept = RowsLackingIn(*sa, *sb);
  if (kept.size() == sa->Rows()) return std::move(a);
  // Tuples no one else holds are dropped where they are, so the difference
  // takes no second copy of them.
  if (a.store_.use_count() == 1) {
    a.store_->Keep(kept);
    return std::move(a);
  }
  return Relacio(Subset(*sa, kept));
}

namespace {

// Refuses, as memory running out, a product that cannot fit: it grows as
// the product of its operands' sizes, and would fail part-way.
void RequireProductMemory(const Store& a, const Store& b) {
  const long double rows = static_cast<long double>(a.Rows()) * b.Rows();
  const long double row_bytes = static_cast<long double>(a.Bytes()) / a.Rows() +
                                static_cast<long double>(b.Bytes()) / b.Rows() +
                                48;
  if (rows > std::numeric_limits<std::uint32_t>::max()) RefuseAllocation();
  RequireMemory(static_cast<std::uint64_t>(rows * row_bytes),
                MemoryShare::kProduct);
}

// The layouts of joined tuples in a product's store, one for each pair of
// operand layouts met, made when first met.
class JoinedLayouts {
 public:
  struct Join {
    std::uint32_t id;                 // the joined layout in the store
    std::vector<std::uint32_t> kept;  // b's cells it keeps
  };

  JoinedLayouts(const Store& a, const Store& b, Store& out)
      : a_(a), b_(b), out_(out) {}

  const Join& Of(std::uint32_t ia, std::uint32_t ib) {
    auto it = joins_.find({ia, ib});
    if (it != joins_.end()) return it->second;
    const Schema& la = *a_.Schemas()[ia];
    const Schema& lb = *b_.Schemas()[ib];
    std::vector<std::string> names = la.names;
    std::vector<std::string> types = la.types;
    Join join;
    for (std::uint32_t k = 0; k < lb.Size(); ++k) {
      if (la.position.contains(lb.names[k])) continue;
      names.push_back(lb.names[k]);
      types.push_back(lb.types[k]);
      join.kept.push_back(k);
    }
    join.id = out_.SchemaId(Schema::Make(std::move(names), std::move(types)));
    return joins_.emplace(std::pair{ia, ib}, std::move(join)).first->second;
  }

 private:
  const Store& a_;
  const Store& b_;
  Store& out_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, Join> joins_;
};

}  // namespace

Relacio operator*(const Relacio& a, const Relacio& b) {
  const Store* sa = a.Ordered();
  const Store* sb = b.Ordered();
  if (sa == nullptr || sb == nullptr) return Relacio(a.Literals());
  assert(&sa->Literals() == &sb->Literals() && "relations of two runs");
  RequireProductMemory(*sa, *sb);
  auto out = std::make_shared<Store>(sa->Literals());
  // A joined row's cells take what both rows' do, and one end more.
  out->Reserve(sa->Rows() * sb->Rows(), sa->Bytes() * sb->Rows() +
                                            sb->Bytes() * sa->Rows() +
                                            sa->Rows() * sb->Rows());
  JoinedLayouts joins(*sa, *sb, *out);
  for (std::size_t ra = 0; ra < sa->Rows(); ++ra) {
    const std::size_t size_a = sa->SchemaOf(ra).Size();
    const Store::Row cells_a = sa->RowAt(ra);
    for (std::size_t rb = 0; rb < sb->Rows(); ++rb) {
      const JoinedLayouts::Join& join =
          joins.Of(sa->SchemaIdOf(ra), sb->SchemaIdOf(rb));
      const Store::Row cells_b = sb->RowAt(rb);
      // The joined row's cells are copied straight from both rows.
      out->AddCellsUnchecked(
          join.id, size_a + join.kept.size(), [&](std::size_t k) {
            return k < size_a ? cells_a[k] : cells_b[join.kept[k - size_a]];
          });
    }
  }
  out->IndexAdded();
  out->Order();
  return Relacio(std::move(out));
}

Relacio Relacio::Leszukit(std::string_view names) const {
  const Store* store = Ordered();
  if (store == nullptr) return Relacio(*literals_);
  const std::vector<std::string_view> pieces = CutNames(names);
  const std::unordered_set<std::string_view> wanted(pieces.begin(),
                                                    pieces.end());
  Reshape reshape;
  for (const auto& schema : store->Schemas()) {
    std::vector<std::string> kept_names;
    std::vector<std::string> kept_types;
    std::vector<std::uint32_t> kept;
    for (std::uint32_t k = 0; k < schema->Size(); ++k) {
      if (!wanted.contains(schema->names[k])) continue;
      kept_names.push_back(schema->names[k]);
      kept_types.push_back(schema->types[k]);
      kept.push_back(k);
    }
    reshape.schemas.push_back(
        Schema::Make(std::move(kept_names), std::move(kept_types)));
    reshape.kept.push_back(std::move(kept));
  }
  return Relacio(Reshaped(*store, reshape));
}

void Relacio::Atnevez(std::string_view names) {
  const Store* store = Ordered();
  if (store == nullptr) return;
  const std::vector<std::string_view> pieces = CutNames(names);
  Reshape reshape;
  for (const auto& schema : store->Schemas()) {
    std::vector<std::string> new_names;
    std::vector<std::string> new_types;
    std::vector<std::uint32_t> kept;
    const std::size_t count = std::min(pieces.size(), schema->Size());
    for (std::uint32_t k = 0; k < count; ++k) {
      if (std::find(new_names.begin(), new_names.end(), pieces[k]) !=
          new_names.end()) {
        continue;
      }
      new_names.emplace_back(pieces[k]);
      new_types.push_back(schema->types[k]);
      kept.push_back(k);
    }
    reshape.schemas.push_back(
        Schema::Make(std::move(new_names), std::move(new_types)));
    reshape.kept.push_back(std::move(kept));
  }
  store_ = Reshaped(*store, reshape);
}

}  // namespace relalg
