#include "run/command_line.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "codecs/block_compressor.h"

namespace {

std::string usage_words(const fault& f) { return f.text; }

// What is wrong with a command line, in the words of its check.
const fault_domain usage_faults{usage_words};

options usage_error(std::string problem) {
  options o;
  o.what = command::usage_error;
  o.problem = {&usage_faults, 0, 0, 0, std::move(problem)};
  return o;
}

// The most threads -T takes.
constexpr unsigned max_threads = 9999;

// A number written in decimal digits, leading zeros and all, as a value of
// at most `most`; nullopt where it is no number, `most` + 1 where it is larger.
std::optional<unsigned> decimal_number(std::string_view digits, unsigned most) {
  if (digits.empty()) return std::nullopt;
  unsigned n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = std::min(n * 10 + static_cast<unsigned>(c - '0'), most + 1);
  }
  return n;
}

// A number of threads, 0 for one per core: "" with `threads` set, else what
// is wrong with `text`, as -T or --threads (`option`) takes it.
std::string parse_threads(std::string_view option, std::string_view text, unsigned& threads) {
  std::optional<unsigned> n = decimal_number(text, max_threads);
  if (!n) return std::string(option) + " takes a number of threads, not '" + std::string(text) + "'";
  if (*n > max_threads)
    return std::string(option) + " takes 0 (one per core) to " + std::to_string(max_threads) + " threads, not " +
           std::string(text);
  threads = *n;
  return "";
}

// "a, b or c".
std::string joined(const std::vector<std::string_view>& items, std::string_view last_joint) {
  std::string list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i + 1 == items.size() && i > 0)
      list.append(" ").append(last_joint).append(" ");
    else if (i > 0)
      list.append(", ");
    list.append(items[i]);
  }
  return list;
}

// "plain, gzip, zstd or lz4": the formats NEW is written in, from the table.
std::string written_formats(std::string_view last_joint) {
  std::vector<std::string_view> names = {"plain"};
  for (const format_row& row : format_rows())
    if (row.writer) names.push_back(row.name);
  return joined(names, last_joint);
}

// ".gz, .zst or .lz4": the names that tell a written format.
std::string written_suffixes() {
  std::vector<std::string_view> suffixes;
  for (const format_row& row : format_rows())
    if (row.writer) suffixes.push_back(row.suffixes[0]);
  return joined(suffixes, "or");
}

// What is wrong with writing NEW in `format` at the level given as `level`
// ("-N", empty where none was given), or "".
std::string output_problem(compression format, const std::string& level) {
  const format_row* row = row_of(format);
  if (row != nullptr && !row->writer)
    return std::string(row->name) + " is read but not written: NEW is written " + written_formats("or") +
           " (told by --format, or by a name ending " + written_suffixes() + ")";
  if (level.empty()) return "";
  if (row == nullptr)
    return level + " sets a level of compression, but NEW is written plain (name it " + written_suffixes() +
           ", or give --format)";
  level_range levels = row->writer->levels;
  int n = static_cast<int>(*decimal_number(std::string_view(level).substr(1), 1000));
  if (n >= levels.lowest && n <= levels.highest) return "";
  return std::string(row->name) + " takes the levels -" + std::to_string(levels.lowest) + " to -" +
         std::to_string(levels.highest) + ", not " + level;
}

// The long options, as getopt_long takes them: the value of one that takes
// it as "--name=value" or as the next word; any prefix that names one option
// alone is that option.
struct long_form {
  std::string_view name;  // without "--"
  bool takes_value;
};
constexpr long_form long_options[] = {
    {"check", false},    {"json", false},     {"schema-qualified", false}, {"format", true},
    {"threads", true},   {"quiet", false},    {"silent", false},           {"progress", false},
    {"no-progress", false}, {"help", false},  {"version", false},
};

// The option that `name` (without "--" and "=value") stands for, or nullptr
// and what is wrong with it.
const long_form* find_long_option(std::string_view name, std::string& wrong) {
  const long_form* found = nullptr;
  std::string candidates;
  int matches = 0;
  for (const long_form& opt : long_options) {
    if (opt.name == name) return &opt;
    if (!name.empty() && opt.name.starts_with(name)) {
      found = &opt;
      ++matches;
      candidates.append(" '--").append(opt.name).append("'");
    }
  }
  if (matches == 1) return found;
  wrong = matches == 0 ? "unknown option '--" + std::string(name) + "'"
                       : "option '--" + std::string(name) + "' is ambiguous; possibilities:" + candidates;
  return nullptr;
}

