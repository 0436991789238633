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

#include "algorithms/engine/run_link.hpp"
#include "core/environment.hpp"
#include "core/exact_sum.hpp"
#include "core/instance.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

struct ImprovementOptions {
    std::uint64_t seed = 0;    // seed of the sub-searches' settings and the windows' places
    std::uint64_t stream = 0;  // their thread number under that seed, apart from every search's
    double quantum = 0.0;      // the instance's cost quantum (core/exact_sum.hpp)
    bool integer_costs = false;
};

// Improves the best cover of `inst` until `stop` is raised or `env`'s time
// limit passes. `mults` are the tight bound's multipliers, one per row, or
// empty (windows then sweep the rows in order, and there is no dive). `base`
// gives the settings of the sub-searches and the log's verbosity. What it
// finds goes to `link` ("dive", "dive's bound", "neighbourhood"). Throws what
// the sub-searches throw. Inst: Instance, or WideInstance for more rows,
// whose windows stay within what a search of 16-bit rows takes.
template <typename Inst>
void improve(const Environment& base, const Inst& inst, std::span<const float> mults,
             const std::atomic<bool>& stop, const ImprovementOptions& options,
             const RunLink& link);

}  // namespace kov
