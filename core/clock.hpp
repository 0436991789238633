// Elapsed time and the time limit of an Environment: every search reads its
// clock from the environment it is given.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/environment.hpp"

namespace kov {

// Seconds from `t0` to now, cut to whole microseconds.
inline double elapsed_secs(std::chrono::steady_clock::time_point t0) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now() - t0)
                  .count();
    return static_cast<double>(ns / 1000) / 1000000.0;
}

// True once more than `time_limit` seconds have passed since `timer`, or
// once the environment's stop flag, when it has one, is raised.
inline bool time_limit_passed(const Environment& env) {
    if (env.stop != nullptr && env.stop->load(std::memory_order_relaxed)) return true;
    return elapsed_secs(env.timer) > env.time_limit;
}

// Seconds left before `env`'s time limit: +infinity without one; negative
// once it has passed.
inline double seconds_left(const Environment& env) {
    return env.time_limit - elapsed_secs(env.timer);
}

// Restarts `env`'s clock now, with `seconds` to go: how a sub-search run for
// a caller gets a time limit of its own.
inline void restart_clock(Environment& env, double seconds) {
    env.timer = std::chrono::steady_clock::now();
    env.time_limit = seconds;
}

}  // namespace kov
