#include "algorithms/engine/window/windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "algorithms/engine/run/solve_run.hpp"
#include "core/exact_sum.hpp"
#include "core/wide_instance.hpp"
#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

Environment quiet_env() {
    Environment env;
    env.verbose = 0;
    env.time_limit = 1.0;
    return env;
}

// Opens a window of `cover`, searches it with a run on one thread and joins
// what that found.
const WindowStep& search_window(Windows<WideInstance>& windows, const WideInstance& wide,
                                const std::vector<cidx>& cover, std::size_t first,
                                std::size_t max_free, std::span<const wide_ridx> order = {}) {
    if (!windows.open(wide, wide.given_costs, cover, first, max_free, order))
        return windows.step();
    SolveOptions options;
    options.threads = 1;
    options.prove = false;
    RunResult found =
        SolveRun<Instance>(quiet_env(), windows.sub(), windows.start(), options, windows.sub_given())
            .solve();
    return windows.close(wide, wide.given_costs, found.sol.idxs);
}

// Every column of `inst`, its redundant ones dropped by the window itself:
// a cover that leaves much to gain.
std::vector<cidx> every_column(const Instance& inst) {
    std::vector<cidx> all(inst.cols.size());
    std::iota(all.begin(), all.end(), 0);
    return all;
}

// On small instances of every kind, a window never gives a cover dearer
// than the one it was given nor one that leaves a row open; freeing every
// row, it mostly finds the optimum from a cover of every column (the
// search is a heuristic: on one instance of one row its first core holds
// no optimal column and its core bound ends it).
TEST(Windows, ImprovesToTrueCoversAndFreeingAllFindsTheOptimum) {
    std::mt19937 gen(5);
    std::vector<Instance> cases;
    for (int k = 0; k < 40; ++k) cases.push_back(test::random_instance(gen, 14, 18));
    cases.push_back(test::odd_cycles(3));
    Windows<WideInstance> windows;
    std::size_t whole = 0, optimal = 0;
    for (const auto& inst : cases) {
        const WideInstance wide = widened(inst);
        const std::vector<cidx> all = every_column(inst);
        for (std::size_t max_free : {std::size_t{1}, std::size_t{4}, std::size_t{1000}}) {
            for (std::size_t first : {std::size_t{0}, inst.rows.size() / 2}) {
                const WindowStep& step = search_window(windows, wide, all, first, max_free);
                EXPECT_LE(step.free_rows, max_free);
                EXPECT_LE(step.after, step.before);
                EXPECT_TRUE(test::covers(inst, windows.cover()));
                EXPECT_EQ(step.after, exact_cost(inst.costs, windows.cover()).nearest);
                if (max_free >= inst.rows.size()) {
                    EXPECT_EQ(step.free_rows, inst.rows.size());
                    ++whole;
                    optimal += step.after == test::optimum(inst);
                }
            }
        }
    }
    EXPECT_GE(optimal, whole * 9 / 10) << optimal << " of " << whole;
}

// Blocks of rows, each with a column of its own at cost 1 and singletons at
// cost 1 each: a window frees whole blocks of a cover of singletons, keeps
// the rest as it was, and the next window starts where it stopped.
TEST(Windows, FreesWholeColumnsUpToTheLimitAndGoesOnFromThere) {
    constexpr ridx blocks = 6, size = 5;
    std::vector<std::vector<ridx>> cols;
    for (ridx b = 0; b < blocks; ++b) {
        std::vector<ridx> block;
        for (ridx r = 0; r < size; ++r) block.push_back(static_cast<ridx>(b * size + r));
        cols.push_back(block);
    }
    std::vector<cidx> singletons;
    for (ridx r = 0; r < blocks * size; ++r) {
        singletons.push_back(static_cast<cidx>(cols.size()));
        cols.push_back({r});
    }
    const Instance inst = test::make_instance(cols, std::vector<float>(cols.size(), 1.0f));
    const WideInstance wide = widened(inst);
    Windows<WideInstance> windows;
    const WindowStep& step = search_window(windows, wide, singletons, 0, 2 * size);
    EXPECT_EQ(step.free_rows, 2u * size);
    EXPECT_EQ(step.next, 2u * size);
    EXPECT_EQ(step.before, 30.0);
    EXPECT_EQ(step.after, 30.0 - 2 * (size - 1));
    std::vector<cidx> second = windows.cover();
    const WindowStep& again = search_window(windows, wide, second, step.next, 4 * size);
    EXPECT_EQ(again.free_rows, 4u * size);
    EXPECT_EQ(again.after, static_cast<double>(blocks));
    EXPECT_TRUE(test::covers(inst, windows.cover()));

    // Rows taken in a given order: last row first, so the last block goes
    // first, and `next` counts places in the order.
    std::vector<wide_ridx> order(blocks * size);
    std::iota(order.rbegin(), order.rend(), 0);
    const WindowStep& ordered = search_window(windows, wide, singletons, 0, size, order);
    EXPECT_EQ(ordered.free_rows, std::size_t{size});
    EXPECT_EQ(ordered.next, std::size_t{size});
    EXPECT_EQ(ordered.after, 30.0 - (size - 1));
    const std::vector<cidx>& cover = windows.cover();
    EXPECT_NE(std::find(cover.begin(), cover.end(), cidx{blocks - 1}), cover.end());
    EXPECT_TRUE(test::covers(inst, cover));
}

}  // namespace
}  // namespace kov
