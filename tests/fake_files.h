// In-memory streams for tests, with faults on cue.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "stream.h"

// Delivers `data` in reads of at most `max_read` bytes. A read that would
// reach past `fail_at` fails instead (after the bytes before it were read);
// every `interrupt_every`-th call is interrupted.
struct memory_input : sequential_file {
  std::string data;
  std::size_t pos = 0;
  std::size_t max_read = static_cast<std::size_t>(-1);
  std::size_t fail_at = static_cast<std::size_t>(-1);
  std::size_t interrupt_every = 0;
  std::size_t calls = 0;

  explicit memory_input(std::string d) : data(std::move(d)) {}

  io_result read(char* buf, std::size_t n) override {
    ++calls;
    if (interrupt_every != 0 && calls % interrupt_every == 0) return {io_code::interrupted, 0};
    n = std::min({n, max_read, data.size() - pos});
    if (pos >= fail_at) return {io_code::failed, 0};
    n = std::min(n, fail_at - pos);
    std::copy_n(data.data() + pos, n, buf);
    pos += n;
    return {io_code::ok, n};
  }
};

// Collects what is written. Accepts at most `max_write` bytes per call, fails
// every write once `fail_after` bytes are in, and interrupts every
// `interrupt_every`-th call.
struct memory_output : writable_file {
  std::string data;
  std::size_t max_write = static_cast<std::size_t>(-1);
  std::size_t fail_after = static_cast<std::size_t>(-1);
  std::size_t interrupt_every = 0;
  std::size_t calls = 0;

  io_result write(const char* buf, std::size_t n) override {
    ++calls;
    if (interrupt_every != 0 && calls % interrupt_every == 0) return {io_code::interrupted, 0};
    if (data.size() >= fail_after) return {io_code::failed, 0};
    n = std::min({n, max_write, fail_after - data.size()});
    data.append(buf, n);
    return {io_code::ok, n};
  }
};
