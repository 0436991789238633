#include "algorithms/engine/reduce/reductions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "algorithms/engine/run/solve_run.hpp"
#include "core/environment.hpp"
#include "core/exact_sum.hpp"
#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

using test::make_instance;

std::vector<double> given_of(const Instance& inst) {
    return {inst.costs.begin(), inst.costs.end()};
}

double taken_plus(const Reduction<Instance>& red, double x) {
    ExactSum sum = red.taken_cost;
    sum.add(x);
    return sum.nearest();
}

// Five rows on a cycle, column i covering rows i and i + 1 at cost 1, and
// the columns `extra` with their costs: on the cycle alone nothing reduces.
Instance cycle_and(std::vector<std::vector<ridx>> extra, std::vector<float> extra_costs) {
    std::vector<std::vector<ridx>> cols;
    for (ridx i = 0; i < 5; ++i) cols.push_back({i, static_cast<ridx>((i + 1) % 5)});
    std::vector<float> costs(5, 1.0f);
    cols.insert(cols.end(), extra.begin(), extra.end());
    costs.insert(costs.end(), extra_costs.begin(), extra_costs.end());
    return make_instance(cols, costs);
}

// Each rule on an instance where it alone applies.
TEST(Reductions, RemoveWhatEachRuleSays) {
    EXPECT_TRUE(reduce(cycle_and({}, {}), given_of(cycle_and({}, {}))).identity);
    struct Case {
        const char* rule;
        Instance inst;
        std::size_t rows, columns;    // removed
        std::vector<cidx> taken;
        std::vector<cidx> same_image;  // columns that map where the first does
    };
    const Case cases[] = {
        // Row 5 holds columns 0 and 1, all of row 1's (and no more: the
        // first of the two stays).
        {"a row holding another",
         make_instance({{0, 1, 5}, {1, 2, 5}, {2, 3}, {3, 4}, {4, 0}}, {1, 1, 1, 1, 1}), 1, 0,
         {}, {}},
        // Column 5 covers row 1 of column 0, at its cost.
        {"a column within another", cycle_and({{1}}, {1}), 0, 1, {}, {0, 5}},
        // Column 5 is column 2 again: the first stays.
        {"a column repeated", cycle_and({{2, 3}}, {1}), 0, 1, {}, {2, 5}},
        // Row 5 has column 5 alone.
        {"a row of one column", cycle_and({{5}}, {3}), 1, 1, {5}, {}},
        // Column 5 costs nothing; column 6, covering the same row, then
        // covers nothing.
        {"a column of cost 0", cycle_and({{5}, {5}}, {0, 2}), 1, 2, {5}, {}},
    };
    for (const auto& c : cases) {
        const auto red = reduce(c.inst, given_of(c.inst));
        EXPECT_EQ(red.removed_rows, c.rows) << c.rule;
        EXPECT_EQ(red.removed_columns, c.columns) << c.rule;
        EXPECT_EQ(red.taken, c.taken) << c.rule;
        for (cidx j : c.same_image) {
            EXPECT_GE(red.image[static_cast<std::size_t>(c.same_image[0])], 0) << c.rule;
            EXPECT_EQ(red.image[static_cast<std::size_t>(j)],
                      red.image[static_cast<std::size_t>(c.same_image[0])])
                << c.rule;
        }
    }
}

