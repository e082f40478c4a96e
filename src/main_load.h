// The loading phase of a run: the normalisation of each line read (literal
// interning, then blanks), the cutting of header lines, and the turning of
// the tuple lines of each relation block into the catalogue's relations.
// Private to the main unit.
#ifndef RELALG_MAIN_LOAD_H_
#define RELALG_MAIN_LOAD_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io.h"
#include "lista.h"
#include "main.h"
#include "relacio.h"

namespace relalg {

// How the key of a quoted literal is written into a line: as the key's
// text ('a', 'aa', ...), or as a compact token that the relation reads back
// (see kKeyTokenTag). Names and the query need the text; tuple lines are
// loaded faster with tokens.
enum class KeyForm { kText, kToken };

// Replaces the text of every quoted literal by its key in `literals`, in
// `form`; a new text takes the next free key. Quotes pair up in order of
// position; an unpaired last quote and what follows stay. When `columns` is
// not nullptr, it is made to hold, for each character of the new line, the
// index of the character of the old one that it stands for (a key: its
// literal's opening quote).
void InternLiterals(std::string& line, KeyForm form, Karakterlanc& literals,
                    std::vector<std::size_t>* columns = nullptr);

// Like Space, keeping `columns`, which holds the origin of each character
// of `text`, in step with it.
void Space(std::string& text, std::vector<std::size_t>& columns);

// Interns the literals, then removes the blanks around commas and at the
// end (Space); `columns` as for InternLiterals.
void Normalise(std::string& line, KeyForm form, Karakterlanc& literals,
               std::vector<std::size_t>* columns = nullptr);

// Returns the number of the key that the next new literal text gets: the
// first key of the sequence that `literals` lacks.
std::uint64_t NextFreeKeyNumber(const Karakterlanc& literals);

// One attribute field of a header paired with one value of a tuple line.
struct Field {
  std::string_view attribute;
  std::string_view value;
};

// Turns the tuple lines of one relation block into tuples. The attribute
// layout depends only on how many fields a line pairs, so it is worked out
// once per count and shared by every tuple with that count.
class BlockLoader {
 public:
  // Lines carry their literal keys in `form`.
  explicit BlockLoader(KeyForm form) : form_(form) {}

  // Starts a block with this attribute list (the header after its '(').
  void Start(std::string attributes);

  // Adds the tuple of a tuple line; `remaining` is how much of the input
  // is still to be read (0 when unknown). Returns the tuple's layout, and
  // Values() are its values in stored order (views of the line).
  // `plain` says that the line holds no quote and no tag byte
  // (kKeyTokenTag), so that its fields are their own values.
  const std::shared_ptr<const Schema>& Add(Relacio& relacio,
                                           std::string_view line,
                                           std::uint64_t remaining,
                                           bool plain = false);
  const std::vector<std::string_view>& Values() const { return values_; }

 private:
  // Inserts the tuple of values_ with the layout, its keys read in form_.
  void Insert(Relacio& relacio, const std::shared_ptr<const Schema>& schema);
  struct Layout {
    std::shared_ptr<const Schema> schema;
    std::vector<std::size_t> kept;  // fields that give an attribute
    // Every field is kept and the names are in order: a plain line is
    // then its tuple's tuple line.
    bool keeps_line = false;
  };

  // Cuts the line into values_; returns its layout.
  const Layout& CutLine(std::string_view line);
  Layout MakeLayout() const;

  static constexpr std::uint64_t kLinesBeforeReserving = 4096;

  KeyForm form_;
  std::string attributes_;
  std::vector<std::size_t> attribute_starts_{0};  // where each field starts
  std::vector<Layout> layouts_;                   // by the number of fields
  std::uint64_t lines_ = 0;       // tuple lines of the block so far
  std::uint64_t line_bytes_ = 0;  // and their bytes
  std::vector<Field> fields_;
  std::vector<std::string_view> values_;
  LoadedValues decoded_;  // values_ with their key tokens read
};

// The loading phase, fed one line at a time as the input file is read.
class LoadingPhase {
 public:
  // Stores the blocks in the context's catalogue, interning literals in its
  // table, and tells `observer` (when not nullptr) about each block.
  LoadingPhase(RunContext& context, EvaluationObserver* observer);

  // Takes the next line of the input file after the query, as read; `last`
  // is true for the line at whose end the file ended, `remaining` how much
  // of the file is still to be read (0 when unknown). The last line is a
  // tuple line whatever precedes it; taking it stores the block being read.
  void TakeLine(std::string& line, bool last, std::uint64_t remaining);

 private:
  void StoreBlock();

  RunContext& context_;
  EvaluationObserver* observer_;
  bool tell_lines_;
  std::string raw_;  // the line as read, when lines are told
  BlockLoader block_{KeyForm::kToken};
  Relacio current_;  // of the context's run
  std::string name_;
  bool header_expected_ = true;
  std::uint64_t line_number_ = 1;  // of the line last taken; 1 is the query
  std::uint64_t header_line_ = 0;  // of the current block; 0 before any
};

// Normalises the context's query into its query text, keeping the map of
// its characters to the raw line when an observer watches.
void NormaliseQuery(RunContext& context, EvaluationObserver* observer);

// The loading phase: normalises the context's query into its query text,
// reads the rest of the input file into its catalogue, and writes every
// loaded relation in file order.
void Load(Input& input, Output& output, RunContext& context,
          EvaluationObserver* observer);

}  // namespace relalg

#endif  // RELALG_MAIN_LOAD_H_
