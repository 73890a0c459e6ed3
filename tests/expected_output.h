// What the binary prints and writes for the backups the binary tests use.
// Expectations are written with "\n"; platform_lines() (binary_runner.h)
// makes them "\r\n" for the Windows binary, whose streams are in text mode.
#pragma once

#include <string>

#include "reference_pass.h"

namespace expected {

inline const std::string M = "CREATE TYPE mchar (\n";
inline const std::string V = "CREATE TYPE mvarchar (\n";
inline const std::string R = "REVOKE ALL ON SCHEMA public FROM PUBLIC;\n";
inline const reference_texts texts = build_reference_texts();
inline const std::string old_mchar = M + "    INTERNALLENGTH = 12,\n    INPUT = mchar_in\n);\n";
inline const std::string old_mvarchar = V + "    INTERNALLENGTH = -1,\n    INPUT = mvarchar_in\n);\n";

inline const std::string usage = "sqlmend.exe <name backup file> <name new pathed file> \n";
inline const std::string opened_read = "open file for read ... success\n";
inline const std::string opened_both =
    opened_read + "open file for write ... success\nStart path backup file\n";

inline std::string progress(int n) {
  return "catch " + std::to_string(n) + " of 2 \xD3ut\npast " + std::to_string(n) + " of 3 \xD3ut\n";
}

inline std::string success(std::int64_t attempts) {
  return "LastFindString = REVOKE ALL ON SCHEMA public FROM PUBLIC;\n\ni = " + std::to_string(attempts) +
         "\nAll success\n";
}

// A backup with every trigger line and `rows` rows of data before the
// REVOKE line, and what the run prints and writes for it.
struct patched_backup {
  std::string backup, out, new_file;
};

inline patched_backup with_rows(int rows) {
  std::string data;
  for (int i = 0; i < rows; ++i) data += "row " + std::to_string(i) + "\n";
  patched_backup p;
  p.backup = old_mchar + old_mvarchar + data + R;
  reference_result ref = reference_pass(p.backup);
  p.out = opened_both + ref.console + success(ref.pass_count);
  p.new_file = ref.new_file;
  return p;
}

}  // namespace expected
