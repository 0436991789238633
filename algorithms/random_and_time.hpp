// Random draws and elapsed time, both taken from an Environment.
#pragma once

#include <atomic>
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

// True once more than `time_limit` seconds have passed since `timer`, or
// once the environment's stop flag, when it has one, is raised.
inline bool time_limit_passed(const Environment& env) {
    if (env.stop != nullptr && env.stop->load(std::memory_order_relaxed)) return true;
    return elapsed_secs(env.timer) > env.time_limit;
}

// The SplitMix64 output function: a bijection of 64-bit values that maps 0 to 0.
inline std::uint64_t splitmix64_mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// A generator state from a SplitMix64 start value: the low 32 bits of its
// first four outputs. Start value 0 gives the default state of Environment.
inline Xoshiro128Plus splitmix64_state(std::uint64_t start) {
    Xoshiro128Plus rnd;
    for (auto& word : rnd.s) {
        start += 0x9e3779b97f4a7c15u;
        word = static_cast<std::uint32_t>(splitmix64_mix(start));
    }
    return rnd;
}

}  // namespace kov
