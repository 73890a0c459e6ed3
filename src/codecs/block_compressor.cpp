/*
 * Cuts a byte stream into blocks, has worker threads compress them, and writes the results in
 * input order, all through one ring of jobs. A job goes from free through filling, queued, working
 * and done, and is free again once its output is written. The calling thread fills jobs and writes
 * them out; workers only compress. One mutex guards the job states, and one condition variable
 * announces their changes in both directions. start comes first, then the writes, then close,
 * which drains the ring before it stops the workers.
 */
#include "codecs/block_compressor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "codecs/codec_error.h"

unsigned compression_threads(unsigned asked, unsigned cores) {
  cores = std::max(cores, 1u);
  return asked == 0 ? cores : std::min(asked, cores);
}

namespace {

// One job filling, one per thread compressing, one waiting to be written.
constexpr std::size_t jobs_beside_threads = 2;


}  // namespace

fault block_compressor::start(writable_file& below, compression format, int level, unsigned threads) {
  raw = &below;
  const fault no_memory = codec_error(format, codec_failure::no_memory);
  codecs.push_back(make_block_codec(format, level));
  if (codecs.back() == nullptr) return no_memory;
  std::size_t bound = codecs.front()->bound(block_size);
  std::size_t working = codecs.front()->working_memory(block_size);
  // Each thread takes a job and a codec, and the two jobs beside them a job each.
  threads = std::min(std::max(threads, 1u),
                     threads_in_budget(block_size + bound + working, jobs_beside_threads * (block_size + bound)));
  while (codecs.size() < threads) {
    codecs.push_back(make_block_codec(format, level));
    if (codecs.back() == nullptr) return no_memory;
  }
  jobs.resize(codecs.size() + jobs_beside_threads);
  for (job& j : jobs) {
    j.in.reset(new (std::nothrow) char[block_size]);
    j.out.reset(new (std::nothrow) char[bound]);
    if (j.in == nullptr || j.out == nullptr) return no_memory;
  }
  try {
    // Each worker keeps a reference to its element of codecs, so the vector must have its final
    // size before the first thread starts.
    for (std::unique_ptr<block_codec>& codec : codecs)
      workers.push_back(start_thread([this, &codec] { work(*codec); }));
  } catch (const std::system_error& e) {
    stop();
    return errno_fault(e.code().value(), "can't start a thread");
  }
  return {};
}

block_compressor::~block_compressor() { stop(); }

std::size_t block_compressor::memory() const {
  if (codecs.empty()) return 0;
  const block_codec& codec = *codecs.front();
  return jobs.size() * (block_size + codec.bound(block_size)) +
         codecs.size() * codec.working_memory(block_size);
}

void block_compressor::stop() {
  {
    std::lock_guard<std::mutex> held(lock);
    // Set under the lock, so that a worker can't miss it between its check and its sleep.
    stopping = true;
  }
  changed.notify_all();
  for (std::thread& t : workers)
    if (t.joinable()) t.join();
}

void block_compressor::work(block_codec& codec) {
  for (;;) {
    job* j = nullptr;
    {
      std::unique_lock<std::mutex> held(lock);
      changed.wait(held, [&] {
        // Stopping wins over queued jobs, which then stay uncompressed; close therefore waits for
        // all of them first.
        if (stopping) return true;
        // The oldest queued job first, so that jobs finish in order.
        for (std::size_t k = 0; k < jobs.size() && j == nullptr; ++k) {
          // With 6 jobs and writing at 4, the search goes 4, 5, 0, 1, 2, 3.
          job& candidate = jobs[(writing + k) % jobs.size()];
          if (candidate.state == job_state::queued) j = &candidate;
        }
        return j != nullptr;
      });
      if (j == nullptr) return;
      j->state = job_state::working;
    }
    // Compression runs without the lock: other workers pass over a job marked working, and the
    // writer leaves it alone until it is done.
    fault error;
    std::size_t size = codec.compress(j->in.get(), j->in_size, j->out.get(), error);
    {
      std::lock_guard<std::mutex> held(lock);
      j->out_size = size;
      j->error = std::move(error);
      j->state = job_state::done;
    }
    // Idle workers and the writer wait on the same condition, so waking just one could wake the
    // wrong one.
    changed.notify_all();
  }
}

void block_compressor::open_filling() {
  // Every job in flight: the oldest, which is the next to fill, goes to the
  // file first.
  if (in_flight == jobs.size()) write_done(wait_for::oldest);
  std::lock_guard<std::mutex> held(lock);
  jobs[filling].state = job_state::filling;
  filling_open = true;
}

void block_compressor::hand_on() {
  {
    std::lock_guard<std::mutex> held(lock);
    jobs[filling].state = job_state::queued;
    filling = (filling + 1) % jobs.size();
    ++in_flight;
  }
  filling_open = false;
  any_block = true;
  changed.notify_all();
}

void block_compressor::write_done(wait_for wait) {
  while (in_flight > 0) {
    job* j = &jobs[writing];
    {
      std::unique_lock<std::mutex> held(lock);
      if (wait != wait_for::none)
        changed.wait(held, [&] { return j->state == job_state::done; });
      else if (j->state != job_state::done)
        return;
    }
    // Only the first job is waited for; after it, the loop takes what is already done and returns
    // at the first that is not.
    if (wait == wait_for::oldest) wait = wait_for::none;
    // After a failure the loop still frees jobs but writes nothing more, so no later block lands
    // after a gap.
    if (failure.code != io_code::failed) {
      if (j->error)
        failure = io_failed(j->error);
      else if (io_result put = write_fully(*raw, j->out.get(), j->out_size); put.code == io_code::failed)
        failure = put;
    }
    {
      std::lock_guard<std::mutex> held(lock);
      j->state = job_state::free;
      j->in_size = 0;
      writing = (writing + 1) % jobs.size();
      --in_flight;
    }
  }
}

io_result block_compressor::write(const char* buf, std::size_t n) {
  if (failure.code == io_code::failed) return failure;
  if (!filling_open) open_filling();
  if (failure.code == io_code::failed) return failure;
  job& j = jobs[filling];
  // Takes only what the block has room for: with 1048000 bytes in it, an offer of 4096 takes 576,
  // and the caller must offer the rest again.
  std::size_t take = std::min(n, block_size - j.in_size);
  std::memcpy(j.in.get() + j.in_size, buf, take);
  j.in_size += take;
  if (j.in_size == block_size) {
    hand_on();
    write_done(wait_for::none);
  }
  return io_ok(take);
}

io_result block_compressor::close() {
  bool pending = filling_open && jobs[filling].in_size > 0;
  if (failure.code != io_code::failed && (pending || !any_block)) {
    if (!filling_open) open_filling();
    hand_on();
  }
  write_done(wait_for::all);
  stop();
  io_result closed = raw->close();
  if (failure.code == io_code::failed) return failure;
  return closed;
}
