#include "core/exact_sum.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace kov {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

ExactSum sum_of(const std::vector<float>& xs) {
    ExactSum s;
    for (float x : xs) s.add(x);
    return s;
}

// The cases where single-precision sums go wrong: an initial cover of 1e8 and
// 400 columns of 3 (summed in order, each 3 is lost against 1e8), and 1000
// columns of 0.1f (summed in order, 99.99905).
TEST(ExactSum, KeepsWhatSinglePrecisionLoses) {
    std::vector<float> big{1e8f};
    big.insert(big.end(), 400, 3.0f);
    EXPECT_EQ(sum_of(big).nearest(), 1e8 + 1200);
    // Floats near 1e8 are 8 apart: 3 is under half a step, but the full 100001200 is a multiple of
    // 8 and so fits a float.
    EXPECT_EQ(sum_of(big).nearest_float(), 100001200.0f);

    std::vector<float> tenths(1000, 0.1f);
    double exact = 1000.0 * static_cast<double>(0.1f);  // 34 bits: exact in a double
    EXPECT_EQ(sum_of(tenths).nearest(), exact);
    EXPECT_EQ(sum_of(tenths).upward(), exact);
    EXPECT_EQ(sum_of(tenths).downward(), exact);
    // The exact sum is about 100.0000015, and floats near 100 lie about 0.0000076 apart, so it
    // rounds to 100.
    EXPECT_EQ(sum_of(tenths).nearest_float(), 100.0f);
}

// Terms whose sum spans more bits than a double holds: the three roundings
// bracket it and differ by one step.
TEST(ExactSum, RoundsASumBeyondADoubleEachWayAsked) {
    ExactSum s = sum_of({1e30f, 1e-30f});
    double big = static_cast<double>(1e30f);
    EXPECT_EQ(s.nearest(), big);
    EXPECT_EQ(s.downward(), big);
    EXPECT_EQ(s.upward(), std::nextafter(big, inf));
    ExactSum negative = sum_of({-1e30f, -1e-30f});
    // For a negative sum upward means towards zero, so the tiny term vanishes here and shows in
    // the downward reading instead.
    EXPECT_EQ(negative.upward(), -big);
    EXPECT_EQ(negative.downward(), -std::nextafter(big, inf));
}

