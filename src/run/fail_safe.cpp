#include "run/fail_safe.h"

namespace {

// PostgreSQL's limit of columns to a table; a row of table data with more
// fields than that is refused by COPY whatever the table.
constexpr std::size_t most_columns = 1600;

// Text safe inside a string constant whatever the dump set
// standard_conforming_strings to, and in any server encoding.
std::string quoted(std::string_view text) {
  std::string s;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '\'')
      s += "''";
    else if (c == '\\')
      s += '/';
    else if (c < 0x20 || c >= 0x7f)
      s += '?';
    else
      s += ch;
  }
  return s;
}

}  // namespace

std::string failing_statement(std::string_view verdict, std::string_view reason) {
  // A cast that fails shows the whole text in the server's error. The tabs
  // are blanks to SQL and field separators to COPY.
  std::string s = "\nSELECT 'sqlmend failed (" + quoted(verdict) + ")";
  if (!reason.empty()) s += ": " + quoted(reason);
  s += "; this restore is incomplete'::integer";
  s.append(most_columns, '\t');
  return s + ";\n";
}
