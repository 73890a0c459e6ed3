// The run's environment on memory (streams/env.h): files by name, the three
// standard streams, what each is (a regular file, a pipe, a terminal, the
// null device), and faults on cue as the fakes of fake_files.h have them,
// so that the whole tool runs in one process: run_in_memory().
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "run/driver.h"
#include "streams/env.h"

struct memory_file_data {
  std::string bytes;
  file_kind kind = file_kind::regular;
  int width = 0;           // a terminal's columns
  bool directory = false;  // opening it for reading fails, as a directory's would
  fault open_fails;        // opening it fails so
  // Reads of at most `max_read` bytes; a read that reaches `fail_read_at`
  // fails (after the bytes before it), saying `read_error`.
  std::size_t max_read = static_cast<std::size_t>(-1);
  std::size_t fail_read_at = static_cast<std::size_t>(-1);
  int read_error = 5;  // EIO on Linux
  // Writes of at most `max_write` bytes; every write fails once
  // `fail_write_after` bytes are in, and the close with `fail_close`.
  std::size_t max_write = static_cast<std::size_t>(-1);
  std::size_t fail_write_after = static_cast<std::size_t>(-1);
  bool fail_close = false;
  int write_error = 28;  // ENOSPC on Linux
  bool closed = false;
  std::function<void()> on_close;
};

struct memory_env_file : env_file {
  std::shared_ptr<memory_file_data> data;
  std::size_t pos = 0;  // of the next read

  explicit memory_env_file(std::shared_ptr<memory_file_data> d) : data(std::move(d)) {}

  io_result read(char* buf, std::size_t n) override {
    memory_file_data& d = *data;
    if (pos >= d.fail_read_at) return io_failed_system(d.read_error);
    n = std::min({n, d.max_read, d.bytes.size() - std::min(pos, d.bytes.size()), d.fail_read_at - pos});
    std::copy_n(d.bytes.data() + pos, n, buf);
    pos += n;
    return io_ok(n);
  }
  io_result write(const char* buf, std::size_t n) override {
    memory_file_data& d = *data;
    if (d.bytes.size() >= d.fail_write_after) return io_failed_system(d.write_error);
    n = std::min({n, d.max_write, d.fail_write_after - d.bytes.size()});
    if (d.kind != file_kind::null_device) d.bytes.append(buf, n);
    return io_ok(n);
  }
  io_result close() override {
    memory_file_data& d = *data;
    if (d.on_close) d.on_close();
    d.closed = true;
    return d.fail_close ? io_failed_system(d.write_error) : io_ok(0);
  }
};

struct memory_env : env {
  // Files by name; names that share one file are links to it.
  std::map<std::string, std::shared_ptr<memory_file_data>> files;
  // Standard input from the null device, output and error into files of their own.
  std::shared_ptr<memory_file_data> in = make(file_kind::null_device), out = make(), err = make();
  std::vector<std::unique_ptr<memory_env_file>> standard_files;

  static std::shared_ptr<memory_file_data> make(file_kind kind = file_kind::regular, std::string bytes = {}) {
    auto d = std::make_shared<memory_file_data>();
    d->kind = kind;
    d->bytes = std::move(bytes);
    return d;
  }
  // The file of that name, made as an empty regular file where there is none.
  memory_file_data& file(const std::string& name) {
    auto& d = files[name];
    if (d == nullptr) d = make();
    return *d;
  }
  bool exists(const std::string& name) const { return files.count(name) != 0; }

  fault open_for_read(const char* path, std::unique_ptr<env_file>& opened) override {
    auto found = files.find(path);
    if (found == files.end()) return errno_fault(ENOENT);
    if (found->second->open_fails) return found->second->open_fails;
    if (found->second->directory) return errno_fault(EISDIR);
    opened = std::make_unique<memory_env_file>(found->second);
    return {};
  }
  fault open_for_write(const char* path, const env_file&, std::unique_ptr<env_file>& opened) override {
    auto& d = files[path];
    if (d == nullptr) d = make();
    if (d->open_fails) return d->open_fails;
    if (d->directory) return errno_fault(EISDIR);
    if (d->kind == file_kind::regular) d->bytes.clear();
    opened = std::make_unique<memory_env_file>(d);
    return {};
  }
  fault open_copy(standard_stream which, std::unique_ptr<env_file>& opened) override {
    opened = std::make_unique<memory_env_file>(which == standard_stream::input ? in : out);
    return {};
  }
  env_file& standard(standard_stream which) override {
    auto& d = which == standard_stream::input ? in : which == standard_stream::output ? out : err;
    standard_files.push_back(std::make_unique<memory_env_file>(d));
    return *standard_files.back();
  }
  file_facts facts(const env_file& f) override {
    const memory_file_data& d = *static_cast<const memory_env_file&>(f).data;
    return {d.kind, d.kind == file_kind::regular ? d.bytes.size() : 0, d.width};
  }
  bool same_file(const env_file& a, const env_file& b) override {
    return static_cast<const memory_env_file&>(a).data == static_cast<const memory_env_file&>(b).data;
  }
  bool names_same_file(const env_file& f, const char* path) override {
    auto found = files.find(path);
    return found != files.end() && found->second == static_cast<const memory_env_file&>(f).data;
  }
  std::string text_for_terminal(const env_file&, std::string_view utf8) override { return std::string(utf8); }
  thread_starter starter = start_system_thread;
  thread_starter threads() override { return starter; }
};

struct memory_tool_run {
  int status;
  std::string out, err;
};

// The whole tool on `e`, as if started with `args` after its name.
inline memory_tool_run run_in_memory(memory_env& e, std::vector<std::string> args) {
  std::vector<char*> argv = {const_cast<char*>("sqlmend")};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::size_t out_before = e.out->bytes.size(), err_before = e.err->bytes.size();
  int status = run_tool(e, static_cast<int>(argv.size() - 1), argv.data());
  return {status, e.out->bytes.substr(out_before), e.err->bytes.substr(err_before)};
}