// The long option in argv[i] (and its value in the next word, where it takes
// one and has none of its own, which moves i on): "" with `o` set, else what
// is wrong with it.
std::string long_option(int argc, char** argv, int& i, options& o) {
  std::string_view arg = std::string_view(argv[i]).substr(2);
  std::size_t equals = arg.find('=');
  std::string_view name = arg.substr(0, equals);
  std::string wrong;
  const long_form* opt = find_long_option(name, wrong);
  if (opt == nullptr) return wrong;
  const std::string shown = "--" + std::string(opt->name);
  std::string_view value;
  if (opt->takes_value) {
    if (equals != std::string_view::npos)
      value = arg.substr(equals + 1);
    else if (i + 1 < argc)
      value = argv[++i];
    else
      return "option '" + shown + "' requires an argument";
  } else if (equals != std::string_view::npos) {
    return "option '" + shown + "' doesn't allow an argument";
  }
  if (opt->name == "format") {
    std::optional<compression> c = format_named(value);
    if (!c) return "unknown format '" + std::string(value) + "' (" + written_formats("or") + ")";
    o.format = c;
  } else if (opt->name == "threads") {
    if (std::string bad = parse_threads(shown, value, o.threads); !bad.empty()) return bad;
    o.threads_given = true;
  } else if (opt->name == "quiet") {
    // Said twice, quiet is silent, as in gzip.
    o.silent = std::exchange(o.quiet, true);
  } else if (opt->name == "silent") {
    o.quiet = o.silent = true;
  } else if (opt->name == "progress") {
    o.progress = progress_choice::on;
  } else if (opt->name == "no-progress") {
    o.progress = progress_choice::off;
  } else if (opt->name == "check") {
    o.what = command::check;
  } else if (opt->name == "json") {
    o.json = true;
  } else if (opt->name == "schema-qualified") {
    o.qualified = true;
  } else if (opt->name == "help") {
    o.what = command::help;
  } else if (opt->name == "version") {
    o.what = command::version;
  }
  return "";
}

// The long option that an option word names, in any spelling getopt_long
// takes, or nullptr.
const long_form* long_option_of(std::string_view arg) {
  if (!arg.starts_with("--")) return nullptr;
  arg.remove_prefix(2);
  std::string ignored;
  return find_long_option(arg.substr(0, arg.find('=')), ignored);
}

bool is_check(const char* arg) {
  const long_form* opt = long_option_of(arg);
  return opt != nullptr && opt->name == "check";
}

// Whether an option word, read after a problem only to tell the names
// apart, takes the next word as its value.
bool takes_next_word(const char* arg) {
  std::string_view a(arg);
  if (a.starts_with("--")) {
    const long_form* opt = long_option_of(a);
    return opt != nullptr && opt->takes_value && a.find('=') == std::string_view::npos;
  }
  return a.back() == 'T';
}

// One letter of a group of short options ("-qV").
bool short_option(char letter, options& o) {
  switch (letter) {
    case 'q':
      o.silent = std::exchange(o.quiet, true);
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

}  // namespace

namespace {

// The options and names of a command line, in order, up to its first
// problem; after it only the names are told apart, as the problem's usage
// line goes where they say (a "-" for standard output).
options read_command_line(int argc, char** argv, bool slash_help, std::string& level, std::string& wrong) {
  options o;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    bool is_option = !options_end && arg[0] == '-' && arg[1] != '\0';
    if (!options_end && slash_help && wrong.empty() && std::strcmp(arg, "/?") == 0) {
      o.what = command::help;
      return o;
    }
    if (is_option && std::strcmp(arg, "--") == 0) {
      options_end = true;
      continue;
    }
    if (!is_option) {
      o.names.push_back(arg);
      continue;
    }
    if (is_check(arg)) o.check_asked = true;
    if (!wrong.empty()) {
      // Only for where an option's value is, so that it is taken for no name.
      if (takes_next_word(arg)) ++i;
      continue;
    }
    if (arg[1] == '-') {
      wrong = long_option(argc, argv, i, o);
    } else {
      for (const char* letter = arg + 1; *letter != '\0'; ++letter) {
        if (*letter >= '0' && *letter <= '9') {
          // A level: all the digits that follow, as in -19.
          level.assign(1, '-');
          for (; *letter >= '0' && *letter <= '9'; ++letter) level.push_back(*letter);
          --letter;
        } else if (*letter == 'T') {
          // The threads: the rest of this argument, or the next one.
          const char* value = letter[1] != '\0' ? letter + 1 : i + 1 < argc ? argv[++i] : "";
          wrong = parse_threads("-T", value, o.threads);
          o.threads_given = true;
          break;
        } else if (!short_option(*letter, o)) {
          wrong = "unknown option '-" + std::string(1, *letter) + "'";
          break;
        }
      }
    }
    // Help and version end the reading, as in the tools they are copied from.
    if (wrong.empty() && (o.what == command::help || o.what == command::version)) return o;
  }
  return o;
}

}  // namespace

