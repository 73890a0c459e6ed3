// What the threads of the compressed formats may take, in blocks in flight
// and the libraries' working memory: one budget for compressing and for
// decoding, whatever the number of cores. 64 MiB, which holds many threads
// of every format at its default level; where each thread takes more
// (zstd's highest levels, bzip2's blocks, xz's blocks), what 16 threads
// take, up to 512 MiB. Fewer threads run where more would not fit.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <thread>

inline constexpr std::size_t thread_budget_least = std::size_t{64} << 20;
inline constexpr std::size_t thread_budget_most = std::size_t{512} << 20;
inline constexpr unsigned thread_budget_threads = 16;

// The budget where each thread takes `thread_cost` and `beside` is taken
// besides them.
inline std::size_t thread_budget(std::size_t thread_cost, std::size_t beside) {
  return std::clamp(beside + thread_budget_threads * thread_cost, thread_budget_least, thread_budget_most);
}

// The threads that budget holds, at least one.
inline unsigned threads_in_budget(std::size_t thread_cost, std::size_t beside) {
  const std::size_t budget = thread_budget(thread_cost, beside);
  if (budget < beside + thread_cost) return 1;
  return static_cast<unsigned>(std::min<std::size_t>((budget - beside) / thread_cost, UINT_MAX));
}

// The threads to decode on: one per core, 1 where the cores are unknown.
inline unsigned decoding_threads() { return std::max(std::thread::hardware_concurrency(), 1u); }
