// A deliberately plain model of the patching pass, for differential checks:
// a byte-at-a-time reader, whole-string comparisons, std::string output, and
// the replacement texts built from their parts rather than typed out whole.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

struct reference_texts {
  std::string functions, mchar_type, mvarchar_type, opclasses;
};

inline reference_texts build_reference_texts() {
  auto function = [](const std::string& name, const std::string& arg, const std::string& returns) {
    return "CREATE FUNCTION " + name + "(" + arg + ")\n    RETURNS " + returns +
           "\n    AS '$libdir/mchar'\n    LANGUAGE C IMMUTABLE RETURNS NULL ON NULL INPUT;\n\n";
  };
  auto type_text = [](const std::string& t) {
    return "CREATE TYPE " + t + " (\n    INTERNALLENGTH = -1,\n    INPUT = " + t + "_in,\n    OUTPUT = " + t +
           "_out,\n    TYPMOD_IN       = mchartypmod_in,\n    TYPMOD_OUT      = mchartypmod_out,\n"
           "    RECEIVE\t= " +
           t + "_recv,\n    SEND = " + t + "_send,\n    STORAGE = extended\n);\n\n";
  };
  // Two groups of six members: five operators, then a function. The first
  // line of a group is indented by 8 blanks, the rest by 15.
  auto opclass = [](const std::string& a, const std::string& b) {
    std::string s = "CREATE OPERATOR CLASS " + a + "_case_ops\nFOR TYPE " + a + " USING btree AS\n";
    const std::string ops[] = {"&<", "&<=", "&=", "&>=", "&>"};
    for (int group = 0; group < 2; ++group) {
      std::string args = group == 0 ? "" : "(" + a + ", " + b + ")";
      for (int i = 0; i < 5; ++i)
        s += std::string(i == 0 ? 8 : 15, ' ') + "OPERATOR" + std::string(8, ' ') + std::to_string(i + 1) +
             std::string(7, ' ') + ops[i] + std::string(4 - ops[i].size(), ' ') + args + ",\n";
      std::string fn =
          group == 0 ? a + "_case_cmp(" + a + ", " + a + ")"
                     : (a == "mchar" ? "mc_mv" : "mv_mc") + std::string("_case_cmp(") + a + ", " + b + ")";
      s += std::string(15, ' ') + "FUNCTION" + std::string(8, ' ') + "1" + std::string(7, ' ') + fn +
           (group == 0 ? ",\n" : ";\n\n");
    }
    return s;
  };
  return {function("mchartypmod_in", "cstring[]", "int4") + function("mchartypmod_out", "int4", "cstring"),
          type_text("mchar"), type_text("mvarchar"),
          opclass("mchar", "mvarchar") + opclass("mvarchar", "mchar")};
}

struct reference_result {
  std::string new_file;
  std::string console;
  std::int64_t found_count = 0;
  bool skipping = false;
  std::int64_t pass_count = 0;
  // Stopped at a line that only a patch writes, met outside a replaced
  // statement: the line's number, else 0.
  std::int64_t patched_at_line = 0;
  // The line the operator classes went before last, as the success message names it.
  std::string classes_line = "REVOKE ALL ON SCHEMA public FROM PUBLIC;\n";
};

// Whether a line (its first 192 bytes) is a mark as pg_dump writes it when
// dumping a patched database: "CREATE FUNCTION " or "CREATE OPERATOR CLASS
// ", a schema name and a dot (or none), the mark's object, then the end of
// the line, which for the function comes after " RETURNS integer".
inline bool reference_dumped_mark(const std::string& line, const std::string* marks) {
  const std::string endings[3] = {" RETURNS integer\n", "\n", "\n"};
  for (int i = 0; i < 3; ++i) {
    std::string mark = marks[i].substr(0, marks[i].size() - 1);
    std::string opening = mark.substr(0, mark.rfind(' ') + 1), object = mark.substr(opening.size());
    if (line.compare(0, opening.size(), opening) != 0) continue;
    std::string rest = line.substr(opening.size());
    if (rest == object + endings[i]) return true;
    // A schema name: quoted (a doubled quote stands for one, no line feed),
    // or bytes of names; then a dot.
    std::size_t k = 0;
    if (!rest.empty() && rest[0] == '"') {
      k = 1;
      while (k < rest.size() && rest[k] != '\n') {
        if (rest[k] == '"' && k + 1 < rest.size() && rest[k + 1] == '"') {
          k += 2;
        } else if (rest[k] == '"') {
          break;
        } else {
          ++k;
        }
      }
      if (k == 1 || k >= rest.size() || rest[k] != '"') continue;
      ++k;
    } else {
      while (k < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[k])) || rest[k] == '_' ||
                                 rest[k] == '$' || static_cast<unsigned char>(rest[k]) >= 0x80))
        ++k;
      if (k == 0) continue;
    }
    if (k < rest.size() && rest[k] == '.' && rest.substr(k + 1) == object + endings[i]) return true;
  }
  return false;
}