options parse_command_line(int argc, char** argv, bool slash_help) {
  std::string level, wrong;  // level as given: "-19"; the last one counts
  options o = read_command_line(argc, argv, slash_help, level, wrong);
  if (o.what == command::help || o.what == command::version) return o;
  auto usage_error = [&o](std::string problem) {
    options failed = ::usage_error(std::move(problem));
    failed.names = o.names;
    failed.check_asked = o.check_asked;
    return failed;
  };
  if (!wrong.empty()) return usage_error(wrong);
  const std::size_t name_count = o.names.size();
  const char* names[2] = {name_count > 0 ? o.names[0] : nullptr, name_count > 1 ? o.names[1] : nullptr};
  if (o.what == command::check) {
    if (name_count != 1) return usage_error("--check takes one name, BACKUP");
    // It writes no file: what would shape one is a mistake, not to be dropped in silence.
    if (!level.empty())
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
  // The format of NEW: as asked, else told by its name; standard output plain.
  if (!o.format) o.format = is_standard_stream(o.new_file) ? compression::plain : format_of_name(o.new_file);
  if (std::string wrong = output_problem(*o.format, level); !wrong.empty()) return usage_error(wrong);
  o.level = level.empty() ? levels_of(*o.format).standard
                          : static_cast<int>(*decimal_number(std::string_view(level).substr(1), 1000));
  if (*o.format != compression::plain)
    o.threads = compression_threads(o.threads, std::thread::hardware_concurrency());
  return o;
}

namespace {

// `text` in lines of at most 76 columns, the first after `head` and the
// others indented as far.
std::string wrapped(std::string_view head, std::string_view text) {
  std::string out(head), line;
  const std::string indent(head.size(), ' ');
  std::size_t width = head.size();
  while (!text.empty()) {
    std::size_t space = text.find(' ');
    std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? "" : text.substr(space + 1);
    if (width > head.size() && width + 1 + word.size() > 76) {
      out.append("\n").append(indent);
      width = head.size();
    } else if (width > head.size()) {
      out.push_back(' ');
      ++width;
    }
    out.append(word);
    width += word.size();
  }
  return out + "\n";
}

std::string make_help_text() {
  std::vector<std::string_view> read, suffixes;
  std::string levels;
  int highest = 0;
  for (const format_row& row : format_rows()) {
    read.push_back(row.name);
    if (!row.writer) continue;
    const level_range& l = row.writer->levels;
    if (!levels.empty()) levels.append("; ");
    levels.append(row.name).append(" ").append(std::to_string(l.lowest)).append("-");
    levels.append(std::to_string(l.highest)).append(", default ").append(std::to_string(l.standard));
    suffixes.push_back(row.suffixes[0]);
    highest = std::max(highest, l.highest);
  }
  return "Usage: sqlmend [OPTION]... BACKUP NEW\n"
         "       sqlmend --check [--json] BACKUP\n"
         "Patch a plain-text PostgreSQL backup whose tables use the types mchar and\n"
         "mvarchar, so that it restores on a newer server: read BACKUP once and write\n"
         "NEW with the two type statements replaced (the type-modifier functions\n"
         "added) and the operator classes written before the REVOKE statement.\n"
         "Every other byte is copied unchanged. Each step and the verdict are\n"
         "printed on standard output.\n"
         "\n" +
         wrapped("",
                 "BACKUP may be '-' for standard input, NEW '-' for standard output; when NEW is standard "
                 "output, the messages go to standard error. A BACKUP compressed with " +
                     joined(read, "or") +
                     " is read as such, whatever its name; a pg_dump archive, a tar or zip archive and "
                     "other files that hold no plain-text backup are named and refused at once.") +
         "\n"
         "      --check        read BACKUP and report, writing no file: each trigger\n"
         "                     line with where its statement closes, a backup that\n"
         "                     is patched already, lines that look like trigger\n"
         "                     lines but are not, and the verdict a patch would give\n"
         "                     (and its exit status, which --check returns too)\n"
         "      --json         with --check: the report as one JSON object\n"
         "      --schema-qualified\n"
         "                     also patch a backup as a current pg_dump writes it:\n"
         "                     type statements schema-qualified ('CREATE TYPE\n"
         "                     public.mchar ('), the search path set around the\n"
         "                     texts, and the operator classes before the end of\n"
         "                     each database's dump where no REVOKE line takes them\n" +
         wrapped(
             "  -1 ... -" + std::to_string(highest) + std::string(11 - std::to_string(highest).size(), ' '),
             "the level of compression of NEW (" + levels + ")") +
         "  -T N, --threads=N  compress on N threads, at most one per core (default,\n"
         "                     and 0: every core)\n" +
         wrapped("      --format=F     ", "write NEW as " + written_formats("or") +
                                              " (default: told by NEW's name: " + joined(suffixes, "or") +
                                              "; plain otherwise)") +
         "  -q, --quiet        leave out the trace lines ('i = N', 'buffer ...')\n"
         "  -qq, --silent      print nothing on success; on failure only the failure's\n"
         "                     message and the reason, both on standard error\n"
         "                     (--check prints nothing and answers with its exit\n"
         "                     status, and a reason where it cannot read BACKUP;\n"
         "                     --json still prints its object)\n"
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

}  // namespace

std::string_view help_text() {
  static const std::string text = make_help_text();
  return text;
}

std::string_view version_text() { return "sqlmend " SQLMEND_VERSION "\n"; }