TEST(ExactSum, RoundsTiesToEvenWhenNarrowedToAFloat) {
    // Floats from 2^24 on are 2 apart. 16777217 lies midway between 16777216 and 16777218, and
    // 16777219 midway between 16777218 and 16777220; the neighbour with the even significand wins,
    // so one goes down and the other up.
    EXPECT_EQ(sum_of({16777216.0f, 1.0f}).nearest_float(), 16777216.0f);
    EXPECT_EQ(sum_of({16777216.0f, 3.0f}).nearest_float(), 16777220.0f);
    EXPECT_EQ(sum_of({16777216.0f, 1.0f}).nearest(), 16777217.0);
    EXPECT_EQ(sum_of({float_max, float_max}).nearest_float(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(sum_of({float_max, float_max}).nearest(), 2.0 * static_cast<double>(float_max));
}

TEST(ExactSum, CancelsExactly) {
    ExactSum s = sum_of({1e20f, 1e-20f, -1e20f});
    EXPECT_EQ(s.nearest(), static_cast<double>(1e-20f));
    s.add(-1e-20f);
    EXPECT_TRUE(s.is_zero());
    EXPECT_EQ(s.nearest(), 0.0);
    EXPECT_EQ(sum_of({std::numeric_limits<float>::denorm_min(), 1.0f}).downward(), 1.0);
}

// Sums that a double holds exactly, in any order: the exact sum equals the
// double sum in every order, bit for bit.
TEST(ExactSum, MatchesExactDoubleSumsInAnyOrder) {
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> exponent(-10, 10);
    std::uniform_int_distribution<std::uint32_t> mantissa(0, (1u << 24) - 1);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<float> xs(1 + gen() % 300);
        double reference = 0.0;
        for (float& x : xs) {
            // Each term is below 2^11 and a multiple of 2^-33, so 300 of them stay below 2^20: 53
            // bits, just what a double holds.
            x = std::ldexp(static_cast<float>(mantissa(gen)), exponent(gen) - 23);
            reference += x;  // spans 2^-33 to 2^19: exact
        }
        double first = sum_of(xs).nearest();
        std::shuffle(xs.begin(), xs.end(), gen);
        EXPECT_EQ(sum_of(xs).nearest(), first);
        EXPECT_EQ(first, reference);
        EXPECT_EQ(sum_of(xs).upward(), reference);
    }
}

TEST(ExactSum, RefusesValuesThatAreNotFinite) {
    ExactSum s;
    EXPECT_THROW(s.add(std::numeric_limits<float>::infinity()), std::invalid_argument);
    EXPECT_THROW(s.add(std::numeric_limits<float>::quiet_NaN()), std::invalid_argument);
    // A refused value leaves the sum as it was, so it can still be used after the exception.
    EXPECT_TRUE(s.is_zero());
}

// Doubles of every size, from the smallest subnormal to the largest finite,
// sum exactly: what cancels leaves the tiny terms, bit for bit.
TEST(ExactSum, HoldsEveryDoubleExactly) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double huge = std::numeric_limits<double>::max();
    ExactSum s;
    for (double x : {huge, 0.1, tiny, -huge, 1e-300}) s.add(x);
    ExactSum rest;
    for (double x : {0.1, 1e-300, tiny}) rest.add(x);
    EXPECT_EQ(s.nearest(), rest.nearest());
    EXPECT_EQ(s.downward(), 0.1);
    EXPECT_EQ(s.upward(), std::nextafter(0.1, inf));
    ExactSum two;
    two.add(huge);
    two.add(huge);
    EXPECT_EQ(two.nearest(), inf);
    EXPECT_EQ(two.downward(), huge);
    // 16777217 + 16777216 is exact in a double, not in a float.
    std::vector<double> costs{16777217.0, 16777216.0, 0.439};
    EXPECT_EQ(exact_cost(costs, std::vector<cidx>{0, 1}).nearest, 33554433.0);
    EXPECT_EQ(exact_cost(costs, std::vector<cidx>{2}).nearest, 0.439);
    EXPECT_EQ(cost_quantum(std::span<const double>(costs.data(), 2)), 1.0);
}

TEST(ExactCost, CostsTheColumnsGiven) {
    std::vector<float> costs{1e8f, 3.0f, 0.5f};
    std::vector<cidx> cols{1, 0, 2};
    ExactCost c = exact_cost(costs, cols);
    EXPECT_EQ(c.nearest, 100000003.5);
    EXPECT_EQ(c.upper, 100000003.5);
    EXPECT_EQ(c.lower, 100000003.5);
    EXPECT_EQ(c.rounded, 100000000.0f);
}

struct QuantumCase {
    std::vector<float> costs;
    double quantum;
};

class CostQuantum : public testing::TestWithParam<QuantumCase> {};

// 0.1f is 13421773 * 2^-27 with an odd factor, hence 2^-27, and 1e8 is 390625 * 2^8, hence 256.
// Zero is a multiple of every power, so lists without a positive cost give infinity; an infinite
// cost gives 0.
TEST_P(CostQuantum, IsTheLargestPowerOfTwoDividingEveryCost) {
    EXPECT_EQ(cost_quantum(GetParam().costs), GetParam().quantum);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CostQuantum,
    testing::Values(QuantumCase{{1, 2, 3}, 1.0}, QuantumCase{{2, 4, 12}, 2.0},
                    QuantumCase{{0.5f, 1.5f, 0.0f}, 0.5}, QuantumCase{{0.1f}, 0x1p-27},
                    QuantumCase{{3.0f, 0.1f}, 0x1p-27}, QuantumCase{{1e8f}, 256.0},
                    QuantumCase{{std::numeric_limits<float>::denorm_min()}, 0x1p-149},
                    QuantumCase{{}, inf}, QuantumCase{{0.0f, 0.0f}, inf},
                    QuantumCase{{1.0f, std::numeric_limits<float>::infinity()}, 0.0}));

}  // namespace
}  // namespace kov
