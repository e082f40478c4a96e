// The record of a run is filled by watching the real run: relalg's own Run
// is called with an observer and an output that drops what it is given
// (OutputMode::kDiscard: no file, no writer process), so every step,
// result and status is the one relalg gives. The observer only copies what
// it is told (relations are shared, not copied) and keeps two things of its
// own: the relations by the names the query can use (to show a step's
// operands), and the first query text it sees, which is the normalised
// query. Where a step's call stands in the raw line, it reads from the
// run's map of the query text to the raw line, which the run keeps in step
// with the text for as long as it is watched.
//
// The run reads the input file itself, once (with --query, the given line
// in place of its first): the tool never opens it, so a pipe works as well
// as a file and no copy is written. Standard input ("-"), and a file of
// relations only that --query is put in front of, are read into memory and
// run from there (with --relations-only the line numbers are then taken
// back by one).
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "explain.h"
#include "explain_columns.h"
#include "explain_kept.h"
#include "io.h"
#include "sor.h"

namespace relalg {

namespace {

// Where the record holds a name the query can use.
struct RecordedName {
  bool block = false;  // a loaded block's name, else a step's result name
  std::size_t index = 0;
  // The name's hash, kept: the table of names reads it for every name in a
  // bucket it walks, and the names lie all over the record.
  std::size_t hash = 0;

  // The place packed in 32 bits, a block's marked, as a step's
  // OperandPlace and the table of names hold it: a deep query names a
  // result at every step.
  std::uint32_t Packed() const {
    return static_cast<std::uint32_t>(index) |
           (block ? OperandPlace::kBlock : 0);
  }
  static RecordedName Unpacked(std::uint32_t packed, std::size_t hash = 0) {
    return {(packed & OperandPlace::kBlock) != 0,
            packed & ~OperandPlace::kBlock, hash};
  }

  // The relation stored with the name there.
  const Relacio& Relation(const RunRecord& record) const {
    return block ? record.blocks[index].relation : record.steps[index].result;
  }
  bool Within(const RunRecord& record) const {
    return index < (block ? record.blocks.size() : record.steps.size());
  }

