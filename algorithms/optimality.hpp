// When a lower bound proves a cover optimal. With integer costs every cover
// costs a whole number, so a bound above k - 1 rules out every cover cheaper
// than k; with other costs only a cover at the bound itself is proven.
#pragma once

#include <vector>

namespace kov {

// Slack of the proof: a bound counts as reaching a value within this much.
inline constexpr double proof_tolerance = 1e-6;

// True when every cost is a whole number (so that every cover costs one).
bool integer_costs(const std::vector<float>& costs);

// True when `bound`, a lower bound on the cost of every cover, proves a cover
// of cost `cost` optimal: cost <= ceil(bound - 1e-6) for integer costs,
// cost <= bound + 1e-6 otherwise. Never true for a value that is not finite.
bool proves_optimal(double cost, double bound, bool integer);

}  // namespace kov
