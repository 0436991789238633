/*
 * Checks the subgradient steps on a hand-computed core of three rows, then compares count_cover()
 * with a plain reference count on random columns. The expected floats are exact, so the
 * comparisons need no tolerance.
 */
#include "algorithms/search/subgradient.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

// Core: rows 0..2; columns A = {0, 1} cost 1, B = {1, 2} cost 4, C = {2} cost 0.5.
Instance small_core() { return test::make_instance({{0, 1}, {1, 2}, {2}}, {1.0f, 4.0f, 0.5f}); }

TEST(LagrangianSolution, BoundIsSumOfMultipliersPlusNegativeReducedCosts) {
    auto core = small_core();
    // Both outputs start with stale content of the wrong length, so the call must replace it
    // rather than append.
    std::vector<float> reduced{9.0f};
    std::vector<cidx> cols{7};
    float lb = lagrangian_solution(core, {1.0f, 2.0f, 1.0f}, reduced, cols);
    // reduced costs: A 1-1-2 = -2, B 4-2-1 = 1, C 0.5-1 = -0.5
    EXPECT_EQ(reduced, (std::vector<float>{-2.0f, 1.0f, -0.5f}));
    EXPECT_EQ(cols, (std::vector<cidx>{0, 2}));
    EXPECT_EQ(lb, 4.0f - 2.0f - 0.5f);
}

TEST(SubgradientNorm, SumsSquaredDeviationFromSingleCover) {
    EXPECT_EQ(subgradient_norm({1, 1, 1}), 0.0f);
    EXPECT_EQ(subgradient_norm({0, 3, 1}), 1.0f + 4.0f);
}

TEST(UpdateMultipliers, StepsAlongSubgradientAndClamps) {
    // factor = ((10 - 4) * 0.5) / 2 = 1.5
    std::vector<float> mults{1.0f, 2.0f, 999999.5f, 2.0f};
    // With factor 1.5 the rows move by 1.5 * (1 - count): 1 + 1.5 = 2.5, 2 - 1.5 = 0.5, 999999.5 +
    // 1.5 is capped at 1000000, and 2 - 3 = -1 is raised to 0.
    update_multipliers(mults, 10.0f, 4.0f, 0.5f, 2.0f, {0, 2, 0, 3});
    EXPECT_EQ(mults, (std::vector<float>{2.5f, 0.5f, 1000000.0f, 0.0f}));
}

// Columns of 0 to 20 rows, a row listed twice, in a shuffled order with
// columns skipped and repeated: the counts a column-by-column reading with
// an early exit gives.
TEST(CountCover, MatchesTheColumnByColumnCount) {
    std::mt19937 gen(3);
    for (int round = 0; round < 40; ++round) {
        const int m = 4 + round;
        std::uniform_int_distribution<int> len(0, 20), row(0, m - 1);
        Instance core;
        for (int j = 0; j < 30; ++j) {
            std::vector<ridx> list;
            // Rows are drawn with replacement, so a column may list a row repeatedly, and each
            // listing counts.
            for (int k = len(gen); k > 0; --k) list.push_back(static_cast<ridx>(row(gen)));
            if (j == 5 && !list.empty()) list.push_back(list.front());
            core.add(list, 1.0f);
        }
        std::vector<std::pair<float, cidx>> order;
        for (cidx j = 0; j < 30; ++j)
            if (j % 4 != 1) order.emplace_back(0.0f, j);
        order.emplace_back(0.0f, 29);
        std::shuffle(order.begin(), order.end(), gen);
        // Column 29 is skipped by the loop, as 29 % 4 is 1, then added twice. This last reading
        // finds its rows covered and must add nothing.
        order.emplace_back(0.0f, 29);

        std::vector<std::uint32_t> want(static_cast<std::size_t>(m), 0);
        for (const auto& [r, j] : order) {
            auto col = core.cols[static_cast<std::uint64_t>(j)];
            bool fresh = false;
            // Freshness is settled before counting. One uncovered row is enough for the whole
            // column to count, including rows already covered.
            for (ridx i : col) fresh = fresh || want[static_cast<std::size_t>(i)] == 0;
            if (fresh)
                for (ridx i : col) ++want[static_cast<std::size_t>(i)];
        }
        std::vector<std::uint32_t> got(static_cast<std::size_t>(m), 0);
        count_cover(core, order, got);
        ASSERT_EQ(got, want) << "round " << round;
    }
}

}  // namespace
}  // namespace kov
