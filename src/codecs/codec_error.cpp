/*
 * Packs each failure into the small integers of a fault, with any text the library gave, and turns
 * such a fault back into a sentence. A fault points at one of two domains, and that domain's
 * function reads `format`, `what` and `code` again. What these fields mean depends on the domain,
 * so the function that packs them and the one that words them must change together.
 */
#include "codecs/codec_error.h"

#include <utility>

namespace {

// A content fault's `what` for a compressed format inside another, whose
// compression is then its `code`; other values are kinds of foreign_rows().
constexpr std::uint8_t compressed_inside = 0xff;

// "what: words", or whichever of them there is.
std::string joined(const std::string& what, const std::string& words) {
  if (what.empty()) return words;
  return words.empty() ? what : what + ": " + words;
}

std::string codec_words(const fault& f) {
  const auto format = static_cast<compression>(f.format);
  const format_row* row = row_of(format);
  const std::string name(format_name(format));
  // The tool's words for the library's code, else the library's own.
  auto with_words = [&](std::string text) {
    std::string words = row != nullptr ? row->fault_words(static_cast<int>(f.code)) : "";
    if (words.empty()) words = f.text;
    return joined(text, words);
  };
  switch (static_cast<codec_failure>(f.what)) {
    case codec_failure::truncated:
      return "truncated " + name + " data";
    case codec_failure::corrupt:
      return with_words("corrupt " + name + " data");
    case codec_failure::too_large:
      // Rows with an empty too_large, such as lz4's, get the general sentence instead: "lz4 frame
      // larger than 128 MiB; not decoded".
      if (row != nullptr && !row->too_large.empty()) return std::string(row->too_large);
      return name + " frame larger than 128 MiB; not decoded";
    case codec_failure::compression:
      return with_words(name + " compression failed");
    case codec_failure::cannot_start:
      return with_words("the " + name + " library cannot start");
    case codec_failure::unverifiable:
      return name + " data with an unsupported type of integrity check, which could not be verified; not read";
    case codec_failure::no_memory:
      return "out of memory for the " + name + " format";
  }
  // Reached only by a `what` outside the enum, which the cast lets through.
  return with_words(name + " failure");
}

std::string content_words(const fault& f) {
  const auto outer = static_cast<compression>(f.format);
  // Tested before the lookup below, where 255 is past the table's end and would be worded as row
  // 0.
  if (f.what == compressed_inside) {
    const std::string outer_name(format_name(outer));
    return std::string(format_name(static_cast<compression>(f.code))) + " data, compressed again with " +
           outer_name + ", which sqlmend does not read in one go; " + outer_name +
           " -dc FILE | sqlmend - NEW reads it";
  }
  const foreign_row& kind = foreign_rows()[f.what < foreign_rows().size() ? f.what : 0];
  return std::string(kind.what) +
         (outer != compression::plain ? ", compressed with " + std::string(format_name(outer)) : "") +
         ", which sqlmend does not read; " + std::string(kind.advice);
}

// A format's failures, and files that hold no backup.
const fault_domain codec_faults{codec_words};
const fault_domain content_faults{content_words};

}  // namespace

fault codec_error(compression format, codec_failure f, int library_code, std::string library_text) {
  return {&codec_faults, static_cast<std::uint8_t>(format), static_cast<std::uint8_t>(f), library_code,
          std::move(library_text)};
}

// The index is cut to a byte and 255 already means compressed_inside, so foreign_rows() can hold
// at most 255 rows.
fault not_a_backup(compression outer, std::size_t kind) {
  return {&content_faults, static_cast<std::uint8_t>(outer), static_cast<std::uint8_t>(kind), 0, {}};
}

// For zstd inside gzip, `format` is 1 and `code` is 2, their values in the enum.
fault compressed_twice(compression outer, compression inner) {
  return {&content_faults, static_cast<std::uint8_t>(outer), compressed_inside, static_cast<int>(inner), {}};
}
