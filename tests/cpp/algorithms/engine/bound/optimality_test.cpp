#include "algorithms/engine/bound/optimality.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kov {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct ProofCase {
    double cost;
    double bound;
    double quantum;
    bool proven;
};

class Proof : public testing::TestWithParam<ProofCase> {};

TEST_P(Proof, NeedsABoundAboveCostLessOneQuantum) {
    const auto& c = GetParam();
    EXPECT_EQ(proves_optimal(c.cost, c.bound, c.quantum), c.proven)
        << "cost " << c.cost << ", bound " << c.bound << ", quantum " << c.quantum;
}

INSTANTIATE_TEST_SUITE_P(Cases, Proof, testing::Values(
    // Whole-number costs: any bound above k - 1 proves a cover of cost k.
    ProofCase{429, 428.0001, 1, true},
    ProofCase{429, 429.0, 1, true},
    ProofCase{182, 181.2, 1, true},
    // A bound at k - 1 itself, or barely above it by less than a double can
    // tell, proves nothing.
    ProofCase{429, 428.0, 1, false},
    ProofCase{429, std::nextafter(428.0, inf), 1, true},
    // An LP value strictly below the optimum: the integrality gap stays open.
    ProofCase{174, 172.15, 1, false},
    ProofCase{18, 13.5, 1, false},
    // Even costs: covers cost even numbers, so a bound above k - 2 proves.
    ProofCase{18, 16.5, 2, true},
    // Halves: a bound above 2.0 proves 2.5, 2.49 too.
    ProofCase{2.5, 2.4999995, 0.5, true},
    ProofCase{2.5, 2.0, 0.5, false},
    // Tiny costs, on a quantum of 2^-47: five edges of 1e-7 against a
    // bound of 2.5e-7 is no proof, however close in absolute terms.
    ProofCase{5e-7, 2.5e-7, 0x1p-47, false},
    ProofCase{3e-7, 3e-7 - 0x1p-48, 0x1p-47, true},
    // Large costs with a fine quantum: 1e8 + 1200 is not proven by 1e8 + 800.
    ProofCase{1e8 + 1200, 1e8 + 800, 1, false},
    // The difference cost - quantum rounds in double, and the test still
    // tells the bound at it from one just above: cost 2^60 + 2^8 (exact),
    // quantum 1; 2^60 + 2^8 - 1 lies between two doubles.
    ProofCase{0x1p60 + 0x1p8, 0x1p60 + 0x1p8, 1, true},
    ProofCase{0x1p60 + 0x1p8, std::nextafter(0x1p60 + 0x1p8, 0.0), 1, false},
    // A bound above the cost (an upper bound misread as a lower one) still
    // proves: the caller guarantees the bound is a bound.
    ProofCase{10, 12, 0.5, true},
    // Every cost 0: every cover costs 0.
    ProofCase{0, 0, inf, true},
    // Values that are not finite, or no quantum, never prove anything.
    ProofCase{inf, 5, 1, false},
    ProofCase{5, -inf, 1, false},
    ProofCase{5, nan, 0.5, false},
    ProofCase{nan, 5, 1, false},
    ProofCase{5, 5, 0, false}));

TEST(ProofTarget, IsTheLeastBoundThatProves) {
    for (double quantum : {1.0, 2.0, 0.5, 0x1p-27, 0x1p-47})
        for (double cost : {0.0, 1.0, 5.0, 429.0, 182.0, 2.5, 1e7, 1e8 + 1200, 0x1p60 + 0x1p8}) {
            double t = proof_target(cost, quantum);
            EXPECT_TRUE(proves_optimal(cost, t, quantum)) << cost << " " << quantum;
            EXPECT_FALSE(proves_optimal(cost, std::nextafter(t, -inf), quantum))
                << cost << " " << quantum;
        }
    EXPECT_EQ(proof_target(inf, 1.0), inf);
    EXPECT_EQ(proof_target(5.0, 0.0), inf);
}

TEST(IntegerCosts, OnlyWholeFiniteNumbers) {
    EXPECT_TRUE(integer_costs({}));
    EXPECT_TRUE(integer_costs({1.0f, 2.0f, 0.0f, 16777216.0f}));
    EXPECT_FALSE(integer_costs({1.0f, 2.5f}));
    EXPECT_FALSE(integer_costs({1.0f, std::numeric_limits<float>::infinity()}));
    EXPECT_FALSE(integer_costs({std::numeric_limits<float>::quiet_NaN()}));
}

}  // namespace
}  // namespace kov
