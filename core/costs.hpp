// Costs as the user gave them and as the search weighs them. kov holds each
// given cost in double precision; its searches weigh a column by the greatest
// float at or below that cost. So every cover's single-precision cost is at
// most its given cost, and every lower bound proven on the single-precision
// instance holds for the given costs too.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kov {

// The greatest float at or below `given`, a cost of 0 or more of at most the
// largest float.
float guide_cost(double given);

// guide_cost of every cost.
std::vector<float> guide_costs(std::span<const double> given);

// Why `cost` cannot be a column's cost, in a few words ("is not a number",
// "is infinite", "is negative"), or nothing when it can.
std::optional<std::string> cost_fault(double cost);

}  // namespace kov
