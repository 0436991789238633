#include "algorithms/search/greedy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

using test::make_instance;
using Cols = std::vector<cidx>;

constexpr cidx no_cap = 2147483647;

std::vector<float> zeros(std::size_t n) { return std::vector<float>(n, 0.0f); }

Cols sorted(Cols v) {
    std::sort(v.begin(), v.end());
    return v;
}

// rows 0 1; col 0 = {0} cost 2, col 1 = {1} cost 3.
TEST(Greedy, ReturnsFloatMaxAndChangesNothingWhenNothingIsLeftToDo) {
    auto inst = make_instance({{0}, {1}}, {2, 3});
    Greedy greedy;
    struct Case {
        Cols sol;
        cidx cap;
    };
    for (const auto& c : {Case{{0}, 1}, Case{{}, 0}, Case{{1, 0}, no_cap}}) {
        Cols sol = c.sol;
        EXPECT_EQ(greedy(inst, zeros(2), inst.costs, sol, c.cap, float_max), float_max);
        EXPECT_EQ(sol, c.sol);
    }
    Instance empty;
    Cols sol;
    EXPECT_EQ(greedy(empty, {}, {}, sol, no_cap, float_max), float_max);
    EXPECT_TRUE(sol.empty());
}

// rows 0 1 2: col 0 = {0} cost 2, col 1 = {1} cost 3, col 2 = {2} cost 4.
// Every column is needed; with cutoff 4 the second one already reaches it.
TEST(Greedy, NeededColumnsReachingTheCutoffLeaveTheSolutionAsBuilt) {
    auto inst = make_instance({{0}, {1}, {2}}, {2, 3, 4});
    Greedy greedy;
    Cols sol;
    EXPECT_EQ(greedy(inst, zeros(3), inst.costs, sol, no_cap, float_max), 9.0f);
    EXPECT_EQ(sol, (Cols{0, 1, 2}));
    sol.clear();
    EXPECT_EQ(greedy(inst, zeros(3), inst.costs, sol, no_cap, 4.0f), 5.0f);
    EXPECT_EQ(sol, (Cols{0, 1, 2}));
}

// rows 0 1 2: col 0 = {0} cost 2 and col 1 = {0} cost 1 are given, the
// construction adds col 2 = {1,2} cost 3. Both given columns are redundant;
// keeping the cheaper one gives the best cover, cost 4.
TEST(Greedy, PruningByCutoff) {
    auto inst = make_instance({{0}, {0}, {1, 2}}, {2, 1, 3});
    struct Case {
        float cutoff;
        float result;
        Cols sol;
    };
    // 4.5 and above: enumeration finds the cover of cost 4 below the cutoff.
    // 4 and 3.5: it finds nothing below the cutoff, which it returns.
    // 3: the needed column alone reaches the cutoff.
    for (const auto& c : {Case{float_max, 4.0f, {1, 2}}, Case{4.5f, 4.0f, {1, 2}},
                          Case{4.0f, 4.0f, {0, 1, 2}}, Case{3.5f, 3.5f, {0, 1, 2}},
                          Case{3.0f, 3.0f, {0, 1, 2}}}) {
        Greedy greedy;
        Cols sol{0, 1};
        EXPECT_EQ(greedy(inst, zeros(3), inst.costs, sol, no_cap, c.cutoff), c.result)
            << "cutoff " << c.cutoff;
        EXPECT_EQ(sol, c.sol) << "cutoff " << c.cutoff;
    }
}

// rows 0 1: col 0 = {0} cost 1 (given), col 1 = {0,1} cost 1, col 2 = {1}
// cost 2. The construction picks col 1, which makes the given col 0
// redundant while col 1 alone covers every row.
TEST(Greedy, GivenColumnThatBecomesRedundantIsRemoved) {
    auto inst = make_instance({{0}, {0, 1}, {1}}, {1, 1, 2});
    Greedy greedy;
    Cols sol{0};
    EXPECT_EQ(greedy(inst, zeros(2), inst.costs, sol, no_cap, float_max), 1.0f);
    EXPECT_EQ(sol, (Cols{1}));
}

// rows 0: col 0 = {} cost 1 (given), col 1 = {0} cost 1.
TEST(Greedy, GivenColumnWithoutRowsIsRemoved) {
    Instance inst;
    inst.add(std::vector<ridx>{}, 1.0f);
    inst.add(std::vector<ridx>{0}, 1.0f);
    inst.prepare();
    Greedy greedy;
    Cols sol{0};
    EXPECT_EQ(greedy(inst, zeros(1), inst.costs, sol, no_cap, float_max), 1.0f);
    EXPECT_EQ(sol, (Cols{1}));
}

