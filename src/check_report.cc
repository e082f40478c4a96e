// The text report is one line per submission (so that a teacher reads the
// grades at a glance), then the details of each submission that did not
// give the reference's result or drew a warning. It holds no time, so that
// the same check prints the same bytes on any machine and any --jobs. CSV
// and JSON carry the same facts as fields, the seconds included; values
// from the files (names, queries, diagnostics) are quoted so that no byte
// of theirs can break a record.
#include "check_report.h"

#include <cstdint>
#include <cstdio>

namespace relalg {

namespace {

// Caps the missing and extra lists of the text report only. The results on a counterexample are
// printed whole.
constexpr std::size_t kTuplesShown = 5;

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there
// starts none (a stray continuation byte, an overlong form, a surrogate, a
// code point past U+10FFFF, a cut sequence).
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  // Plain char may be signed; without the cast a byte such as 0xC3 could be negative and pass the
  // ASCII test below.
  const auto byte = [&](std::size_t k) {
    return static_cast<unsigned char>(text[k]);
  };
  const unsigned char first = byte(at);
  if (first < 0x80) return 1;
  std::size_t length;
  std::uint32_t lowest;
  std::uint32_t point;
  // The first byte fixes the length, the smallest code point that needs that length, and the top
  // bits of the code point. 0xC0 and 0xC1 are left out because they could only start overlong
  // forms, and bytes above 0xF4 because they would pass U+10FFFF.
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2, lowest = 0x80, point = first & 0x1Fu;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, lowest = 0x800, point = first & 0x0Fu;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, lowest = 0x10000, point = first & 0x07u;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to `length` bytes without looking at the end of the
  // text.
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0u) != 0x80u) return 0;
    // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes (0x03 << 6) | 0x29 =
    // 0xE9, which is at least 0x80 and so a valid two-byte form.
    point = (point << 6) | (byte(at + k) & 0x3Fu);
  }
  // The ranges of the first byte do not catch everything: E0 80 AF decodes to 0x2F, below 0x800,
  // and F4 90 80 80 to 0x110000.
  if (point < lowest || point > 0x10FFFF) return 0;
  if (point >= 0xD800 && point <= 0xDFFF) return 0;
  return length;
}

std::string Hex(unsigned char byte, std::string_view prefix) {
  // Two digits and the terminating null; an unsigned char never needs more than two hex digits.
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", byte);
  return std::string(prefix) + digits;
}

// Text for a terminal: control bytes and bytes that are no UTF-8 as \xNN,
// so that nothing in a file drives the terminal.
std::string Printable(std::string_view text) {
  std::string out;
  for (std::size_t k = 0; k < text.size();) {
    const auto byte = static_cast<unsigned char>(text[k]);
    const std::size_t length = Utf8Length(text, k);
    // Control bytes are valid one-byte UTF-8, so Utf8Length gives 1 for them and they need tests
    // of their own.
    if (length == 0 || byte < 0x20 || byte == 0x7F) {
      out += Hex(byte, "\\x");
      // Only the offending byte is skipped and the next is judged afresh: C3 followed by 'A'
      // prints as \xC3A, keeping the letter.
      ++k;
      continue;
    }
    out.append(text.substr(k, length));
    k += length;
  }
  return out;
}