  // Calls `use` with the name as the record holds it: a loaded block's as
  // a std::string, a step's as a NameText, never written out.
  template <class Use>
  auto With(const RunRecord& record, Use use) const {
    return block ? use(record.blocks[index].name)
                 : use(record.steps[index].result_name);
  }
};

// A text's hash: the polynomial of its bytes in a fixed base, modulo the
// prime 2^61 - 1. The hash of two texts joined follows from theirs and the
// second one's length, so a result name made around an operand's name is
// hashed from the text around it and the operand's hash, where hashing it
// whole would read a name as long as a deep query once per step.
struct TextHash {
  std::uint64_t value = 0;
  std::size_t length = 0;
  // The base to the power `length` when known, else 0 (never a power): a
  // result's is kept for the step that reads it as an operand, where
  // working it out anew would cost two products a bit of the length.
  std::uint64_t power = 0;
};

constexpr std::uint64_t kHashPrime = (std::uint64_t{1} << 61) - 1;
constexpr std::uint64_t kHashBase = 0x1F2E3D4C5B6A798;  // below the prime

// a * b modulo the prime, from 32-bit halves: the product needs 122 bits.
// REQUIRES: a, b < kHashPrime.
std::uint64_t MultiplyModulo(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kLow32 = 0xFFFFFFFF;
  constexpr std::uint64_t kLow29 = (std::uint64_t{1} << 29) - 1;
  const std::uint64_t a_high = a >> 32, a_low = a & kLow32;
  const std::uint64_t b_high = b >> 32, b_low = b & kLow32;
  const std::uint64_t low = a_low * b_low;
  const std::uint64_t middle = a_high * b_low + a_low * b_high;  // < 2^62
  const std::uint64_t high = a_high * b_high;                    // < 2^58
  // 2^61 is 1 modulo the prime, so 2^64 is 8 and middle * 2^32 is
  // (middle >> 29) + ((middle & kLow29) << 32).
  std::uint64_t sum = (high << 3) + (middle >> 29) + ((middle & kLow29) << 32) +
                      (low >> 61) + (low & kHashPrime);
  sum = (sum & kHashPrime) + (sum >> 61);
  sum = (sum & kHashPrime) + (sum >> 61);
  return sum >= kHashPrime ? sum - kHashPrime : sum;
}

std::uint64_t AddModulo(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum >= kHashPrime ? sum - kHashPrime : sum;
}

// The base to the power `exponent`, modulo the prime.
std::uint64_t BasePower(std::size_t exponent) {
  std::uint64_t power = 1;
  for (std::uint64_t square = kHashBase; exponent != 0; exponent >>= 1) {
    if ((exponent & 1) != 0) power = MultiplyModulo(power, square);
    square = MultiplyModulo(square, square);
  }
  return power;
}

TextHash HashOf(std::string_view text) {
  std::uint64_t value = 0;
  for (const char c : text) {
    value = AddModulo(MultiplyModulo(value, kHashBase),
                      static_cast<unsigned char>(c) + std::uint64_t{1});
  }
  return {value, text.size()};
}

std::uint64_t PowerOf(const TextHash& hash) {
  return hash.power != 0 ? hash.power : BasePower(hash.length);
}

TextHash Joined(TextHash first, TextHash second) {
  const std::uint64_t second_power = PowerOf(second);
  return {AddModulo(MultiplyModulo(first.value, second_power), second.value),
          first.length + second.length,
          MultiplyModulo(PowerOf(first), second_power)};
}

// A name as the record keeps it: whole when short, else its start and its
// hash. The names of a deep query's results are as long as the query, and
// each step names two of them: kept whole, they would take memory that
// grows with the square of the query's length.
constexpr std::string_view kKeyMark = "\xE2\x80\xA6#";
constexpr std::size_t kKeyHexDigits = 16;

// A key: the name's start, the mark, then the hash's hexadecimal digits,
// the lowest first.
std::string KeyText(std::string_view start, std::uint64_t hash) {
  constexpr char kHex[] = "0123456789abcdef";
  // Sized once: grown by appending, every key of a deep query's results
  // would hold twice the bytes it needs.
  std::string key;
  key.reserve(start.size() + kKeyMark.size() + kKeyHexDigits);
  key += start;
  key += kKeyMark;
  for (std::uint64_t value = hash, k = 0; k < kKeyHexDigits; ++k, value >>= 4) {
    key += kHex[value & 0xF];
  }
  return key;
}

// The hash NameText::Hash gives a name held as this text. A key's text is
// longer than any name held whole: its hash is read back from its digits.
std::size_t NameHash(std::string_view text) {
  constexpr std::size_t kKeySize =
      kArgumentsKept + kKeyMark.size() + kKeyHexDigits;
  if (text.size() != kKeySize ||
      text.substr(kArgumentsKept, kKeyMark.size()) != kKeyMark) {
    return std::hash<std::string_view>{}(text);
  }
  std::uint64_t hash = 0;
  for (std::size_t k = kKeySize; k > kKeySize - kKeyHexDigits; --k) {
    const char digit = text[k - 1];
    const std::uint64_t value =
        digit <= '9' ? static_cast<std::uint64_t>(digit - '0')
                     : static_cast<std::uint64_t>(digit - 'a' + 10);
    hash = (hash << 4) | value;
  }
  return static_cast<std::size_t>(hash);
}

std::string NameKey(std::string_view name, TextHash hash) {
  if (name.size() <= kArgumentsKept) return std::string(name);
  return KeyText(name.substr(0, kArgumentsKept), hash.value);
}

std::string NameKey(std::string_view name) {
  return NameKey(name,
                 name.size() <= kArgumentsKept ? TextHash{} : HashOf(name));
}

// A few texts met lately, each found again by a hash of some of its bytes
// and then compared whole. The starts and arguments of a deep query's steps
// come back in turn, and hashing each whole to find it in a table costs
// more than the rest of recording the step. A text it misses is looked up
// as before, so it changes what is found in no case; a text it holds views
// where the caller keeps it, which must outlive it.
template <class Held>
class RecentTexts {
 public:
  const Held* Find(std::string_view text) const {
    const Entry& entry = entries_[SlotOf(text)];
    return !text.empty() && entry.text == text ? &entry.held : nullptr;
  }
  void Remember(std::string_view text, const Held& held) {
    entries_[SlotOf(text)] = {text, held};
  }

