#include "run/command_line.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "codecs/block_compressor.h"

namespace {

options usage_error(std::string problem) {
  options o;
  o.what = command::usage_error;
  o.problem = std::move(problem);
  return o;
}

// A number of threads: digits, 0 for one per core. False if it is none.
bool parse_threads(std::string_view text, unsigned& threads) {
  if (text.empty() || text.size() > 4) return false;
  unsigned n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  threads = n;
  return true;
}

// A long option: "" if it is one this tool knows, with `o` set; else what
// is wrong with it.
std::string long_option(std::string_view arg, options& o) {
  if (arg.starts_with("--format=")) {
    std::optional<compression> c = format_named(arg.substr(9));
    if (!c) return "unknown format '" + std::string(arg.substr(9)) + "' (plain, gzip, zstd or lz4)";
    o.format = c;
    return "";
  }
  if (arg.starts_with("--threads=")) {
    if (!parse_threads(arg.substr(10), o.threads))
      return "--threads takes a number of threads, not '" + std::string(arg.substr(10)) + "'";
    o.threads_given = true;
    return "";
  }
  if (arg == "--quiet")
    o.quiet = true;
  else if (arg == "--progress")
    o.progress = progress_choice::on;
  else if (arg == "--no-progress")
    o.progress = progress_choice::off;
  else if (arg == "--check")
    o.what = command::check;
  else if (arg == "--json")
    o.json = true;
  else if (arg == "--help")
    o.what = command::help;
  else if (arg == "--version")
    o.what = command::version;
  else
    return "unknown option '" + std::string(arg) + "'";
  return "";
}

// One letter of a group of short options ("-qV").
bool short_option(char letter, options& o) {
  switch (letter) {
    case 'q':
      o.quiet = true;
      return true;
    case 'h':
      o.what = command::help;
      return true;
    case 'V':
      o.what = command::version;
      return true;
    default:
      return false;
  }
}

// How the new file is written: its format, told by --format or its name,
// and the level and threads for compression, checked against the format.
options choose_output(options o) {
  bool named_level = o.level != 0;
  if (!o.format) o.format = is_standard_stream(o.new_file) ? compression::plain : format_of_name(o.new_file);
  level_range levels = levels_of(*o.format);
  if (!named_level) o.level = levels.standard;
  if (*o.format != compression::plain)
    o.threads = compression_threads(o.threads, std::thread::hardware_concurrency());
  if (*o.format == compression::plain && named_level)
    return usage_error(
        std::string("-")
            .append(std::to_string(o.level))
            .append(" sets a level of compression, but NEW is written plain (name it .gz, .zst or "
                    ".lz4, or give --format)"));
  if (*o.format != compression::plain && (o.level < levels.lowest || o.level > levels.highest))
    return usage_error(std::string(format_name(*o.format))
                           .append(" takes the levels ")
                           .append(std::to_string(levels.lowest))
                           .append(" to ")
                           .append(std::to_string(levels.highest))
                           .append(", not ")
                           .append(std::to_string(o.level)));
  return o;
}

}  // namespace

