// Selection evaluates a condition text (comparisons WORD,left,right,
// "NOT," prefixes, groups CONNECTIVE{left,right}) group by group, always
// the group whose '{' is last (an innermost one), and puts the placeholder
// "(r)" in its place. Each placeholder's rows are kept in `pending_`, in
// the order of the placeholders in the text, so a group may have a group
// on either side or on both. Row sets are positions in the (ordered)
// relation, ascending, so that the connectives are merges of sorted lists.
#include <algorithm>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "relacio_build.h"
#include "relacio_store.h"
#include "relacio_testing.h"

namespace relalg {

namespace {

// A rewrite of the negations of a condition text.
struct NegationRule {
  std::string pattern;
  std::string replacement;
};

// NOT in front of a word that has a negated form becomes that form, in the
// order of the table; then two NOTs cancel.
std::vector<NegationRule> MakeNegationRules() {
  const std::string negation = std::string(Spelling(Word::kNot)) + ",";
  std::vector<NegationRule> rules;
  for (const LanguageWord& entry : kLanguage) {
    if (!entry.negated) continue;
    rules.push_back({negation + std::string(entry.spelling),
                     std::string(Spelling(*entry.negated))});
  }
  rules.push_back({negation + negation, ""});
  return rules;
}

}  // namespace

void Relacio::Tagadas(std::string& text) {
  static const std::vector<NegationRule> kRules = MakeNegationRules();
  for (const NegationRule& rule : kRules) {
    const bool whole_word = rule.pattern.back() != ',';
    std::size_t from = 0;
    for (;;) {
      std::size_t at = text.find(rule.pattern, from);
      while (at != std::string::npos && whole_word) {
        const std::size_t end = at + rule.pattern.size();
        if (end == text.size() || text[end] == ',' || text[end] == '{') break;
        at = text.find(rule.pattern, at + 1);
      }
      if (at == std::string::npos) break;
      text.replace(at, rule.pattern.size(), rule.replacement);
      // A replacement can complete a match that starts a little earlier;
      // nothing before that can match, as the search went past it.
      from = at > rule.pattern.size() ? at - rule.pattern.size() : 0;
    }
  }
}

namespace {

// The comparison a word names; std::nullopt for any other word.
std::optional<Word> ComparisonWord(std::string_view word) {
  const LanguageWord* entry = FindWord(word);
  if (entry == nullptr || entry->kind != WordKind::kComparison) {
    return std::nullopt;
  }
  return entry->word;
}

// The comparison word and operands of a comparison text, or the reason it
// is none: other than three fields, or a word other than the six.
// Literals are keys by now, so every comma separates fields.
struct Comparison {
  Word word = Word::kEq;
  std::string_view left;
  std::string_view right;
};

std::optional<Comparison> ParseComparison(std::string_view text,
                                          SelectionRefusal& reason) {
  const std::size_t first = text.find(',');
  const std::size_t second =
      first == std::string_view::npos ? first : text.find(',', first + 1);
  if (second == std::string_view::npos ||
      text.find(',', second + 1) != std::string_view::npos) {
    reason = SelectionRefusal::kNotAComparison;
    return std::nullopt;
  }
  const std::optional<Word> word = ComparisonWord(text.substr(0, first));
  if (!word) {
    reason = SelectionRefusal::kUnknownComparison;
    return std::nullopt;
  }
  return Comparison{*word, text.substr(first + 1, second - first - 1),
                    text.substr(second + 1)};
}

// The rows of `store` (nullptr for none) for which a comparison holds.
RowSet ComparedRows(const Store* store, const Comparison& comparison) {
  RowSet rows;
  if (store == nullptr) return rows;
  // Whether an operand names an attribute is decided by the first tuple.
  const Schema& first_schema = store->SchemaOf(0);
  const std::string left(comparison.left);
  const std::string right(comparison.right);
  const bool left_attribute = first_schema.position.contains(left);
  const bool right_attribute = first_schema.position.contains(right);
  if (!left_attribute && !right_attribute) return rows;

  const Karakterlanc& literals = store->Literals();
  std::string left_form;
  std::string right_form;
  if (!left_attribute) literals.AppendTranslated(left, left_form);
  if (!right_attribute) literals.AppendTranslated(right, right_form);
  // Position of each operand attribute in each layout; -1 where missing.
  const auto position_in = [](const Schema& schema, const std::string& name) {
    const auto it = schema.position.find(name);
    return it == schema.position.end() ? -1L : static_cast<long>(it->second);
  };
  std::vector<std::pair<long, long>> positions;
  for (const auto& schema : store->Schemas()) {
    positions.emplace_back(position_in(*schema, left),
                           position_in(*schema, right));
  }
  const std::string empty_form = literals[""];
  return RowsWhere(store->Rows(), [&] {
    return [&, left_form, right_form](std::size_t r) mutable {
      const auto [lp, rp] = positions[store->SchemaIdOf(r)];
      const Store::Row cells = store->RowAt(r);
      const auto form_of = [&](long position, std::string& form) {
        form.clear();
        if (position < 0) {
          form = empty_form;
        } else {
          AppendComparisonForm(cells[position], literals, form);
        }
      };
      if (left_attribute) form_of(lp, left_form);
      if (right_attribute) form_of(rp, right_form);
      return Holds(comparison.word,
                   std::string_view(left_form).compare(right_form));
    };
  });
}

// The rows for which one comparison holds, after the negations of its text
// are rewritten; std::nullopt (and the reason) when it is no comparison.
std::optional<RowSet> Compare(const Store* store, std::string comparison,
                              SelectionRefusal& reason) {
  Relacio::Tagadas(comparison);
  const std::optional<Comparison> parsed = ParseComparison(comparison, reason);
  if (!parsed) return std::nullopt;
  return ComparedRows(store, *parsed);
}

// Union and difference of row sets of one relation, with the schema-line
// test of the relational operators on their first tuples.
bool SameSchema(const Store& store, const RowSet& a, const RowSet& b) {
  return store.SchemaOf(a.front()).sema == store.SchemaOf(b.front()).sema;
}

RowSet Unite(const Store& store, const RowSet& a, const RowSet& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (!SameSchema(store, a, b)) return {};
  RowSet out;
  std::set_union(a.begin(), a.end(), b.begin(), b.end(),
                 std::back_inserter(out));
  return out;
}

RowSet Subtract(const Store& store, const RowSet& a, const RowSet& b) {
  if (a.empty() || b.empty() || !SameSchema(store, a, b)) return a;
  RowSet out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(),
                      std::back_inserter(out));
  return out;
}

RowSet Intersect(const Store& store, const RowSet& a, const RowSet& b) {
  return Subtract(store, a, Subtract(store, a, b));
}

constexpr std::string_view kResult = "(r)";

// NOT as the condition text writes it once its call became a comma list.
std::string_view NegationPrefix() {
  static const std::string kPrefix = std::string(Spelling(Word::kNot)) + ",";
  return kPrefix;
}

std::size_t StripNots(std::string_view& text) {
  const std::string_view prefix = NegationPrefix();
  std::size_t count = 0;
  while (text.starts_with(prefix)) {
    text.remove_prefix(prefix.size());
    ++count;
  }
  return count;
}

std::size_t CountResults(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = text.find(kResult); at != std::string_view::npos;
       at = text.find(kResult, at + 1)) {
    ++count;
  }
  return count;
}

