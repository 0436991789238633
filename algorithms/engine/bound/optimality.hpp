// When a lower bound proves a cover optimal. Every cover costs a whole
// multiple of the instance's cost quantum (core/exact_sum.hpp), so a bound
// above cost - quantum rules out every cover cheaper than `cost`. The test is
// exact in floating point: no tolerance, whatever the size of the costs.
#pragma once

#include <vector>

namespace kov {

// True when every cost is a whole number (so that every cover costs one).
bool integer_costs(const std::vector<float>& costs);

// True when `bound`, a lower bound on the cost of every cover, proves a cover
// of cost at most `cost` optimal on an instance of cost quantum `quantum`:
// bound > cost - quantum, compared exactly. Never true for a cost or bound
// that is not finite, nor for a quantum of 0 (a cost that is not finite).
bool proves_optimal(double cost, double bound, double quantum);

// The least bound that proves a cover of cost `cost` optimal by
// proves_optimal; +infinity for a cost that is not finite or a quantum of 0.
double proof_target(double cost, double quantum);

// `bound` raised to the least whole multiple of `quantum` at or above it:
// where every cover of least cost costs such a multiple, a bound as good,
// exact (2.0 for 1.9999999999999973 on whole costs). `bound` itself for a
// quantum of 0 or infinity, or a bound that is not finite.
double bound_on_grid(double bound, double quantum);

}  // namespace kov
