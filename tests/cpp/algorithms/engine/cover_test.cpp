#include "algorithms/engine/cover.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

// Redundant columns leave, dearest first, and a column gives way to a
// strictly cheaper one covering the rows only it covers: by the given
// costs, which single precision (all 1e8 here) could not tell apart.
TEST(PolishCover, MakesTheCoverCheaperOnTheGivenCosts) {
    Instance inst = test::make_instance({{0, 1}, {0}, {1}, {0, 1}}, {1e8f, 1e8f, 1e8f, 1e8f});
    const std::vector<double> given{100000003.0, 100000001.0, 100000001.0, 100000002.0};
    std::vector<cidx> cover{0, 1};   // 1 is redundant, 3 covers 0's rows for less
    EXPECT_TRUE(polish_cover(inst, given, cover));
    EXPECT_EQ(cover, (std::vector<cidx>{3}));
    EXPECT_FALSE(polish_cover(inst, given, cover));
    // {1, 2} is left as it is: no one column is cheaper than either.
    std::vector<cidx> pair{2, 1};
    EXPECT_FALSE(polish_cover(inst, given, pair));
    // Either row type, the same result.
    WideInstance wide = widened(inst, given);
    std::vector<cidx> wide_cover{0, 1};
    EXPECT_TRUE(polish_cover(wide, wide.given_costs, wide_cover));
    EXPECT_EQ(wide_cover, (std::vector<cidx>{3}));
}

// On random instances the polished cover stays a cover, costs no more, and
// keeps no redundant column.
TEST(PolishCover, KeepsACoverAndLeavesNoRedundantColumn) {
    std::mt19937 gen(9);
    for (int trial = 0; trial < 300; ++trial) {
        Instance inst = test::random_instance(gen, 12, 20);
        std::vector<double> given;
        for (float c : inst.costs) given.push_back(static_cast<double>(c) + 0.25 * (gen() % 3));
        std::vector<cidx> cover;
        for (cidx j = 0; j < static_cast<cidx>(inst.costs.size()); ++j) cover.push_back(j);
        const double before = checked_cover(inst, given, cover).nearest;
        polish_cover(inst, given, cover);
        const double after = checked_cover(inst, given, cover).nearest;
        ASSERT_LE(after, before);
        for (std::size_t k = 0; k < cover.size(); ++k) {
            std::vector<cidx> fewer = cover;
            fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(k));
            EXPECT_THROW(checked_cover(inst, given, fewer), std::invalid_argument) << trial;
        }
    }
}

TEST(CheckGivenCosts, NamesTheFirstFault) {
    Instance inst = test::make_instance({{0}, {0}}, {1.0f, 16777216.0f});
    check_given_costs(inst, std::vector<double>{1.0, 16777217.0});
    test::expect_invalid_argument(
        [&] { check_given_costs(inst, std::vector<double>{1.0}); }, "1 given costs for 2 columns.");
    test::expect_invalid_argument(
        [&] { check_given_costs(inst, std::vector<double>{-1.0, 16777216.0}); },
        "The given cost of column 0 (-1) is negative.");
    test::expect_invalid_argument(
        [&] { check_given_costs(inst, std::vector<double>{1.0, 16777215.0}); },
        "The cost 16777216 of column 1 is not the single-precision guide of its given cost "
        "16777215 (the greatest float at or below it, 16777215).");
}

}  // namespace
}  // namespace kov
