// Writing behind the pass: the full buffers of a buffered_writer go to the
// file on a thread of their own while the next one fills, so that a run is
// bounded by the slower of its scan and its writes, not by their sum. The
// buffers change hands, so nothing is copied again. A write that fails is
// known at a later hand-off, or when the writer settles: before the pass
// decides anything on the file's state, it settles, and a failure is the
// failure it would have been.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

#include "streams/stream.h"
#include "streams/thread_starter.h"

struct write_behind;

// Ends the thread once what was handed off is written (or has failed).
void stop_write_behind(write_behind& w);

struct write_behind {
  // One buffer besides the writer's own: one fills while the other is
  // written. More measured no faster, and take memory.
  static constexpr std::size_t spare_count = 1;
  writable_file* file = nullptr;
  std::size_t capacity = 0;
  std::unique_ptr<char[]> spares[spare_count];

  struct piece {
    char* buf;
    std::size_t size;
  };
  static constexpr std::size_t ring_size = spare_count + 1;
  piece queued[ring_size];          // handed off, not yet written, in order
  std::size_t first = 0, count = 0;  // of `queued`
  char* free_buffers[ring_size];
  std::size_t free_count = 0;
  bool writing = false;  // the thread holds a piece
  io_result failure{io_code::ok, 0, {}};
  bool stopping = false;
  std::mutex lock;
  std::condition_variable changed;
  std::thread worker;

  write_behind() = default;
  write_behind(const write_behind&) = delete;
  write_behind& operator=(const write_behind&) = delete;
  ~write_behind() { stop_write_behind(*this); }
};

// Starts the thread, writing to `file` buffers of `capacity` bytes; false
// where memory or the thread cannot be had (the writer then writes itself).
bool start_write_behind(write_behind& w, writable_file& file, std::size_t capacity, thread_starter starter);

// Hands buf[0, n) to the thread and returns a free buffer to fill next,
// waiting for one; or nullptr, and the failure in `failed`, where a write
// has failed.
char* hand_off(write_behind& w, char* buf, std::size_t n, io_result& failed);

// Waits until all that was handed off is written; false, and the failure,
// where a write failed.
bool settle(write_behind& w, io_result& failed);
