// One thread's row-weighting local search (local_search.hpp), run in slices,
// each from the best cover of the solve when that is cheaper than its own,
// and over the columns that the bound leaves to a cheaper cover.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "algorithms/engine/local/local_search.hpp"
#include "core/instance.hpp"
#include "core/random.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// One thread's local search, run in slices.
// Inst: Instance, or WideInstance for more rows.
template <typename Inst>
class LocalSlices {
public:
    // The best cover of the solve as a slice starts.
    struct Best {
        const std::vector<cidx>* cover;  // its columns; empty when there is none
        double cost;                     // its exact cost, +infinity for none
    };
    // The tight bound's multipliers (one per row, or none) and their bound.
    struct Bound {
        std::span<const float> mults;
        double value;
    };

    // Runs one slice on `inst` (which passed check_instance): the first
    // slice prepares the search with `rnd`; a slice starts from the best
    // cover when it is cheaper than the search's own best, leaves out the
    // columns whose reduced cost under the bound no cover cheaper than the
    // best can afford, and runs `steps` steps or until `stop` returns true.
    // Every cover cheaper than the search's best by at least `min_gain` goes
    // to `found`. Returns the steps run.
    // With `core_share` below infinity, a column whose reduced cost exceeds
    // that share of its cost is left out too: good covers of a large
    // weighted instance seldom hold one.
    std::uint64_t run(const Inst& inst, Xoshiro128Plus rnd, Best best, Bound bound,
                      double min_gain, std::uint64_t steps, const std::function<bool()>& stop,
                      const typename BasicLocalSearch<Inst>::Found& found,
                      double core_share = std::numeric_limits<double>::infinity());

    double best_cost() const {
        return ready_ ? search_.best_cost() : std::numeric_limits<double>::infinity();
    }
    const std::vector<cidx>& best() const { return search_.best(); }

private:
    void restrict(const Inst& inst, Bound bound, double cost, double min_gain, double core_share);

    BasicLocalSearch<Inst> search_;
    bool ready_ = false;
};

}  // namespace kov
