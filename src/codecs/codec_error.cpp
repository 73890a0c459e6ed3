#include "codecs/codec_error.h"

#include "streams/os.h"

// Bits 20 to 23: the format; 16 to 19: the failure; 0 to 15: the code.
os_error codec_error(compression format, codec_failure f, int library_code) {
  int code = library_code < 0 ? -library_code : library_code;
  return codec_error_base + (static_cast<int>(format) << 20) + (static_cast<int>(f) << 16) + (code & 0xffff);
}

os_error codec_error(codec_failure f) { return codec_error(compression::plain, f); }

std::string failure_text(os_error e) {
  if (e < codec_error_base) return describe_error(e);
  const int code = (e - codec_error_base) & 0xffff;
  const auto format = static_cast<compression>((e - codec_error_base) >> 20);
  const format_row* row = row_of(format);
  const std::string name(format_name(format));
  auto with_words = [&](std::string text) {
    std::string words = row != nullptr ? row->fault_words(code) : "";
    return words.empty() ? text : text + ": " + words;
  };
  switch (static_cast<codec_failure>((e - codec_error_base) >> 16 & 0xf)) {
    case codec_failure::truncated:
      return "truncated " + name + " data";
    case codec_failure::corrupt:
      return with_words("corrupt " + name + " data");
    case codec_failure::too_large:
      if (row != nullptr && !row->too_large.empty()) return std::string(row->too_large);
      return name + " frame larger than 128 MiB; not decoded";
    case codec_failure::compression:
      return with_words(name + " compression failed");
    case codec_failure::not_a_backup:
      if (static_cast<std::size_t>(code) < foreign_rows().size()) {
        const foreign_row& kind = foreign_rows()[code];
        return std::string(kind.what) + (row != nullptr ? ", compressed with " + name : "") +
               ", which sqlmend does not read; " + std::string(kind.advice);
      }
      break;
    case codec_failure::no_memory:
      return "out of memory for the compressed format";
  }
  return "compressed data failure " + std::to_string(e - codec_error_base);
}
