#include "patch_run.h"

#include <string_view>

#include "buffered_writer.h"
#include "chunk_reader.h"
#include "console.h"
#include "decimal.h"
#include "fd_file.h"
#include "patch_rules.h"
#include "patching_pass.h"
#include "text_mode.h"

using namespace std::string_view_literals;

namespace {

constexpr std::size_t input_capacity = 256 * 1024;
constexpr std::size_t output_capacity = 256 * 1024;
constexpr std::size_t console_capacity = 64 * 1024;

// The Windows console's text mode translates line ends in every stream.
#if defined(_WIN32)
constexpr bool translate_line_ends = true;
#else
constexpr bool translate_line_ends = false;
#endif

// Fixed storage, whatever the size of the backup.
alignas(4096) char input_storage[chunk_reader_storage(input_capacity)];
alignas(4096) char output_storage[output_capacity];
alignas(4096) char console_storage[console_capacity];

void print_line(console& con, std::string_view text) {
  print(con, text);
  print(con, "\n"sv);
  end_message(con);
}

void print_count(console& con, std::string_view head, std::int64_t n, std::string_view tail) {
  print(con, head);
  print(con, to_decimal(n).view());
  print(con, tail);
  end_message(con);
}

}  // namespace

int print_verdict(console& con, const pass_result& r) {
  switch (r.outcome) {
    case pass_outcome::write_error:
      print_count(con, "Error past "sv, r.found_count, " of 2 \xD3ut\n!"sv);
      return 1;
    case pass_outcome::stream_error:
      print_line(con, "can't open file for Write"sv);
      return 1;
    case pass_outcome::finished:
      break;
  }
  if (r.skipping) {
    print_count(con, "Can't find finish "sv, r.found_count, " cut\n"sv);
    return 1;
  }
  if (r.found_count <= 1) {
    print_count(con, "Can't find "sv, 2 - r.found_count, " cut\n"sv);
    return 1;
  }
  print(con, "LastFindString = "sv);
  print(con, patch_rules[revoke_rule_index].trigger_line);
  print(con, "\n"sv);
  print_count(con, "i = "sv, r.pass_count, "\n"sv);
  print_line(con, "All success"sv);
  return 0;
}

int run_patch(int argc, char** argv) {
  fd_file out_file = standard_output();
  static crlf_writer out_text;
  out_text.raw = &out_file;
  console con;
  writable_file& out_stream = translate_line_ends ? static_cast<writable_file&>(out_text) : out_file;
  init_buffered_writer(con.out, out_stream, console_storage, console_capacity);
  con.interactive = is_terminal(out_file);
  con.discard = is_null_device(out_file);

  // Every path ends here: the new file keeps what reached it, standard output
  // gets the rest of its buffer.
  fd_file backup, new_file;
  buffered_writer output;
  bool output_open = false;
  auto finish = [&](int status) {
    close_file(backup);
    if (output_open) {
      flush(output);  // after a failure in the pass this writes nothing
      close_file(new_file);
    }
    flush(con.out);
    return status;
  };

  if (argc != 3) {
    print_line(con, "sqlmend.exe <name backup file> <name new pathed file> "sv);
    return finish(1);
  }
  const char* backup_path = argv[1];
  const char* new_path = argv[2];

  if (!open_for_read(backup, backup_path)) {
    print_line(con, "can't open file for read"sv);
    return finish(1);
  }
  print_line(con, "open file for read ... success"sv);

  // Opening the new file empties it; over the backup that would lose it.
  if (names_same_file(backup, new_path)) {
    print_line(con, "can't write new file over backup file"sv);
    return finish(1);
  }
  if (!open_for_write(new_file, new_path)) {
    print_line(con, "can't open file for Write"sv);
    return finish(1);
  }
  output_open = true;
  print_line(con, "open file for write ... success"sv);
  print_line(con, "Start path backup file"sv);

  static crlf_reader backup_text;
  static crlf_writer new_text;
  backup_text.raw = &backup;
  new_text.raw = &new_file;
  sequential_file& in_stream = translate_line_ends ? static_cast<sequential_file&>(backup_text) : backup;
  writable_file& new_stream = translate_line_ends ? static_cast<writable_file&>(new_text) : new_file;
  chunk_reader input;
  init_chunk_reader(input, in_stream, input_storage, input_capacity);
  init_buffered_writer(output, new_stream, output_storage, output_capacity);
  pass_result r = run_patching_pass(input, output, con);

  // The pass has flushed the new file; closing it cannot change the verdict.
  return finish(print_verdict(con, r));
}