 private:
  static constexpr std::size_t kSlots = 64;
  static constexpr std::size_t kStride = 32;  // bytes between words read

  // Whole words only, each read at a fixed size: a text shorter than a
  // word goes by its length alone.
  static std::size_t SlotOf(std::string_view text) {
    std::uint64_t mixed = text.size();
    for (std::size_t at = 0; at + sizeof mixed <= text.size(); at += kStride) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + at, sizeof word);
      mixed = (mixed ^ word) * 0x9E3779B97F4A7C15;
    }
    return static_cast<std::size_t>(mixed >> 58) % kSlots;
  }

  struct Entry {
    std::string_view text;
    Held held;
  };
  std::array<Entry, kSlots> entries_;
};

// The comparisons and groups of the select step under way, with the
// tuples each kept. Long condition texts are cut, as arguments are.
class ConditionCounter : public SelectionObserver {
 public:
  void Compared(std::string_view comparison, std::size_t kept) override {
    counts_.push_back({std::string(comparison.substr(0, kArgumentsKept)), kept,
                       /*group=*/false});
  }
  void Grouped(std::string_view group, std::size_t kept) override {
    counts_.push_back(
        {std::string(group.substr(0, kArgumentsKept)), kept, /*group=*/true});
  }
  // Where the condition went wrong is told from the query line itself.
  void Refused(SelectionRefusal /*reason*/,
               std::string_view /*text*/) override {}

  std::vector<ConditionCount> Take() { return std::exchange(counts_, {}); }

 private:
  std::vector<ConditionCount> counts_;
};

// The relations the query can use, by their names as the record keeps
// them. A name is found again where the record holds it (a loaded block's
// name, a step's result name) rather than copied: the keys of a deep
// query's results are each over 500 bytes, one per step.
class NamedRelations {
 public:
  explicit NamedRelations(const RunRecord& record) : record_(&record) {}

  // Where the record first held a name, and where the relation now under
  // it is; both carry the hash of the name.
  struct Found {
    RecordedName name;
    RecordedName holder;
  };

  // Whoever had the name before, the relation recorded with `name` is now
  // the one under it.
  void Name(RecordedName name) {
    if ((named_ + 1) * kFullness.den > slots_.size() * kFullness.num) {
      Rehash(std::max<std::size_t>(kFewestSlots, slots_.size() * 2));
    }
    const auto hash = static_cast<std::uint32_t>(name.hash);
    for (std::size_t at = hash & Mask();; at = (at + 1) & Mask()) {
      Slot& slot = slots_[at];
      if (slot.name == kEmpty) {
        slot = {name.Packed(), name.Packed(), hash};
        ++named_;
        return;
      }
      if (slot.hash == hash &&
          RecordedName::Unpacked(slot.name, name.hash)
              .With(*record_, [&](const auto& held) {
                return name.With(
                    *record_, [&](const auto& text) { return held == text; });
              })) {
        slot.holder = name.Packed();
        return;
      }
    }
  }

  // Room for this many names without moving any.
  void Reserve(std::size_t names) {
    const std::size_t slots =
        std::bit_ceil(names * kFullness.den / kFullness.num + 1);
    if (slots > slots_.size()) Rehash(std::max(kFewestSlots, slots));
  }

