// The operating system as the run's environment: its files (fd_file.h) and
// its words (os.h), on POSIX and on Windows alike.
#pragma once

#include "streams/env.h"
#include "streams/fd_file.h"

struct real_file : env_file {
  fd_file fd;

  real_file() = default;
  explicit real_file(int f) : fd(f) {}
  io_result read(char* buf, std::size_t n) override { return fd.read(buf, n); }
  io_result write(const char* buf, std::size_t n) override { return fd.write(buf, n); }
  io_result close() override { return fd.close(); }
  void allow_stopping_reads() override { ::allow_stopping_reads(fd); }
  void stop_reads() override { ::stop_reads(fd); }
};

struct real_env : env {
  real_file in, out, err;

  // Sets the process up as the tool needs it (os.h) and opens the standard streams.
  real_env();

  fault open_for_read(const char* path, std::unique_ptr<env_file>& opened) override;
  fault open_for_write(const char* path, const env_file& like, std::unique_ptr<env_file>& opened) override;
  fault open_copy(standard_stream which, std::unique_ptr<env_file>& opened) override;
  env_file& standard(standard_stream which) override;
  file_facts facts(const env_file& f) override;
  bool same_file(const env_file& a, const env_file& b) override;
  bool names_same_file(const env_file& f, const char* path) override;
  std::string text_for_terminal(const env_file& f, std::string_view utf8) override;
};
