#include "algorithms/engine/local/neighbourhood.hpp"
#include "core/exact_sum.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

using test::make_instance;

Environment quiet_env() {
    Environment env;
    env.verbose = 0;
    return env;
}

// Rows 0..11 in order. The cover {a, h, b, d, e} costs 5; within rows 4..7,
// g (cost 1) replaces b and d and also covers row 3, which makes h
// redundant, so that the best cover is {a, g, e} at cost 3. f covers rows
// 4..7 as well but costs more than g.
enum : cidx { a, h, b, d, e, f, g };
Instance windows_instance() {
    return make_instance({{0, 1, 2}, {3}, {4, 5}, {6, 7}, {8, 9, 10, 11}, {4, 5, 6, 7},
                          {3, 4, 5, 6, 7}},
                         {1, 1, 1, 1, 1, 1.5f, 1});
}

struct WindowCase {
    ridx first, size;
    float after;                   // cost of the cover afterwards
    std::vector<cidx> cover;       // the cover afterwards, in increasing order
    ridx free_rows;
    std::vector<float> mults;      // per row, or none
    bool searched;                 // whether run searched the window
};

// Multipliers under which g (rows 3..7) has reduced cost 0: the bound of
// rows 4..7 is 0.8, so that a cover cheaper than b and d (cost 2) has room
// for 0.2 of excess, little enough for the depth-first search.
const std::vector<float> fifths{0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.25f, 0.25f, 0.25f, 0.25f};
// Multipliers whose bound of rows 0..3 is 2, the cost of a and h there.
const std::vector<float> tight_start{1.0f / 3, 1.0f / 3, 1.0f / 3, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0};

class NeighbourhoodWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(NeighbourhoodWindow, ImprovesExactlyWhereTheWindowAllows) {
    const WindowCase& c = GetParam();
    Instance inst = windows_instance();
    std::vector<cidx> cover{a, h, b, d, e};
    Neighbourhood nb;
    const NeighbourhoodStep& step =
        nb(quiet_env(), inst, cover, c.first, c.size, c.mults, 1.0 - 1e-6);
    EXPECT_EQ(step.before, 5.0f);
    EXPECT_EQ(step.after, c.after);
    EXPECT_EQ(step.improved(), c.after < 5.0f);
    EXPECT_EQ(step.free_rows, c.free_rows);
    EXPECT_EQ(step.searched, c.searched);
    std::vector<cidx> got = nb.cover();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.cover);
    EXPECT_TRUE(test::covers(inst, got));
    EXPECT_EQ(test::cost_of(inst, nb.cover()), step.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NeighbourhoodWindow,
    testing::Values(
        // Rows 4..7 free b and d: g replaces them, and h goes as redundant.
        WindowCase{4, 4, 3.0f, {a, e, g}, 4, {}, true},
        // The same found depth first, without run.
        WindowCase{4, 4, 3.0f, {a, e, g}, 4, fifths, false},
        // Row 5 alone frees only b: nothing cheaper covers rows 4 and 5.
        WindowCase{5, 1, 5.0f, {a, h, b, d, e}, 2, {}, true},
        // Rows 0..3 free a and h: nothing cheaper there either, which the
        // bound proves without a search.
        WindowCase{0, 4, 5.0f, {a, h, b, d, e}, 4, {}, true},
        WindowCase{0, 4, 5.0f, {a, h, b, d, e}, 4, tight_start, false},
        // The whole instance.
        WindowCase{0, 12, 3.0f, {a, e, g}, 12, {}, true},
        // A window past the last row is cut to the instance and frees nothing.
        WindowCase{12, 5, 5.0f, {a, h, b, d, e}, 0, {}, false}));

struct DiveCase {
    double below;
    std::uint64_t max_nodes;
    float after;
    std::vector<cidx> cover;  // in increasing order
    bool proven;
};

class NeighbourhoodDive : public testing::TestWithParam<DiveCase> {};

// Under `fifths` the bound is 2.6, and rows in order meet a (the only column
// of row 0), then g (reduced cost 0) at row 3, then e.
TEST_P(NeighbourhoodDive, SearchesTheWholeInstanceRowsInOrder) {
    const DiveCase& c = GetParam();
    Instance inst = windows_instance();
    Neighbourhood nb;
    const NeighbourhoodStep& step =
        nb.dive(quiet_env(), inst, {a, h, b, d, e}, fifths, c.below, c.max_nodes);
    EXPECT_EQ(step.before, 5.0f);
    EXPECT_EQ(step.after, c.after);
    EXPECT_EQ(step.proven, c.proven);
    std::vector<cidx> got = nb.cover();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.cover);
    EXPECT_EQ(test::cost_of(inst, nb.cover()), step.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NeighbourhoodDive,
    testing::Values(
        // Cheaper by at least 1: {a, g, e} at once.
        DiveCase{4.0 + 1e-6, 1000, 3.0f, {a, e, g}, false},
        // Below the bound: nothing to search.
        DiveCase{2.5, 1000, 5.0f, {a, h, b, d, e}, true},
        // At most 3 is {a, g, e}'s cost, but below 3 nothing covers.
        DiveCase{3.0, 1000, 5.0f, {a, h, b, d, e}, true},
        // No branching allowed: it gives up with the cover given.
        DiveCase{4.0 + 1e-6, 0, 5.0f, {a, h, b, d, e}, false}));