  // The name's entry, if any relation has it.
  std::optional<Found> Find(const NameText& name) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t full_hash = name.Hash();
    const auto hash = static_cast<std::uint32_t>(full_hash);
    for (std::size_t at = hash & Mask();; at = (at + 1) & Mask()) {
      const Slot& slot = slots_[at];
      if (slot.name == kEmpty) return std::nullopt;
      const RecordedName held = RecordedName::Unpacked(slot.name, full_hash);
      if (slot.hash == hash &&
          held.With(*record_, [&](const auto& text) { return name == text; })) {
        return Found{held, RecordedName::Unpacked(slot.holder, full_hash)};
      }
    }
  }

 private:
  // Each slot holds places packed (RecordedName::Packed): a table of whole
  // RecordedNames cost more than the steps' own names.
  static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};
  struct Slot {
    std::uint32_t name = kEmpty;    // where the name was first recorded
    std::uint32_t holder = kEmpty;  // where the relation under it is
    std::uint32_t hash = 0;         // of the name, cut to 32 bits
  };
  // Open addressing, probed in turn: kept at most three quarters full.
  struct Ratio {
    std::size_t num;
    std::size_t den;
  };
  static constexpr Ratio kFullness{3, 4};
  static constexpr std::size_t kFewestSlots = 16;

  std::size_t Mask() const { return slots_.size() - 1; }

  // REQUIRES: `slots` a power of two above the number named.
  void Rehash(std::size_t slots) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots));
    for (const Slot& slot : old) {
      if (slot.name == kEmpty) continue;
      std::size_t at = slot.hash & Mask();
      while (slots_[at].name != kEmpty) at = (at + 1) & Mask();
      slots_[at] = slot;
    }
  }

  const RunRecord* record_;
  std::vector<Slot> slots_;  // empty, or a power of two of them
  std::size_t named_ = 0;
};

class Recorder : public EvaluationObserver {
 public:
  Recorder(RunRecord& record, const RunContext& context)
      : record_(record), context_(context) {}