// On many small instances (weighted, unicost, with costs of 0 and repeated
// columns), the reduced optimum plus the taken columns' cost is the optimum;
// every cover of the reduced instance maps back to a cover of the same cost
// plus that, and the optimal cover of the given one maps to a cover of the
// reduced one no dearer than the cost less it. Both row types reduce alike.
TEST(Reductions, KeepTheOptimumAndMapCoversBothWays) {
    std::mt19937 gen(5);
    for (int k = 0; k < 300; ++k) {
        Instance inst = test::random_instance(gen, 10, 14);
        if (k % 3 == 1) inst.costs.assign(inst.costs.size(), 1.0f);
        if (k % 5 == 2) inst.costs[0] = 0.0f;
        if (k % 7 == 3 && inst.cols.size() > 1) {
            std::vector<std::vector<ridx>> cols;
            for (std::size_t j = 0; j < inst.cols.size(); ++j)
                cols.emplace_back(inst.cols[j].begin(), inst.cols[j].end());
            cols.push_back(cols[1]);
            std::vector<float> costs = inst.costs;
            costs.push_back(costs[1]);
            inst = make_instance(cols, costs);
        }
        const double best = test::optimum(inst);
        const auto red = reduce(inst, given_of(inst));
        const Instance& reduced = red.identity ? inst : red.instance;
        const double reduced_best = red.identity ? best : test::optimum(reduced);
        ASSERT_EQ(taken_plus(red, reduced_best), best) << k;

        // The optimal covers of each side, mapped to the other.
        std::vector<cidx> optimal, reduced_optimal;
        const auto n = inst.cols.size();
        for (std::uint32_t set = 0; set < (1u << n); ++set) {
            std::vector<cidx> cols;
            for (std::size_t j = 0; j < n; ++j)
                if (set >> j & 1u) cols.push_back(static_cast<cidx>(j));
            if (test::covers(inst, cols) && exact_cost(inst.costs, cols).nearest == best) {
                optimal = cols;
                break;
            }
        }
        const std::vector<cidx> down = to_reduced(red, optimal);
        ASSERT_TRUE(test::covers(reduced, down)) << k;
        EXPECT_LE(taken_plus(red, exact_cost(reduced.costs, down).nearest), best) << k;
        const std::vector<cidx> up = to_unreduced(red, down);
        ASSERT_TRUE(test::covers(inst, up)) << k;
        EXPECT_EQ(exact_cost(inst.costs, up).nearest, best) << k;

        const auto wide = reduce(widened(inst), {given_of(inst)});
        EXPECT_EQ(wide.removed_rows, red.removed_rows) << k;
        EXPECT_EQ(wide.removed_columns, red.removed_columns) << k;
        EXPECT_EQ(wide.taken, red.taken) << k;
        EXPECT_EQ(wide.column_of, red.column_of) << k;
    }
}

// Instances side by side, each one's rows and columns numbered after the
// ones before: the optimum is the sum of theirs.
Instance side_by_side(const std::vector<Instance>& parts) {
    std::vector<std::vector<ridx>> cols;
    std::vector<float> costs;
    ridx rows = 0;
    for (const Instance& part : parts) {
        for (std::size_t j = 0; j < part.cols.size(); ++j) {
            std::vector<ridx> col;
            for (ridx r : part.cols[j]) col.push_back(static_cast<ridx>(rows + r));
            cols.push_back(col);
            costs.push_back(part.costs[j]);
        }
        rows = static_cast<ridx>(rows + static_cast<ridx>(part.rows.size()));
    }
    return make_instance(cols, costs);
}

// Pairs of neighbours on a cycle of `rows` rows at cost 1: no rule applies,
// and the cycle is one component.
Instance cycle(ridx rows) {
    std::vector<std::vector<ridx>> cols;
    for (ridx i = 0; i < rows; ++i) cols.push_back({i, static_cast<ridx>((i + 1) % rows)});
    return make_instance(cols, std::vector<float>(cols.size(), 1.0f));
}