// test::odd_cycles: the bound says at least 10 for four blocks, the dive proves 12: no cover
// of 11, every state it cuts told apart exactly.
TEST(NeighbourhoodDive, ProvesThatNothingIsCheaperWhereStatesAreToldApart) {
    for (ridx blocks : {4, 1}) {
        Instance inst = test::odd_cycles(blocks);
        std::vector<cidx> cover;
        for (ridx b = 0; b < blocks; ++b)
            for (cidx k : {0, 1, 3}) cover.push_back(5 * b + k);  // a cover of 3 a block
        std::vector<float> half(inst.rows.size(), 0.5f);
        Neighbourhood nb;
        const NeighbourhoodStep& step =
            nb.dive(quiet_env(), inst, cover, half, 3.0 * blocks - 1 + 1e-6, 100000);
        EXPECT_FALSE(step.improved());
        EXPECT_TRUE(step.proven) << blocks << " blocks";
    }
}

// Small instances whose columns cover runs of nearby rows, against the
// optimum by enumeration, with random multipliers: below the optimum (and
// below it by 1) the dive proves that nothing is cheaper, since every state
// fits in the mask; a target just above the optimum, which leaves the
// optimum's own excess barely any room, is never proven and gives a cover
// under it.
TEST(NeighbourhoodDive, ProvesExactlyWhatEnumerationShows) {
    std::mt19937 gen(11);
    for (int trial = 0; trial < 300; ++trial) {
        int m = 4 + static_cast<int>(gen() % 12);
        int n = 6 + static_cast<int>(gen() % 9);
        std::vector<std::vector<ridx>> cols(static_cast<std::size_t>(n));
        std::vector<float> costs;
        for (auto& list : cols) {
            int start = static_cast<int>(gen() % static_cast<unsigned>(m));
            int len = 1 + static_cast<int>(gen() % 4);
            for (int k = 0, r = start; k < len && r < m; ++k, r += 1 + static_cast<int>(gen() % 2))
                list.push_back(static_cast<ridx>(r));
            costs.push_back(static_cast<float>(1 + gen() % 3));
        }
        for (int r = 0; r < m; ++r) cols[gen() % static_cast<unsigned>(n)].push_back(static_cast<ridx>(r));
        for (auto& list : cols) {
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
        }
        Instance inst = make_instance(cols, costs);
        float opt = std::numeric_limits<float>::infinity();
        std::vector<cidx> all, subset;
        for (cidx j = 0; j < static_cast<cidx>(n); ++j) all.push_back(j);
        for (std::uint32_t set = 0; set < (1u << n); ++set) {
            subset.clear();
            for (cidx j = 0; j < static_cast<cidx>(n); ++j)
                if (set >> j & 1u) subset.push_back(j);
            if (test::covers(inst, subset)) opt = std::min(opt, test::cost_of(inst, subset));
        }
        std::vector<float> mults;
        for (int r = 0; r < m; ++r) mults.push_back(std::uniform_real_distribution<float>(0.0f, 1.0f)(gen));
        Neighbourhood nb;
        for (double below : {double(opt), opt - 1.0 + 1e-6, opt + 1e-3}) {
            const NeighbourhoodStep& step = nb.dive(quiet_env(), inst, all, mults, below, 1000000);
            ASSERT_EQ(step.proven, !(opt < below)) << "trial " << trial << " below " << below;
            if (step.improved()) {
                EXPECT_LT(step.after, below);
            }
        }
    }
}

// The same with costs of 1e-7 and 0.1 units, whose sums a double does not
// hold exactly unless the dive keeps to the costs' grid: it proves nothing
// cheaper than the optimum, and never proves the cover of the optimum
// dearer by less than a unit.
TEST(NeighbourhoodDive, ProvesExactlyOnTinyAndFractionalCosts) {
    std::mt19937 gen(13);
    for (float unit : {1e-7f, 0.1f}) {
        for (int trial = 0; trial < 100; ++trial) {
            auto inst = test::random_instance(gen, 8, 12);
            for (float& c : inst.costs) c = static_cast<float>(static_cast<int>(c)) * unit;
            auto n = static_cast<cidx>(inst.costs.size());
            double opt = std::numeric_limits<double>::infinity();
            std::vector<cidx> all, subset;
            for (cidx j = 0; j < n; ++j) all.push_back(j);
            for (std::uint32_t set = 0; set < (1u << n); ++set) {
                subset.clear();
                for (cidx j = 0; j < n; ++j)
                    if (set >> j & 1u) subset.push_back(j);
                if (test::covers(inst, subset))
                    opt = std::min(opt, exact_cost(inst.costs, subset).nearest);
            }
            std::vector<float> mults;
            for (std::size_t r = 0; r < inst.rows.size(); ++r)
                mults.push_back(std::uniform_real_distribution<float>(0.0f, unit)(gen));
            Neighbourhood nb;
            double q = cost_quantum(inst.costs);
            for (double below : {opt, opt + q / 2}) {
                const NeighbourhoodStep& step = nb.dive(quiet_env(), inst, all, mults, below, 1000000);
                ASSERT_EQ(step.proven, !(opt < below)) << "unit " << unit << " trial " << trial;
                if (step.improved()) {
                    EXPECT_LT(exact_cost(inst.costs, nb.cover()).nearest, below);
                }
            }
        }
    }
}

