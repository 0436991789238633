#include "algorithms/optimality.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace kov {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct ProofCase {
    double cost;
    double bound;
    bool integer;
    bool proven;
};

class Proof : public testing::TestWithParam<ProofCase> {};

TEST_P(Proof, FollowsTheRoundingRule) {
    const auto& c = GetParam();
    EXPECT_EQ(proves_optimal(c.cost, c.bound, c.integer), c.proven)
        << "cost " << c.cost << ", bound " << c.bound << ", integer " << c.integer;
}

INSTANTIATE_TEST_SUITE_P(Cases, Proof, testing::Values(
    // Integer costs: any bound above k - 1 proves a cover of cost k.
    ProofCase{429, 428.0001, true, true},
    ProofCase{429, 429.0, true, true},
    ProofCase{182, 181.2, true, true},
    // A bound at k - 1 itself, or within the tolerance of it, proves nothing.
    ProofCase{429, 428.0, true, false},
    ProofCase{429, 428.0000005, true, false},
    // An LP value strictly below the optimum: the integrality gap stays open.
    ProofCase{174, 172.15, true, false},
    ProofCase{18, 13.5, true, false},
    // Other costs: only a cover at the bound.
    ProofCase{2.5, 2.4999995, false, true},
    ProofCase{2.5, 2.49, false, false},
    // A bound above the cost (an upper bound misread as a lower one) still
    // proves: the caller guarantees the bound is a bound.
    ProofCase{10, 12, false, true},
    // Values that are not finite never prove anything.
    ProofCase{inf, 5, true, false},
    ProofCase{5, -inf, true, false},
    ProofCase{5, nan, false, false},
    ProofCase{nan, 5, true, false}));

TEST(IntegerCosts, OnlyWholeFiniteNumbers) {
    EXPECT_TRUE(integer_costs({}));
    EXPECT_TRUE(integer_costs({1.0f, 2.0f, 0.0f, 16777216.0f}));
    EXPECT_FALSE(integer_costs({1.0f, 2.5f}));
    EXPECT_FALSE(integer_costs({1.0f, std::numeric_limits<float>::infinity()}));
    EXPECT_FALSE(integer_costs({std::numeric_limits<float>::quiet_NaN()}));
}

}  // namespace
}  // namespace kov
