// The stream interfaces over file descriptors: the backup, the new file and
// standard output of a real run, on POSIX systems and on Windows.
#pragma once

#include "stream.h"

struct fd_file : sequential_file, writable_file {
  int fd = -1;
  io_result read(char* buf, std::size_t n) override;
  io_result write(const char* buf, std::size_t n) override;
};

// Fails on a path that cannot be opened for reading or that names a
// directory (reading one would look like an empty backup).
bool open_for_read(fd_file& f, const char* path);

// Creates the file or empties an existing one.
bool open_for_write(fd_file& f, const char* path);

// Whether `path` names the file open as `f`, under any spelling or link.
bool names_same_file(const fd_file& f, const char* path);

void close_file(fd_file& f);

// Standard output, in binary mode: line ends are translated above this layer.
// If the process was started with standard input, output or error closed,
// they are opened on the null device first, so that neither file of the run
// can take their numbers and receive the messages.
fd_file standard_output();

bool is_terminal(const fd_file& f);

// Whether `f` is the null device, which drops what is written to it.
bool is_null_device(const fd_file& f);