// The text in front of a group's '{' is cut to at most this many
// characters, the length of the longest connective.
constexpr std::size_t kConnectiveWindow = 4;

// The connective that the text in front of a '{' names, with the length of
// its word: the text is the word, or a cut of kConnectiveWindow characters
// that ends with it, the longest word first; std::nullopt for any other
// text.
std::optional<std::pair<Word, std::size_t>> ConnectiveOf(std::string_view w) {
  std::optional<std::pair<Word, std::size_t>> found;
  for (const LanguageWord& entry : WordsOf(WordKind::kConnective)) {
    if (entry.operands != 2) continue;
    const std::string_view word = entry.spelling;
    const bool named =
        w == word || (w.size() == kConnectiveWindow && w.ends_with(word));
    if (named && (!found || word.size() > found->second)) {
      found = std::pair{entry.word, word.size()};
    }
  }
  return found;
}

// A group's content cut into its two operands.
struct Operands {
  std::string_view left;
  std::string_view right;
};

// Evaluates a condition text over the rows of one store.
class ConditionEvaluator {
 public:
  ConditionEvaluator(const Store* store, SelectionObserver* observer)
      : store_(store),
        source_(store != nullptr ? *store : kNoRows),
        observer_(observer) {
    all_.resize(source_.Rows());
    std::iota(all_.begin(), all_.end(), 0);
  }

