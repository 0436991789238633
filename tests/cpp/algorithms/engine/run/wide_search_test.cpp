#include "algorithms/engine/run/wide_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "algorithms/search/lagrangian_bound.hpp"
#include "core/exact_sum.hpp"
#include "core/wide_instance.hpp"
#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

// Whether every column of `cover` holds a row no other column of it covers.
bool irredundant(const Instance& inst, const std::vector<cidx>& cover) {
    for (std::size_t k = 0; k < cover.size(); ++k) {
        std::vector<cidx> rest = cover;
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(k));
        if (test::covers(inst, rest)) return false;
    }
    return true;
}

// The bound of the wide path holds and is the narrow one's within rounding;
// its greedy covers, plain and Lagrangian, are covers without redundant
// columns; the instance survives the trip to 32-bit rows and back.
TEST(WideSearch, BoundAndGreedyAgreeWithTheNarrowPath) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> mult(-0.5f, 3.0f);
    for (int k = 0; k < 50; ++k) {
        Instance inst = test::random_instance(gen, 30, 60);
        WideInstance wide = widened(inst);
        Instance back = narrowed(wide);
        // The same columns, each with its rows sorted.
        ASSERT_EQ(back.rows, inst.rows);
        ASSERT_EQ(back.cols.begs, inst.cols.begs);
        ASSERT_EQ(back.costs, inst.costs);
        std::vector<float> u(inst.rows.size());
        for (auto& x : u) x = mult(gen);
        const double narrow = lagrangian_bound(inst, u), broad = wide_lagrangian_bound(wide, u);
        EXPECT_LE(broad, narrow + 1e-9 * std::max(1.0, std::abs(narrow)));
        EXPECT_NEAR(broad, narrow, 1e-6 * std::max(1.0, std::abs(narrow)));
        for (const auto& cover : {wide_greedy_cover(wide), wide_greedy_cover(wide, u)}) {
            EXPECT_TRUE(test::covers(inst, cover)) << k;
            EXPECT_TRUE(irredundant(inst, cover)) << k;
        }
    }
}

// On small instances of every kind, the wide search never reports a bound
// above the optimum nor "optimal" for a dearer cover, and finds the optimum.
TEST(WideSearch, ProvesNothingFalseAgainstEnumeration) {
    std::mt19937 gen(17);
    std::vector<Instance> cases;
    for (int k = 0; k < 30; ++k) cases.push_back(test::random_instance(gen, 12, 16));
    for (ridx blocks : {1, 2, 3}) cases.push_back(test::odd_cycles(blocks));
    for (auto& inst : cases) {
        const double best = test::optimum(inst);
        WideInstance wide = widened(inst);
        // Free slices until a time limit, and rounds of a few steps without one.
        for (bool rounds : {false, true}) {
            Environment env;
            env.verbose = 0;
            SolveOptions options;
            options.threads = 2;
            if (rounds) {
                options.runs = 3;
                options.local_steps = 2000;
            } else {
                env.time_limit = 0.3;
            }
            AnytimeResult found = WideSearch(env, wide, {}, options).solve();
            EXPECT_TRUE(test::covers(inst, found.sol.idxs));
            EXPECT_EQ(found.cost, exact_cost(inst.costs, found.sol.idxs).nearest);
            EXPECT_LE(found.lower_bound, best);
            EXPECT_EQ(found.cost, best);
        }
    }
}

// Rounds give the same cover for the same seed and thread count, whatever
// the threads' timing, the bound's greedy covers included.
TEST(WideSearch, RoundsRepeatForTheirSeed) {
    std::mt19937 gen(3);
    for (int k = 0; k < 5; ++k) {
        WideInstance wide = widened(test::random_instance(gen, 60, 200));
        std::vector<cidx> first;
        for (int again = 0; again < 3; ++again) {
            Environment env;
            env.verbose = 0;
            SolveOptions options;
            options.threads = 3;
            options.runs = 2;
            options.local_steps = 500;
            options.seed = 11;
            AnytimeResult found = WideSearch(env, wide, {}, options).solve();
            if (found.status != AnytimeStatus::optimal) {
                EXPECT_EQ(found.searches, 6u);
            }
            if (again == 0) first = found.sol.idxs;
            EXPECT_EQ(found.sol.idxs, first);
        }
    }
}

TEST(WideInstance, PrepareNamesTheFault) {
    struct Case {
        std::vector<std::vector<wide_ridx>> cols;
        std::vector<float> costs;
        std::int64_t rows;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{{0, 1}, {1, 3}}, {1, 1}, 3, "column 1 holds the row index 3, outside 0 to 2."},
        {{{0, 0}}, {1}, 1, "column 0 lists row 0 twice."},
        {{{0}}, {1}, 2, "row 1 is not covered by any column."},
        {{{0}}, {-1}, 1, "the cost of column 0 (-1) is negative."},
        {{{0}}, {1, 2}, 1, "2 costs for 1 columns."},
        {{{0}}, {1}, std::int64_t{1} << 31, "more than the 2147483647 kov handles."},
    };
    for (const auto& c : cases) {
        WideInstance inst;
        for (const auto& col : c.cols) inst.cols.push_back(col);
        inst.costs = c.costs;
        try {
            inst.prepare(c.rows);
            ADD_FAILURE() << "no error for " << c.says;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_EQ(inst.rows.size(), 0u);
        }
    }
}

}  // namespace
}  // namespace kov
