/*
 * Holds a sum of doubles as one wide integer, so that adding never rounds and the order of the
 * terms cannot change the result; rounding happens once, when a total is read. Each double is
 * split into an integer and a shift, added into the limbs at that bit position, and turned back
 * into floating point by one shared rounding routine behind the public readers. The cost quantum
 * needs no sum: it comes from the lowest set bit among the costs, found through the same split.
 */
#include "core/exact_sum.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kov {

namespace {

constexpr int limb_bits = 64;
// The fixed-point value is the sum times 2^1074.
constexpr int unit_exponent = -1074;

struct DoubleParts {
    std::uint64_t mantissa;  // with the hidden bit of a normal double
    int shift;               // the value is mantissa * 2^(shift + unit_exponent)
};

// Drops the sign, so a caller that needs it reads it from the double. Subnormals and the smallest
// normal exponent both get shift 0, since they share one scale and differ by the hidden bit. For
// 1.0 the biased exponent is 1023, giving mantissa 2^52 and shift 1022: 2^52 * 2^(1022 - 1074) =
// 1.
DoubleParts parts(double x) {
    auto bits = std::bit_cast<std::uint64_t>(x);
    auto biased = static_cast<int>((bits >> 52) & 0x7ffu);
    std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0) return {fraction, 0};
    return {fraction | (std::uint64_t{1} << 52), biased - 1};
}

template <typename Cost>
ExactCost exact_cost_of(std::span<const Cost> costs, std::span<const cidx> cols) {
    ExactSum sum;
    for (cidx j : cols) sum.add(costs[static_cast<std::size_t>(j)]);
    return {sum.nearest(), sum.upward(), sum.downward(), sum.nearest_float()};
}

template <typename Cost>
double cost_quantum_of(std::span<const Cost> costs) {
    int least = std::numeric_limits<int>::max();
    for (Cost c : costs) {
        if (!std::isfinite(c)) return 0.0;
        auto [mantissa, shift] = parts(c);
        if (mantissa == 0) continue;
        // 0.75 has its lowest set bit at 1021 + 51 = 1072 and 2.0 at 1023 + 52 = 1075; the smaller
        // wins, and the quantum is 2^(1072 - 1074) = 0.25.
        least = std::min(least, shift + std::countr_zero(mantissa));
    }
    if (least == std::numeric_limits<int>::max()) return std::numeric_limits<double>::infinity();
    return std::ldexp(1.0, least + unit_exponent);
}

}  // namespace

void ExactSum::add(double x) {
    if (!std::isfinite(x))
        throw std::invalid_argument(fmt::format("A sum of costs met {}, which is not finite.", x));
    auto [mantissa, shift] = parts(x);
    if (mantissa == 0) return;
    auto limb = static_cast<std::size_t>(shift / limb_bits);
    // The 53 bits can straddle two limbs: 1.0 has shift 1022, hence limb 15, offset 62, low 0 and
    // high 2^50. The largest shift, 2045, lands in limb 31, so limb + 1 exists.
    int offset = shift % limb_bits;
    std::uint64_t low = mantissa << offset;
    // Offset 0 is a case of its own because shifting a 64-bit value by 64 is undefined.
    std::uint64_t high = offset == 0 ? 0 : mantissa >> (limb_bits - offset);
    if (!std::signbit(x)) {
        std::uint64_t carry = 0;
        for (std::size_t k = limb; k < limbs_.size(); ++k) {
            std::uint64_t term = k == limb ? low : k == limb + 1 ? high : 0;
            std::uint64_t before = limbs_[k];
            std::uint64_t sum = before + term;
            std::uint64_t out = sum < before ? 1 : 0;
            sum += carry;
            out += sum < carry ? 1 : 0;
            limbs_[k] = sum;
            carry = out;
            // The limb after the first is visited even without a carry, because it receives the
            // high part.
            if (carry == 0 && k > limb) break;
        }
    } else {
        std::uint64_t borrow = 0;
        for (std::size_t k = limb; k < limbs_.size(); ++k) {
            std::uint64_t term = k == limb ? low : k == limb + 1 ? high : 0;
            std::uint64_t before = limbs_[k];
            std::uint64_t diff = before - term;
            std::uint64_t out = before < term ? 1 : 0;
            out += diff < borrow ? 1 : 0;
            diff -= borrow;
            limbs_[k] = diff;
            borrow = out;
            if (borrow == 0 && k > limb) break;
        }
    }
}