TEST(NeighbourhoodDive, NeedsOneMultiplierPerRow) {
    Instance inst = windows_instance();
    Neighbourhood nb;
    test::expect_invalid_argument(
        [&] { nb.dive(quiet_env(), inst, {a, h, b, d, e}, std::vector<float>(3, 0.5f), 4.0, 10); },
        "The dive needs one multiplier per row: 3 for 12 rows.");
}

// On random instances, from the cover of every column and random windows
// repeated on what each step returns, every other step with random
// multipliers (which lead to bound tests, column filtering and depth-first
// searches), the last a dive: every cover is a cover at its stated cost, never dearer than the
// one given, without a column twice.
TEST(Neighbourhood, EveryStepReturnsACoverAtItsCost) {
    std::mt19937 gen(7);
    Neighbourhood nb;  // one object for all instances: its buffers are reused
    for (int trial = 0; trial < 30; ++trial) {
        Instance inst = test::random_instance(gen, 40, 60);
        auto m = static_cast<int>(inst.rows.size());
        std::vector<cidx> cover;
        for (cidx j = 0; j < static_cast<cidx>(inst.costs.size()); ++j)
            if (!inst.cols[static_cast<std::uint64_t>(j)].empty()) cover.push_back(j);
        for (int step = 0; step < 4; ++step) {
            int first = std::uniform_int_distribution<int>(0, m - 1)(gen);
            int size = std::uniform_int_distribution<int>(1, m)(gen);
            std::vector<float> mults;
            if (step % 2 == 1)
                for (int r = 0; r < m; ++r)
                    mults.push_back(std::uniform_real_distribution<float>(0.0f, 2.0f)(gen));
            Environment env = quiet_env();
            float cost = test::cost_of(inst, cover);
            const NeighbourhoodStep& done =
                step == 3 ? nb.dive(env, inst, cover, mults, cost - 1.0 + 1e-6, 1000)
                          : nb(env, inst, cover, static_cast<ridx>(first),
                               static_cast<ridx>(size), mults, 1.0 - 1e-6);
            const std::vector<cidx>& next = nb.cover();
            ASSERT_TRUE(test::covers(inst, next)) << "trial " << trial << " step " << step;
            EXPECT_EQ(test::cost_of(inst, next), done.after);
            EXPECT_LE(done.after, done.before);
            EXPECT_EQ(std::set<cidx>(next.begin(), next.end()).size(), next.size());
            cover = next;
        }
    }
}

// Rows 0..39, each with a column of its own at cost 1, and one more column
// covering rows 0 and 1 at cost 1: the cover of the 40 single rows loses
// exactly 1 to it. Under these multipliers the bound is 39, so that the
// depth-first search takes the window, and its cover must count as cheaper
// by 1 although 40 - (1 - 1e-6) rounds to 39 in single precision.
TEST(Neighbourhood, TakesAGainOfExactlyOneOnACostlyWindow) {
    std::vector<std::vector<ridx>> cols;
    std::vector<float> costs;
    std::vector<cidx> cover;
    for (ridx r = 0; r < 40; ++r) {
        cover.push_back(static_cast<cidx>(cols.size()));
        cols.push_back({r});
        costs.push_back(1.0f);
    }
    cols.push_back({0, 1});
    costs.push_back(1.0f);
    Instance inst = make_instance(cols, costs);
    std::vector<float> mults(40, 1.0f);
    mults[0] = mults[1] = 0.5f;
    Neighbourhood nb;
    const NeighbourhoodStep& step = nb(quiet_env(), inst, cover, 0, 40, mults, 1.0 - 1e-6);
    EXPECT_FALSE(step.searched);
    EXPECT_EQ(step.after, 39.0f);
    EXPECT_TRUE(test::covers(inst, nb.cover()));
    EXPECT_EQ(test::cost_of(inst, nb.cover()), 39.0f);
}

TEST(Neighbourhood, RejectsAColumnOutsideTheInstance) {
    Instance inst = windows_instance();
    Neighbourhood nb;
    test::expect_invalid_argument([&] { nb(quiet_env(), inst, {a, 7}, 0, 4); },
                                  "Column 7 is not a column of the instance.");
}

}  // namespace
}  // namespace kov
