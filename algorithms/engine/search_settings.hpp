// What each search of an anytime solve runs with: its generator state, drawn
// from the seed, the thread and its number, and the refinement settings it
// draws, so that searches from one cover fix different parts of it.
#pragma once

#include <cstdint>

#include "core/environment.hpp"
#include "core/random.hpp"

namespace kov {

// Ranges of the refinement settings that searches draw with `vary_fixing`.
inline constexpr float min_fixing_low = 0.1f, min_fixing_high = 0.6f;
inline constexpr float alpha_low = 1.05f, alpha_high = 1.4f;

// The SplitMix64 start of search `run` of thread `thread` under `seed`:
// seed XOR mix(thread * 2^32 + run), where mix is SplitMix64's output
// bijection (mix(0) = 0). For one seed, threads and runs below 2^32 give
// distinct starts. A one-thread anytime call of one search with this as its
// seed runs search `run` of thread `thread` under `seed`.
std::uint64_t search_seed(std::uint64_t seed, std::uint64_t thread, std::uint64_t run);

// Generator state of search `run` of thread `thread` under `seed`: the
// SplitMix64 state of Environment's construction, started from
// search_seed(seed, thread, run) instead of 0. Seed 0, thread 0, run 0 gives
// the default state.
Xoshiro128Plus search_state(std::uint64_t seed, std::uint64_t thread, std::uint64_t run);

// Makes `env` the environment of search `run` of thread `thread`: the settings
// of `base` with the generator state search_state(seed, thread, run). With
// `vary`, every search but thread 0's first also draws `min_fixing` from
// [min_fixing_low, min_fixing_high] and `alpha` from [alpha_low, alpha_high],
// by the fifth and sixth outputs of that SplitMix64 sequence: searches from
// one cover then fix different shares of it, where the generator state alone
// changes only the perturbations.
void set_search_settings(Environment& env, const Environment& base, std::uint64_t seed,
                         std::uint64_t thread, std::uint64_t run, bool vary);

// Cores the process may run on (its CPU affinity), at least 1.
unsigned usable_cores();

}  // namespace kov