// rows 0 1 2: col 0 = {0} cost 1 (given), col 1 = {0,1} cost 1, col 2 = {2}
// cost 2. Cap 2: the construction adds col 1 and stops with row 2 open; the
// pruning still drops col 0.
TEST(Greedy, CapStopsTheConstructionAndPruningStillRuns) {
    auto inst = make_instance({{0}, {0, 1}, {2}}, {1, 1, 2});
    Greedy greedy;
    Cols sol{0};
    EXPECT_EQ(greedy(inst, zeros(3), inst.costs, sol, 2, float_max), 1.0f);
    EXPECT_EQ(sol, (Cols{1}));
}

// Given: E = {0..k-1} cost 5 and c_i = {i} cost 1 for i < k; the
// construction adds N = {k} cost 1. All k+1 given columns are redundant.
// k = 9: 10 candidates, enumerated exactly: keep E, cost 1 + 5.
// k = 10: 11 candidates: E, the most expensive, is dropped first, which makes
// every c_i needed: cost 1 + 10.
TEST(Greedy, TenRedundantCandidatesAreEnumeratedElevenFirstLoseTheMostExpensive) {
    for (int k : {9, 10}) {
        std::vector<std::vector<ridx>> cols;
        std::vector<float> costs;
        std::vector<ridx> all;
        for (int i = 0; i < k; ++i) {
            cols.push_back({static_cast<ridx>(i)});
            costs.push_back(1.0f);
            all.push_back(static_cast<ridx>(i));
        }
        cols.push_back(all);   // E, column k
        costs.push_back(5.0f);
        cols.push_back({static_cast<ridx>(k)});  // N, column k + 1
        costs.push_back(1.0f);
        auto inst = make_instance(cols, costs);

        Cols sol;
        for (int j = 0; j <= k; ++j) sol.push_back(j);
        Greedy greedy;
        float cost = greedy(inst, zeros(inst.rows.size()), inst.costs, sol, no_cap, float_max);
        if (k == 9) {
            EXPECT_EQ(cost, 6.0f);
            EXPECT_EQ(sol, (Cols{9, 10}));
        } else {
            EXPECT_EQ(cost, 11.0f);
            Cols expected{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11};
            EXPECT_EQ(sol, expected);
        }
    }
}

// rows 0 1 2: col 0 = {0,1,2} cost 10, col 1 = {0}, col 2 = {1}, col 3 = {2}
// cost 1 each; score costs 2.5, 0.5, 1.5, 1.5. Col 1 scores 0.5 and comes
// first; then col 0 scores (2.5 + u_0) / 2 against 1.5 for cols 2 and 3.
// u_0 = 0: col 0 follows and makes col 1 redundant: cover {0}, cost 10.
// u_0 = 1: col 0 scores 1.75, cols 2 and 3 follow: cover {1,2,3}, cost 3.
TEST(Greedy, ScoresAddTheMultipliersOfCoveredRowsAndCostsComeFromTheInstance) {
    auto inst = make_instance({{0, 1, 2}, {0}, {1}, {2}}, {10, 1, 1, 1});
    std::vector<float> scores{2.5f, 0.5f, 1.5f, 1.5f};
    Greedy greedy;
    Cols sol;
    EXPECT_EQ(greedy(inst, {0, 0, 0}, scores, sol, no_cap, float_max), 10.0f);
    EXPECT_EQ(sol, (Cols{0}));
    sol.clear();
    EXPECT_EQ(greedy(inst, {1, 0, 0}, scores, sol, no_cap, float_max), 3.0f);
    EXPECT_EQ(sorted(sol), (Cols{1, 2, 3}));
    // Negative score costs multiply: -1 x 3 rows beats -1 x 1 row.
    sol.clear();
    EXPECT_EQ(greedy(inst, {0, 0, 0}, {-1, -1, -1, -1}, sol, no_cap, float_max), 10.0f);
    EXPECT_EQ(sol, (Cols{0}));
}