  // The rows that satisfy the condition; std::nullopt when it has none.
  std::optional<RowSet> Evaluate(std::string condition);

 private:
  static const Store kNoRows;

  // Replaces the innermost group by a placeholder; false when refused.
  bool EvaluateInnermostGroup(std::string& condition, std::size_t open);
  // The rows of one operand: a comparison or a placeholder, after any
  // "NOT,"; `next_result` is the pending result the next placeholder takes.
  std::optional<RowSet> Operand(std::string_view text,
                                std::size_t& next_result);
  // Cuts a group's content into a placeholder, or a comparison of three
  // fields, on the left, and everything after it on the right.
  static std::optional<Operands> Split(std::string_view content);
  RowSet Combine(Word connective, const RowSet& x, const RowSet& y) const;
  RowSet Negated(const RowSet& rows, std::size_t times) const;
  // Tells the observer why the condition is refused.
  void Refuse(SelectionRefusal reason, std::string_view text) const {
    if (observer_ != nullptr) observer_->Refused(reason, text);
  }

  const Store* store_;
  const Store& source_;
  SelectionObserver* observer_;
  RowSet all_;
  std::vector<RowSet> pending_;
};

const Store ConditionEvaluator::kNoRows(NoLiterals());

RowSet ConditionEvaluator::Negated(const RowSet& rows,
                                   std::size_t times) const {
  RowSet out = rows;
  for (std::size_t i = 0; i < times; ++i) out = Subtract(source_, all_, out);
  return out;
}

std::optional<RowSet> ConditionEvaluator::Operand(std::string_view text,
                                                  std::size_t& next_result) {
  const std::size_t nots = StripNots(text);
  if (text == kResult) {
    if (next_result >= pending_.size()) {
      Refuse(SelectionRefusal::kMisplacedGroup, text);
      return std::nullopt;
    }
    return Negated(pending_[next_result++], nots);
  }
  if (CountResults(text) != 0) {
    Refuse(SelectionRefusal::kMisplacedGroup, text);
    return std::nullopt;
  }
  SelectionRefusal reason{};
  std::optional<RowSet> compared = Compare(store_, std::string(text), reason);
  if (!compared) {
    Refuse(reason, text);
    return std::nullopt;
  }
  if (observer_ != nullptr) observer_->Compared(text, compared->size());
  return Negated(*compared, nots);
}

std::optional<Operands> ConditionEvaluator::Split(std::string_view content) {
  std::string_view rest = content;
  StripNots(rest);
  std::size_t split;
  if (rest.starts_with(kResult)) {
    split = content.find(',', content.size() - rest.size() + kResult.size());
  } else {
    split = content.size() - rest.size();
    for (int commas = 0; commas < 3 && split != std::string_view::npos;
         ++commas) {
      split = content.find(',', commas == 0 ? split : split + 1);
    }
  }
  if (split == std::string_view::npos) return std::nullopt;
  return Operands{content.substr(0, split), content.substr(split + 1)};
}

RowSet ConditionEvaluator::Combine(Word connective, const RowSet& x,
                                   const RowSet& y) const {
  switch (connective) {
    case Word::kAnd:
      return Intersect(source_, x, y);
    case Word::kOr:
      return Unite(source_, x, y);
    case Word::kNand:
      return Subtract(source_, all_, Intersect(source_, x, y));
    case Word::kNor:
      return Subtract(source_, all_, Unite(source_, x, y));
    default:
      return {};
  }
}

