// The search engine: repeated three-phase iterations (subgradient optimisation
// on a core, a multiplier-driven greedy phase, column fixing) on an instance
// that shrinks as columns are fixed.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "algorithms/kernels/core_lanes.hpp"
#include "algorithms/search/reduction.hpp"
#include "algorithms/search/greedy.hpp"
#include "algorithms/search/pricing.hpp"
#include "algorithms/search/row_source.hpp"
#include "core/environment.hpp"
#include "core/instance.hpp"
#include "core/records.hpp"

namespace kov {

// What a search returns: views of the engine's own records, valid until its
// next call, so that repeated searches copy nothing.
struct SearchResult {
    const Solution& sol;    // best cover, in columns of the instance given, with its cost
    const DualState& dual;  // multipliers and bound of the first subgradient phase
};

class ThreePhase {
public:
    // The fixing that cut the instance given to the calls from the caller's,
    // when there is one: covers reported to `env.covers` are mapped back
    // through it, with the cost of its fixed columns added.
    const FixingData* outer = nullptr;
    // Where the rows of the instance given to the calls come from when it
    // keeps no row lists of its own; the calls cut it along with the instance.
    RowSource* source = nullptr;

    // Searches a cheap cover of `inst`, which it reduces in place by column
    // fixing. Returns the best cover in indices of `inst` as given, with its
    // cost, and the multipliers and bound of the first subgradient phase.
    // Advances `env.rnd`.
    SearchResult operator()(const Environment& env, Instance& inst);

    // fix_columns(cols, inst, fixing, ...), then cuts `source` alike when
    // given. The search's own scratch serves, free between calls: a caller
    // that fixes columns of the instances it passes keeps no per-column maps
    // of its own.
    void fix(const std::vector<cidx>& cols, Instance& inst, FixingData& fixing, RowSource* source);

private:
    // The greedy's cap on the columns of a cover: none.
    static constexpr cidx no_cap = 2147483647;

    struct SubgradientOutcome {
        float best_lb;  // best bound found by pricing, or -float_max
        float step;     // step size when the phase ended
    };

    SubgradientOutcome subgradient(const Environment& env, const Instance& inst, float ub);
    // Returns true when it stored a solution better than `ub` in `core_sol`.
    bool heuristic(const Environment& env, float ub, float step);
    void column_fixing(const Environment& env, Instance& inst, cidx fix_extra);
    // Rebuilds `best_sol` from `core_sol`, mapped back through the core and
    // the fixing, and reports it to `env.covers`.
    void store_best(const Environment& env, float cost);
    // Lays the instance out in `inst_lanes` when it is small enough to gain.
    void lay_out(const Instance& inst);
    // Prices `inst` for `u` into the core, and lays the new core out.
    float price(const Instance& inst, const std::vector<float>& u);

    std::vector<cidx> lagr_cols;             // core columns of negative reduced cost
    std::vector<std::pair<float, cidx>> lagr_sorted;  // (reduced cost, column) of lagr_cols
    float lagr_lb = 0.0f;                    // Lagrangian bound of the core for `mults`
    Solution greedy_sol;                     // last greedy solution, core indices
    std::vector<std::uint32_t> row_cover;    // per row: counted Lagrangian columns
    std::vector<float> reduced_costs;        // per core column, for `mults`
    std::vector<float> mults;                // multipliers being iterated
    Greedy greedy;                           // the greedy heuristic and its buffers
    std::vector<cidx> fix_cols;              // columns to fix in this iteration
    ReductionMaps reduction;                 // maps of the last fix_columns call
    std::vector<std::uint32_t> fix_row_cover;  // per row: fixing candidates covering it
    Pricer pricer;                           // pricing scratch; reduced costs for fixing
    FixingData fixing;                       // current instance -> instance given
    Solution core_sol;                       // best cover of this iteration, core indices
    Solution best_sol;                       // best cover of the call, indices of the input
    std::vector<cidx> reported;              // best_sol mapped through `outer`
    CoreInstance core;                       // the core instance
    CoreLanes core_lanes;                    // the core's columns, laid out for its reduced costs
    CoreLanes inst_lanes;                    // the current instance's columns, likewise
    bool lanes_on = false;                   // inst_lanes holds the current instance
    std::vector<float> best_mults;           // best multipliers of the current instance
    DualState best_dual;                     // multipliers and bound of iteration 0
};

}  // namespace kov
