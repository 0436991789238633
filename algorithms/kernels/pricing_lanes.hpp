// Pricing's kernels: a row's best columns by reduced cost, the one pass over
// all reduced costs, and the split behind the selection of a threshold. Each
// runs sixteen, eight or one value at a time, as its kernel path says
// (kernel_path.hpp; the processor must run it), with the same results.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kernel_path.hpp"
#include "core/types.hpp"

namespace kov::pricing_lanes {

// Room the kernels' output buffers need beyond their entries: the eight-lane
// forms write whole registers.
inline constexpr std::size_t lane_slack = 8;

// Columns a row keeps in its ranking.
inline constexpr std::size_t row_slots = 5;

// A row's best columns met so far, in rank order; slots not yet filled hold
// +infinity (and column -1).
struct RowBest {
    float rc[row_slots];
    cidx col[row_slots];
};

// Offers column j with reduced cost r to a row: it enters after every entry
// whose reduced cost is at most r when it is below the last slot (always,
// while a slot is empty and holds +infinity), and the last entry drops out.
inline void offer(RowBest& best, float r, cidx j) {
    std::size_t p = row_slots - 1;
    if (!(r < best.rc[p])) return;
    for (; p > 0 && best.rc[p - 1] > r; --p) {
        best.rc[p] = best.rc[p - 1];
        best.col[p] = best.col[p - 1];
    }
    best.rc[p] = r;
    best.col[p] = j;
}

// Offers a row's columns cols[0, len) in order to `best`, each only while its
// reduced cost (rc[column]) is below the last slot's.
void rank_list(RowBest& best, const cidx* cols, std::size_t len, const float* rc,
               KernelPath path);

// rank_list for a row list in columns of the instance a working one was cut
// from: `map` takes them to working columns, `removed` for those cut.
void rank_mapped(RowBest& best, const cidx* cols, std::size_t len, const cidx* map, cidx removed,
                 const float* rc, KernelPath path);

// What one pass over `n` reduced costs lists: the columns below `candidate`
// (global candidates), those at or below `threshold` and the negative
// reduced costs, each in column order, and whether any reduced cost is not
// finite. The three buffers need room for `n` + lane_slack entries.
struct ScanCounts {
    std::size_t global = 0;
    std::size_t below = 0;
    std::size_t negative = 0;
    bool not_finite = false;
};
ScanCounts scan_reduced_costs(const float* rc, cidx n, float candidate, float threshold,
                              cidx* global, cidx* below, float* negative, KernelPath path);

// The value a full sort of a[0, n) would put at k (k < n), for values that
// are not NaN (a zero of either sign where the value is zero); a, b and c
// (each of n + lane_slack entries) are scratch.
float kth_smallest(float* a, std::size_t n, std::size_t k, float* b, float* c, KernelPath path);

}  // namespace kov::pricing_lanes