// Small instances side by side, weighted and unicost, some after a cycle
// too large to be solved apart: each small component left by the rules goes with
// an optimal cover, the cycle stays whole, and the optimum is kept; both row
// types solve the same components at the same cost.
TEST(Reductions, SolveSmallComponentsApart) {
    std::mt19937 gen(17);
    std::size_t solved = 0;
    for (int k = 0; k < 60; ++k) {
        std::vector<Instance> parts;
        double best = 0.0;
        const int count = 2 + k % 3;
        for (int p = 0; p < count; ++p) {
            // A cycle of 5 to 7 rows, which no rule reduces, and three
            // random columns over its rows.
            const auto rows = static_cast<ridx>(5 + (k + p) % 3);
            Instance ring = cycle(rows);
            std::vector<std::vector<ridx>> cols;
            std::vector<float> costs;
            for (std::size_t j = 0; j < ring.cols.size(); ++j) {
                cols.emplace_back(ring.cols[j].begin(), ring.cols[j].end());
                costs.push_back(static_cast<float>(1 + gen() % 4));
            }
            for (int extra = 0; extra < 3; ++extra) {
                std::vector<ridx> col;
                for (ridx r = 0; r < rows; ++r)
                    if (gen() % 3 == 0) col.push_back(r);
                if (col.empty()) col.push_back(static_cast<ridx>(gen() % rows));
                cols.push_back(col);
                costs.push_back(static_cast<float>(1 + gen() % 6));
            }
            Instance part = make_instance(cols, costs);
            if (k % 2 == 1) part.costs.assign(part.costs.size(), 1.0f);
            best += test::optimum(part);
            parts.push_back(std::move(part));
        }
        const bool with_cycle = k % 4 == 0;
        if (with_cycle) parts.insert(parts.begin(), cycle(300));
        const Instance inst = side_by_side(parts);
        const auto red = reduce(inst, given_of(inst));
        solved += red.solved_components;
        ASSERT_FALSE(red.identity) << k;
        if (with_cycle) {
            // The cycle alone is left: 150 of its columns cover it.
            ASSERT_EQ(red.instance.rows.size(), 300u) << k;
            EXPECT_EQ(red.solved_components + 1, red.components) << k;
            EXPECT_EQ(taken_plus(red, 150.0), best + 150.0) << k;
            std::vector<cidx> half;
            for (cidx j = 0; j < 300; j += 2) half.push_back(j);
            const auto up = to_unreduced(red, half);
            ASSERT_TRUE(test::covers(inst, up)) << k;
            EXPECT_EQ(exact_cost(inst.costs, up).nearest, best + 150.0) << k;
        } else {
            const double reduced_best =
                red.instance.rows.empty() ? 0.0 : test::optimum(red.instance);
            EXPECT_EQ(taken_plus(red, reduced_best), best) << k;
            if (red.instance.rows.empty()) {
                EXPECT_TRUE(test::covers(inst, to_unreduced(red, {}))) << k;
                EXPECT_EQ(exact_cost(inst.costs, red.taken).nearest, best) << k;
            }
        }
        const auto wide = reduce(widened(inst), {given_of(inst)});
        EXPECT_EQ(wide.solved_components, red.solved_components) << k;
        EXPECT_EQ(wide.removed_rows, red.removed_rows) << k;
        // Of optimal covers alike in cost, the trees may take different ones.
        EXPECT_EQ(wide.taken_cost.nearest(), red.taken_cost.nearest()) << k;
    }
    EXPECT_GT(solved, 60u);
}

// An instance of over 2^20 entries from which the reductions would remove
// under a quarter is searched whole (no copy), its removals counted; one from
// which they remove more is reduced.
TEST(Reductions, ALargeInstanceIsCopiedOnlyWhenEnoughGoes) {
    auto cycles = [](std::size_t blocks, std::size_t repeated) {
        // 5 x `blocks` rows on one cycle, columns of pairs (nothing reduces,
        // and no component is small), and `repeated` of those columns once
        // more.
        WideInstance wide;
        std::vector<wide_ridx> pair(2);
        const std::size_t rows = 5 * blocks;
        for (std::size_t i = 0; i < rows; ++i) {
            pair = {static_cast<wide_ridx>(i), static_cast<wide_ridx>((i + 1) % rows)};
            std::sort(pair.begin(), pair.end());
            wide.cols.push_back(pair);
            wide.costs.push_back(1.0f);
        }
        for (std::size_t k = 0; k < repeated; ++k) {
            const auto first = wide.cols[k];
            wide.cols.push_back(std::vector<wide_ridx>(first.begin(), first.end()));
            wide.costs.push_back(1.0f);
        }
        wide.prepare(static_cast<std::int64_t>(5 * blocks));
        return wide;
    };
    const auto few = reduce(cycles(110000, 1000), {});  // 1.1 M entries, 2,000 of them go
    EXPECT_TRUE(few.identity);
    EXPECT_EQ(few.removed_columns, 1000u);
    EXPECT_TRUE(few.instance.cols.idxs.empty());
    const auto many = reduce(cycles(110000, 200000), {});  // 400,000 of 1.5 M go
    EXPECT_FALSE(many.identity);
    EXPECT_EQ(many.removed_columns, 200000u);
    EXPECT_EQ(many.column_of.size(), 550000u);
}