options parse_command_line(int argc, char** argv, bool slash_help) {
  options o;
  const char* names[2] = {nullptr, nullptr};
  int name_count = 0;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    bool is_option = !options_end && arg[0] == '-' && arg[1] != '\0';
    if (!options_end && slash_help && std::strcmp(arg, "/?") == 0) {
      o.what = command::help;
      return o;
    }
    if (is_option && std::strcmp(arg, "--") == 0) {
      options_end = true;
      continue;
    }
    if (is_option && arg[1] == '-') {
      if (std::string wrong = long_option(arg, o); !wrong.empty()) return usage_error(wrong);
    } else if (is_option) {
      for (const char* letter = arg + 1; *letter != '\0'; ++letter) {
        if (*letter >= '0' && *letter <= '9') {
          // A level: all the digits that follow, as in -19.
          int level = 0;
          for (; letter[1] >= '0' && letter[1] <= '9'; ++letter)
            level = std::min(level * 10 + (*letter - '0'), 1000);
          o.level = std::min(level * 10 + (*letter - '0'), 1000);
        } else if (*letter == 'T') {
          // The threads: the rest of this argument, or the next one.
          const char* value = letter[1] != '\0' ? letter + 1 : i + 1 < argc ? argv[++i] : "";
          if (!parse_threads(value, o.threads))
            return usage_error("-T takes a number of threads, not '" + std::string(value) + "'");
          o.threads_given = true;
          break;
        } else if (!short_option(*letter, o)) {
          return usage_error("unknown option '-" + std::string(1, *letter) + "'");
        }
      }
    } else {
      if (name_count < 2) names[name_count] = arg;
      ++name_count;
      continue;
    }
    // Help and version end the reading, as in the tools they are copied from.
    if (o.what == command::help || o.what == command::version) return o;
  }
  if (o.what == command::check) {
    if (name_count != 1) return usage_error("--check takes one name, BACKUP");
    // It writes no file: what would shape one is a mistake, not to be dropped in silence.
    if (o.level != 0)
      return usage_error("--check writes no file, so a level of compression means nothing to it");
    if (o.threads_given) return usage_error("--check writes no file, so -T/--threads means nothing to it");
    if (o.format) return usage_error("--check writes no file, so --format means nothing to it");
    o.backup = names[0];
    return o;
  }
  if (o.json) return usage_error("--json goes with --check");
  if (name_count != 2) {
    if (name_count == 0) return usage_error("no BACKUP and NEW given");
    if (name_count == 1) return usage_error("no NEW given after BACKUP '" + std::string(names[0]) + "'");
    return usage_error(std::to_string(name_count) + " names given; only BACKUP and NEW are taken");
  }
  o.backup = names[0];
  o.new_file = names[1];
  return choose_output(std::move(o));
}

std::string_view help_text() {
  return "Usage: sqlmend [OPTION]... BACKUP NEW\n"
         "       sqlmend --check [--json] BACKUP\n"
         "Patch a plain-text PostgreSQL backup whose tables use the types mchar and\n"
         "mvarchar, so that it restores on a newer server: read BACKUP once and write\n"
         "NEW with the two type statements replaced (the type-modifier functions\n"
         "added) and the operator classes written before the REVOKE statement.\n"
         "Every other byte is copied unchanged. Each step and the verdict are\n"
         "printed on standard output.\n"
         "\n"
         "BACKUP may be '-' for standard input, NEW '-' for standard output; when\n"
         "NEW is standard output, the messages go to standard error. A BACKUP\n"
         "compressed with gzip, zstd or lz4 is read as such, whatever its name.\n"
         "\n"
         "      --check        read BACKUP and report, writing no file: each trigger\n"
         "                     line with where its statement closes, a backup that\n"
         "                     is patched already, lines that look like trigger\n"
         "                     lines but are not, and the verdict a patch would give\n"
         "                     (and its exit status, which --check returns too)\n"
         "      --json         with --check: the report as one JSON object\n"
         "  -1 ... -19         the level of compression of NEW (gzip 1-9, default 6;\n"
         "                     zstd 1-19, default 3; lz4 1-12, default 1)\n"
         "  -T N, --threads=N  compress on N threads, at most one per core (default,\n"
         "                     and 0: every core)\n"
         "      --format=F     write NEW as plain, gzip, zstd or lz4 (default: told\n"
         "                     by NEW's name: .gz, .zst, .lz4; plain otherwise)\n"
         "  -q, --quiet        leave out the trace lines ('i = N', 'buffer ...')\n"
         "      --progress     show the progress display on standard error\n"
         "      --no-progress  never show it (shown by default when standard error\n"
         "                     is a terminal that the messages do not go to)\n"
         "  -h, --help         show this help and exit\n"
         "  -V, --version      show the version and exit\n"
         "  --                 what follows are names, even if they begin with '-'\n"
         "\n"
         "Exit status: 0 when NEW is complete and patched ('All success'), 1 on any\n"
         "failure, with the reason on standard error.\n"
         "\n"
         "Manual: man sqlmend (in the Windows zip: sqlmend.txt).\n";
}

std::string_view version_text() { return "sqlmend " SQLMEND_VERSION "\n"; }
