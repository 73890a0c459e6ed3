// Real files for the stream interfaces: the backup, the new file and standard
// output of a run. fd_file_posix.cpp and fd_file_windows.cpp implement this
// header; the build picks one.
#pragma once

#include <cstdint>

#include "progress.h"
#include "stream.h"
#include "text_mode.h"

// An open file descriptor, closed when the fd_file goes.
struct fd_file : sequential_file, writable_file {
  int fd = -1;

  fd_file() = default;
  explicit fd_file(int f) : fd(f) {}
  fd_file(const fd_file&) = delete;
  fd_file& operator=(const fd_file&) = delete;
  ~fd_file() override;

  io_result read(char* buf, std::size_t n) override;
  io_result write(const char* buf, std::size_t n) override;
  bool close() override;  // true also when nothing was open
};

// Files of the run never take the numbers of standard input, output or
// error: started with one of those closed, the process would otherwise open
// the backup or the new file under it, and read or write the wrong file.

// Fails on a path that cannot be opened for reading or that names a
// directory (reading one would look like an empty backup).
bool open_for_read(fd_file& f, const char* path);

// Creates the file or empties an existing one.
bool open_for_write(fd_file& f, const char* path);

// Whether `path` names the file open as `f`, under any spelling or link.
bool names_same_file(const fd_file& f, const char* path);

// Standard output and error, in binary mode: line ends are translated above
// this layer.
void open_standard_output(fd_file& f);
void open_standard_error(fd_file& f);

bool is_terminal(const fd_file& f);

// Whether a and b are the same terminal.
bool same_terminal(const fd_file& a, const fd_file& b);

// The size of a regular file; 0 for anything else.
std::uint64_t file_size(const fd_file& f);

// Whether `f` is the null device, which drops what is written to it.
bool is_null_device(const fd_file& f);

// The streams a run reads and writes its files through. The Windows console
// tools read and write in text mode, where a "\r\n" pair is a "\n"; the
// Windows build does the same, and elsewhere the bytes pass unchanged.
struct run_files {
  fd_file backup, new_file, out, err;
  progress_reader backup_counted;  // the backup, counted for the progress display
  crlf_reader backup_text;         // used where line ends are translated
  crlf_writer new_text, out_text;
};
sequential_file& backup_stream(run_files& files);
writable_file& new_file_stream(run_files& files);
writable_file& output_stream(run_files& files);