// A bound of the reduced instance plus the taken columns' cost rounds down,
// and a given bound less it rounds down too: neither can pass the optimum.
TEST(Reductions, BoundsMoveByTheTakenCostRoundedDown) {
    auto inst = make_instance({{0}, {1}, {1, 2}}, {0.1f, 5, 0.2f});
    const auto red = reduce(inst, given_of(inst));
    ASSERT_EQ(red.taken.size(), 2u);  // rows 0 and 2 have one column each
    const double taken = 0.1f + static_cast<double>(0.2f);
    EXPECT_LE(unreduced_bound(red, 0.0), taken);
    EXPECT_LE(unreduced_bound(red, 1e-17), taken + 1e-17);
    EXPECT_LE(reduced_bound(red, taken) + taken, taken);
    EXPECT_EQ(unreduced_bound(red, -std::numeric_limits<double>::infinity()),
              -std::numeric_limits<double>::infinity());
}

SolveOptions one_thread() {
    SolveOptions options;
    options.threads = 1;
    return options;
}

// A quiet run of `inst` from `init` for at most 0.3 s.
RunResult solved(const Instance& inst, const std::vector<cidx>& init, SolveOptions options) {
    Environment env;
    env.verbose = 0;
    env.time_limit = 0.3;
    return SolveRun<Instance>(env, inst, init, options).solve();
}

// A run of a reducible instance reports the given instance: its columns,
// its cost and a bound of it; a cover offered in its columns is taken.
TEST(Reductions, ARunSpeaksOfTheGivenInstance) {
    auto inst = make_instance({{0}, {0, 1, 2}, {1, 2}, {2, 3}, {3}}, {1, 3, 2, 2, 1});
    const double best = test::optimum(inst);
    for (bool reduce_it : {true, false}) {
        SolveOptions options = one_thread();
        options.reduce = reduce_it;
        const RunResult res = solved(inst, {1, 3}, options);
        EXPECT_TRUE(test::covers(inst, res.sol.idxs));
        EXPECT_EQ(res.cost, best);
        EXPECT_EQ(res.status, RunStatus::optimal);
        EXPECT_EQ(res.lower_bound, best);
        ASSERT_FALSE(res.history.empty());
        // The given cover {1, 3} costs 5 (no more once mapped to the reduced one).
        EXPECT_LE(res.history.front().cost, 5.0);
        EXPECT_EQ(res.history.back().cost, best);
    }
}

// A target and a bound given beforehand speak of the given instance, and
// enter the reduced one less the taken columns' cost. Column 0 alone covers
// row 0 (taken, cost 5); the reduced instance is rows 1 and 2, where column
// 1 (cost 2) beats columns 2 and 3 (cost 3 together), and column 4 goes for
// column 1. The start {0, 2, 3} costs 8, the optimum 7: a target read as
// the reduced instance's would stop at the start.
TEST(Reductions, ATargetAndABoundGivenMoveByTheTakenCost) {
    auto inst = make_instance({{0}, {1, 2}, {1}, {2}, {1, 2}}, {5, 2, 1, 2, 3});
    ASSERT_EQ(test::optimum(inst), 7.0);
    for (int given : {0, 1}) {
        SolveOptions options = one_thread();
        options.tight_bound = false;
        if (given == 0) options.target = 7.0;
        else options.lower_bound = 7.0;
        const RunResult res = solved(inst, {0, 2, 3}, options);
        EXPECT_EQ(res.cost, 7.0) << given;
        if (given == 0) {
            EXPECT_TRUE(res.status == RunStatus::target || res.status == RunStatus::optimal);
        } else {
            EXPECT_EQ(res.status, RunStatus::optimal);
            EXPECT_EQ(res.lower_bound, 7.0);  // the bound given, as the given instance's
        }
    }
}

}  // namespace
}  // namespace kov
