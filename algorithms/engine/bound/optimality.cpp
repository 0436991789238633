#include "algorithms/engine/bound/optimality.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace kov {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// cost - quantum as s + e exactly (Knuth's two-sum): s rounded, e its error.
std::pair<double, double> exact_difference(double cost, double quantum) {
    double s = cost - quantum;
    double v = s - cost;
    double e = (cost - (s - v)) + (-quantum - v);
    return {s, e};
}

}  // namespace

bool integer_costs(const std::vector<float>& costs) {
    for (float c : costs)
        if (!(std::isfinite(c) && std::trunc(c) == c)) return false;
    return true;
}

bool proves_optimal(double cost, double bound, double quantum) {
    if (!std::isfinite(cost) || !std::isfinite(bound) || !(quantum > 0.0)) return false;
    // Every cost 0: every cover costs 0.
    if (std::isinf(quantum)) return true;
    // bound > s + e, where |e| is at most half an ulp of s.
    auto [s, e] = exact_difference(cost, quantum);
    return bound > s || (bound == s && e < 0.0);
}

double proof_target(double cost, double quantum) {
    if (!std::isfinite(cost) || !(quantum > 0.0)) return inf;
    if (std::isinf(quantum)) return -inf;
    auto [s, e] = exact_difference(cost, quantum);
    return e < 0.0 ? s : std::nextafter(s, inf);
}

double bound_on_grid(double bound, double quantum) {
    if (!std::isfinite(bound) || !(quantum > 0.0) || std::isinf(quantum)) return bound;
    // quantum is a power of two: the quotient is exact, but where it leaves
    // the range of doubles.
    const double steps = bound / quantum;
    if (!std::isfinite(steps) || steps * quantum != bound) return bound;
    return std::ceil(steps) * quantum;
}

}  // namespace kov
