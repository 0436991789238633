/*
 * Checks costs for wholeness and tests a cover's cost against a lower bound.
 */
#include "algorithms/optimality.hpp"

#include <cmath>

namespace kov {

bool integer_costs(const std::vector<float>& costs) {
    for (float c : costs)
        if (!(std::isfinite(c) && std::trunc(c) == c)) return false;
    return true;
}

bool proves_optimal(double cost, double bound, bool integer) {
    if (!std::isfinite(cost) || !std::isfinite(bound)) return false;
    // A bound of 7.0000005 rounds up to 7, not 8, so cost 8 stays unproven.
    if (integer) return cost <= std::ceil(bound - proof_tolerance);
    return cost - bound <= proof_tolerance;
}

}  // namespace kov