  // The tables of names are kept to the process's end, as the record is:
  // a deep query's hold tens of thousands of entries, each freed alone.
  ~Recorder() override {
    struct Tables {
      NamedRelations relations;
      decltype(arguments_) arguments;
      decltype(starts_) starts;
    };
    KeepUntilExit(Tables{std::move(relations_), std::move(arguments_),
                         std::move(starts_)});
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  bool WantsCalls() const override { return true; }
  void CallsRead(QueryCalls&& calls) override {
    record_.calls = std::move(calls);
  }

  // A block's facts come as loading cuts its lines: its header, then its
  // tuple lines, then the block as stored.
  void HeaderCut(std::uint64_t line_number,
                 const std::vector<DeclaredAttribute>& declared) override {
    reading_ = LoadedBlock();
    reading_.header_line = line_number;
    reading_.declared = declared;
  }

  void TupleCut(std::uint64_t line_number, std::size_t values) override {
    if (reading_.header_line == 0) return;  // before any header
    ++reading_.tuple_lines;
    if (values == reading_.declared.size()) return;
    if (reading_.mismatches.size() < kMismatchesKept) {
      reading_.mismatches.push_back({line_number, values});
    }
    ++reading_.mismatch_count;
  }

  void RelationLoaded(std::string_view name, const Relacio& relation,
                      std::uint64_t header_line, bool stored) override {
    LoadedBlock block = std::exchange(reading_, LoadedBlock());
    block.header_line = header_line;
    for (DeclaredAttribute& attribute : block.declared) {
      attribute.name = RestoreLiterals(attribute.name, relation.Literals());
      attribute.type = RestoreLiterals(attribute.type, relation.Literals());
    }
    block.name = NameKey(name);
    block.stored = stored;
    block.relation = relation;
    record_.blocks.push_back(std::move(block));
    if (stored) {
      relations_.Name({/*block=*/true, record_.blocks.size() - 1,
                       NameHash(record_.blocks.back().name)});
    }
  }

  void StepDone(const EvaluationStep& step) override {
    if (!begun_) {
      Begin(step);
      // Each step takes a '(' out of the text, so this many at most: the
      // steps of a deep query are many, and growing by doubling would
      // hold half as many again, and both while moving.
      const auto steps = static_cast<std::size_t>(
          std::count(record_.normalised_query.begin(),
                     record_.normalised_query.end(), '('));
      record_.steps.reserve(steps);
      // Each step names its result: grown as they come, the table would
      // move every name it holds again and again, each a miss in the cache.
      relations_.Reserve(record_.blocks.size() + steps);
    }
    StepRecord done = Describe(step);
    done.SetConditions(conditions_.Take());
    record_.steps.push_back(std::move(done));
    Place(step);
    const StepRecord& kept = record_.steps.back();
    if (!kept.result_name.empty()) {
      relations_.Name(
          {/*block=*/false, record_.steps.size() - 1, kept.result_name.Hash()});
    }
  }

  void StepRefused(const EvaluationStep& step, Refusal reason) override {
    Begin(step);
    RefusalRecord refusal;
    refusal.reason = reason;
    refusal.step = Describe(step);
    refusal.step.SetConditions(conditions_.Take());
    refusal.query_before = step.QueryBefore();
    refusal.refused_name = NameKey(step.refused_name);
    record_.refusal = std::move(refusal);
  }

  void ResultWritten(std::string_view name, const Relacio& result) override {
    // A query with no call is a name, written without a step.
    if (!begun_) Begin(std::string(name));
    record_.result_name = NameKey(name);
    record_.result = result;
  }

  void RunEnded(ExitStatus status) override { record_.status = status; }

  SelectionObserver* SelectionWatcher() override { return &conditions_; }

  // The record keeps no more of a step's arguments than this; the first
  // step's call is wanted whole, as the query before it is.
  std::size_t ArgumentsWanted() const override {
    return begun_ ? kArgumentsKept : std::string::npos;
  }

 private:
  // The first query text seen is the query as normalised: put back
  // together for the first step only.
  void Begin(const EvaluationStep& step) {
    if (!begun_) Begin(step.QueryBefore());
  }
  void Begin(std::string query) {
    begun_ = true;
    record_.normalised_query = std::move(query);
  }

  // Where in the raw line the character at `index` of the step's query
  // text stands: the run's map is still that of the text before the step.
  std::size_t RawIndex(std::size_t index) const {
    const QueryColumns& columns = context_.query_columns;
    return index < columns.size() ? columns[index] : kNowhere;
  }

  // The key and hash of a step's operand: those of the last result when
  // the operand was read from where that result's name stands, which a
  // deep query's operands most often are; else read from the name.
  struct Keyed {
    NameText key;
    TextHash hash;
    bool placed = false;  // the last result's name
  };
  Keyed KeyOfOperand(const EvaluationStep& step, std::size_t k) {
    const std::string_view name = step.operands[k];
    if (placed_ && k < step.argument_spans.size() &&
        step.argument_spans[k].from == placed_->at &&
        step.argument_spans[k].to - step.argument_spans[k].from ==
            name.size() &&
        name.size() == placed_->hash.length) {
      return {record_.steps[placed_->step].result_name, placed_->hash, true};
    }
    if (name.size() <= kArgumentsKept) return {std::string(name), {}, false};
    const TextHash hash = HashOf(name);
    return {KeyOf(name, hash), hash, false};
  }

  // The hash of a long result name: from the hash of the operand whose
  // name it holds (see KeyOfOperand) and the text around that name, when
  // the run says where it holds it; else from the whole name.
  static TextHash HashOfResult(std::string_view result, std::size_t at,
                               std::size_t operand_length,
                               const TextHash* operand_hash) {
    if (operand_hash == nullptr || at == std::string::npos) {
      return HashOf(result);
    }
    return Joined(Joined(HashOf(result.substr(0, at)), *operand_hash),
                  HashOf(result.substr(at + operand_length)));
  }

  StepRecord Describe(const EvaluationStep& step) {
    StepRecord described;
    described.kind = step.kind;
    described.word = step.word;
    described.arguments = ArgumentsOf(step);
    if (step.kind == StepKind::kRename) {
      const std::vector<std::string_view> names = CutNames(step.arguments);
      std::vector<std::string> new_names;
      for (std::size_t k = 2; k < names.size(); ++k) {
        new_names.emplace_back(names[k]);
      }
      described.SetNewNames(std::move(new_names));
    }
    if (step.call_at != std::string::npos) {
      described.at = RawIndex(step.call_at + step.lead.size());
      described.end = RawIndex(step.call_at + step.call_size);
    } else if (step.cut_at != std::string::npos) {
      described.at = RawIndex(step.cut_at);
    }
    for (const TextSpan& span : step.argument_spans) {
      described.argument_spans.push_back(
          {RawIndex(span.from), RawIndex(span.to)});
    }
    std::optional<Keyed> long_operand;  // the one a result name may hold
    std::size_t long_operand_index = 0;
    for (std::size_t k = 0; k < step.operands.size(); ++k) {
      Keyed keyed = KeyOfOperand(step, k);
      if (const auto found = relations_.Find(keyed.key)) {
        // Read back from where the record holds the name and the relation:
        // a step's result name is shared with the step that made it.
        described.AddOperandAt({found->name.Packed(), found->holder.Packed()});
      } else {
        described.HoldOperand({keyed.key, /*known=*/false, Relacio()});
      }
      if (keyed.hash.length > kArgumentsKept &&
          (!long_operand || keyed.placed)) {
        long_operand = std::move(keyed);
        long_operand_index = k;
      }
    }
    result_hash_ = {};
    if (step.result_name.size() > kArgumentsKept) {
      result_hash_ = HashOfResult(
          step.result_name,
          long_operand ? step.operands_in_result[long_operand_index]
                       : std::string::npos,
          long_operand ? step.operands[long_operand_index].size() : 0,
          long_operand ? &long_operand->hash : nullptr);
    }
    described.result_name = KeyOf(step.result_name, result_hash_);
    described.result = step.result;
    return described;
  }

  // A name as the record keeps it (see NameKey): a long name's key shares
  // its start with every key made before it that starts alike. The results
  // of a deep query start alike, or (nested around a few names in turn)
  // alike to one of a few; the last start made is tried first.
  NameText KeyOf(std::string_view name, TextHash hash) {
    if (name.size() <= kArgumentsKept) return SharedText(std::string(name));
    const std::string_view start = name.substr(0, kArgumentsKept);
    if (!last_start_ || *last_start_ != start) {
      if (const auto* recent = recent_starts_.Find(start)) {
        last_start_ = *recent;
      } else {
        const auto found = starts_.find(start);
        if (found != starts_.end()) {
          last_start_ = found->second;
        } else {
          last_start_ = std::make_shared<const std::string>(start);
          // The key views the kept start, which stays where it is.
          starts_.emplace(*last_start_, last_start_);
        }
        recent_starts_.Remember(*last_start_, last_start_);
      }
    }
    return NameText(last_start_, hash.value);
  }

  // The step's arguments as the record keeps them, each long text once:
  // the steps of a deep query are given the same long arguments again and
  // again.
  SharedText ArgumentsOf(const EvaluationStep& step) {
    const std::string_view kept = step.arguments.substr(0, kArgumentsKept);
    if (kept.size() < SharedText::kSharedFrom) return std::string(kept);
    if (const SharedText* recent = recent_arguments_.Find(kept)) return *recent;
    const auto found = arguments_.find(kept);
    if (found != arguments_.end()) {
      recent_arguments_.Remember(found->second.str(), found->second);
      return found->second;
    }
    SharedText text{std::string(kept)};
    // The key views the shared text, which stays where it is.
    arguments_.emplace(text.str(), text);
    recent_arguments_.Remember(text.str(), text);
    return text;
  }

  // Follows the last result's name through the step just recorded: the
  // step's own result name where the step put it, else the last one moved
  // by the step's edit, or lost when the edit touched it.
  void Place(const EvaluationStep& step) {
    const std::size_t step_index = record_.steps.size() - 1;
    if (!step.result_name.empty() &&
        step.replacement_length == step.result_name.size()) {
      TextHash hash = result_hash_;
      if (hash.length != step.result_name.size())
        hash = HashOf(step.result_name);
      placed_ = PlacedName{step.replaced_from, hash, step_index};
      return;
    }
    if (!placed_) return;
    if (step.replaced_from + step.replaced_length <= placed_->at) {
      placed_->at =
          placed_->at + step.replacement_length - step.replaced_length;
    } else if (step.replaced_from < placed_->at + placed_->hash.length) {
      placed_.reset();
    }
  }

  // Counts no more tuple lines of a kind than this, one by one.
  static constexpr std::size_t kMismatchesKept = 3;

  RunRecord& record_;
  const RunContext& context_;
  LoadedBlock reading_;  // the block whose lines are being cut
  ConditionCounter conditions_;
  bool begun_ = false;
  NamedRelations relations_{record_};
  // Where the last result's name stands in the query text, while the text
  // there is unchanged.
  struct PlacedName {
    std::size_t at;
    TextHash hash;     // of the name, and its length
    std::size_t step;  // whose result it is
  };
  std::optional<PlacedName> placed_;
  TextHash result_hash_;  // of the step being described, when long
  std::unordered_map<std::string_view, SharedText> arguments_;
  // The starts of the keys made, each once.
  std::unordered_map<std::string_view, std::shared_ptr<const std::string>>
      starts_;
  std::shared_ptr<const std::string> last_start_;  // of the last key made
  RecentTexts<std::shared_ptr<const std::string>> recent_starts_;
  RecentTexts<SharedText> recent_arguments_;
};

// Once its run has ended, a record reads only the literal table through
// the context it owns: the catalogue's names (one per step of a deep
// query) and the query text the steps rewrote are let go before the
// account is made, which can then use their memory again, and the query
// line moves into the record.
void EndRun(RunContext& context, RunRecord& record) {
  record.raw_query = std::move(context.query);
  context.catalogue.Urit();
  context.query_text = std::string();
  context.query_columns = QueryColumns();
}

// Reads the whole of the file at `path`, or of standard input for "-".
// Returns false, with errno set, when it cannot be read.
bool ReadWhole(const std::string& path, std::string& text) {
  if (path != "-") return ReadWholeFile(path, text);
  text.clear();
  return ReadToEnd(STDIN_FILENO, text);
}

// Cuts the first line off `text` and returns it as Input reads it: without
// its line feed, and without a carriage return right before it.
std::string CutFirstLine(std::string& text) {
  const std::size_t feed = text.find('\n');
  std::string first = text.substr(0, feed);
  text.erase(0, feed == std::string::npos ? text.size() : feed + 1);
  if (!first.empty() && first.back() == '\r') first.pop_back();
  return first;
}

// The file's line numbers of a run over the query put in front of a file
// of relations: one less than the run's.
void TakeBackLineNumbers(RunRecord& record) {
  for (LoadedBlock& block : record.blocks) {
    --block.header_line;
    for (CountMismatch& mismatch : block.mismatches) --mismatch.line;
  }
}

}  // namespace

