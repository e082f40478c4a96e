// A run reads the query line and echoes it, loads every relation block into
// the catalogue and echoes it, then evaluates the query by rewriting its
// text: each step cuts out the call whose '(' is the last one in the text,
// hands it to Elvegez, and Elvegez replaces it by the name of its stored
// result (or, inside a select condition, turns it into braces or a comma
// list). Every step removes one '(', so the loop ends; the text left is the
// name of the final result.
#include "main.h"

#include <algorithm>
#include <new>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "karakterlanc.h"

namespace relalg {

Karakterlanc kar;

namespace {

constexpr std::string_view kQuote = "'";

struct Field {
  std::string_view attribute;
  std::string_view value;
};

// The k-th field of the attribute list with the k-th of the tuple line; as
// soon as either runs out of commas, the rest of each is its last field.
void PairFields(std::string_view attributes, std::string_view line,
                std::vector<Field>& fields) {
  fields.clear();
  for (;;) {
    const std::size_t a = attributes.find(',');
    const std::size_t v = line.find(',');
    if (a == std::string_view::npos || v == std::string_view::npos) {
      fields.push_back({attributes, line});
      return;
    }
    fields.push_back({attributes.substr(0, a), line.substr(0, v)});
    attributes.remove_prefix(a + 1);
    line.remove_prefix(v + 1);
  }
}

// Splits an attribute field at its first space into name and type; a field
// without a space is both.
std::pair<std::string_view, std::string_view> NameAndType(
    std::string_view field) {
  const std::size_t space = field.find(' ');
  if (space == std::string_view::npos) return {field, field};
  return {field.substr(0, space), field.substr(space + 1)};
}

// Turns the tuple lines of one relation block into tuples. The attribute
// layout depends only on how many fields a line pairs, so it is worked out
// once per count and shared by every tuple with that count.
class BlockLoader {
 public:
  void Start(std::string attributes) {
    attributes_ = std::move(attributes);
    layouts_.clear();
    lines_ = 0;
    line_bytes_ = 0;
  }

  // Adds the tuple of a tuple line; `remaining` is how much of the input
  // is still to be read (0 when unknown).
  void Add(Relacio& relacio, std::string_view line, std::uint64_t remaining) {
    // A block that has gone on for a while probably fills the rest of the
    // file: make room for that many tuples at once.
    ++lines_;
    line_bytes_ += line.size() + 1;
    if (lines_ == kLinesBeforeReserving && remaining != 0) {
      relacio.Reserve(lines_ + remaining / (line_bytes_ / lines_));
    }
    PairFields(attributes_, line, fields_);
    const std::size_t count = fields_.size();
    if (layouts_.size() <= count) layouts_.resize(count + 1);
    Layout& layout = layouts_[count];
    if (!layout.schema) layout = MakeLayout();
    values_.Clear();
    for (const std::size_t k : layout.kept) values_.Add(fields_[k].value);
    relacio.Betesz(layout.schema, values_.Values());
  }

 private:
  struct Layout {
    std::shared_ptr<const Schema> schema;
    std::vector<std::size_t> kept;  // fields that give an attribute
  };

  Layout MakeLayout() const {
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
    return layout;
  }

  static constexpr std::uint64_t kLinesBeforeReserving = 4096;

