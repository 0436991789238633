// Large-neighbourhood improvement of a cover: frees a window of consecutive
// rows, keeps the cover's columns that touch none of them, and searches the
// rows left again (with `run`, or depth first when a Lagrangian bound leaves
// little room), starting from what the cover had there. A dive searches the
// whole instance depth first in the same way.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "algorithms/engine/local/depth_first.hpp"
#include "algorithms/engine/cover.hpp"
#include "algorithms/engine/window/sub_instance.hpp"
#include "core/environment.hpp"
#include "core/instance.hpp"
#include "core/records.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// The depth-first search of a window runs when the bound leaves at most this
// room, and leaves the window to run after this many steps.
inline constexpr double depth_first_room = 1.0;
inline constexpr std::uint64_t depth_first_nodes = 200000;
// The dive's multipliers are multiples of this, or of a finer cost quantum.
inline constexpr double dive_grid = 0x1p-20;

// What one neighbourhood step did.
struct NeighbourhoodStep {
    float before = float_max;  // cost of the cover given
    float after = float_max;   // cost of cover(): the improved cover, or the one given
    std::size_t free_rows = 0; // rows of the sub-instance
    std::size_t free_cols = 0; // columns of the sub-instance
    double room = -1.0;        // what a cheaper cover may exceed the bound by; -1 without one
    bool proven = false;       // a bound or search proved the cover's part in the window
                               // optimal; for a dive, that no cover is cheaper than its target
    bool searched = false;     // run searched the window (neither a bound nor the depth-first
                               // search settled it first)
    bool too_large = false;    // the window freed more rows than a search of 16-bit rows takes
    std::uint64_t nodes = 0;   // branchings of the depth-first search
    bool improved() const { return after < before; }
};

// The sub-instance of a window and the search on it. One object per thread:
// it owns its buffers, which calls on one instance reuse without allocating
// once warm. Inst: Instance, or WideInstance for more rows; a window is
// searched as an Instance.
template <typename Inst>
class BasicNeighbourhood {
public:
    // Frees the rows first .. first + size - 1 of `inst` (cut to the
    // instance) together with every row that only cover columns touching them
    // cover, and searches them with `run` under `env` (its time limit, clock,
    // stop flag and generator) from the restriction of `cover`. `cover` must
    // be a cover of `inst` (which passed check_instance) without a column
    // listed twice. Afterwards cover() holds the better of the two covers,
    // without redundant columns when it is the new one. With multipliers
    // `mults` (one per row of `inst`, or none), their Lagrangian bound of the
    // sub-instance settles the window when it is within `min_gain` of the
    // part of the cover it replaces (no cover cheaper by `min_gain` exists
    // there); otherwise the columns whose reduced cost no such cover can
    // afford are left out, and with at most depth_first_room of room left a
    // depth-first search looks for the cheaper cover before run does. A
    // window that frees more than max_rows rows is left as it is
    // (too_large).
    const NeighbourhoodStep& operator()(const Environment& env, const Inst& inst,
                                        const std::vector<cidx>& cover, std::size_t first,
                                        std::size_t size, std::span<const float> mults = {},
                                        double min_gain = 0.0);

    // Searches all of `inst` depth first, rows in order, for a cover cheaper
    // than `below`: at each first uncovered row the columns that add least
    // to the excess over the Lagrangian bound of `mults` (one per row of
    // `inst`) come first, and a branch ends once its excess exceeds
    // below - bound. On instances whose columns cover runs of nearby rows
    // this finds a cover close to the bound in few branchings. `cover` is a
    // cover of `inst` as for operator(); cover() holds the better of the two
    // afterwards. Gives up after `max_nodes` branchings, or at `env`'s time
    // limit or stop flag. `proven` is a proof that no cover of `inst` costs
    // less than `below`: the search ended without one, every state it cut as
    // met before was told apart exactly (by its row and the covered rows
    // among the next 63), none by a 64-bit key alone, and its sums were
    // exact: the multipliers are rounded down to a grid on which every cost
    // lies, and every sum stays small enough for a double to hold it.
    const NeighbourhoodStep& dive(const Environment& env, const Inst& inst,
                                  const std::vector<cidx>& cover, std::span<const float> mults,
                                  double below, std::uint64_t max_nodes);

    const std::vector<cidx>& cover() const { return result_; }
    const NeighbourhoodStep& step() const { return step_; }

private:
    // The Lagrangian bound of the free rows for `mults`, over the collected
    // columns cut to the free rows; their reduced costs go to `reduced_`.
    double sub_bound(const Inst& inst, std::span<const float> mults);
    // Keeps the collected columns of reduced cost at most `room`, and the
    // cover's freed columns.
    void keep_within(double room);
    // Sets the cost of the cover given, and result_ to it.
    void start(const Inst& inst, const std::vector<cidx>& cover);
    // Sets result_ to kept_ and the columns `better` (of inst), without
    // redundant ones, when that is cheaper than `given`, and to `given`
    // otherwise.
    void take(const Inst& inst, const std::vector<cidx>& given, const std::vector<cidx>& better);

    NeighbourhoodStep step_;
    std::vector<std::uint32_t> covered_;  // per row of inst: kept cover columns covering it
    std::vector<cidx> kept_;       // cover columns outside the window
    std::vector<cidx> freed_;      // cover columns touching the window
    SubInstance<Inst, Instance> sub_;  // the free rows and the columns touching them
    std::vector<double> reduced_;  // per sub column (per column in a dive): its reduced cost
    std::vector<double> sub_u_;    // per sub row (per row in a dive): its multiplier
    DepthFirst depth_;
    RedundantDrop drop_;
    Solution start_;               // the restriction of the cover, in sub columns
    std::vector<cidx> result_;
    std::vector<cidx> better_;     // a cheaper cover of the window, in columns of inst
};

using Neighbourhood = BasicNeighbourhood<Instance>;

// Spreads the gap between the cost of `cover` and the Lagrangian bound of
// `mults` over the rows of `inst`: row i gets u_i (k_i - 1), for the k_i
// cover columns covering it, plus for each of them its positive reduced cost
// shared evenly among its rows. Rows where the cover gives away most are
// where a cheaper one is likeliest. `slack` is resized to the rows.
template <typename Inst, typename Slack>
void row_slack(const Inst& inst, const std::vector<cidx>& cover, std::span<const float> mults,
               std::vector<Slack>& slack);

// The slack of a row: in single precision on 32-bit rows, where it only
// orders and draws rows, and two copies of it are kept per million rows.
template <typename Inst>
using slack_t = std::conditional_t<is_wide<Inst>, float, double>;

}  // namespace kov
