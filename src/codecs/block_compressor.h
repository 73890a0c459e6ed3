// A stage of the new file's stream that cuts what it is given into blocks,
// compresses them on several threads at once into whole members or frames
// (block_codec.h), and writes those to the stage below in their order.
// Memory is fixed: a few blocks in flight, whatever the size of the file,
// and within a budget whatever the number of cores.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "codecs/block_codec.h"
#include "codecs/format.h"
#include "codecs/thread_budget.h"
#include "streams/stream.h"
#include "streams/thread_starter.h"

// The threads to compress on: as asked, 0 for one per core, and never more
// than the cores (`cores` as std::thread::hardware_concurrency() tells them,
// 0 where unknown): more would only take turns and hold a block each.
unsigned compression_threads(unsigned asked, unsigned cores);

struct block_compressor : writable_file {
  // A block is compressed on its own: big enough that the context lost at
  // its start (32 KiB for gzip, 64 KiB for lz4, the window for zstd) costs
  // next to nothing.
  static constexpr std::size_t block_size = 1 << 20;

  // What the blocks in flight may take, their buffers and the codecs'
  // working memory: 64 MiB, which holds 18 threads' worth or more at every
  // format's default level; at levels whose working memory is large (zstd's
  // highest take 18 MiB a thread), what 16 threads take, up to 512 MiB.
  // Fewer threads compress than asked where more would not fit.
  static constexpr std::size_t least_budget = thread_budget_least;
  static constexpr std::size_t most_budget = thread_budget_most;
  static constexpr unsigned threads_within_budget = thread_budget_threads;

  enum class job_state { free, filling, queued, working, done };
  struct job {
    std::unique_ptr<char[]> in, out;
    std::size_t in_size = 0, out_size = 0;
    fault error;
    job_state state = job_state::free;
  };

  writable_file* raw = nullptr;
  std::vector<std::unique_ptr<block_codec>> codecs;  // one per thread
  std::vector<job> jobs;                             // a ring: filled, compressed and written in turn
  std::size_t filling = 0;                           // the job being filled
  std::size_t writing = 0;                           // the oldest job not yet written
  std::size_t in_flight = 0;                         // jobs from `writing` up to `filling`, not counting it
  bool filling_open = false;                         // jobs[filling] takes input
  bool any_block = false;                            // a block was handed on
  std::vector<std::thread> workers;
  std::mutex lock;
  std::condition_variable changed;
  bool stopping = false;
  io_result failure{io_code::ok, 0, {}};
  thread_starter start_thread = start_system_thread;  // how a worker is started

  block_compressor() = default;
  block_compressor(const block_compressor&) = delete;
  block_compressor& operator=(const block_compressor&) = delete;
  ~block_compressor() override;

  // Compresses to `format` (not plain) at `level` on `threads` threads, or
  // on as many as the budget holds; why not, where memory or threads cannot
  // be had.
  fault start(writable_file& below, compression format, int level, unsigned threads);

  // What the blocks in flight take: the buffers and the codecs' working
  // memory, once started.
  std::size_t memory() const;

  io_result write(const char* buf, std::size_t n) override;
  // Compresses and writes what is left (an empty member where nothing was
  // written, so that the new file is a valid one), then closes the file below.
  io_result close() override;

 private:
  void work(block_codec& codec);
  void open_filling();  // the next job, once it is free, takes input
  void hand_on();       // the filling job to the threads
  // Finished jobs, in order, to the file: those done already, or after
  // waiting for the oldest, or for all.
  enum class wait_for { none, oldest, all };
  void write_done(wait_for wait);
  void stop();
};