  std::string attributes_;
  std::vector<Layout> layouts_;
  std::uint64_t lines_ = 0;       // tuple lines of the block so far
  std::uint64_t line_bytes_ = 0;  // and their bytes
  std::vector<Field> fields_;
  LoadedValues values_;
};

// Replaces the text of every quoted literal by its key, as text or as a
// compact token (see kKeyTokenTag).
enum class KeyForm { kText, kToken };

void InternLiterals(std::string& line, KeyForm form) {
  const bool escape =
      form == KeyForm::kToken && line.find(kKeyTokenTag) != std::string::npos;
  const auto append_text = [&](std::string_view text, std::string& out) {
    if (escape) {
      AppendTokenLineText(text, out);
    } else {
      out.append(text);
    }
  };
  std::size_t open = line.find(kQuote);
  if (open == std::string::npos && !escape) return;
  std::string out;
  out.reserve(line.size());
  std::size_t from = 0;
  for (;;) {
    const std::size_t close =
        open == std::string::npos ? open : line.find(kQuote, open + 1);
    if (close == std::string::npos) break;
    const std::string_view text =
        std::string_view(line).substr(open + 1, close - open - 1);
    append_text(std::string_view(line).substr(from, open + 1 - from), out);
    std::uint64_t number = kar.KeyNumberOfValue(text);
    if (number == 0 && !kar.Benne_van(text)) {
      // A new text takes the first free key of the sequence, the key that
      // Vizsgal2 finds from "a".
      number = kar.FirstFreeKeyNumber();
      kar.BeteszNumber(number, std::string(text));
    } else if (number == 0) {
      out += kar(text);
    }
    if (number != 0) {
      if (form == KeyForm::kToken) {
        AppendKeyToken(number, out);
      } else {
        out += KeyText(number);
      }
    }
    out += '\'';
    from = close + 1;
    open = line.find(kQuote, from);
  }
  append_text(std::string_view(line).substr(from), out);
  line = std::move(out);
}

void Normalise(std::string& line, KeyForm form) {
  InternLiterals(line, form);
  Space(line);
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

void Load(Input& input, Output& output, std::string& query, Lista& catalogue) {
  Normalise(query, KeyForm::kText);
  std::string line;
  Status status;
  Relacio current;
  std::string name;
  std::string attributes;
  BlockLoader block;
  bool header_expected = true;
  // A line that will be a tuple line may carry its keys as tokens; header
  // lines keep the key texts, which show in names and types.
  const auto key_form = [&] {
    return header_expected && status == Status::kMore ? KeyForm::kText
                                                      : KeyForm::kToken;
  };
  input.Read(line, status);
  Normalise(line, key_form());
  while (status == Status::kMore) {
    if (!line.empty() && header_expected) {
      current.Fit();
      catalogue.Betesz(name, std::move(current));
      current = Relacio();
      CutHeader(line, name, attributes);
      block.Start(attributes);
    } else if (!line.empty()) {
      block.Add(current, line, input.Remaining());
    }
    header_expected = line.empty();
    input.Read(line, status);
    Normalise(line, key_form());
  }
  if (!line.empty()) block.Add(current, line, input.Remaining());
  current.Fit();
  catalogue.Betesz(name, std::move(current));
  // The first entry stored, the empty name, has the highest index.
  for (int i = catalogue.Elemszam() - 2; i >= 0; --i) {
    output.Hiext(catalogue(i), catalogue[i]);
  }
}

// The first occurrence of the call text that its closing ')' follows; the
// first occurrence at all when there is none such. The call text carries
// no ')', so a bare first occurrence may be the start of a longer call
// (EQ(a,1 inside EQ(a,12)).
std::size_t FindCall(std::string_view query, std::string_view call) {
  const std::size_t first = query.find(call);
  for (std::size_t at = first; at != std::string_view::npos;
       at = query.find(call, at + 1)) {
    const std::size_t end = at + call.size();
    if (end < query.size() && query[end] == ')') return at;
  }
  return first;
}

enum class Step {
  kUnion,
  kMinus,
  kProduct,
  kProject,
  kRename,
  kSelect,
  kGroup,
  kCondition
};

// Recognises the word in front of the call's '('. A relational word
// matches the whole word part, or (but for product and project, which fill
// it alone) the end of a seven-character word part, where the cut of the
// evaluation loop left text of the previous argument in front of it. AND
// and OR (so NAND and NOR too) match the end of a word part of any length.
Step Recognise(std::string_view word) {
  const auto matches = [&](std::string_view relational) {
    return word == relational ||
           (word.size() == 7 && word.ends_with(relational));
  };
  if (matches("union")) return Step::kUnion;
  if (matches("minus")) return Step::kMinus;
  if (word == "product") return Step::kProduct;
  if (word == "project") return Step::kProject;
  if (matches("rename")) return Step::kRename;
  if (matches("select")) return Step::kSelect;
  if (word.ends_with("AND") || word.ends_with("OR")) return Step::kGroup;
  return Step::kCondition;
}

std::size_t CountOpenings(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '('));
}

// Each evaluation step works over the whole query text, so time grows with
// the square of the nesting: deeper queries are refused rather than left to
// run for hours.
constexpr std::size_t kMaxCalls = 50000;

int Evaluate(Lista& catalogue, std::string& query, Output& output) {
  std::size_t openings = CountOpenings(query);
  if (openings > kMaxCalls) return static_cast<int>(ExitStatus::kNotEvaluable);
  while (openings > 0) {
    const std::size_t open = query.rfind('(');
    std::size_t close = query.find(')', open + 1);
    if (close == std::string::npos) close = query.size();
    std::string word;
    if (open <= 7) {
      word = query.substr(0, 7);
      word = word.substr(0, word.find('('));
    } else {
      word = query.substr(open - 7, 7);
      const std::size_t inner = word.find('(');
      if (inner != std::string::npos) word.erase(0, inner + 1);
    }
    std::string call = std::move(word);
    call += '(';
    call.append(query, open + 1, close - open - 1);
    if (!Elvegez(catalogue, std::move(call), query)) {
      return static_cast<int>(ExitStatus::kNotEvaluable);
    }
    const std::size_t left = CountOpenings(query);
    if (left >= openings) return static_cast<int>(ExitStatus::kNotEvaluable);
    openings = left;
  }
  if (query.empty()) return static_cast<int>(ExitStatus::kNotEvaluable);
  const int index = catalogue.Keres(query);
  if (index == catalogue.Elemszam()) {
    return static_cast<int>(ExitStatus::kNotEvaluable);
  }
  output.Hiext(query, catalogue[index]);
  return static_cast<int>(ExitStatus::kDone);
}

}  // namespace

