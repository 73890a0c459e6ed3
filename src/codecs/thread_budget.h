// What the threads of the compressed formats may take, in blocks in flight
// and the libraries' working memory: one budget for compressing and for
// decoding, whatever the number of cores.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>

inline constexpr std::size_t thread_memory_budget = std::size_t{64} << 20;

// The threads to decode on: one per core, 1 where the cores are unknown.
inline unsigned decoding_threads() { return std::max(std::thread::hardware_concurrency(), 1u); }
