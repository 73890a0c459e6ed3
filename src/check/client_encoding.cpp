/*
 * Maps an encoding name to the rule by which character_size() measures its characters, by reducing
 * the name to a bare form and comparing it with fixed lists.
 */
#include "check/client_encoding.h"

#include <string>

client_encoding encoding_named(std::string_view name) {
  // PostgreSQL compares encoding names in lower case, without the bytes
  // that are neither letters nor digits.
  std::string clean;
  // "Shift_JIS" becomes "shiftjis".
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) clean += c;
  }
  for (std::string_view sjis : {"sjis", "shiftjis", "mskanji", "win932", "windows932", "shiftjis2004"})
    if (clean == sjis) return client_encoding::shift_jis;
  for (std::string_view two : {"big5", "win950", "windows950", "gbk", "win936", "windows936", "uhc", "win949",
                               "windows949"})
    if (clean == two) return client_encoding::two_bytes;
  if (clean == "johab") return client_encoding::johab;
  if (clean == "gb18030") return client_encoding::gb18030;
  // An unlisted or empty name lands here, so its bytes are read one by one.
  return client_encoding::safe;
}
