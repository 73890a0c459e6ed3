// The client encodings whose characters of two or more bytes may hold the
// byte of a backslash (Shift JIS, Big5, GBK, GB18030, UHC, JOHAB, as
// pg_dump -E writes them). psql reads such a character whole, so that the
// byte escapes nothing in a string that takes backslash escapes; read
// byte by byte, it would escape the quote after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class client_encoding : std::uint8_t {
  safe,       // every byte of a character of several is 0x80 or above (UTF-8, the EUC family, ...)
  shift_jis,  // a high byte begins two, but 0xA1 to 0xDF, one each (half-width katakana)
  two_bytes,  // a high byte begins two (Big5, GBK, UHC)
  johab,      // a high byte begins two, but 0x8F three
  gb18030,    // a high byte begins two, or four where a digit follows it
};

// The encoding named as SET client_encoding names it, by PostgreSQL's name
// or an alias, in any case and with or without '_' and '-'.
client_encoding encoding_named(std::string_view name);

// The size of the character whose first byte is at p, as psql reads it:
// `left` bytes at hand from p, at least one; bytes past them count as
// none.
inline std::size_t character_size(client_encoding e, const unsigned char* p, std::size_t left) {
  const unsigned char c = p[0];
  if (c < 0x80 || e == client_encoding::safe) return 1;
  if (e == client_encoding::shift_jis && c >= 0xA1 && c <= 0xDF) return 1;
  if (e == client_encoding::gb18030 && left > 1 && p[1] >= '0' && p[1] <= '9') return 4;
  if (e == client_encoding::johab && c == 0x8F) return 3;
  return 2;
}