// Only a count of 1 takes the singular, so zero reads "0 tuples".
std::string Counted(std::size_t count, std::string_view one,
                    std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// Builds the grade line, for example "a.txt: differs: 2 missing, 0 extra; counterexample of 1
// tuple, proven smallest". Counts and counterexample appear only for a verdict of kDiffers, the
// warning count for any verdict.
std::string Summary(const CheckRecord& record) {
  std::string line = Printable(record.name) + ": ";
  line += VerdictWords(record.verdict);
  if (record.verdict == Verdict::kDiffers) {
    line += ": ";
    if (record.attributes_differ) line += "attributes differ, ";
    line += std::to_string(record.missing.size()) + " missing, " +
            std::to_string(record.extra.size()) + " extra";
    if (record.counterexample) {
      const Counterexample& found = *record.counterexample;
      // Unless the proof was completed, the line claims only that no single tuple can be left out;
      // a smaller counterexample of other tuples may exist.
      line += "; counterexample of " +
              Counted(found.tuples.size(), "tuple", "tuples") +
              (found.proven_smallest ? ", proven smallest"
                                     : ", 1-minimal, not proven smallest");
    } else if (!record.no_search_reason.empty()) {
      line += "; no counterexample searched";
    }
  }
  // Warnings are recognised by their text, so this depends on the wording of the diagnostics. A
  // diagnostic counts once however often the marker occurs in it.
  std::size_t warnings = 0;
  for (const std::string& diagnostic : record.diagnostics) {
    if (diagnostic.find(": warning: ") != std::string::npos) ++warnings;
  }
  if (warnings > 0)
    line += " (" + Counted(warnings, "warning", "warnings") + ")";
  return line + "\n";
}

// The heading gives the full count even when the list is cut: seven tuples print as "7 tuples, the
// first 5" and then five lines.
std::string Tuples(std::string_view what,
                   const std::vector<std::string>& tuples) {
  std::string out = "  " + std::string(what) + ": " +
                    Counted(tuples.size(), "tuple", "tuples");
  if (tuples.size() > kTuplesShown) {
    out += ", the first " + std::to_string(kTuplesShown);
  }
  out += "\n";
  for (std::size_t k = 0; k < tuples.size() && k < kTuplesShown; ++k) {
    out += "    " + Printable(tuples[k]) + "\n";
  }
  return out;
}

std::string ResultOn(std::string_view who, const WrittenResult& result) {
  std::string out = "  on it " + std::string(who) + " gives " +
                    Printable(result.schema_line) + ", " +
                    Counted(result.tuples.size(), "tuple", "tuples") + "\n";
  for (const std::string& tuple : result.tuples) {
    out += "    " + Printable(tuple) + "\n";
  }
  return out;
}

// The block for one submission, opened by an empty line that sets it off from what precedes it. It
// repeats the verdict so that it can be read without the summary line.
std::string Details(const CheckRecord& record) {
  // Built by appending: GCC 12 warns (wrongly) of an overlapping copy in
  // "\n" + std::string.
  std::string out(1, '\n');
  out += Printable(record.name);
  out += ": ";
  out += VerdictWords(record.verdict);
  out += "\n  query: " + Printable(record.query) + "\n";
  if (record.verdict == Verdict::kDiffers) {
    if (record.attributes_differ) {
      out += "  attributes differ: the reference gives " +
             Printable(record.reference_schema) + ", this query " +
             Printable(record.submission_schema) + "\n";
    }
    out += Tuples("missing", record.missing);
    out += Tuples("extra", record.extra);
    if (record.counterexample) {
      const Counterexample& found = *record.counterexample;
      out += "  smallest counterexample found: " +
             Counted(found.tuples.size(), "tuple", "tuples") +
             (found.proven_smallest
                  ? ", proven smallest"
                  : ", 1-minimal (no single tuple can be left out), not "
                    "proven smallest") +
             "\n";
      for (const std::string& line : found.shown) {
        out += "    " + Printable(line) + "\n";
      }
      out += ResultOn("the reference", found.reference);
      out += ResultOn("this query", found.submission);
      if (!record.counterexample_file.empty()) {
        out += "  written to " + Printable(record.counterexample_file) + "\n";
      }
    } else if (!record.no_search_reason.empty()) {
      out += "  no counterexample: " + record.no_search_reason + "\n";
    }
  }
  for (const std::string& diagnostic : record.diagnostics) {
    std::size_t begin = 0;
    // A diagnostic may span several lines, and each gets the indent. "a\nb\n" gives two lines:
    // after the second, begin equals the size and the loop ends, so a final line end adds no blank
    // line.
    while (begin < diagnostic.size()) {
      std::size_t end = diagnostic.find('\n', begin);
      // The last line may lack a line end; begin then becomes size + 1, which also ends the loop.
      if (end == std::string::npos) end = diagnostic.size();
      out += "  " + diagnostic.substr(begin, end - begin) + "\n";
      begin = end + 1;
    }
  }
  return out;
}

std::string Text(std::string_view database_name,
                 std::string_view reference_query,
                 const std::vector<CheckRecord>& records) {
  std::string out = "reference (" + Printable(database_name) +
                    "): " + Printable(reference_query) + "\n";
  // Two passes keep all the grade lines together at the top, in the order of the records, before
  // any details.
  for (const CheckRecord& record : records) out += Summary(record);
  for (const CheckRecord& record : records) {
    if (record.verdict != Verdict::kSame || !record.diagnostics.empty()) {
      out += Details(record);
    }
  }
  return out;
}

// The fields of a row must stay in the order of the header line, as nothing else ties a value to
// its column. Neither the database name nor the reference query is part of this format.
std::string Csv(const std::vector<CheckRecord>& records) {
  // RFC 4180: records end in CR LF.
  std::string out =
      "submission,verdict,attributes_differ,missing,extra,"
      "counterexample_tuples,proven_smallest,first_diagnostic,seconds\r\n";
  for (const CheckRecord& record : records) {
    const bool evaluated = record.verdict != Verdict::kNotEvaluable;
    const Counterexample* found =
        record.counterexample ? &*record.counterexample : nullptr;
    out += CsvField(record.name) + ",";
    out += CsvField(VerdictWords(record.verdict)) + ",";
    // A submission that could not be evaluated gets empty fields here, not false or 0, which would
    // read as a comparison that found no difference. The counterexample columns are likewise empty
    // when there is none.
    out += evaluated ? (record.attributes_differ ? "true," : "false,") : ",";
    out += evaluated ? std::to_string(record.missing.size()) + "," : ",";
    out += evaluated ? std::to_string(record.extra.size()) + "," : ",";
    out += found ? std::to_string(found->tuples.size()) + "," : ",";
    out += found ? (found->proven_smallest ? "true," : "false,") : ",";
    out += CsvField(record.first_diagnostic) + ",";
    out += Seconds(record.seconds) + "\r\n";
  }
  return out;
}

// Holds the facts of the CSV rows plus the database name and the reference query. Where CSV leaves
// a field empty, the key is still written with null, so each submission object has the same keys.
std::string Json(std::string_view database_name,
                 std::string_view reference_query,
                 const std::vector<CheckRecord>& records) {
  std::string out = "{\"database\": " + JsonString(database_name) +
                    ", \"reference\": " + JsonString(reference_query) +
                    ", \"submissions\": [";
  bool first = true;
  for (const CheckRecord& record : records) {
    const bool evaluated = record.verdict != Verdict::kNotEvaluable;
    const Counterexample* found =
        record.counterexample ? &*record.counterexample : nullptr;
    // The separator goes before each object except the first, because JSON allows no comma after
    // the last one. With no records the array is still well formed.
    out += first ? "\n" : ",\n";
    first = false;
    out += "{\"submission\": " + JsonString(record.name);
    out += ", \"verdict\": " + JsonString(VerdictWords(record.verdict));
    out += ", \"attributes_differ\": ";
    out += evaluated ? (record.attributes_differ ? "true" : "false") : "null";
    out += ", \"missing\": ";
    out += evaluated ? std::to_string(record.missing.size()) : "null";
    out += ", \"extra\": ";
    out += evaluated ? std::to_string(record.extra.size()) : "null";
    out += ", \"counterexample_tuples\": ";
    out += found ? std::to_string(found->tuples.size()) : "null";
    out += ", \"proven_smallest\": ";
    out += found ? (found->proven_smallest ? "true" : "false") : "null";
    out += ", \"first_diagnostic\": ";
    out += record.first_diagnostic.empty()
               ? "null"
               : JsonString(record.first_diagnostic);
    out += ", \"seconds\": " + Seconds(record.seconds) + "}";
  }
  out += "\n]}\n";
  return out;
}

}  // namespace

