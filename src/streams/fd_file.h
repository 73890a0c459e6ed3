// Real files for the stream interfaces. fd_file_posix.cpp and
// fd_file_windows.cpp implement this header; the build picks one.
#pragma once

#include <cstdint>

#include "streams/stream.h"

// What lets another thread end a read that waits for input (see
// allow_stopping_reads); each platform's file defines its own.
struct read_stop;

// An open file descriptor, closed when the fd_file goes. A read or write that
// would block (a non-blocking pipe) waits until it can go on.
struct fd_file : sequential_file, writable_file {
  int fd = -1;
  read_stop* stop = nullptr;  // set by allow_stopping_reads, released on close

  fd_file() = default;
  explicit fd_file(int f) : fd(f) {}
  fd_file(const fd_file&) = delete;
  fd_file& operator=(const fd_file&) = delete;
  ~fd_file() override;

  io_result read(char* buf, std::size_t n) override;
  io_result write(const char* buf, std::size_t n) override;
  io_result close() override;  // succeeds also when nothing was open
};

// Files of the run never take the numbers of standard input, output or
// error: started with one of those closed, the process would otherwise open
// the backup or the new file under it, and read or write the wrong file.
// Opening returns no fault, or what the system said.

// Fails on a path that cannot be opened for reading or that names a
// directory (reading one would look like an empty backup).
fault open_for_read(fd_file& f, const char* path);

// Creates the file or empties an existing one. A file it creates gets the
// permission bits of `like` where that is a regular file (the umask still
// applies), so that it is no more readable than the backup.
fault open_for_write(fd_file& f, const char* path, const fd_file& like);

// Copies of standard input and output, for "-" as the backup or the new file.
fault open_standard_input_copy(fd_file& f);
fault open_standard_output_copy(fd_file& f);

// Lets stop_reads() end, from another thread, a read of `f` that waits for
// input (a pipe whose writer keeps it open), so that a run that needs no
// more input ends without waiting for the writer. Called once opened, before
// any read; nothing changes for a regular file, which never waits, nor
// where the system gives no means for it.
void allow_stopping_reads(fd_file& f);

// Ends the read of `f` that waits and fails every later one (Operation
// canceled); from another thread than the one reading. The reading thread
// then returns from its read soon, and can be joined.
void stop_reads(fd_file& f);

// The standard streams themselves, in binary mode: line ends are translated
// above this layer.
void open_standard_input(fd_file& f);
void open_standard_output(fd_file& f);
void open_standard_error(fd_file& f);

// Whether `path` names the file open as `f`, under any spelling or link.
bool names_same_file(const fd_file& f, const char* path);

// Whether a and b are open on the same file.
bool same_file(const fd_file& a, const fd_file& b);

// Whether `f` holds data: a regular file or a pipe, not a device (the null
// device, a terminal).
bool holds_data(const fd_file& f);

// Whether `f` is a pipe or a socket: what reads it sees only a stream that
// ends, not a file it can look at again.
bool is_stream_of_data(const fd_file& f);

bool is_terminal(const fd_file& f);

// Whether a and b are the same terminal.
bool same_terminal(const fd_file& a, const fd_file& b);

// The width of the terminal `f` is open on, in columns; 0 when not known.
int terminal_width(const fd_file& f);

// The size of a regular file; 0 for anything else.
std::uint64_t file_size(const fd_file& f);

// Whether `f` is the null device, which drops what is written to it.
bool is_null_device(const fd_file& f);
