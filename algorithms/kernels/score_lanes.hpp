// The greedy heuristic's two scans over its (score, column) entries, sixteen
// or eight entries at a time as the kernel path allows (kernel_path.hpp):
// rescoring every entry, and finding the first entry of smallest score. Every
// path gives exactly the bits and the position of the one-at-a-time loops.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kernel_path.hpp"
#include "algorithms/kernels/selection.hpp"
#include "core/types.hpp"

namespace kov::score_lanes {

using selection::Entry;

// Score of a column with score cost `g` and `u` uncovered rows: cost per new
// row when the cost is positive; otherwise more new rows make it more
// negative. A column with nothing left to cover never looks attractive.
inline float score(float g, std::int32_t u) {
    if (u == 0) return float_max;
    auto fu = static_cast<float>(u);
    return g > 0.0f ? g / fu : g * fu;
}

// Sets the score of every entry of [first, first + n) to
// score(g[j], u[j]) of its column j.
void rescore(Entry* first, std::size_t n, const float* g, const std::int32_t* u);

// The position of the first entry whose score no earlier entry's undercuts,
// as `best = 0; for p: if (s[p] < s[best]) best = p;` finds it; 0 when n is 0.
std::size_t first_min(const Entry* first, std::size_t n);

namespace detail {

// The two above on the kernel path `path`, which the processor must run.
void rescore(Entry* first, std::size_t n, const float* g, const std::int32_t* u,
             KernelPath path);
std::size_t first_min(const Entry* first, std::size_t n, KernelPath path);

}  // namespace detail

}  // namespace kov::score_lanes