bool ConditionEvaluator::EvaluateInnermostGroup(std::string& condition,
                                                std::size_t open) {
  const std::string_view text = condition;
  const std::size_t close = condition.find('}', open);
  if (close == std::string::npos) {
    Refuse(SelectionRefusal::kUnpairedBraces, text.substr(open));
    return false;
  }
  std::string_view word =
      open < kConnectiveWindow
          ? text.substr(0, open)
          : text.substr(open - kConnectiveWindow, kConnectiveWindow);
  if (const std::size_t brace = word.rfind('{');
      brace != std::string_view::npos) {
    word.remove_prefix(brace + 1);
  }
  const auto connective = ConnectiveOf(word);
  if (!connective) {
    Refuse(SelectionRefusal::kUnknownConnective, text.substr(0, close + 1));
    return false;
  }
  const std::size_t word_start = open - connective->second;
  const std::string_view group =
      text.substr(word_start, close - word_start + 1);
  const std::optional<Operands> operands =
      Split(text.substr(open + 1, close - open - 1));
  if (!operands) {
    Refuse(SelectionRefusal::kGroupOfOneOperand, group);
    return false;
  }
  const std::size_t first_result = CountResults(text.substr(0, word_start));
  const std::size_t results_inside = CountResults(group);
  std::size_t next_result = first_result;
  const std::optional<RowSet> a = Operand(operands->left, next_result);
  if (!a) return false;
  const std::optional<RowSet> b = Operand(operands->right, next_result);
  if (!b) return false;
  if (next_result - first_result != results_inside) {
    Refuse(SelectionRefusal::kMisplacedGroup, group);
    return false;
  }
  // With one operand a placeholder, that side is the one the others are
  // taken from, as in the chain evaluation of a single running result.
  const bool left_first =
      operands->left.ends_with(kResult) || !operands->right.ends_with(kResult);
  RowSet result = left_first ? Combine(connective->first, *a, *b)
                             : Combine(connective->first, *b, *a);
  if (observer_ != nullptr) observer_->Grouped(group, result.size());
  pending_.erase(pending_.begin() + first_result,
                 pending_.begin() + first_result + results_inside);
  pending_.insert(pending_.begin() + first_result, std::move(result));
  condition.replace(word_start, close - word_start + 1, kResult);
  return true;
}

std::optional<RowSet> ConditionEvaluator::Evaluate(std::string condition) {
  Relacio::Tagadas(condition);
  if (CountResults(condition) != 0) {
    Refuse(SelectionRefusal::kMisplacedGroup, condition);
    return std::nullopt;
  }
  for (std::size_t open = condition.rfind('{'); open != std::string::npos;
       open = condition.rfind('{')) {
    if (!EvaluateInnermostGroup(condition, open)) return std::nullopt;
  }
  std::string_view rest = condition;
  const std::size_t nots = StripNots(rest);
  if (rest == kResult) {
    if (pending_.size() != 1) {
      Refuse(SelectionRefusal::kMisplacedGroup, condition);
      return std::nullopt;
    }
    return Negated(pending_.front(), nots);
  }
  std::size_t next_result = 0;
  return Operand(condition, next_result);
}

}  // namespace

Relacio RelacioTesting::Osszehasonlit(const Relacio& relacio,
                                      std::string comparison) {
  const Store* store = relacio.Ordered();
  SelectionRefusal reason{};
  const std::optional<RowSet> rows =
      Compare(store, std::move(comparison), reason);
  if (!rows || rows->empty()) return Relacio(*relacio.literals_);
  return Relacio(Subset(*store, *rows));
}

std::optional<Relacio> Relacio::Kivalaszt(std::string condition) const {
  return Kivalaszt(std::move(condition), nullptr);
}

std::optional<Relacio> Relacio::Kivalaszt(std::string condition,
                                          SelectionObserver* observer) const {
  const Store* store = Ordered();
  ConditionEvaluator evaluator(store, observer);
  const std::optional<RowSet> rows = evaluator.Evaluate(std::move(condition));
  if (!rows) return std::nullopt;
  if (store == nullptr || rows->empty()) return Relacio(*literals_);
  return Relacio(Subset(*store, *rows));
}

}  // namespace relalg
