#include "algorithms/search/pricing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "algorithms/search/greedy.hpp"
#include "algorithms/search/lagrangian_bound.hpp"
#include "core/sparse_bin_mat.hpp"
#include "core/wide_instance.hpp"
#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

using test::make_instance;
using Cols = std::vector<cidx>;

std::vector<ridx> rows_of(const Instance& inst, cidx j) {
    auto col = inst.cols[static_cast<std::uint64_t>(j)];
    return {col.begin(), col.end()};
}

// The core's packed row lists, one list per row.
std::vector<std::vector<cidx>> core_rows(const CoreInstance& core) {
    std::vector<std::vector<cidx>> rows;
    for (std::uint64_t i = 0; i < core.rows.size(); ++i)
        rows.emplace_back(core.rows[i].begin(), core.rows[i].end());
    return rows;
}

// Row 0 is covered by columns 0..11 at costs 0..11, row 1 by column 12 at
// cost 3; multipliers (20, 0) make columns 0..11 candidates (reduced costs
// -20..-9), twelve for 5 x 2 = 10 places.
TEST(Pricer, KeepsTheSmallestFiveTimesRowsCandidatesThenCompletesRows) {
    std::vector<std::vector<ridx>> cols(12, std::vector<ridx>{0});
    std::vector<float> costs;
    for (int j = 0; j < 12; ++j) costs.push_back(static_cast<float>(j));
    cols.push_back({1});
    costs.push_back(3.0f);
    auto inst = make_instance(cols, costs);

    CoreInstance core;
    Pricer pricer;
    float lb = pricer.price(inst, {20.0f, 0.0f}, core);

    EXPECT_EQ(lb, 20.0f - 174.0f);  // 20 + sum of (j - 20) for j = 0..11
    ASSERT_EQ(core.col_map.size(), 11u);
    Cols global(core.col_map.begin(), core.col_map.begin() + 10);
    std::sort(global.begin(), global.end());
    EXPECT_EQ(global, (Cols{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(core.col_map[10], 12);  // row 1's only column, from row completion
}

// row 0: col 0 (cost 0.5), col 1 (0), col 3 (0.05)
// row 1: col 2 (0.1), col 3
// With zero multipliers columns 1 and 3 are the global candidates, column 2
// sits exactly on the threshold and enters only through row 1.
TEST(Pricer, FewCandidatesEnterInColumnOrderAndRowsAddTheirBestInRankOrder) {
    auto inst = make_instance({{0}, {0}, {1}, {0, 1}}, {0.5f, 0.0f, 0.1f, 0.05f});
    CoreInstance core;
    Pricer pricer;
    EXPECT_EQ(pricer.price(inst, {0.0f, 0.0f}, core), 0.0f);

    EXPECT_EQ(core.col_map, (Cols{1, 3, 0, 2}));
    EXPECT_EQ(core.inst.costs, (std::vector<float>{0.0f, 0.05f, 0.5f, 0.1f}));
    EXPECT_EQ(rows_of(core.inst, 1), (std::vector<ridx>{0, 1}));
    EXPECT_EQ(core_rows(core), (std::vector<std::vector<cidx>>{{0, 1, 2}, {1, 3}}));
    EXPECT_EQ(pricer.reduced_costs, (std::vector<float>{0.5f, 0.0f, 0.1f, 0.05f}));
}

// row 0: columns 0..6 at reduced costs 3 1 2 2 1 2 2: three columns at 2
//        compete for the last three places, the last one met loses.
// row 1: columns 7..12 at 2 2 2 2 2 1: the 1 arrives when the buffer is full
//        and pushes out the last 2.
// No reduced cost is below 0.1, so no column is a global candidate.
TEST(Pricer, RowCompletionBreaksTiesByRowOrder) {
    std::vector<std::vector<ridx>> cols;
    for (int j = 0; j < 7; ++j) cols.push_back({0});
    for (int j = 0; j < 6; ++j) cols.push_back({1});
    auto inst = make_instance(cols, {3, 1, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 1});
    CoreInstance core;
    Pricer pricer;
    pricer.price(inst, {0.0f, 0.0f}, core);
    EXPECT_EQ(core.col_map, (Cols{1, 4, 2, 3, 5, 12, 7, 8, 9, 10}));
}

// row 0: columns 0..199 at cost 0; row 1: columns 200..205 at costs
// 9 5 7 10 6 8. With zero multipliers most columns are as cheap as they can
// be, and none of row 1's comes near them: row 1 is ranked from its whole
// list. Ten of row 0's columns are global candidates; its first five follow
// unless already chosen, then row 1's best five in rank order.
TEST(Pricer, RowWithOnlyExpensiveColumnsIsRankedFromItsWholeList) {
    std::vector<std::vector<ridx>> cols(200, std::vector<ridx>{0});
    std::vector<float> costs(200, 0.0f);
    for (float c : {9, 5, 7, 10, 6, 8}) {
        cols.push_back({1});
        costs.push_back(c);
    }
    auto inst = make_instance(cols, costs);
    CoreInstance core;
    Pricer pricer;
    pricer.price(inst, {0.0f, 0.0f}, core);

    ASSERT_GE(core.col_map.size(), 15u);
    Cols tail(core.col_map.end() - 5, core.col_map.end());
    EXPECT_EQ(tail, (Cols{201, 204, 202, 205, 200}));
    for (cidx j = 0; j < 5; ++j)
        EXPECT_NE(std::find(core.col_map.begin(), core.col_map.end(), j), core.col_map.end());
    EXPECT_LE(core.col_map.size(), 20u);
}

TEST(Pricer, NoRowsOrNoColumnsReturnZeroAndKeepTheCore) {
    auto source = make_instance({{0}, {0, 1}}, {1, 2});
    CoreInstance core;
    build_initial_core(source, core);
    auto before = core;

    Instance no_rows;
    no_rows.add(std::vector<ridx>{}, 1.0f);
    Instance no_cols;
    no_cols.rows.resize(2);
    Pricer pricer;
    EXPECT_EQ(pricer.price(no_rows, {}, core), 0.0f);
    EXPECT_EQ(pricer.price(no_cols, {1.0f, 1.0f}, core), 0.0f);
    EXPECT_EQ(core.col_map, before.col_map);
    EXPECT_EQ(core.inst.cols.idxs, before.inst.cols.idxs);
    EXPECT_EQ(core_rows(core), core_rows(before));
}

TEST(Pricer, RejectsBadMultipliersAndKeepsTheCore) {
    auto inst = make_instance({{0}, {0, 1}}, {1, 2});
    CoreInstance core;
    build_initial_core(inst, core);
    Pricer pricer;
    test::expect_invalid_argument([&] { pricer.price(inst, {1.0f}, core); },
                                  "Pricing needs one multiplier per row: got 1 for 2 rows.");
    test::expect_invalid_argument([&] { pricer.price(inst, {1.0f, std::nanf("")}, core); },
                                  "Pricing needs finite multipliers; their sum is nan.");
    EXPECT_EQ(core.col_map, (Cols{0, 1}));
    EXPECT_EQ(core.inst.cols.size(), 2u);
}

// row 0: columns 0..6; row 1: columns 3 and 7; the first five of row 0 and
// both of row 1, each once, in column order.
TEST(InitialCore, TakesTheFirstFiveOfEveryRowOnceInColumnOrder) {
    std::vector<std::vector<ridx>> cols(7, std::vector<ridx>{0});
    cols[3] = {0, 1};
    cols.push_back({1});
    auto inst = make_instance(cols, {1, 2, 3, 4, 5, 6, 7, 8});
    CoreInstance core;
    build_initial_core(inst, core);
    EXPECT_EQ(core.col_map, (Cols{0, 1, 2, 3, 4, 7}));
    EXPECT_EQ(core.inst.costs, (std::vector<float>{1, 2, 3, 4, 5, 8}));
    EXPECT_EQ(core_rows(core), (std::vector<std::vector<cidx>>{{0, 1, 2, 3, 4}, {3, 5}}));
}

TEST(AssembleCore, RejectsAColumnOutsideTheInstanceAndKeepsTheCore) {
    auto inst = make_instance({{0}, {0, 1}}, {1, 2});
    CoreInstance core;
    build_initial_core(inst, core);
    core.col_map = {1, 2};
    test::expect_invalid_argument([&] { assemble_core(inst, core); },
                                  "Core column 2 is out of range: the instance has 2 columns.");
    EXPECT_EQ(core.inst.cols.size(), 2u);
    EXPECT_EQ(core.inst.costs, (std::vector<float>{1, 2}));
}

// Columns of 0 to 30 rows, among them empty ones and costs of -0.0, run
// through the blocked pass and its tail: every reduced cost must be the
// one-subtraction-at-a-time result, bit for bit.
TEST(WriteReducedCosts, MatchesOneSubtractionAtATimeForAnyColumnLength) {
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> len(0, 30);
    std::uniform_int_distribution<int> row(0, 39);
    std::uniform_real_distribution<float> value(0.0f, 2.0f);
    Instance inst;
    for (int j = 0; j < 300; ++j) {
        std::vector<ridx> list;
        for (int k = len(gen); k > 0; --k) list.push_back(static_cast<ridx>(row(gen)));
        inst.add(list, j % 7 == 0 ? -0.0f : value(gen));
    }
    inst.rows.resize(40);  // the pass reads only the column lists
    std::vector<float> mults(40);
    for (auto& u : mults) u = value(gen);
    mults[3] = -0.0f;

    std::vector<float> out{1.0f};
    write_reduced_costs(inst, mults, out);
    ASSERT_EQ(out.size(), 300u);
    for (std::uint64_t j = 0; j < 300; ++j) {
        float r = inst.costs[j];
        for (ridx i : inst.cols[j]) r = r - mults[static_cast<std::size_t>(i)];
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[j]), std::bit_cast<std::uint32_t>(r))
            << "column " << j;
    }
}

// Pricing with the instance laid out in lanes: bound, reduced costs and core
// the same bits as without, over instances the search shrinks between calls.
TEST(Pricer, LanesOfTheInstanceChangeNothing) {
    std::mt19937 gen(77);
    Pricer plain, laned;
    CoreInstance plain_core, laned_core;
    CoreLanes lanes;
    for (int round = 0; round < 60; ++round) {
        auto inst = test::random_instance(gen, 6, 40 + round % 7);
        lanes.build(inst);
        if (!lanes.wide()) GTEST_SKIP() << "no vector kernels on this processor";
        std::uniform_real_distribution<float> mult(0.0f, 3.0f);
        std::vector<float> mults(inst.rows.size());
        for (auto& u : mults) u = mult(gen);
        float want = plain.price(inst, mults, plain_core);
        float got = laned.price(inst, mults, laned_core, &lanes);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want));
        ASSERT_EQ(laned.reduced_costs, plain.reduced_costs);
        ASSERT_EQ(laned_core.col_map, plain_core.col_map);
        ASSERT_EQ(laned_core.inst.cols.idxs, plain_core.inst.cols.idxs);
    }
}

