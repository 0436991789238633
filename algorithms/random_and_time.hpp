// Random draws and elapsed time, both taken from an Environment.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/environment.hpp"

namespace kov {

// A float in [a, b] from one draw of `rnd`, with 24 random bits.
inline float rnd_real(Xoshiro128Plus& rnd, float a, float b) {
    float u = static_cast<float>(rnd.next() >> 8) * 5.9604645e-8f;
    return u * (b - a) + a;
}

// Seconds from `t0` to now, cut to whole microseconds.
inline double elapsed_secs(std::chrono::steady_clock::time_point t0) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now() - t0)
                  .count();
    return static_cast<double>(ns / 1000) / 1000000.0;
}

// True once more than `time_limit` seconds have passed since `timer`.
inline bool time_limit_passed(const Environment& env) {
    return elapsed_secs(env.timer) > env.time_limit;
}

}  // namespace kov
