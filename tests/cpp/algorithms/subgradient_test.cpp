/*
 * Checks the Lagrangian bound, the subgradient norm and the multiplier update against values
 * worked out by hand on a core of three rows.
 */
#include "algorithms/subgradient.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "test_instances.hpp"

namespace kov {
namespace {

// Core: rows 0..2; columns A = {0, 1} cost 1, B = {1, 2} cost 4, C = {2} cost 0.5.
Instance small_core() { return test::make_instance({{0, 1}, {1, 2}, {2}}, {1.0f, 4.0f, 0.5f}); }

TEST(LagrangianSolution, BoundIsSumOfMultipliersPlusNegativeReducedCosts) {
    auto core = small_core();
    std::vector<float> reduced{9.0f};
    std::vector<cidx> cols{7};
    float lb = lagrangian_solution(core, {1.0f, 2.0f, 1.0f}, reduced, cols);
    // reduced costs: A 1-1-2 = -2, B 4-2-1 = 1, C 0.5-1 = -0.5
    EXPECT_EQ(reduced, (std::vector<float>{-2.0f, 1.0f, -0.5f}));
    EXPECT_EQ(cols, (std::vector<cidx>{0, 2}));
    // The multipliers add up to 4; only A and C have negative reduced costs, giving 1.5.
    EXPECT_EQ(lb, 4.0f - 2.0f - 0.5f);
}

TEST(SubgradientNorm, SumsSquaredDeviationFromSingleCover) {
    EXPECT_EQ(subgradient_norm({1, 1, 1}), 0.0f);
    EXPECT_EQ(subgradient_norm({0, 3, 1}), 1.0f + 4.0f);
}

TEST(UpdateMultipliers, StepsAlongSubgradientAndClamps) {
    // factor = ((10 - 4) * 0.5) / 2 = 1.5
    std::vector<float> mults{1.0f, 2.0f, 999999.5f, 2.0f};
    // Uncovered rows rise by 1.5, the row covered twice falls by 1.5, and the last, 2 - 3 = -1,
    // stops at 0.
    update_multipliers(mults, 10.0f, 4.0f, 0.5f, 2.0f, {0, 2, 0, 3});
    EXPECT_EQ(mults, (std::vector<float>{2.5f, 0.5f, 1000000.0f, 0.0f}));
}

}  // namespace
}  // namespace kov
