// What the run asks of the system, behind one narrow interface: files opened
// by name (with the rules of the platform's own files, fd_file.h), the
// three standard streams, what an open file is (a regular file, a pipe, a
// terminal and how wide, the null device), whether two open files, or an
// open file and a name, are one file, and how text shows on a terminal. The
// real one (real_env.h) is the operating system's; the tests' runs whole on
// memory, with faults on cue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "streams/fault.h"
#include "streams/stream.h"
#include "streams/thread_starter.h"

// An open file of the environment.
struct env_file : sequential_file, writable_file {
  // Lets stop_reads() end, from another thread, a read that waits for input
  // (a pipe whose writer holds it open); nothing changes for a file that
  // never waits. Called once opened, before any read.
  virtual void allow_stopping_reads() {}
  // Ends the read that waits and fails every later one; from another thread
  // than the one reading.
  virtual void stop_reads() {}
};

enum class file_kind : std::uint8_t {
  regular,
  pipe,  // or a socket: a stream of data that ends, not a file to look at again
  terminal,
  null_device,
  other,  // another device
};

struct file_facts {
  file_kind kind = file_kind::other;
  std::uint64_t size = 0;  // of a regular file
  int width = 0;           // of a terminal, in columns; 0 when not known
};

// A regular file or a pipe: not a device.
inline bool holds_data(const file_facts& f) { return f.kind == file_kind::regular || f.kind == file_kind::pipe; }

enum class standard_stream { input, output, error };

struct env {
  virtual ~env() = default;
  // Fails on a path that cannot be opened for reading or that names a
  // directory (reading one would look like an empty backup).
  virtual fault open_for_read(const char* path, std::unique_ptr<env_file>& opened) = 0;
  // Creates the file or empties an existing one; a file it creates gets the
  // permission bits of `like` where that is a regular file (less the umask).
  virtual fault open_for_write(const char* path, const env_file& like, std::unique_ptr<env_file>& opened) = 0;
  // A file of its own on standard input or output, for "-" as the backup
  // or the new file.
  virtual fault open_copy(standard_stream which, std::unique_ptr<env_file>& opened) = 0;
  virtual env_file& standard(standard_stream which) = 0;

  virtual file_facts facts(const env_file& f) = 0;
  // Whether a and b are open on one file, or on one terminal.
  virtual bool same_file(const env_file& a, const env_file& b) = 0;
  // Whether `path` names the file open as `f`, under any spelling or link.
  virtual bool names_same_file(const env_file& f, const char* path) = 0;
  // UTF-8 text as the terminal that `f` is open on shows it.
  virtual std::string text_for_terminal(const env_file& f, std::string_view utf8) = 0;
  // How threads are started.
  virtual thread_starter threads() { return start_system_thread; }
};