void Space(std::string& text) {
  // Each pass is the repeated replacement of its pair done at once: every
  // run of spaces that follows a comma goes, then every run that precedes
  // one, then the spaces at the end.
  if (text.find(' ') == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && !out.empty() && out.back() == ',') {
      while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  text.clear();
  for (std::size_t i = 0; i < out.size();) {
    if (out[i] != ' ') {
      text.push_back(out[i++]);
      continue;
    }
    std::size_t run_end = i;
    while (run_end < out.size() && out[run_end] == ' ') ++run_end;
    if (run_end == out.size() || out[run_end] != ',') {
      text.append(out, i, run_end - i);
    }
    i = run_end;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

void Vizsgal2(std::string& key) {
  if (key == "a") {
    key = kar.FirstFreeSequenceKey();
    return;
  }
  while (kar.Eleme(key)) {
    char letter = 'a';
    while (letter < 'z' && kar.Eleme(key + letter)) ++letter;
    key += letter;
  }
}

void String(std::string& line) { InternLiterals(line, KeyForm::kText); }

void Relacioba(Sor& sor, Relacio& relacio, std::string_view attributes,
               std::string_view line) {
  std::vector<Field> fields;
  PairFields(attributes, line, fields);
  for (const Field& field : fields) {
    const auto [name, type] = NameAndType(field.attribute);
    sor.Betesz(std::string(name), std::string(type), std::string(field.value));
  }
  relacio.Betesz(sor);
}

bool Elvegez(Lista& catalogue, std::string call, std::string& query) {
  const std::size_t open = call.find('(');
  if (open == std::string::npos) return false;
  const Step step = Recognise(std::string_view(call).substr(0, open));
  const std::size_t at = FindCall(query, call);
  if (at == std::string::npos) return false;
  const std::size_t length = call.size();

  if (step == Step::kGroup) {
    // The group's '(' becomes '{' and the ')' that balances it '}'.
    const std::size_t group = at + open;
    std::size_t depth = 0;
    std::size_t end = group;
    for (; end < query.size(); ++end) {
      if (query[end] == '(') ++depth;
      if (query[end] == ')' && --depth == 0) break;
    }
    if (end == query.size()) return false;
    query[group] = '{';
    query[end] = '}';
    return true;
  }
  if (step == Step::kCondition) {
    call[open] = ',';
    query.replace(at, length + 1, call);
    return true;
  }

  const std::size_t comma = call.find(',', open + 1);
  if (comma == std::string::npos) return false;
  const std::string a = call.substr(open + 1, comma - open - 1);
  const std::string b = call.substr(comma + 1);
  if (a.empty()) return false;
  std::string name;

  if (step == Step::kRename) {
    const std::size_t second = b.find(',');
    name = b.substr(0, second);
    if (name.empty()) return false;
    // Two relations under one name would leave the query's later mentions
    // of it meaning either; a relation may keep its own name.
    if (name != a && catalogue.Eleme(name)) return false;
    if (catalogue.Eleme(a)) {
      if (second == std::string::npos) {
        catalogue.Atnevez(a, name);
      } else {
        catalogue.Atnevez(a, name, std::string_view(b).substr(second + 1));
      }
    } else {
      // A name a rename took away: rename the relation it stood for.
      std::optional<Relacio> former = catalogue.Operand(a);
      if (!former) return false;
      if (second != std::string::npos) former->Atnevez(b.substr(second + 1));
      catalogue.Betesz(name, std::move(*former));
    }
  } else {
    const std::optional<Relacio> first = catalogue.Operand(a);
    if (!first) return false;
    Relacio result;
    if (step == Step::kUnion || step == Step::kMinus ||
        step == Step::kProduct) {
      if (b.empty()) return false;
      const std::optional<Relacio> second = catalogue.Operand(b);
      if (!second) return false;
      const char* sign = step == Step::kUnion   ? "U"
                         : step == Step::kMinus ? "-"
                                                : "\xD7";
      name = "[" + a + sign + b + "]";
      result = step == Step::kUnion   ? *first + *second
               : step == Step::kMinus ? *first - *second
                                      : *first * *second;
    } else if (step == Step::kProject) {
      name = "Pr[" + a + "]";
      result = first->Leszukit(b);
    } else {
      name = "Sel[" + a + "]";
      std::optional<Relacio> selected = first->Kivalaszt(b);
      if (!selected) return false;
      result = std::move(*selected);
    }
    Vizsgal1(catalogue, name);
    // Result names nest the names of their operands, so the names of a
    // deep query take memory that grows with the square of its depth.
    RequireMemory(
        name.size() * static_cast<std::uint64_t>(catalogue.Elemszam()),
        MemoryShare::kResultNames);
    catalogue.Betesz(name, std::move(result));
  }

  // Replace the call, from its word to its ')', by the result name; what
  // the cut left in front of the word stays.
  std::size_t from = at;
  std::size_t count = length + 1;
  if ((step == Step::kUnion || step == Step::kMinus) && call.find(',') == 1) {
    from = at + 2;
    count = length - 1;
  } else if ((step == Step::kSelect || step == Step::kRename) &&
             call.front() == ',') {
    from = at + 1;
    count = length;
  }
  query.replace(from, count, name);
  return true;
}

int Run(int argc, const char* const* argv) {
  if (argc != 3) return static_cast<int>(ExitStatus::kUsage);
  kar.Urit();
  try {
    Input input(argv[1]);
    // Opening the output empties it: writing over the input would lose it.
    if (input.IsReadFrom(argv[2])) return static_cast<int>(ExitStatus::kUsage);
    Output output(argv[2]);
    try {
      std::string query;
      Status status;
      input.Read(query, status);
      output.Hiext(query);
      Lista catalogue;
      Load(input, output, query, catalogue);
      const int evaluated = Evaluate(catalogue, query, output);
      // A disk that fills up must not pass for a complete run.
      if (!output.Finish()) return static_cast<int>(ExitStatus::kWriteFailed);
      return evaluated;
    } catch (const std::bad_alloc&) {
      return static_cast<int>(ExitStatus::kOutOfMemory);
    }
  } catch (Exception) {
    return static_cast<int>(ExitStatus::kUsage);
  } catch (const std::bad_alloc&) {
    return static_cast<int>(ExitStatus::kOutOfMemory);
  }
}

}  // namespace relalg