// Random instances and multipliers against a direct computation of the bound,
// the copies of the core columns and the best columns of every row.
TEST(Pricer, RandomInstancesPriceAndCoreAgreeWithDirectComputation) {
    std::mt19937 gen(2024);
    Pricer pricer;
    CoreInstance core;
    int cut_rounds = 0;
    for (int round = 0; round < 400; ++round) {
        auto inst = test::random_instance(gen, 6, 40);
        // Odd rounds: 150 free columns on row 0 make a few rows' columns the
        // cheapest by far, so that other rows are ranked from their lists.
        if (round % 2 == 1) {
            for (int k = 0; k < 150; ++k) inst.add(std::vector<ridx>{0}, 0.0f);
            inst.prepare();
        }
        auto m = inst.rows.size();
        auto n = static_cast<cidx>(inst.cols.size());
        std::uniform_real_distribution<float> mult(0.0f, 3.0f);
        std::vector<float> mults(m);
        for (auto& u : mults) u = mult(gen);

        float lb = pricer.price(inst, mults, core);

        float bound = 0.0f;
        for (float u : mults) bound += u;
        std::vector<float> rc(static_cast<std::size_t>(n));
        for (cidx j = 0; j < n; ++j) {
            float r = inst.costs[static_cast<std::size_t>(j)];
            for (ridx i : inst.cols[static_cast<std::uint64_t>(j)]) r -= mults[static_cast<std::size_t>(i)];
            rc[static_cast<std::size_t>(j)] = r;
            if (r < 0.0f) bound += r;
        }
        ASSERT_EQ(lb, bound) << "round " << round;
        ASSERT_EQ(pricer.reduced_costs, rc);

        std::vector<bool> in_core(static_cast<std::size_t>(n), false);
        ASSERT_EQ(core.inst.cols.size(), core.col_map.size());
        for (std::size_t k = 0; k < core.col_map.size(); ++k) {
            cidx j = core.col_map[k];
            ASSERT_FALSE(in_core[static_cast<std::size_t>(j)]) << "column " << j << " twice";
            in_core[static_cast<std::size_t>(j)] = true;
            ASSERT_EQ(rows_of(core.inst, static_cast<cidx>(k)), rows_of(inst, j));
            ASSERT_EQ(core.inst.costs[k], inst.costs[static_cast<std::size_t>(j)]);
        }
        std::vector<std::vector<cidx>> rows;
        fill_rows_from_cols(core.inst.cols, static_cast<ridx>(m), rows);
        ASSERT_EQ(core_rows(core), rows);
        ASSERT_EQ(core.inst.rows, std::vector<std::vector<cidx>>(m));

        // Global candidates: all of them in column order, or any 5m of them
        // with no smaller one left out.
        Cols cands;
        for (cidx j = 0; j < n; ++j)
            if (rc[static_cast<std::size_t>(j)] < 0.1f) cands.push_back(j);
        auto global = std::min<std::size_t>(5 * m, cands.size());
        ASSERT_GE(core.col_map.size(), global);
        Cols expected(core.col_map.begin(), core.col_map.begin() + static_cast<std::ptrdiff_t>(global));
        if (cands.size() <= 5 * m) {
            ASSERT_EQ(expected, cands);
        } else {
            ++cut_rounds;
            float kept_max = -std::numeric_limits<float>::infinity();
            for (cidx j : expected) {
                ASSERT_LT(rc[static_cast<std::size_t>(j)], 0.1f);
                kept_max = std::max(kept_max, rc[static_cast<std::size_t>(j)]);
            }
            for (cidx j : cands)
                if (rc[static_cast<std::size_t>(j)] < kept_max) {
                    ASSERT_TRUE(in_core[static_cast<std::size_t>(j)]) << "candidate " << j;
                }
        }
        // Then every row's min(5, len) best columns by reduced cost, earlier
        // ones first among equals, that are not in yet.
        for (const auto& row : inst.rows) {
            Cols best = row;
            std::stable_sort(best.begin(), best.end(), [&](cidx a, cidx b) {
                return rc[static_cast<std::size_t>(a)] < rc[static_cast<std::size_t>(b)];
            });
            best.resize(std::min<std::size_t>(5, best.size()));
            for (cidx j : best)
                if (std::find(expected.begin(), expected.end(), j) == expected.end())
                    expected.push_back(j);
        }
        ASSERT_EQ(core.col_map, expected) << "round " << round;
    }
    // The draw must exercise the cut to 5m candidates, not only the short lists.
    EXPECT_GT(cut_rounds, 20);
}

