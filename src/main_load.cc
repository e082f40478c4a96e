// Loading reads the input file once, line by line. Every line is first
// normalised: the text of each quoted literal is replaced by its key in the
// literal table (so that commas, blanks and parentheses inside a literal
// never reach the cutting below), then the blanks around commas go. A
// header line is the first non-empty line after the query and every
// non-empty line after an empty one; it is cut at its first '(' into the
// relation's name and attribute list. Every other non-empty line is a tuple
// line: its fields are paired with the attribute fields, and the tuple goes
// into the block's relation through a layout (names, types, which fields
// count) worked out once per field count. Tuple lines carry their literal
// keys as compact tokens, which the relation reads without a look-up.
// While a line is handled, the first literal of the next one, already in
// the input's buffer, is asked for in the literal table ahead of time.
#include "main_load.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <unordered_set>
#include <utility>

#include "karakterlanc.h"
#include "main_calls.h"
#include "sor.h"

namespace relalg {

namespace {

constexpr char kQuote = '\'';

// The k-th field of the attribute list (which starts at
// attribute_starts[k]) with the k-th of the tuple line; as soon as either
// runs out of commas, the rest of each is its last field. The line is read
// once, a byte at a time: its fields are short, and a search for each
// comma cost more than the bytes it passed.
void PairFields(std::string_view attributes,
                std::span<const std::size_t> attribute_starts,
                std::string_view line, std::vector<Field>& fields) {
  fields.clear();
  std::size_t k = 0;
  std::size_t from = 0;
  for (std::size_t i = 0; i < line.size() && k + 1 < attribute_starts.size();
       ++i) {
    if (line[i] != ',') continue;
    const std::size_t start = attribute_starts[k];
    fields.push_back(
        {attributes.substr(start, attribute_starts[k + 1] - 1 - start),
         line.substr(from, i - from)});
    ++k;
    from = i + 1;
  }
  fields.push_back({attributes.substr(attribute_starts[k]), line.substr(from)});
}

// Splits an attribute field at its first space into name and type; a field
// without a space is both.
std::pair<std::string_view, std::string_view> NameAndType(
    std::string_view field) {
  const std::size_t space = field.find(' ');
  if (space == std::string_view::npos) return {field, field};
  return {field.substr(0, space), field.substr(space + 1)};
}

// Appends the key of a quoted literal's text, interning the text when it
// is new. The key's number and its two forms are the literal table's.
void AppendKey(std::string_view text, KeyForm form, Karakterlanc& literals,
               std::string& out) {
  const std::uint64_t number = literals.InternNumber(text);
  if (number == 0) {
    // A text interned under a key outside the sequence keeps it.
    out += literals(text);
    return;
  }
  if (form == KeyForm::kToken) {
    AppendKeyToken(number, out);
  } else {
    out += KeyText(number);
  }
}

// Cuts a header line into the relation name (before the first '(') and
// the attribute list (after it, less its last character).
void CutHeader(const std::string& line, std::string& name,
               std::string& attributes) {
  const std::size_t open = line.find('(');
  if (open == std::string::npos) {
    name = line;
    attributes = line;
  } else {
    name = line.substr(0, open);
    attributes = line.substr(open + 1);
  }
  if (!attributes.empty()) attributes.pop_back();
}

// The attributes of an attribute list, one a field: every comma cuts, as
// it does for a tuple line with as many values.
std::vector<DeclaredAttribute> Declared(std::string_view attributes) {
  std::vector<DeclaredAttribute> declared;
  for (const std::string_view field : CutNames(attributes)) {
    const auto [name, type] = NameAndType(field);
    declared.push_back({std::string(name), std::string(type),
                        /*typed=*/name.size() != field.size()});
  }
  return declared;
}

// True iff the line holds no quote, no tag byte and no blank: most tuple
// lines of a large input. One pass over the line tells it, where the
// steps of Normalise would search it for each in turn.
bool IsPlain(std::string_view line) {
  for (const char c : line) {
    if (c == kQuote || c == kKeyTokenTag || c == ' ') return false;
  }
  return true;
}

// Tables of fewer literals than this stay in the processor's caches, and
// looking ahead for their literals would only cost.
constexpr std::size_t kPrefetchFromLiterals = 4096;

// Tells `literals` of the first literal of the next line in `upcoming`:
// the place where it is looked up is then on its way while this line is
// handled. Loading many literals otherwise waits on memory for each.
void PrefetchFirstLiteral(std::string_view upcoming, Karakterlanc& literals) {
  if (literals.Elemszam() < kPrefetchFromLiterals) return;
  const std::string_view next = upcoming.substr(0, upcoming.find('\n'));
  if (const std::optional<QuotedSpan> literal = NextQuoted(next)) {
    literals.PrefetchValue(
        next.substr(literal->open + 1, literal->close - literal->open - 1));
  }
}

}  // namespace

void InternLiterals(std::string& line, KeyForm form, Karakterlanc& literals,
                    std::vector<std::size_t>* columns) {
  if (columns != nullptr) {
    columns->resize(line.size());
    std::iota(columns->begin(), columns->end(), std::size_t{0});
  }
  // A line that will carry tokens must not be taken for one by a tag byte
  // of its own.
  const bool escape =
      form == KeyForm::kToken && line.find(kKeyTokenTag) != std::string::npos;
  std::optional<QuotedSpan> literal = NextQuoted(line);
  if (!literal && !escape) return;
  const std::string_view whole(line);
  std::string out;
  out.reserve(line.size());
  std::vector<std::size_t> kept;
  // What was appended since `size` stands for the `length` characters of
  // the line at `from` (the last of them for any character beyond).
  const auto keep = [&](std::size_t size, std::size_t from,
                        std::size_t length) {
    if (columns == nullptr) return;
    for (std::size_t k = 0; size + k < out.size(); ++k) {
      kept.push_back(from + std::min(k, length > 0 ? length - 1 : 0));
    }
  };
  const auto append_text = [&](std::size_t from, std::size_t length) {
    const std::size_t size = out.size();
    if (escape) {
      AppendTokenLineText(whole.substr(from, length), out);
    } else {
      out.append(whole.substr(from, length));
    }
    keep(size, from, length);
  };
  std::size_t from = 0;
  for (; literal; literal = NextQuoted(whole, from)) {
    append_text(from, literal->open + 1 - from);
    const std::size_t size = out.size();
    AppendKey(
        whole.substr(literal->open + 1, literal->close - literal->open - 1),
        form, literals, out);
    keep(size, literal->open, 1);
    out += kQuote;
    keep(out.size() - 1, literal->close, 1);
    from = literal->close + 1;
  }
  append_text(from, whole.size() - from);
  line = std::move(out);
  if (columns != nullptr) *columns = std::move(kept);
}

namespace {

// Space, keeping the origins of the characters in `columns` when kKeep.
template <bool kKeep>
void SpaceKeeping(std::string& text, std::vector<std::size_t>* columns) {
  // Each pass is the repeated replacement of its pair done at once: every
  // run of spaces that follows a comma goes, then every run that precedes
  // one, then the spaces at the end.
  if (text.find(' ') == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::vector<std::size_t> out_columns;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && !out.empty() && out.back() == ',') {
      while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      continue;
    }
    out.push_back(text[i]);
    if constexpr (kKeep) out_columns.push_back((*columns)[i]);
  }
  text.clear();
  if constexpr (kKeep) columns->clear();
  for (std::size_t i = 0; i < out.size();) {
    if (out[i] != ' ') {
      if constexpr (kKeep) columns->push_back(out_columns[i]);
      text.push_back(out[i++]);
      continue;
    }
    std::size_t run_end = i;
    while (run_end < out.size() && out[run_end] == ' ') ++run_end;
    if (run_end == out.size() || out[run_end] != ',') {
      text.append(out, i, run_end - i);
      if constexpr (kKeep) {
        columns->insert(
            columns->end(),
            out_columns.begin() + static_cast<std::ptrdiff_t>(i),
            out_columns.begin() + static_cast<std::ptrdiff_t>(run_end));
      }
    }
    i = run_end;
  }
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
    if constexpr (kKeep) columns->pop_back();
  }
}

}  // namespace

