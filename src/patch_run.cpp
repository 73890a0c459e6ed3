#include "patch_run.h"

#include "fd_file.h"
#include "patch_rules.h"

namespace {

constexpr std::size_t input_capacity = 256 * 1024;
constexpr std::size_t output_capacity = 256 * 1024;
constexpr std::size_t console_capacity = 64 * 1024;

// Fixed storage, whatever the size of the backup.
alignas(4096) char input_storage[chunk_reader_storage(input_capacity)];
alignas(4096) char output_storage[output_capacity];
alignas(4096) char console_storage[console_capacity];

int open_and_patch(run_files& files, console& con, int argc, char** argv) {
  if (argc != 3) {
    print_line(con, "sqlmend.exe <name backup file> <name new pathed file> ");
    return 1;
  }
  const char* backup_path = argv[1];
  const char* new_path = argv[2];

  if (!open_for_read(files.backup, backup_path)) {
    print_line(con, "can't open file for read");
    return 1;
  }
  print_line(con, "open file for read ... success");

  // Opening the new file empties it; over the backup that would lose it.
  if (names_same_file(files.backup, new_path)) {
    print_line(con, "can't write new file over backup file");
    return 1;
  }
  if (!open_for_write(files.new_file, new_path)) {
    print_line(con, "can't open file for Write");
    return 1;
  }
  print_line(con, "open file for write ... success");
  print_line(con, "Start path backup file");

  // The progress display is for a person at a terminal who does not see the
  // trace there.
  progress_display progress;
  bool show_progress = is_terminal(files.err) && !same_terminal(files.out, files.err);
  start_progress(progress, show_progress ? &files.err : nullptr, file_size(files.backup));
  files.backup_counted.raw = &files.backup;
  files.backup_counted.display = &progress;

  buffered_writer output;
  init_buffered_writer(output, new_file_stream(files), output_storage, output_capacity);
  chunk_reader input;
  init_chunk_reader(input, backup_stream(files), input_storage, input_capacity, output);
  int status = patch_and_close(input, output, con);
  finish_progress(progress);
  return status;
}

}  // namespace

int print_verdict(console& con, const pass_result& r) {
  switch (r.outcome) {
    case pass_outcome::write_error:
      print_count(con, "Error past ", r.found_count, " of 2 \xD3ut\n!");
      return 1;
    case pass_outcome::stream_error:
      print_line(con, "can't open file for Write");
      return 1;
    case pass_outcome::finished:
      break;
  }
  if (r.skipping) {
    print_count(con, "Can't find finish ", r.found_count, " cut\n");
    return 1;
  }
  if (r.found_count <= 1) {
    print_count(con, "Can't find ", 2 - r.found_count, " cut\n");
    return 1;
  }
  print(con, "LastFindString = ");
  print(con, patch_rules[revoke_rule_index].trigger_line);
  print(con, "\n");
  print_count(con, "i = ", r.pass_count, "\n");
  print_line(con, "All success");
  return 0;
}

int patch_and_close(chunk_reader& input, buffered_writer& output, console& con) {
  pass_result r = run_patching_pass(input, output, con);
  if (!close_writer(output) && r.outcome == pass_outcome::finished) r.outcome = pass_outcome::stream_error;
  return print_verdict(con, r);
}

int run_patch(int argc, char** argv) {
  run_files files;
  open_standard_output(files.out);
  open_standard_error(files.err);
  console con;
  init_buffered_writer(con.out, output_stream(files), console_storage, console_capacity);
  con.interactive = is_terminal(files.out);
  con.discard = is_null_device(files.out);
  int status = open_and_patch(files, con, argc, argv);
  flush(con.out);
  return status;  // the files close as they go
}
