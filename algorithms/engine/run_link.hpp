// How a method reaches the solve run it serves: the best cover so far, and
// one entry for whatever it finds, which the run checks, costs exactly and
// compares in its incumbent (run/incumbent.hpp) whoever found it.
#pragma once

#include <functional>
#include <limits>
#include <vector>

#include "core/exact_sum.hpp"
#include "core/types.hpp"

namespace kov {

// The cost of no cover: +infinity.
inline constexpr ExactCost no_cover_cost{std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::infinity(), float_max};

struct RunLink {
    // The exact cost of the best cover now; no_cover_cost for none.
    std::function<ExactCost()> best_cost;
    // Copies the best cover into `cover` (empty while there is none) and
    // returns its exact cost.
    std::function<ExactCost(std::vector<cidx>& cover)> best;
    // Offers a cover found (empty for none) and a lower bound on the
    // optimum (-infinity for none), from `source` (a few words for the log).
    std::function<void(const std::vector<cidx>& cover, double bound, const char* source)> offer;
};

}  // namespace kov
