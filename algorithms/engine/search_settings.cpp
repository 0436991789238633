/*
 * Derives a search's random state and refinement settings from the seed, thread and run alone, so
 * that a search can be repeated by itself. The state and the drawn settings come from one start
 * value. It also counts the cores open to the process.
 */
#include "algorithms/engine/search_settings.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace kov {

namespace {

// A float in [low, high] from output k (counted from 1) of the SplitMix64
// sequence started at `start`.
float splitmix64_draw(std::uint64_t start, std::uint64_t k, float low, float high) {
    // The shift keeps 24 bits, which a float holds exactly, and the factor scales them to a
    // fraction below 1.
    auto bits = splitmix64_mix(start + k * 0x9e3779b97f4a7c15u) >> 40;
    return low + static_cast<float>(bits) * 5.9604645e-8f * (high - low);
}

}  // namespace

std::uint64_t search_seed(std::uint64_t seed, std::uint64_t thread, std::uint64_t run) {
    // The mask keeps a large run number out of the thread's half.
    return seed ^ splitmix64_mix((thread << 32) | (run & 0xffffffffu));
}

Xoshiro128Plus search_state(std::uint64_t seed, std::uint64_t thread, std::uint64_t run) {
    return splitmix64_state(search_seed(seed, thread, run));
}

void set_search_settings(Environment& env, const Environment& base, std::uint64_t seed,
                         std::uint64_t thread, std::uint64_t run, bool vary) {
    auto start = search_seed(seed, thread, run);
    env.rnd = splitmix64_state(start);
    env.min_fixing = base.min_fixing;
    env.alpha = base.alpha;
    if (vary && (thread > 0 || run > 0)) {
        env.min_fixing = splitmix64_draw(start, 5, min_fixing_low, min_fixing_high);
        env.alpha = splitmix64_draw(start, 6, alpha_low, alpha_high);
    }
}

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    // The standard lets this call return 0 when the count is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace kov