const std::string& WordText::Kept(std::string_view text) {
  // A node's text stays where it is as the set grows. Guarded, since the
  // records of runs made at once share it.
  static std::mutex guard;
  static std::set<std::string, std::less<>> kept;
  const std::lock_guard lock(guard);
  auto found = kept.find(text);
  if (found == kept.end()) found = kept.emplace(text).first;
  return *found;
}

const std::string& SharedText::Empty() {
  static const std::string empty;
  return empty;
}

const StepRecord::Detail& StepRecord::NoDetail() {
  static const Detail none;
  return none;
}

void StepRecord::SetNewNames(std::vector<std::string> new_names) {
  Detail detail = EditedDetail();
  detail.new_names = std::move(new_names);
  Keep(std::move(detail));
}

void StepRecord::SetConditions(std::vector<ConditionCount> conditions) {
  Detail detail = EditedDetail();
  detail.conditions = std::move(conditions);
  Keep(std::move(detail));
}

void StepRecord::HoldOperand(Operand operand) {
  Detail detail = EditedDetail();
  operands_.push_back({OperandPlace::kHeld, static_cast<std::uint32_t>(
                                                detail.held_operands.size())});
  detail.held_operands.push_back(std::move(operand));
  Keep(std::move(detail));
}

void StepRecord::Keep(Detail detail) {
  detail_.Set(detail.new_names.empty() && detail.conditions.empty() &&
                      detail.held_operands.empty()
                  ? nullptr
                  : std::make_unique<const Detail>(std::move(detail)));
}

