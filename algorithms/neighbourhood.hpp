// Large-neighbourhood improvement of a cover: frees a window of consecutive
// rows, keeps the cover's columns that touch none of them, and searches the
// rows left with `run`, starting from what the cover had there.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/environment.hpp"
#include "core/instance.hpp"
#include "core/records.hpp"
#include "core/types.hpp"

namespace kov {

// What one neighbourhood step did.
struct NeighbourhoodStep {
    float before = float_max;  // cost of the cover given
    float after = float_max;   // cost of cover(): the improved cover, or the one given
    ridx free_rows = 0;        // rows of the sub-instance
    cidx free_cols = 0;        // columns of the sub-instance
    bool proven = false;       // a bound proved the cover's part in the window optimal
    bool searched = false;     // the sub-search ran (no bound proved the part optimal first)
    bool improved() const { return after < before; }
};

// The sub-instance of a window and the search on it. One object per thread:
// it owns its buffers, which calls on one instance reuse without allocating
// once warm.
class Neighbourhood {
public:
    // Frees the rows first .. first + size - 1 of `inst` (cut to the
    // instance) together with every row that only cover columns touching them
    // cover, and searches them with `run` under `env` (its time limit, clock,
    // stop flag and generator) from the restriction of `cover`. `cover` must
    // be a cover of `inst` (which passed check_instance) without a column
    // listed twice. Afterwards cover() holds the better of the two covers,
    // without redundant columns when it is the new one. With multipliers `mults`
    // (one per row of `inst`, or none), the sub-search is skipped when their
    // Lagrangian bound of the sub-instance is within `min_gain` of the part
    // of the cover it replaces: no cover cheaper by `min_gain` exists there.
    const NeighbourhoodStep& operator()(const Environment& env, const Instance& inst,
                                        const std::vector<cidx>& cover, ridx first, ridx size,
                                        std::span<const float> mults = {}, double min_gain = 0.0);

    const std::vector<cidx>& cover() const { return result_; }
    const NeighbourhoodStep& step() const { return step_; }

private:
    // The Lagrangian bound of `sub_` for the multipliers of its rows in `mults`.
    double sub_bound(std::span<const float> mults) const;
    // Builds `sub_`: the free rows, renumbered in order, and every column with
    // a free row, cut to its free rows, in increasing column order.
    void build(const Instance& inst);
    // Drops columns of `result_` whose rows the others cover, dearest first.
    void prune(const Instance& inst);

    NeighbourhoodStep step_;
    std::vector<std::uint32_t> covered_;  // per row of inst: kept cover columns covering it
    std::vector<ridx> row_new_;           // per row of inst: its sub row, or -1
    std::vector<ridx> row_old_;           // per sub row: its row of inst
    std::vector<std::uint32_t> col_seen_;  // per column of inst: stamp of the last build
    std::vector<cidx> col_new_;           // per column of inst: its sub column, valid when seen
    std::uint32_t stamp_ = 0;
    std::vector<cidx> kept_;       // cover columns outside the window
    std::vector<cidx> freed_;      // cover columns touching the window
    std::vector<cidx> sub_cols_;   // sub column -> column of inst
    std::vector<ridx> list_;       // one column's free rows, renumbered
    Instance sub_;
    Solution start_;               // the restriction of the cover, in sub columns
    std::vector<cidx> result_;
    std::vector<cidx> order_;      // positions in result_ by decreasing cost, for pruning
};

// Spreads the gap between the cost of `cover` and the Lagrangian bound of
// `mults` over the rows of `inst`: row i gets u_i (k_i - 1), for the k_i
// cover columns covering it, plus for each of them its positive reduced cost
// shared evenly among its rows. Rows where the cover gives away most are
// where a cheaper one is likeliest. `slack` is resized to the rows.
void row_slack(const Instance& inst, const std::vector<cidx>& cover,
               std::span<const float> mults, std::vector<double>& slack);

}  // namespace kov
