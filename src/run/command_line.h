// The command line, apart from the work it asks for: options spelled as gzip
// and zstd spell them, anywhere before "--", and the two names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/format.h"
#include "streams/fault.h"

enum class command { patch, check, help, version, usage_error };

enum class progress_choice { automatic, on, off };

struct options {
  command what = command::patch;
  bool quiet = false;   // no trace lines
  bool silent = false;  // -qq, --silent: no messages but a failure's, on standard error
  bool json = false;   // with check: the report as JSON
  bool qualified = false;  // --schema-qualified: also a current pg_dump's backup
  progress_choice progress = progress_choice::automatic;
  const char* backup = nullptr;       // "-": standard input
  const char* new_file = nullptr;     // "-": standard output; none with check
  std::optional<compression> format;  // of the new file: as asked, else told by its name (patch)
  int level = 0;                      // of compression, in its format's range (its default where none is given); 0 for plain
  unsigned threads = 0;               // for compression; 0: one per core
  bool threads_given = false;         // -T or --threads, 0 included
  fault problem;                      // with usage_error: what was wrong
  // Every name given, in order, on a usage error too, and whether --check
  // was: a "-" after the first name stands for standard output, where it
  // is no --check's.
  std::vector<const char*> names;
  bool check_asked = false;
};

// argv holds the program name, then the arguments. `slash_help`: "/?" asks
// for the help too, as on Windows.
options parse_command_line(int argc, char** argv, bool slash_help);

// The help: usage, what the tool does, the options, the exit statuses and
// where the manual is.
std::string_view help_text();

// "sqlmend <version>\n".
std::string_view version_text();

// "-" as a name stands for a standard stream.
inline bool is_standard_stream(const char* name) { return name[0] == '-' && name[1] == '\0'; }
