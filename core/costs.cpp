/*
 * Turns double costs into floats that do not exceed them, and says why a value cannot be a cost.
 */
#include "core/costs.hpp"

#include <cmath>
#include <limits>

namespace kov {

float guide_cost(double given) {
    auto f = static_cast<float>(given);
    // The cast rounds to nearest: 0.1 becomes about 0.1000000015, too high, so one step down gives
    // about 0.099999994.
    if (static_cast<double>(f) > given) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    return f;
}

std::vector<float> guide_costs(std::span<const double> given) {
    std::vector<float> out(given.size());
    for (std::size_t j = 0; j < given.size(); ++j) out[j] = guide_cost(given[j]);
    return out;
}

std::optional<std::string> cost_fault(double cost) {
    if (std::isnan(cost)) return "is not a number";
    if (std::isinf(cost)) return "is infinite";
    if (cost < 0.0) return "is negative";
    return std::nullopt;
}

}  // namespace kov
