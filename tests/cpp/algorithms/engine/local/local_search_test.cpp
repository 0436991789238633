#include "algorithms/engine/local/local_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "algorithms/search/refinement.hpp"
#include "core/exact_sum.hpp"
#include "parsing/scp_reader.hpp"
#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

std::vector<cidx> every_column(const Instance& inst) {
    std::vector<cidx> all;
    for (cidx j = 0; j < static_cast<cidx>(inst.cols.size()); ++j)
        if (!inst.cols[static_cast<std::uint64_t>(j)].empty()) all.push_back(j);
    return all;
}

// No column of `cover` can go without leaving a row open.
bool free_of_redundancy(const Instance& inst, const std::vector<cidx>& cover) {
    std::vector<int> count(inst.rows.size(), 0);
    for (cidx j : cover)
        for (ridx i : inst.cols[static_cast<std::uint64_t>(j)]) ++count[static_cast<std::size_t>(i)];
    for (cidx j : cover) {
        auto col = inst.cols[static_cast<std::uint64_t>(j)];
        if (std::all_of(col.begin(), col.end(), [&](ridx i) { return count[static_cast<std::size_t>(i)] > 1; }))
            return false;
    }
    return true;
}

// From the cover of every column, every cover it reports is a cover free of
// redundant columns at the cost of its columns, each cheaper than the one
// before; within a few thousand steps it reaches the optimum of small
// instances.
TEST(LocalSearch, ReportsEverCheaperCoversAndReachesSmallOptima) {
    std::mt19937 gen(3);
    LocalSearch search;  // one object for all: its buffers are reused
    for (int trial = 0; trial < 60; ++trial) {
        Instance inst = test::random_instance(gen, 12, 14);
        search.reset(inst, Xoshiro128Plus{});
        search.start(every_column(inst));
        ASSERT_TRUE(test::covers(inst, search.best())) << trial;
        ASSERT_TRUE(free_of_redundancy(inst, search.best())) << trial;
        double last = search.best_cost();
        search.run(
            20000, [] { return false; },
            [&](const std::vector<cidx>& cover, double cost) {
                EXPECT_TRUE(test::covers(inst, cover)) << trial;
                EXPECT_TRUE(free_of_redundancy(inst, cover)) << trial;
                EXPECT_EQ(std::set<cidx>(cover.begin(), cover.end()).size(), cover.size());
                EXPECT_EQ(exact_cost(inst.costs, cover).nearest, cost) << trial;
                EXPECT_LT(cost, last) << trial;
                last = cost;
            },
            0.5);
        EXPECT_EQ(search.best_cost(), test::optimum(inst)) << "trial " << trial;
    }
}

// Counts, scores and the order of removal stay those of the set and the
// weights, recounted from scratch, after every few steps; on sets both
// below and above the sizes where a heap of a few levels would hide a
// wrong sift.
TEST(LocalSearch, KeepsItsScoresAndItsOrderOfRemoval) {
    std::mt19937 gen(11);
    LocalSearch search;
    for (int trial = 0; trial < 12; ++trial) {
        Instance inst = trial < 8 ? test::random_instance(gen, 20 + 10 * trial, 60 + 30 * trial)
                                  : parse_scp_instance(std::string(KOV_INSTANCES_DIR) +
                                                       (trial % 2 ? "/orlib/scp41.txt"
                                                                  : "/orlib/scpcyc06.txt"));
        search.reset(inst, Xoshiro128Plus{});
        search.start(every_column(inst));
        ASSERT_TRUE(search.consistent()) << trial;
        for (int chunk = 0; chunk < 40; ++chunk) {
            search.run(37, [] { return false; }, nullptr, 0.5);
            ASSERT_TRUE(search.consistent()) << trial << " after " << search.steps();
        }
    }
}

// Redundant columns go dearest first: from {0, 1} at 3 and {0} and {1} at 2
// each, all three redundant, the dear one goes and the two cheap ones stay.
TEST(LocalSearch, DropsTheDearestRedundantColumnFirst) {
    Instance inst = test::make_instance({{0, 1}, {0}, {1}}, {3.0f, 2.0f, 2.0f});
    LocalSearch search;
    search.reset(inst, Xoshiro128Plus{});
    search.start({1, 2, 0});
    EXPECT_EQ(search.best_cost(), 4.0);
    search.reset(inst, Xoshiro128Plus{});
    search.start({0, 1});
    EXPECT_EQ(search.best_cost(), 3.0);
}

// The same generator state and steps give the same covers; the stop
// condition ends the run.
TEST(LocalSearch, RepeatsItselfAndStopsWhenAsked) {
    Instance inst = parse_scp_instance(std::string(KOV_INSTANCES_DIR) + "/orlib/scp41.txt");
    auto one_run = [&](std::uint64_t steps) {
        LocalSearch search;
        search.reset(inst, Xoshiro128Plus{});
        search.start(every_column(inst));
        std::vector<double> costs;
        search.run(steps, [] { return false; },
                   [&](const std::vector<cidx>&, double cost) { costs.push_back(cost); }, 0.5);
        return std::make_pair(costs, search.best());
    };
    auto a = one_run(30000), b = one_run(30000);
    EXPECT_EQ(a, b);
    EXPECT_LT(a.first.back(), 460.0);   // optimum 429; the cover of every column costs far more
    LocalSearch search;
    search.reset(inst, Xoshiro128Plus{});
    search.start(every_column(inst));
    int asked = 0;
    EXPECT_EQ(search.run(1000000, [&] { return ++asked == 3; }, nullptr, 0.5), 2048u);
}

// Columns left out never enter: with only the columns of an optimal cover
// and one more allowed, the search keeps to them.
TEST(LocalSearch, LeavesOutTheColumnsItIsToldTo) {
    // Rows 0..3; {0, 1} and {2, 3} cost 1 each, the others 3.
    Instance inst = test::make_instance({{0, 1}, {2, 3}, {0, 2}, {1, 3}, {0}, {3}},
                                        {1.0f, 1.0f, 3.0f, 3.0f, 3.0f, 3.0f});
    LocalSearch search;
    search.reset(inst, Xoshiro128Plus{});
    std::vector<std::uint8_t> allowed{1, 1, 0, 0, 1, 0};
    search.allow(allowed);
    search.start({2, 3});
    std::vector<cidx> seen;
    search.run(2000, [] { return false; },
               [&](const std::vector<cidx>& cover, double) {
                   seen.insert(seen.end(), cover.begin(), cover.end());
               },
               0.5);
    EXPECT_EQ(search.best_cost(), 2.0);
    for (cidx j : seen) EXPECT_TRUE(allowed[static_cast<std::size_t>(j)]) << j;
}

}  // namespace
}  // namespace kov