TEST(Greedy, RejectsBadInputAndLeavesTheSolution) {
    auto inst = make_instance({{0}, {1}}, {2, 3});
    Instance uncoverable = inst;
    uncoverable.rows.push_back({});
    Greedy greedy;
    Cols sol{1};
    test::expect_invalid_argument(
        [&] { greedy(inst, zeros(1), inst.costs, sol, no_cap, float_max); },
        "The greedy heuristic needs one multiplier per row: got 1 for 2 rows.");
    test::expect_invalid_argument(
        [&] { greedy(inst, zeros(2), zeros(3), sol, no_cap, float_max); },
        "The greedy heuristic needs one score cost per column: got 3 for 2 columns.");
    test::expect_invalid_argument(
        [&] { greedy(inst, {0.0f, INFINITY}, inst.costs, sol, no_cap, float_max); },
        "The multiplier of row 1 is not finite: inf.");
    test::expect_invalid_argument(
        [&] { greedy(inst, zeros(2), {1.0f, NAN}, sol, no_cap, float_max); },
        "The greedy heuristic needs finite score costs.");
    test::expect_invalid_argument(
        [&] { greedy(uncoverable, zeros(3), inst.costs, sol, no_cap, float_max); },
        "Row 2 is covered by no column.");
    EXPECT_EQ(sol, (Cols{1}));
    // rows 0 1: col 0 = {0, 0}, col 1 = {1}. Counted twice, row 0 would
    // make col 0 look redundant in a cover that needs it.
    Instance twice;
    twice.add(std::vector<ridx>{0, 0}, 1.0f);
    twice.add(std::vector<ridx>{1}, 1.0f);
    twice.prepare();
    Cols none;
    test::expect_invalid_argument(
        [&] { greedy(twice, zeros(2), twice.costs, none, no_cap, float_max); },
        "Column 0 lists row 0 more than once.");
    EXPECT_TRUE(none.empty());
    Cols repeated{1, 1};
    test::expect_invalid_argument(
        [&] { greedy(inst, zeros(2), inst.costs, repeated, no_cap, float_max); },
        "Solution column 1 is given twice, at positions 0 and 1.");
    EXPECT_EQ(repeated, (Cols{1, 1}));
    Cols bad{1, 2};
    test::expect_invalid_argument(
        [&] { greedy(inst, zeros(2), inst.costs, bad, no_cap, float_max); },
        "Solution column 2 is out of range: the instance has 2 columns.");
    EXPECT_EQ(bad, (Cols{1, 2}));
}

// Random instances, multipliers, score costs and given columns: with no
// cutoff and no cap the result is always a cover, priced at its costs, also
// when the score costs given are the greedy's own buffer.
TEST(Greedy, RandomInstancesAlwaysGiveACoverAtItsCost) {
    std::mt19937 gen(99);
    Greedy greedy;
    for (int round = 0; round < 500; ++round) {
        auto inst = test::random_instance(gen, 12, 30);
        auto m = inst.rows.size();
        auto n = inst.cols.size();
        std::uniform_real_distribution<float> mult(0.0f, 2.0f);
        std::vector<float> mults(m);
        for (auto& u : mults) u = mult(gen);
        std::vector<float> scores = inst.costs;
        if (round % 2 == 1)
            for (std::size_t j = 0; j < n; ++j)
                for (ridx i : inst.cols[j]) scores[j] -= mults[static_cast<std::size_t>(i)];
        Cols sol;
        std::uniform_int_distribution<cidx> col(0, static_cast<cidx>(n) - 1);
        for (int k = round % 3; k > 0; --k) {
            cidx j = col(gen);
            if (std::find(sol.begin(), sol.end(), j) == sol.end()) sol.push_back(j);
        }
        Cols given = sol;

        float cost = greedy(inst, mults, scores, sol, no_cap, float_max);
        // Scoring in its own buffer, as column fixing does, changes nothing.
        Cols again = given;
        greedy.score_costs = scores;
        ASSERT_EQ(greedy(inst, mults, greedy.score_costs, again, no_cap, float_max), cost);
        ASSERT_EQ(again, sol) << "round " << round;

        if (test::covers(inst, given)) {
            ASSERT_EQ(cost, float_max);
            ASSERT_EQ(sol, given);
            continue;
        }
        ASSERT_TRUE(test::covers(inst, sol)) << "round " << round;
        ASSERT_EQ(cost, test::cost_of(inst, sol)) << "round " << round;
        ASSERT_EQ(sorted(sol), [&] {
            Cols s = sorted(sol);
            s.erase(std::unique(s.begin(), s.end()), s.end());
            return s;
        }()) << "a column twice, round " << round;
    }
}

}  // namespace
}  // namespace kov
