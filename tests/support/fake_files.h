// In-memory streams for tests, the fuzzer and the benchmarks, with faults on cue.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "streams/stream.h"

// Delivers its bytes in reads of at most `max_read` bytes. A read that would
// reach past `fail_at` fails instead (after the bytes before it were read),
// saying `error`; every `interrupt_every`-th call is interrupted.
struct memory_input : sequential_file {
  std::string owned;
  std::string_view data;
  std::size_t pos = 0;
  std::size_t max_read = static_cast<std::size_t>(-1);
  std::size_t fail_at = static_cast<std::size_t>(-1);
  std::size_t interrupt_every = 0;
  std::size_t calls = 0;
  int error = 5;  // EIO on Linux

  explicit memory_input(std::string d) : owned(std::move(d)), data(owned) {}
  // Reads bytes that the caller keeps alive, without copying them.
  struct borrow {};
  memory_input(std::string_view d, borrow) : data(d) {}
  memory_input(const memory_input&) = delete;
  memory_input& operator=(const memory_input&) = delete;

  io_result read(char* buf, std::size_t n) override {
    ++calls;
    if (interrupt_every != 0 && calls % interrupt_every == 0) return {io_code::interrupted, 0};
    n = std::min({n, max_read, data.size() - pos});
    if (pos >= fail_at) return io_failed_system(error);
    n = std::min(n, fail_at - pos);
    std::copy_n(data.data() + pos, n, buf);
    pos += n;
    return {io_code::ok, n};
  }
};

// Collects what is written (or only counts it, without `keep`). Accepts at
// most `max_write` bytes per call, fails every write once `fail_after` bytes
// are in, and interrupts every `interrupt_every`-th call. Its close fails
// with `fail_close`, after calling `on_close`. Failures say `error`.
struct memory_output : writable_file {
  std::string data;
  std::size_t written = 0;
  bool keep = true;
  std::size_t max_write = static_cast<std::size_t>(-1);
  std::size_t fail_after = static_cast<std::size_t>(-1);
  std::size_t interrupt_every = 0;
  std::size_t calls = 0;
  bool fail_close = false;
  bool closed = false;
  std::function<void()> on_close;
  int error = 28;  // ENOSPC on Linux

  io_result write(const char* buf, std::size_t n) override {
    ++calls;
    if (interrupt_every != 0 && calls % interrupt_every == 0) return {io_code::interrupted, 0};
    if (written >= fail_after) return io_failed_system(error);
    n = std::min({n, max_write, fail_after - written});
    if (keep) data.append(buf, n);
    written += n;
    return {io_code::ok, n};
  }

  io_result close() override {
    if (on_close) on_close();
    closed = true;
    return fail_close ? io_failed_system(error) : io_ok(0);
  }
};
