// How the stages start their threads: as std::thread starts them, or, in
// tests, by a starter that fails as a system out of threads makes it fail
// (std::system_error), so that what follows can be seen.
#pragma once

#include <functional>
#include <thread>
#include <utility>

using thread_starter = std::thread (*)(std::function<void()> work);

inline std::thread start_system_thread(std::function<void()> work) { return std::thread(std::move(work)); }
