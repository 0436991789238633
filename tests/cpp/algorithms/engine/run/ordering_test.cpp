#include "algorithms/engine/run/ordering.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "algorithms/engine/run/solve_run.hpp"
#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

struct Shuffled {
    Instance inst;
    std::vector<cidx> column_from;  // column_from[j]: the original column of column j
};

// `inst` with its rows renumbered and its columns in another order.
Shuffled shuffled(const Instance& inst, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<ridx> row_to(inst.rows.size());
    std::iota(row_to.begin(), row_to.end(), ridx{0});
    std::shuffle(row_to.begin(), row_to.end(), gen);
    Shuffled out;
    out.column_from.resize(inst.cols.size());
    std::iota(out.column_from.begin(), out.column_from.end(), cidx{0});
    std::shuffle(out.column_from.begin(), out.column_from.end(), gen);
    for (cidx j : out.column_from) {
        std::vector<ridx> col;
        for (ridx i : inst.cols[static_cast<std::uint64_t>(j)])
            col.push_back(row_to[static_cast<std::size_t>(i)]);
        out.inst.add(col, inst.costs[static_cast<std::size_t>(j)]);
    }
    out.inst.prepare();
    return out;
}

// Random costs with a fraction: rows and columns that the content tells apart.
Instance weighted_instance(unsigned seed, int m, int n) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> row(0, m - 1), len(2, 6);
    std::uniform_real_distribution<float> cost(1.0f, 100.0f);
    std::vector<std::vector<ridx>> cols(static_cast<std::size_t>(n));
    for (auto& c : cols) {
        for (int k = len(gen); static_cast<int>(c.size()) < k;) {
            auto r = static_cast<ridx>(row(gen));
            if (std::find(c.begin(), c.end(), r) == c.end()) c.push_back(r);
        }
    }
    for (int r = 0; r < m; ++r) cols[static_cast<std::size_t>(r % n)].push_back(static_cast<ridx>(r));
    for (auto& c : cols) {
        std::sort(c.begin(), c.end());
        c.erase(std::unique(c.begin(), c.end()), c.end());
    }
    std::vector<float> costs;
    for (int j = 0; j < n; ++j) costs.push_back(std::round(cost(gen) * 64.0f) / 64.0f);
    return test::make_instance(cols, costs);
}

bool same(const Instance& a, const Instance& b) {
    return a.cols.begs == b.cols.begs && a.cols.idxs == b.cols.idxs && a.costs == b.costs;
}

// Column k of the ordered instance is the given column column_of[k], its rows
// renumbered; columns come by cost; a renumbered and reshuffled copy orders
// into the very same instance.
TEST(Ordering, OrdersEveryCopyOfAnInstanceAlike) {
    for (unsigned seed = 0; seed < 20; ++seed) {
        Instance inst = weighted_instance(seed, 40 + 7 * static_cast<int>(seed), 150);
        Ordering order = canonical_order(inst);
        ASSERT_FALSE(order.identity);
        const Instance& ordered = order.instance;
        std::vector<ridx> place(inst.rows.size());
        for (std::size_t k = 0; k < order.row_of.size(); ++k)
            place[static_cast<std::size_t>(order.row_of[k])] = static_cast<ridx>(k);
        for (std::size_t k = 0; k < ordered.cols.size(); ++k) {
            auto j = static_cast<std::size_t>(order.column_of[k]);
            std::vector<ridx> expected;
            for (ridx i : inst.cols[j]) expected.push_back(place[static_cast<std::size_t>(i)]);
            std::sort(expected.begin(), expected.end());
            auto got = ordered.cols[k];
            EXPECT_EQ(std::vector<ridx>(got.begin(), got.end()), expected);
            EXPECT_EQ(ordered.costs[k], inst.costs[j]);
        }
        EXPECT_TRUE(std::is_sorted(ordered.costs.begin(), ordered.costs.end()));
        std::vector<cidx> some{3, 0, 17};
        EXPECT_EQ(to_given(order, to_ordered(order, some)), some);

        Shuffled copy = shuffled(inst, seed + 100);
        EXPECT_TRUE(same(canonical_order(copy.inst).instance, ordered)) << seed;
    }
}

// Columns that cover runs of consecutive rows, with the rows renumbered at
// random: the order brings each column's rows back together.
TEST(Ordering, BringsTheRowsOfEachColumnTogether) {
    const int m = 300, run = 6;
    std::vector<std::vector<ridx>> cols;
    std::vector<float> costs;
    for (int first = 0; first + run <= m; ++first) {
        std::vector<ridx> col;
        for (int i = first; i < first + run; ++i) col.push_back(static_cast<ridx>(i));
        cols.push_back(col);
        costs.push_back(static_cast<float>(1 + first % 3));
    }
    Instance copy = shuffled(test::make_instance(cols, costs), 5).inst;
    auto spread = [](const Instance& inst) {
        std::size_t most = 0;
        for (std::size_t j = 0; j < inst.cols.size(); ++j) {
            auto col = inst.cols[j];
            auto [lo, hi] = std::minmax_element(col.begin(), col.end());
            most = std::max(most, static_cast<std::size_t>(*hi - *lo));
        }
        return most;
    };
    EXPECT_GT(spread(copy), 100u);
    EXPECT_LE(spread(canonical_order(copy).instance), static_cast<std::size_t>(2 * run));
}

// The solve run in rounds finds the same cover on every copy of an
// instance, in each copy's numbering; an initial cover's faults are named in
// the numbering given.
TEST(Ordering, TheRunFindsTheSameOnEveryCopy) {
    Instance inst = weighted_instance(7, 120, 400);
    Environment env;
    env.verbose = 0;
    SolveOptions options;
    options.threads = 2;
    options.runs = 2;
    options.seed = 3;
    options.local_steps = 20000;
    RunResult original = SolveRun<Instance>(env, inst, {}, options).solve();
    for (unsigned seed : {1u, 2u}) {
        Shuffled copy = shuffled(inst, seed);
        RunResult found = SolveRun<Instance>(env, copy.inst, {}, options).solve();
        EXPECT_TRUE(test::covers(copy.inst, found.sol.idxs));
        EXPECT_EQ(found.cost, original.cost);
        std::vector<cidx> mapped;
        for (cidx j : found.sol.idxs) mapped.push_back(copy.column_from[static_cast<std::size_t>(j)]);
        std::sort(mapped.begin(), mapped.end());
        std::vector<cidx> expected = original.sol.idxs;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(mapped, expected);
    }
    const std::vector<cidx> bad{0, 400};
    test::expect_invalid_argument(
        [&] { SolveRun<Instance>(env, inst, bad, options); },
        "Invalid initial solution: column index 400 is outside 0 to 399.");
}

}  // namespace
}  // namespace kov
