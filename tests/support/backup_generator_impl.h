/*
 * Builds the text of a plain PostgreSQL dump piece by piece and hands each piece to a sink. Fixed
 * text opens and closes the dump, and between them numbered tables of random rows fill the
 * requested size. One generator, seeded once, is passed by reference through the row and field
 * helpers, so the order and number of draws decide the bytes: an added, dropped or moved draw
 * changes what follows for the same seed.
 */
#pragma once

#include <string_view>

namespace backup_generator_detail {

inline constexpr std::string_view header =
    "--\n-- PostgreSQL database dump\n--\n\n"
    "-- Dumped from database version 9.6.24\n-- Dumped by pg_dump version 9.6.24\n\n"
    "SET statement_timeout = 0;\nSET lock_timeout = 0;\nSET client_encoding = 'UTF8';\n"
    "SET standard_conforming_strings = on;\nSET check_function_bodies = false;\n"
    "SET client_min_messages = warning;\n\nSET search_path = public, pg_catalog;\n\n";

// The shell type comes first because the four functions name the type before its full definition,
// which in turn names them. For "mchar" the loop gives mchar_in(cstring) returning mchar and
// mchar_send(mchar) returning bytea.
inline std::string type_block(std::string_view t) {
  std::string s =
      "--\n-- Name: " + std::string(t) + "; Type: SHELL TYPE; Schema: public; Owner: postgres\n--\n\n";
  s += "CREATE TYPE " + std::string(t) + ";\n\n\n";
  for (std::string_view fn : {"in", "out", "recv", "send"}) {
    std::string name = std::string(t) + "_" + std::string(fn);
    s += "CREATE FUNCTION " + name + "(" +
         (fn == "in"     ? "cstring"
          : fn == "recv" ? "internal"
                         : std::string(t)) +
         ") RETURNS " +
         (fn == "out"    ? "cstring"
          : fn == "send" ? "bytea"
                         : std::string(t)) +
         "\n    LANGUAGE c IMMUTABLE STRICT\n    AS '$libdir/mchar', '" + name + "';\n\n\n";
  }
  s += "--\n-- Name: " + std::string(t) + "; Type: TYPE; Schema: public; Owner: postgres\n--\n\n";
  s += "CREATE TYPE " + std::string(t) + " (\n    INTERNALLENGTH = variable,\n    INPUT = " + std::string(t) +
       "_in,\n    OUTPUT = " + std::string(t) + "_out,\n    RECEIVE = " + std::string(t) +
       "_recv,\n    SEND = " + std::string(t) +
       "_send,\n    ALIGNMENT = int4,\n    STORAGE = extended\n);\n\n\n";
  s += "ALTER TYPE " + std::string(t) + " OWNER TO postgres;\n\n";
  return s;
}

inline constexpr std::string_view function_body =
    "CREATE FUNCTION fn_touch(integer) RETURNS void\n    LANGUAGE plpgsql\n    AS $$\nBEGIN\n"
    "    INSERT INTO _changes (_table, _ref)\n    VALUES (\n        TG_TABLE_NAME,\n        $1\n"
    ");\n    PERFORM pg_notify('touch', format('%s', $1\n));\nEND;\n$$;\n\n\n";

inline constexpr std::string_view trailer =
    "--\n-- Name: public; Type: ACL; Schema: -; Owner: postgres\n--\n\n"
    "REVOKE ALL ON SCHEMA public FROM PUBLIC;\nREVOKE ALL ON SCHEMA public FROM postgres;\n"
    "GRANT ALL ON SCHEMA public TO postgres;\nGRANT ALL ON SCHEMA public TO PUBLIC;\n\n\n"
    "--\n-- PostgreSQL database dump complete\n--\n\n";

// Backslash entries are COPY escapes of two characters, not real tabs or line feeds, so a word
// cannot split a row or a column.
inline constexpr std::string_view words[] = {
    "Склад",   "основной", "Контрагент", "ООО",    "Ромашка",   "счёт",       "оплата",  "поставка", "товар",
    "договор", "Москва",   "ул.",        "Ленина", "warehouse", "invoice",    "order",   "customer", "item",
    "note",    "№",        "\\\\",       "\\t",    "\\n",       "2019-03-14", "1500.00", "-12.50",   "Ёлка"};

// The length counts bytes from where the field starts, as the row string may already hold earlier
// rows. Whole words are added, so the field can overshoot and ends with a space.
inline void text_field(backup_generator& g, std::string& row, std::size_t target) {
  std::size_t start = row.size();
  while (row.size() - start < target) {
    row += words[g.below(std::size(words))];
    row += ' ';
  }
}

// Appends one row whose five fields must match the column list in generate_backup.
inline void copy_row(backup_generator& g, std::string& row) {
  static constexpr char hex[] = "0123456789abcdef";
  row += "\\\\x";
  for (int i = 0; i < 32; ++i) row += hex[g.below(16)];
  row += '\t';
  row += g.below(2) ? 't' : 'f';
  row += '\t';
  std::uint64_t kind = g.below(1000);
  std::size_t target;
  if (kind < 940)
    target = 5 + g.below(240);  // rows of 20 to 300 bytes
  else if (kind < 999)
    target = 1000 + g.below(4000);
  else
    target = g.below(8) == 0 ? 100000 + g.below(100000) : 2000;
  text_field(g, row, target / 2);
  row += '\t';
  // One row in five has NULL here and so gets only about half its target length.
  if (g.below(5) == 0)
    row += "\\N";
  else
    text_field(g, row, target / 2);
  row += '\t';
  row += std::to_string(g.below(1000000));
  row += '\n';
}

}  // namespace backup_generator_detail

template <class Sink>
void generate_backup(std::uint64_t size, std::uint64_t seed, Sink&& sink) {
  using namespace backup_generator_detail;
  backup_generator g(seed);
  std::uint64_t produced = 0;
  auto emit = [&](std::string_view s) {
    sink(s);
    produced += s.size();
  };
  emit(header);
  emit(type_block("mchar"));
  emit(type_block("mvarchar"));
  emit(function_body);
  std::string piece;
  // Leave room for the trailer so the total lands near `size`.
  std::uint64_t body = size > trailer.size() ? size - trailer.size() : 0;
  // A size no larger than the trailer makes the body 0, so no table is written, yet the fixed
  // parts still come out.
  for (int table = 1; produced < body; ++table) {
    piece = "--\n-- Data for Name: _reference" + std::to_string(table) +
            "; Type: TABLE DATA; Schema: public; Owner: postgres\n--\n\nCOPY _reference" +
            std::to_string(table) + " (_idrref, _marked, _description, _fld140, _fld141) FROM stdin;\n";
    std::uint64_t rows = 200 + g.below(5000);
    // Counts unsent bytes too; the last row may run past the limit, and the block is still closed
    // below.
    for (std::uint64_t i = 0; i < rows && produced + piece.size() < body; ++i) {
      copy_row(g, piece);
      // Flushes between rows, so a piece never ends inside one.
      if (piece.size() > 64 * 1024) {
        emit(piece);
        piece.clear();
      }
    }
    piece += "\\.\n\n\n";
    emit(piece);
    if (table % 50 == 0) emit(function_body);
  }
  emit(trailer);
}