bool ExactSum::is_zero() const {
    for (auto limb : limbs_)
        if (limb != 0) return false;
    return true;
}

double ExactSum::rounded(int precision, Rounding mode, int least_bit) const {
    auto magnitude = limbs_;
    bool negative = (magnitude.back() >> (limb_bits - 1)) != 0;
    if (negative) {
        // Two's complement negation.
        std::uint64_t carry = 1;
        for (auto& limb : magnitude) {
            limb = ~limb + carry;
            carry = (carry != 0 && limb == 0) ? 1 : 0;
        }
        // Rounding now works on the magnitude, so the directions swap: from here on, upward means
        // away from zero and downward means towards it.
        if (mode == Rounding::upward) mode = Rounding::downward;
        else if (mode == Rounding::downward) mode = Rounding::upward;
    }
    int top = -1;
    for (int k = static_cast<int>(magnitude.size()) - 1; k >= 0 && top < 0; --k)
        if (magnitude[static_cast<std::size_t>(k)] != 0)
            top = k * limb_bits + (limb_bits - 1 - std::countl_zero(magnitude[static_cast<std::size_t>(k)]));
    if (top < 0) return 0.0;
    auto bit = [&](int k) {
        return (magnitude[static_cast<std::size_t>(k / limb_bits)] >> (k % limb_bits)) & 1u;
    };
    // The floor at least_bit gives tiny values fewer bits, as subnormals have. For 2^-150 read as
    // a float, top is 924 and low is 925: nothing is kept, the half bit is set, and the tie goes
    // to the even value 0.
    int low = std::max(least_bit, top - precision + 1);
    std::uint64_t kept = 0;
    for (int k = top; k >= low; --k) kept = (kept << 1) | bit(k);
    bool half = low > 0 && bit(low - 1) != 0;
    bool below_half = false;
    for (int k = low - 2; k >= 0 && !below_half; --k) below_half = bit(k) != 0;
    bool inexact = half || below_half;
    switch (mode) {
        case Rounding::nearest:
            // At 53 bits, 2^53 + 1 is a tie with an even kept part and stays 2^53, while 2^53 + 3
            // has an odd one and goes up to 2^53 + 4.
            if (half && (below_half || (kept & 1u) != 0)) ++kept;
            break;
        case Rounding::upward:
            if (inexact) ++kept;
            break;
        case Rounding::downward:
            break;
    }
    // A round-up may carry kept to 2^precision, which a double still holds exactly.
    double value = std::ldexp(static_cast<double>(kept), low + unit_exponent);
    // Beyond the largest double: rounding towards zero stops at it.
    if (std::isinf(value) && mode == Rounding::downward) value = std::numeric_limits<double>::max();
    return negative ? -value : value;
}

double ExactSum::nearest() const { return rounded(53, Rounding::nearest); }
double ExactSum::upward() const { return rounded(53, Rounding::upward); }
double ExactSum::downward() const { return rounded(53, Rounding::downward); }

float ExactSum::nearest_float() const {
    // Rounded to 24 bits, the value is exact in a double; only the range is left.
    // The smallest float weighs 2^-149: bit 925 of the fixed point.
    double value = rounded(24, Rounding::nearest, 1074 - 149);
    // Tested before the cast, because converting a double outside the float range is undefined.
    if (std::fabs(value) > static_cast<double>(float_max))
        return value > 0.0 ? std::numeric_limits<float>::infinity()
                           : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

ExactCost exact_cost(std::span<const float> costs, std::span<const cidx> cols) {
    return exact_cost_of(costs, cols);
}

ExactCost exact_cost(std::span<const double> costs, std::span<const cidx> cols) {
    return exact_cost_of(costs, cols);
}

double cost_quantum(std::span<const float> costs) { return cost_quantum_of(costs); }

double cost_quantum(std::span<const double> costs) { return cost_quantum_of(costs); }

}  // namespace kov
