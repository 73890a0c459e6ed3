// A stage that reads from the stage below it in a thread of its own, a few
// buffers ahead, so that decompression runs beside the pass on another core.
// What it hands out is exactly what the stage below gave, in order: the
// bytes, then the end of the input or the failure.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

#include "streams/stream.h"
#include "streams/thread_starter.h"

struct threaded_reader : sequential_file {
  static constexpr std::size_t slot_capacity = 256 * 1024;
  static constexpr std::size_t slot_count = 4;

  struct slot {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    io_result last{io_code::ok, 0, {}};  // the end (ok, 0 bytes) or a failure, after the bytes
    bool is_last = false;
  };

  sequential_file* raw = nullptr;
  slot slots[slot_count];
  std::mutex lock;
  std::condition_variable changed;
  std::size_t ready = 0;      // slots filled and not yet taken whole
  std::size_t take_slot = 0;  // the slot the reader takes from, at take_pos
  std::size_t take_pos = 0;
  std::size_t fill_slot = 0;  // the slot the thread fills next
  bool stopping = false;
  bool ended = false;  // the last slot was taken
  io_result end_result{io_code::ok, 0, {}};
  std::thread worker;
  thread_starter start_thread = start_system_thread;

  threaded_reader() = default;
  threaded_reader(const threaded_reader&) = delete;
  threaded_reader& operator=(const threaded_reader&) = delete;
  ~threaded_reader() override { stop(); }

  // Starts reading from `below`; false where the buffers or the thread
  // cannot be had.
  bool start(sequential_file& below);

  // Ends the reading ahead, once the read in progress below returns.
  void stop();

  io_result read(char* buf, std::size_t n) override;

 private:
  void fill();
};
