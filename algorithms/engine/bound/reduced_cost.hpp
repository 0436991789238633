// Reduced costs and sums rounded so that a test built on them stays safe: a
// column is left out of every cheaper cover only when a number at or below
// its true reduced cost says so.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>

namespace kov {

// `x` rounded down to the next double when it is not exact: what a sum of
// two doubles becomes when its rounding must not raise it.
inline double below(double x) { return std::nextafter(x, -std::numeric_limits<double>::infinity()); }

// A number at or below the reduced cost c - sum of u_i over `rows`
// (negative multipliers counting as 0), computed in double precision less an
// allowance for its rounding.
template <typename Rows>
double reduced_cost_below(float cost, const Rows& rows, std::span<const float> mults) {
    double sum = 0.0;
    for (auto r : rows) sum += std::max(0.0, static_cast<double>(mults[static_cast<std::size_t>(r)]));
    const double c = cost;
    const double allowance = (c + sum) * std::ldexp(1.0, -52) * static_cast<double>(rows.size() + 2);
    return c - sum - allowance;
}

}  // namespace kov