// Whether a whole line (with its line feed) is a type statement's first line
// as a current pg_dump writes it: "CREATE TYPE ", a schema name (bytes of
// names, or quoted with doubled quotes and no line feed), a dot, then
// "mchar (" or "mvarchar (". The schema's length in `schema`.
inline bool reference_qualified_trigger(const std::string& line, std::string& schema) {
  const std::string opening = "CREATE TYPE ";
  if (line.compare(0, opening.size(), opening) != 0) return false;
  std::string rest = line.substr(opening.size());
  std::size_t k = 0;
  if (!rest.empty() && rest[0] == '"') {
    k = 1;
    while (k < rest.size() && rest[k] != '\n') {
      if (rest[k] == '"' && k + 1 < rest.size() && rest[k + 1] == '"')
        k += 2;
      else if (rest[k] == '"')
        break;
      else
        ++k;
    }
    if (k == 1 || k >= rest.size() || rest[k] != '"') return false;
    ++k;
  } else {
    while (k < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[k])) || rest[k] == '_' ||
                               rest[k] == '$' || static_cast<unsigned char>(rest[k]) >= 0x80))
      ++k;
    if (k == 0) return false;
  }
  if (k >= rest.size() || rest[k] != '.') return false;
  std::string name = rest.substr(k + 1);
  if (name != "mchar (\n" && name != "mvarchar (\n") return false;
  schema = rest.substr(0, k);
  return true;
}