// All three formats print these words, so rewording one also changes the verdict values that
// readers of the CSV and JSON output see.
std::string_view VerdictWords(Verdict verdict) {
  switch (verdict) {
    case Verdict::kSame:
      return "same";
    case Verdict::kDiffers:
      return "differs";
    case Verdict::kNotEvaluable:
      return "cannot be evaluated";
  }
  // The switch covers every enumerator; this return serves only a value outside the enum, so that
  // no path leaves the function without a result.
  return "differs";
}

// Quotes only a text holding a comma, a quote, CR or LF, and doubles the quotes inside: a,"b"
// becomes "a,""b""". Other texts are returned unchanged.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    return std::string(text);
  }
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t k = 0; k < text.size();) {
    const auto byte = static_cast<unsigned char>(text[k]);
    const std::size_t length = Utf8Length(text, k);
    // The quote and the backslash are valid one-byte UTF-8, so they must be caught before the last
    // branch, which copies a sequence as it stands.
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (length == 0 || byte < 0x20 || byte == 0x7F) {
      out += Hex(byte, "\\u00");
    } else {
      out.append(text.substr(k, length));
      // This branch moves past the whole sequence itself; `continue` skips the `++k` that serves
      // the one-byte branches above.
      k += length;
      continue;
    }
    ++k;
  }
  return out + "\"";
}

std::string Report(CheckFormat format, std::string_view database_name,
                   std::string_view reference_query,
                   const std::vector<CheckRecord>& records) {
  switch (format) {
    case CheckFormat::kCsv:
      return Csv(records);
    case CheckFormat::kJson:
      return Json(database_name, reference_query, records);
    // Text is also the fallback: kText leaves the switch for the same return that a value outside
    // the enum would reach.
    case CheckFormat::kText:
      break;
  }
  return Text(database_name, reference_query, records);
}

}  // namespace relalg
