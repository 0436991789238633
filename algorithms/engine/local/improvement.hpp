// The anytime search's improvement of its best cover beside the searches:
// each new best cover first goes to a dive over the whole instance; then
// windows of consecutive rows, placed where the bound's multipliers say the
// cover gives away most, are searched again. Windows grow while they settle
// early, and sub-searches get more time while they run out of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/environment.hpp"
#include "core/exact_sum.hpp"
#include "core/instance.hpp"
#include "core/types.hpp"

namespace kov {

// What the improvement sees of the solve it serves; called on its thread.
struct ImprovementLink {
    // Copies the best cover into `cover` (empty while there is none) and
    // returns its exact cost.
    std::function<ExactCost(std::vector<cidx>& cover)> best;
    // Offers a cover found (empty for none) and a lower bound (-infinity for
    // none), found at `step` by `source` ("dive", "dive's bound" or
    // "neighbourhood").
    std::function<void(const std::vector<cidx>& cover, double bound, std::uint64_t step,
                       const char* source)>
        offer;
};

struct ImprovementOptions {
    std::uint64_t seed = 0;    // seed of the sub-searches' settings and the windows' places
    std::uint64_t stream = 0;  // their thread number under that seed, apart from every search's
    double quantum = 0.0;      // the instance's cost quantum (core/exact_sum.hpp)
    bool integer_costs = false;
};

// Improves the best cover of `inst` until `stop` is raised or `env`'s time
// limit passes. `mults` are the tight bound's multipliers, one per row, or
// empty (windows then sweep the rows in order, and there is no dive). `base`
// gives the settings of the sub-searches and the log's verbosity. Throws what
// the sub-searches throw.
void improve(const Environment& base, const Instance& inst, std::span<const float> mults,
             const std::atomic<bool>& stop, const ImprovementOptions& options,
             const ImprovementLink& link);

}  // namespace kov