// Read attempts above `trace_after` print a trace line each. `qualified`:
// a current pg_dump's backup is patched too.
inline reference_result reference_pass(std::string_view input, std::int64_t trace_after = 4940,
                                       bool qualified = false) {
  const std::string mchar = "CREATE TYPE mchar (\n";
  const std::string mvarchar = "CREATE TYPE mvarchar (\n";
  const std::string revoke = "REVOKE ALL ON SCHEMA public FROM PUBLIC;\n";
  static const reference_texts texts = build_reference_texts();
  // The first line of the functions' text and of each operator class.
  auto first_line = [](const std::string& t, std::size_t from = 0) {
    return t.substr(from, t.find('\n', from) + 1 - from);
  };
  static const std::string marks[] = {first_line(texts.functions), first_line(texts.opclasses),
                                      first_line(texts.opclasses, texts.opclasses.find("\n\n") + 2)};
  std::int64_t lines = 0;
  // The start of the current line, where it started outside a replaced
  // statement; decided on when the line ends or reaches 192 bytes.
  bool line_start = true, watching = false;
  std::string head;
  std::int64_t head_line = 0;

  reference_result r;
  // A current pg_dump's backup: a line withheld while it may be a qualified
  // trigger line, a "--" line held while it may begin the end of the dump,
  // and the schema of the database's first qualified type statement.
  std::string type_head, schema;
  bool type_watching = false, held_dashes = false, classes_written = false;
  auto wrapped = [](const std::string& in_schema, const std::string& text) {
    return "SET search_path = " + in_schema + ", pg_catalog;\n" + text +
           "SELECT pg_catalog.set_config('search_path', '', false);\n";
  };
  auto release = [&] {
    if (type_watching) r.new_file += type_head;
    if (held_dashes) r.new_file += "--\n";
    type_watching = held_dashes = false;
    type_head.clear();
  };
  std::string last;  // the chunk buffer: a read that delivers nothing leaves it
  std::size_t at = 0;
  bool eof = false;
  while (!eof) {
    ++r.pass_count;
    std::string c;
    while (c.size() < 44) {
      if (at == input.size()) {
        eof = true;
        break;
      }
      c += input[at++];
      if (c.back() == '\n') break;
    }
    if (!c.empty()) {
      last = c;
      const bool starts_line = line_start;
      bool withheld = false;
      if (held_dashes) {
        held_dashes = false;
        if (c == "-- PostgreSQL database dump complete\n") {
          if (!schema.empty() && !classes_written) {
            ++r.found_count;
            r.console += "catch " + std::to_string(r.found_count) + " of 2 \xD3ut\n";
            r.new_file += wrapped(schema, texts.opclasses);
            r.console += "past " + std::to_string(r.found_count) + " of 3 \xD3ut\n";
            r.classes_line = c;
          }
          schema.clear();
          classes_written = false;
        }
        r.new_file += "--\n";
      }
      int rule = c == mchar ? 1 : c == mvarchar ? 2 : c == revoke ? 3 : 0;
      if (rule != 0) {
        release();
        ++r.found_count;
        r.console += "catch " + std::to_string(r.found_count) + " of 2 \xD3ut\n";
        if (rule == 1) r.new_file += texts.functions + texts.mchar_type;
        if (rule == 2) r.new_file += texts.mvarchar_type;
        if (rule == 3) {
          r.new_file += qualified && !schema.empty() ? wrapped(schema, texts.opclasses) : texts.opclasses;
          classes_written = true;
          r.classes_line = revoke;
        }
        r.console += "past " + std::to_string(r.found_count) + " of 3 \xD3ut\n";
        if (rule != 3) r.skipping = true;
      } else if (!r.skipping && (c == marks[0] || c == marks[1] || c == marks[2])) {
        release();
        r.patched_at_line = lines + 1;
        return r;
      }
      if (line_start) {
        watching = !r.skipping;
        head.clear();
        head_line = lines + 1;
      }
      line_start = c.back() == '\n';
      if (watching) {
        head += c;
        if (c.back() == '\n' || head.size() >= 192) {
          watching = false;
          if (!r.skipping && reference_dumped_mark(head.substr(0, 192), marks)) {
            release();
            r.patched_at_line = head_line;
            return r;
          }
        }
      }
      if (qualified && !r.skipping) {
        const std::string opening = "CREATE TYPE ";
        const std::size_t n = std::min(c.size(), opening.size());
        if (type_watching && c == ");\n") {
          release();
        } else if (type_watching || (starts_line && c.compare(0, n, opening, 0, n) == 0)) {
          type_watching = true;
          type_head += c;
          withheld = true;
          std::string in_schema;
          if (c.back() == '\n' && type_head.size() <= 192 &&
              reference_qualified_trigger(type_head, in_schema)) {
            ++r.found_count;
            r.console += "catch " + std::to_string(r.found_count) + " of 2 \xD3ut\n";
            // The type is the name the line ends with: a quoted schema may
            // hold ".mchar (" itself.
            r.new_file += wrapped(in_schema, type_head.ends_with(".mchar (\n")
                                                 ? texts.functions + texts.mchar_type
                                                 : texts.mvarchar_type);
            r.console += "past " + std::to_string(r.found_count) + " of 3 \xD3ut\n";
            r.skipping = true;
            if (schema.empty()) schema = in_schema;
            type_watching = false;
          } else if (c.back() == '\n' || type_head.size() >= 192) {
            release();
          }
          if (!type_watching) type_head.clear();
        } else if (starts_line && !schema.empty() && c == "--\n") {
          held_dashes = true;
          withheld = true;
        }
      }
      if (!r.skipping && !withheld) r.new_file += c;
      if (c.back() == '\n') ++lines;
      if (c == ");\n") r.skipping = false;
    }
    if (r.pass_count > trace_after)
      r.console +=
          "i = " + std::to_string(r.pass_count) + "\nbuffer " + last.substr(0, last.find('\0')) + "\n";
  }
  release();
  return r;
}