FixedVector<Operand, 2> RunRecord::OperandsOf(const StepRecord& step) const {
  FixedVector<Operand, 2> operands;
  for (const OperandPlace& place : step.OperandPlaces()) {
    if (place.name == OperandPlace::kHeld) {
      operands.push_back(step.HeldOperand(place.holder));
      continue;
    }
    const RecordedName name = RecordedName::Unpacked(place.name);
    const RecordedName holder = RecordedName::Unpacked(place.holder);
    Operand operand;
    // A place out of this record's range would be a fault of whoever made
    // the step: it reads as a relation no one has, not as another's.
    if (!name.Within(*this) || !holder.Within(*this)) {
      operand.known = false;
      operands.push_back(std::move(operand));
      continue;
    }
    operand.name =
        name.With(*this, [](const auto& text) { return NameText(text); });
    operand.relation = holder.Relation(*this);
    operands.push_back(std::move(operand));
  }
  return operands;
}

std::string NameText::str() const {
  const Key* key = KeyOf();
  return key != nullptr ? KeyText(*key->start, key->hash) : Whole();
}

std::size_t NameText::Hash() const {
  const Key* key = KeyOf();
  if (key == nullptr) return NameHash(Whole());
  // A key whose start is not a kept name's start is not a key's text.
  if (key->start->size() == kArgumentsKept) {
    return static_cast<std::size_t>(key->hash);
  }
  return NameHash(str());
}

