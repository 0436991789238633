#include "core/costs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace kov {
namespace {

// The guide cost is the greatest float at or below the given cost: equal
// where a float holds it, one float below where it rounds up otherwise.
TEST(GuideCost, IsTheGreatestFloatAtOrBelow) {
    EXPECT_EQ(guide_cost(3.0), 3.0f);
    EXPECT_EQ(guide_cost(16777217.0), 16777216.0f);
    EXPECT_EQ(guide_cost(100000001.0), 100000000.0f);
    EXPECT_EQ(guide_cost(0.0), 0.0f);
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> any(0.0, 1e9);
    for (int k = 0; k < 100000; ++k) {
        const double c = k % 2 == 0 ? any(gen) : std::ldexp(any(gen), -40);
        const float g = guide_cost(c);
        ASSERT_LE(static_cast<double>(g), c);
        ASSERT_GT(static_cast<double>(std::nextafter(g, std::numeric_limits<float>::infinity())), c);
    }
}

TEST(CostFault, NamesWhatNoCostMayBe) {
    EXPECT_EQ(cost_fault(std::nan("")), "is not a number");
    EXPECT_EQ(cost_fault(std::numeric_limits<double>::infinity()), "is infinite");
    EXPECT_EQ(cost_fault(-1e-300), "is negative");
    EXPECT_FALSE(cost_fault(0.0).has_value());
    EXPECT_FALSE(cost_fault(1e300).has_value());
}

}  // namespace
}  // namespace kov
