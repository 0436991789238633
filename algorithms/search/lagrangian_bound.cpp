#include "algorithms/search/lagrangian_bound.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace kov {

namespace {

// Unit roundoff of double precision.
constexpr double unit_roundoff = 0x1p-53;

}  // namespace

// Every operation rounds to nearest, so the computed reduced cost of column j
// is off by at most gamma(|j|) (c_j + sum u_i) and the final sum of k terms by
// at most gamma(k) times the sum of their magnitudes, gamma(k) = k u / (1 - k u)
// for the unit roundoff u; min(0, .) enlarges no error. The allowance bounds
// both, so the result never exceeds L(mults).
template <typename Inst>
double lagrangian_bound(const Inst& inst, std::span<const float> mults) {
    if (mults.size() != inst.rows.size())
        throw std::invalid_argument(fmt::format(
            "A bound needs one multiplier per row: got {} for {} rows.", mults.size(),
            inst.rows.size()));
    const auto* idxs = inst.cols.idxs.data();
    const std::uint64_t* begs = inst.cols.begs.data();
    const float* u = mults.data();
    const std::uint64_t n = inst.cols.size();
    // A negative multiplier counts as 0: L is a bound only for u >= 0.
    auto at = [u](std::size_t i) { return std::max(0.0, static_cast<double>(u[i])); };
    double total = 0.0;
    double magnitude = 0.0;  // of the terms of the final sum
    for (std::size_t i = 0; i < mults.size(); ++i) {
        double x = at(i);
        total += x;
        magnitude += x;
    }
    double column_error = 0.0;  // sum over columns of |j| (c_j + sum u_i)
    for (std::uint64_t j = 0; j < n; ++j) {
        double r = inst.costs[j];
        double size = std::fabs(r);
        for (std::uint64_t p = begs[j]; p < begs[j + 1]; ++p) {
            double x = at(static_cast<std::size_t>(idxs[p]));
            r -= x;
            size += x;
        }
        column_error += static_cast<double>(begs[j + 1] - begs[j]) * size;
        if (r < 0.0) {
            total += r;
            magnitude -= r;
        }
    }
    auto terms = static_cast<double>(mults.size() + n);
    // k u stays far below 1/2 here, so 2 k u bounds gamma(k).
    return total - 2.0 * unit_roundoff * (column_error + terms * magnitude);
}

template double lagrangian_bound<Instance>(const Instance&, std::span<const float>);
template double lagrangian_bound<WideInstance>(const WideInstance&, std::span<const float>);

float float_at_or_below(double bound) {
    if (std::isnan(bound)) return std::numeric_limits<float>::quiet_NaN();
    if (bound > static_cast<double>(float_max)) return float_max;
    if (bound < -static_cast<double>(float_max)) return -std::numeric_limits<float>::infinity();
    auto f = static_cast<float>(bound);
    if (static_cast<double>(f) > bound) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    return f;
}

}  // namespace kov
