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
inline constexpr std::uint64_t depth_first_check = 1024;  // branchings between clock readings
// The dive's multipliers are multiples of this, or of a finer cost quantum.
inline constexpr double dive_grid = 0x1p-20;

// What one neighbourhood step did.
struct NeighbourhoodStep {
    float before = float_max;  // cost of the cover given
    float after = float_max;   // cost of cover(): the improved cover, or the one given
    ridx free_rows = 0;        // rows of the sub-instance
    cidx free_cols = 0;        // columns of the sub-instance
    double room = -1.0;        // what a cheaper cover may exceed the bound by; -1 without one
    bool proven = false;       // a bound or search proved the cover's part in the window
                               // optimal; for a dive, that no cover is cheaper than its target
    bool searched = false;     // run searched the window (neither a bound nor the depth-first
                               // search settled it first)
    std::uint64_t nodes = 0;   // branchings of the depth-first search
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
    // without redundant columns when it is the new one. With multipliers
    // `mults` (one per row of `inst`, or none), their Lagrangian bound of the
    // sub-instance settles the window when it is within `min_gain` of the
    // part of the cover it replaces (no cover cheaper by `min_gain` exists
    // there); otherwise the columns whose reduced cost no such cover can
    // afford are left out, and with at most depth_first_room of room left a
    // depth-first search looks for the cheaper cover before run does.
    const NeighbourhoodStep& operator()(const Environment& env, const Instance& inst,
                                        const std::vector<cidx>& cover, ridx first, ridx size,
                                        std::span<const float> mults = {}, double min_gain = 0.0);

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
    const NeighbourhoodStep& dive(const Environment& env, const Instance& inst,
                                  const std::vector<cidx>& cover, std::span<const float> mults,
                                  double below, std::uint64_t max_nodes);

    const std::vector<cidx>& cover() const { return result_; }
    const NeighbourhoodStep& step() const { return step_; }

private:
    // Marks the free rows (those no kept column covers) and collects in
    // `sub_cols_` every column with a free row, in increasing order.
    void collect(const Instance& inst);
    // The Lagrangian bound of the free rows for `mults`, over the collected
    // columns cut to the free rows; their reduced costs go to `reduced_`.
    double sub_bound(const Instance& inst, std::span<const float> mults);
    // Keeps the collected columns of reduced cost at most `room`, and the
    // cover's freed columns.
    void keep_within(double room);
    // Builds `sub_` from the collected columns cut to the free rows,
    // renumbered in order.
    void build(const Instance& inst);
    // Sets the cost of the cover given, and result_ to it.
    void start(const Instance& inst, const std::vector<cidx>& cover);
    // Searches `on` depth first, always covering the first uncovered row
    // next, for a cover cheaper than `below` whose excess over the bound of
    // the multipliers `sub_u_` (one per row of `on`, reduced costs `reduced_`
    // one per column) stays within `room`, and writes it into `found_`;
    // gives up after `max_nodes` branchings, or once `env`'s time limit has
    // passed or its stop flag is raised.
    // With `exact`, its sums are exact (the dive's), and states are cut only
    // where they are no better than when they failed; otherwise within a
    // rounding allowance.
    enum class Depth { found, none, gave_up };
    Depth depth_first(const Environment& env, const Instance& on, double room, double below,
                      std::uint64_t max_nodes, bool exact = false);
    // Sets result_ to kept_ and the columns `better` (of inst), without
    // redundant ones, when that is cheaper than `given`, and to `given`
    // otherwise.
    void take(const Instance& inst, const std::vector<cidx>& given,
              const std::vector<cidx>& better);
    struct Frame {
        std::size_t row;            // the row this frame covers
        std::size_t begin, next, end;  // its candidates in stack_; the one before next is taken
        std::uint64_t covered;      // key of the covered rows when the frame began
        std::uint64_t mask;         // bit k: row + k covered, for k < 64
        double excess;              // excess when the frame began
        double cost;                // cost when the frame began
        bool exact;                 // row and mask tell the covered rows exactly
    };
    struct FailedState {
        std::uint64_t key = 0;      // covered-rows key XOR the frame's row
        std::uint64_t mask = 0;
        double excess = std::numeric_limits<double>::infinity();  // excess with which it failed
        double cost = std::numeric_limits<double>::infinity();    // cost with which it failed
        std::size_t row = 0;
        bool exact = false;
    };
    static constexpr std::size_t failed_slots = std::size_t{1} << 16;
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
    std::vector<double> reduced_;  // per collected column: its reduced cost on the free rows
    std::vector<double> sub_u_;    // per sub row: its multiplier
    std::vector<std::uint32_t> count_;  // per sub row: columns of the partial cover covering it
    std::vector<Frame> frames_;
    std::vector<std::pair<double, cidx>> stack_;  // the frames' candidates with their excess
    std::vector<FailedState> failed_;  // states that held no cheaper cover, by key
    bool guessed_ = false;         // the last depth-first search cut a state on its key alone
    std::vector<cidx> found_;      // the depth-first search's cover, in sub columns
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
void row_slack(const WideInstance& inst, const std::vector<cidx>& cover,
               std::span<const float> mults, std::vector<double>& slack);

}  // namespace kov