void Space(std::string& text) { SpaceKeeping<false>(text, nullptr); }

void Space(std::string& text, std::vector<std::size_t>& columns) {
  SpaceKeeping<true>(text, &columns);
}

void Normalise(std::string& line, KeyForm form, Karakterlanc& literals,
               std::vector<std::size_t>* columns) {
  InternLiterals(line, form, literals, columns);
  if (columns != nullptr) {
    Space(line, *columns);
  } else {
    Space(line);
  }
}

std::uint64_t NextFreeKeyNumber(const Karakterlanc& literals) {
  return literals.FirstFreeKeyNumber();
}

void BlockLoader::Start(std::string attributes) {
  attributes_ = std::move(attributes);
  attribute_starts_.assign(1, 0);
  for (std::size_t i = 0; i < attributes_.size(); ++i) {
    if (attributes_[i] == ',') attribute_starts_.push_back(i + 1);
  }
  layouts_.clear();
  lines_ = 0;
  line_bytes_ = 0;
}

const BlockLoader::Layout& BlockLoader::CutLine(std::string_view line) {
  PairFields(attributes_, attribute_starts_, line, fields_);
  const std::size_t count = fields_.size();
  if (layouts_.size() <= count) layouts_.resize(count + 1);
  Layout& layout = layouts_[count];
  if (!layout.schema) layout = MakeLayout();
  values_.clear();
  for (const std::size_t k : layout.kept) values_.push_back(fields_[k].value);
  return layout;
}

