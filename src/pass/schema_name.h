// A schema name at the start of a qualified name, as pg_dump writes an
// identifier: bytes of names, or quoted (a doubled quote stands for one).
#pragma once

#include <cstddef>
#include <string_view>

inline bool is_name_byte(char ch) {
  auto c = static_cast<unsigned char>(ch);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c >= 0x80;
}

// The length of the schema name that `s` starts with, its dot included, or 0.
inline std::size_t schema_prefix(std::string_view s) {
  std::size_t at = 0;
  if (!s.empty() && s[0] == '"') {
    for (at = 1; at < s.size(); ++at) {
      if (s[at] == '\n') return 0;
      if (s[at] != '"') continue;
      if (at + 1 < s.size() && s[at + 1] == '"') {
        ++at;
        continue;
      }
      break;
    }
    if (at >= s.size() || at == 1) return 0;
    ++at;
  } else {
    while (at < s.size() && is_name_byte(s[at])) ++at;
    if (at == 0) return 0;
  }
  return at < s.size() && s[at] == '.' ? at + 1 : 0;
}