std::size_t NameText::size() const {
  const Key* key = KeyOf();
  return key != nullptr ? key->start->size() + kKeyMark.size() + kKeyHexDigits
                        : Whole().size();
}

RunRecord RecordRunOfText(std::string input_name, std::string input) {
  RunRecord record;
  record.input_name = std::move(input_name);
  auto context = std::make_shared<RunContext>();
  Recorder recorder(record, *context);
  RunText(*context, std::move(input), &recorder);
  EndRun(*context, record);
  record.context = std::move(context);
  return record;
}

RunRecord RecordRunOverLoaded(
    std::string input_name, RunContext& context, std::string query,
    const std::function<void(EvaluationObserver&)>& replay_loading) {
  RunRecord record;
  record.input_name = std::move(input_name);
  Recorder recorder(record, context);
  replay_loading(recorder);
  EvaluateLoaded(context, std::move(query), &recorder);
  record.raw_query = context.query;
  // Not owned: the caller keeps the context alive.
  record.context = std::shared_ptr<const RunContext>(
      std::shared_ptr<const RunContext>(), &context);
  return record;
}

RunRecord RecordRun(const ExplainOptions& options) {
  const bool from_stdin = options.input == "-";
  const bool query_in_front = options.query && options.relations_only;
  if (!from_stdin && !query_in_front) {
    RunRecord record;
    record.input_name = options.input;
    auto context = std::make_shared<RunContext>();
    Recorder recorder(record, *context);
    if (options.query) {
      RunQuery(*context, options.input, *options.query, &recorder);
      record.replaced_line = context->replaced_line;
    } else {
      // The output's path only fills its place on the command line: in
      // kDiscard mode it is never opened.
      const char* const arguments[] = {"relalg-explain", options.input.c_str(),
                                       "/dev/null"};
      Run(*context, 3, arguments, &recorder, OutputMode::kDiscard);
    }
    // Why the run could not read its input, asked without reading it.
    if (record.status == ExitStatus::kUsage &&
        ::access(options.input.c_str(), R_OK) != 0) {
      record.open_error = std::strerror(errno);
    }
    EndRun(*context, record);
    record.context = std::move(context);
    return record;
  }
  std::string name = from_stdin ? "<stdin>" : options.input;
  std::string text;
  if (!ReadWhole(options.input, text)) {
    RunRecord record;
    record.input_name = std::move(name);
    record.status = ExitStatus::kUsage;
    record.open_error = std::strerror(errno);
    return record;
  }
  std::string replaced;
  if (options.query) {
    if (!query_in_front) replaced = CutFirstLine(text);
    text.insert(0, *options.query + "\n");
  }
  RunRecord record = RecordRunOfText(std::move(name), std::move(text));
  if (options.query && !query_in_front) record.replaced_line = replaced;
  if (query_in_front) TakeBackLineNumbers(record);
  return record;
}

// The run reads the text itself, and so does the scan after it: no
// temporary file is written, whatever the size of the input.

}  // namespace relalg
