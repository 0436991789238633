// The greedy heuristic's two scans over its (score, column) entries, sixteen
// entries at a time where the processor has 512-bit vectors: rescoring every
// entry, and finding the first entry of smallest score. Both give exactly the
// bits and the position of the one-at-a-time loops.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Whether the processor runs the sixteen-lane forms.
bool wide_available();
// The two above, sixteen entries at a time or one at a time.
void rescore(Entry* first, std::size_t n, const float* g, const std::int32_t* u, bool wide);
std::size_t first_min(const Entry* first, std::size_t n, bool wide);

}  // namespace detail

}  // namespace kov::score_lanes