const std::shared_ptr<const Schema>& BlockLoader::Add(Relacio& relacio,
                                                      std::string_view line,
                                                      std::uint64_t remaining,
                                                      bool plain) {
  // A block that has gone on for a while probably fills the rest of the
  // file: make room for that many tuples at once.
  ++lines_;
  line_bytes_ += line.size() + 1;
  if (lines_ == kLinesBeforeReserving && remaining != 0) {
    relacio.Reserve(lines_ + remaining / (line_bytes_ / lines_));
  }
  const Layout& layout = CutLine(line);
  if (!plain) {
    Insert(relacio, layout.schema);
  } else if (layout.keeps_line) {
    // The values are the line's fields, all of them and in order, joined
    // by the commas that cut them: the tuple line is the line itself.
    relacio.Betesz(layout.schema, values_, line);
  } else {
    // Without quotes or tag bytes every value is its own text, in either
    // form of keys.
    relacio.Betesz(layout.schema, values_);
  }
  return layout.schema;
}

void BlockLoader::Insert(Relacio& relacio,
                         const std::shared_ptr<const Schema>& schema) {
  if (form_ == KeyForm::kText) {
    relacio.Betesz(schema, values_);
    return;
  }
  decoded_.Clear();
  for (const std::string_view value : values_) decoded_.Add(value);
  relacio.Betesz(schema, decoded_.Values());
}

BlockLoader::Layout BlockLoader::MakeLayout() const {
  Layout layout;
  std::vector<std::string> names;
  std::vector<std::string> types;
  std::unordered_set<std::string_view> seen;
  for (std::size_t k = 0; k < fields_.size(); ++k) {
    const auto [name, type] = NameAndType(fields_[k].attribute);
    // A name already taken keeps its first attribute.
    if (!seen.insert(name).second) continue;
    names.emplace_back(name);
    types.emplace_back(type);
    layout.kept.push_back(k);
  }
  layout.schema = Schema::Make(std::move(names), std::move(types));
  const std::vector<std::uint32_t>& order = layout.schema->name_order;
  // A permutation in ascending order is the identity.
  layout.keeps_line = layout.kept.size() == fields_.size() &&
                      std::is_sorted(order.begin(), order.end());
  return layout;
}

LoadingPhase::LoadingPhase(RunContext& context, EvaluationObserver* observer)
    : context_(context),
      observer_(observer),
      tell_lines_(observer != nullptr && observer->WantsLines()),
      current_(context.literals) {}

void LoadingPhase::TakeLine(std::string& line, bool last,
                            std::uint64_t remaining) {
  ++line_number_;
  // Header lines keep the key texts, which show in names and types.
  const bool header = header_expected_ && !last;
  if (tell_lines_) raw_ = line;
  // Normalising leaves such a line as it is.
  const bool plain = IsPlain(line);
  if (!plain) {
    Normalise(line, header ? KeyForm::kText : KeyForm::kToken,
              context_.literals);
  }
  if (tell_lines_) {
    const LineKind kind = line.empty() ? LineKind::kEmpty
                          : header     ? LineKind::kHeader
                                       : LineKind::kTuple;
    observer_->LineRead(line_number_, raw_, kind);
  }
  if (!line.empty() && header) {
    StoreBlock();
    std::string attributes;
    CutHeader(line, name_, attributes);
    if (observer_ != nullptr) {
      observer_->HeaderCut(line_number_, Declared(attributes));
    }
    block_.Start(std::move(attributes));
    header_line_ = line_number_;
  } else if (!line.empty()) {
    block_.Add(current_, line, remaining, plain);
    if (observer_ != nullptr) {
      // Key tokens hold no comma: every comma of the line cuts a value.
      observer_->TupleCut(line_number_, static_cast<std::size_t>(std::count(
                                            line.begin(), line.end(), ',')) +
                                            1);
    }
  }
  header_expected_ = line.empty();
  if (last) StoreBlock();
}

void LoadingPhase::StoreBlock() {
  current_.Fit();
  // Before the first header the block is the empty name's empty relation,
  // which the catalogue holds but no one sees.
  if (observer_ != nullptr && header_line_ != 0) {
    observer_->RelationLoaded(name_, current_, header_line_,
                              !context_.catalogue.Eleme(name_));
  }
  context_.catalogue.Betesz(name_, std::move(current_));
  current_ = Relacio(context_.literals);
}

void NormaliseQuery(RunContext& context, EvaluationObserver* observer) {
  ReportCalls(context.query, observer);
  context.query_text = context.query;
  // Only an observer is told where in the raw line things happen.
  std::vector<std::size_t> columns;
  Normalise(context.query_text, KeyForm::kText, context.literals,
            observer != nullptr ? &columns : nullptr);
  context.query_columns = QueryColumns(columns);
}

void Load(Input& input, Output& output, RunContext& context,
          EvaluationObserver* observer) {
  NormaliseQuery(context, observer);
  LoadingPhase loading(context, observer);
  std::string line;
  Status status = Status::kMore;
  while (status == Status::kMore) {
    input.Read(line, status);
    PrefetchFirstLiteral(input.Buffered(), context.literals);
    loading.TakeLine(line, status != Status::kMore, input.Remaining());
  }
  // The first entry stored, the empty name, has the highest index.
  const Lista& catalogue = context.catalogue;
  for (int i = catalogue.Elemszam() - 2; i >= 0; --i) {
    output.Hiext(catalogue(i), catalogue[i]);
  }
}

}  // namespace relalg