// Written once for both row types: pricing an instance with 32-bit rows
// gives the bound, the core and the greedy cover of the same instance with
// 16-bit rows, bit for bit, and so does the Lagrangian bound in double
// precision.
TEST(Pricer, BothRowTypesPriceAlike) {
    std::mt19937 gen(9);
    std::uniform_real_distribution<float> mult(-0.5f, 3.0f);
    Pricer narrow;
    BasicPricer<WideInstance> broad;
    CoreInstance narrow_core;
    BasicCoreInstance<WideInstance> broad_core;
    Greedy narrow_greedy;
    BasicGreedy<WideInstance> broad_greedy;
    for (int k = 0; k < 40; ++k) {
        // Rows sorted within each column, as a WideInstance keeps them.
        WideInstance wide = widened(test::random_instance(gen, 40, 300));
        Instance inst = narrowed(wide);
        std::vector<float> u(inst.rows.size());
        for (auto& x : u) x = std::max(0.0f, mult(gen));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(narrow.price(inst, u, narrow_core)),
                  std::bit_cast<std::uint32_t>(broad.price(wide, u, broad_core)));
        EXPECT_EQ(narrow_core.col_map, broad_core.col_map);
        EXPECT_EQ(lagrangian_bound(inst, u), lagrangian_bound(wide, u));
        std::vector<cidx> a, b;
        const auto rows_a = narrow_core.row_source();
        const auto rows_b = broad_core.row_source();
        float ca = narrow_greedy(narrow_core.inst, u, narrow_core.inst.costs, a,
                                 std::numeric_limits<cidx>::max(), float_max, &rows_a);
        float cb = broad_greedy(broad_core.inst, u, broad_core.inst.costs, b,
                                std::numeric_limits<cidx>::max(), float_max, &rows_b);
        EXPECT_EQ(a, b);
        EXPECT_EQ(ca, cb);
    }
}

}  // namespace
}  // namespace kov
