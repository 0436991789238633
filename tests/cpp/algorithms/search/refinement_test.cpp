/*
 * Checks the set cover search behind run() by its outcomes: covers that are complete, costs that
 * match the chosen columns, and inputs that must be refused with an exact message. The sameness
 * tests run one instance under two or more settings, each with an Environment of its own, and
 * compare cover, bound, multipliers and final generator state. Recorder, attached through
 * env.covers, extends that comparison to the covers reported on the way. Small hand-written
 * instances pin down numbers that can be worked out on paper, while random ones and benchmark
 * files give longer searches.
 */
#include "algorithms/search/refinement.hpp"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/kernel_path.hpp"
#include "parsing/rail_reader.hpp"
#include "parsing/scp_reader.hpp"
#include "tests/cpp/algorithms/kernels/kernel_paths.hpp"
#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

using test::make_instance;

// Columns A = {0, 1} cost 3 and B = {1, 2} cost 2; cover [A, B]; all
// multipliers 1. Row counts 1, 2, 1: A scores 1 + 0.5, B scores 0 + 0.5.
TEST(FixingSelector, PicksSmallestGapContributionsWithinTheLimit) {
    // A is index 0 and B is index 1. A's 1 is its cost 3 less the multipliers of its two rows, and
    // B's 0 is 2 less the same two. The 0.5 in both scores comes from row 1, the one row that both
    // columns cover.
    auto inst = make_instance({{0, 1}, {1, 2}}, {3.0f, 2.0f});
    FixingSelector select;
    const std::vector<float> mults{1.0f, 1.0f, 1.0f};
    EXPECT_TRUE(select(inst, {0, 1}, mults, 0).empty());
    // The result holds column indices in order of rising score, so B (1) comes before A (0)
    // although the cover lists A first.
    EXPECT_EQ(select(inst, {0, 1}, mults, 2), (std::vector<cidx>{1}));
    // scored is left over from the call just above, so these checks must come before the next
    // call. It ranks both columns, also the one that was not selected. Halves are exact in binary,
    // which allows the comparison without a tolerance.
    EXPECT_EQ(select.scored[0].second, 0.5f);
    EXPECT_EQ(select.scored[1].second, 1.5f);
    EXPECT_EQ(select(inst, {0, 1}, mults, 3), (std::vector<cidx>{1, 0}));
}

// One way to break a sound instance. The name becomes part of the test's name, so it must be
// unique and free of spaces; spoil is a plain function pointer, so its lambdas cannot capture;
// message is the text after the common prefix.
struct BadInstance {
    std::string name;
    void (*spoil)(Instance&);
    std::string message;
};

class CheckInstanceRejects : public testing::TestWithParam<BadInstance> {};

// Base instance: columns {0, 1} and {1, 2}, both cost 1.
TEST_P(CheckInstanceRejects, NamingTheFirstFault) {
    auto inst = make_instance({{0, 1}, {1, 2}}, {1.0f, 1.0f});
    // The untouched instance has to pass first, otherwise the exception below could stem from the
    // base rather than from the spoiling.
    ASSERT_NO_THROW(check_instance(inst));
    GetParam().spoil(inst);
    test::expect_invalid_argument([&] { check_instance(inst); },
                                  "Invalid instance: " + GetParam().message);
}

// The base has cols.idxs = {0, 1, 1, 2}, so idxs[3] is the last row of column 1 and idxs[0] the
// first of column 0. Its rows are {0}, {0, 1} and {1}: NotTranspose only swaps the two entries of
// row 1, which shows that the order within a row counts too.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckInstanceRejects,
    testing::Values(
        BadInstance{"CostCount", [](Instance& i) { i.costs.pop_back(); }, "1 costs for 2 columns."},
        BadInstance{"Offsets", [](Instance& i) { i.cols.begs.back() = 9; },
                    "the column offsets (cols.begs) must start at 0, never decrease and end at "
                    "the number of row indices (4)."},
        BadInstance{"RowOutOfRange", [](Instance& i) { i.cols.idxs[3] = 3; },
                    "column 1 holds the row index 3, outside 0 to 2."},
        BadInstance{"NegativeRow", [](Instance& i) { i.cols.idxs[0] = -1; },
                    "column 0 holds the row index -1, outside 0 to 2."},
        BadInstance{"NotTranspose", [](Instance& i) { i.rows[1] = {1, 0}; },
                    "rows is not the transpose of cols (row 1 does not list column 0 in its "
                    "place); prepare() rebuilds it."},
        BadInstance{"ExtraRowEntry", [](Instance& i) { i.rows[0].push_back(1); },
                    "rows is not the transpose of cols (row 0 lists 2 columns, cols put it in "
                    "1); prepare() rebuilds it."},
        BadInstance{"UncoveredRow", [](Instance& i) { i.rows.emplace_back(); },
                    "row 3 is not covered by any column."},
        BadInstance{"RowTwiceInAColumn",
                    [](Instance& i) {
                        i.add(std::vector<ridx>{2, 2}, 1.0f);
                        // Rebuilds the row lists after the added column, so that the repeated row
                        // is the fault reported and not rows that lag behind cols.
                        i.prepare();
                    },
                    "column 2 lists row 2 twice."},
        BadInstance{"CostsBeyondSinglePrecisionSums", [](Instance& i) { i.costs[0] = float_max; },
                    "the costs add up to 3.40282e+38, more than the 1e+30 that the solver's "
                    "single-precision sums can hold."},
        BadInstance{"NanCost", [](Instance& i) { i.costs[1] = std::numeric_limits<float>::quiet_NaN(); },
                    "column 1 has the cost nan, which is not finite."}),
    [](const auto& info) { return info.param.name; });

TEST(Run, ReturnsAValidCoverAtItsCostAboveTheBound) {
    // The fixed seed makes the trials repeatable, but the standard leaves the algorithms of the
    // distributions open, so another standard library may draw other instances.
    std::mt19937 gen(11);
    for (int trial = 0; trial < 60; ++trial) {
        auto inst = test::random_instance(gen, 60, 200);
        Environment env;
        env.verbose = 0;
        // An empty Solution starts the search without a cover and is accepted, unlike a non-empty
        // one that misses a row, which must throw.
        auto res = run(env, inst, Solution{});
        EXPECT_TRUE(test::covers(inst, res.sol.idxs)) << "trial " << trial;
        // Exact equality holds because the random costs are whole numbers from 1 to 5, whose small
        // sums a float represents without rounding.
        EXPECT_EQ(test::cost_of(inst, res.sol.idxs), res.sol.cost) << "trial " << trial;
        EXPECT_LE(res.dual.lb, res.sol.cost + 1e-3f);
        EXPECT_EQ(res.dual.mults.size(), inst.rows.size());
    }
}

TEST(Run, FreshEnvironmentsGiveIdenticalResults) {
    std::mt19937 gen(5);
    auto inst = test::random_instance(gen, 150, 600);
    // Sizes start at 1, so a draw can be tiny. Each redraw advances gen and therefore gives a
    // different instance.
    while (inst.rows.size() < 100 || inst.cols.size() < 300)   // a search of some length
        inst = test::random_instance(gen, 150, 600);
    Environment a, b;
    a.verbose = b.verbose = 0;
    // Set after construction, this must change nothing: the test expects the same cover and even
    // the same final generator state as for a.
    b.seed = 99;
    auto ra = run(a, inst, Solution{});
    auto rb = run(b, inst, Solution{});
    EXPECT_EQ(ra.sol.idxs, rb.sol.idxs);
    EXPECT_EQ(ra.sol.cost, rb.sol.cost);
    EXPECT_EQ(ra.dual.mults, rb.dual.mults);
    EXPECT_EQ(ra.dual.lb, rb.dual.lb);
    EXPECT_EQ(a.rnd.s, b.rnd.s);
}

// Keeps every cover a search reports.
struct Recorder final : CoverListener {
    std::vector<std::pair<std::vector<cidx>, float>> covers;
    void found(const std::vector<cidx>& cols, float cost) override {
        // Stores a copy of the columns, so an entry stays as reported whatever the search does
        // with its own vector later.
        covers.emplace_back(cols, cost);
    }
};

// Reported covers are covers of the whole instance at the cost of their
// columns, also those found after the refinement fixed part of the best
// one, the last cheapest is the result, and listening changes nothing.
TEST(Run, ReportsEachCoverItStoresAndStillGivesTheSameResult) {
    std::mt19937 gen(5);
    for (int trial = 0; trial < 20; ++trial) {
        auto inst = test::random_instance(gen, 150, 600);
        Environment quiet, heard;
        quiet.verbose = heard.verbose = 0;
        Recorder recorder;
        // The environment holds only a pointer, so the recorder has to outlive the run.
        heard.covers = &recorder;
        auto plain = run(quiet, inst, Solution{});
        auto res = run(heard, inst, Solution{});
        EXPECT_EQ(res.sol.idxs, plain.sol.idxs);
        EXPECT_EQ(res.dual.mults, plain.dual.mults);
        EXPECT_EQ(heard.rnd.s, quiet.rnd.s);
        // Must stop the trial here: with no reported cover, cheapest would stay null and be
        // dereferenced below.
        ASSERT_FALSE(recorder.covers.empty());
        float least = float_max;
        const std::vector<cidx>* cheapest = nullptr;
        for (const auto& [cols, cost] : recorder.covers) {
            EXPECT_TRUE(test::covers(inst, cols)) << "trial " << trial;
            EXPECT_FLOAT_EQ(test::cost_of(inst, cols), cost) << "trial " << trial;
            // The strict comparison keeps the first of several equally cheap covers, which need
            // not be the one returned. That is why the last check compares costs and not indices.
            if (cost < least) {
                least = cost;
                cheapest = &cols;
            }
        }
        EXPECT_EQ(least, res.sol.cost) << "trial " << trial;
        EXPECT_EQ(test::cost_of(inst, *cheapest), test::cost_of(inst, res.sol.idxs));
    }
}

// One search with the working copy's row lists of its own or read from the
// input: the same covers reported in the same order, the same result, bound,
// multipliers and generator state. Random instances, then files with long row
// lists, where pricing ranks whole rows and the greedy runs on a million-ish
// nonzeros of column fixing.
struct SharedRowsRun {
    KovResult res;
    Recorder recorder;
    Xoshiro128Plus rnd;
};

SharedRowsRun run_with(const Instance& inst, WorkRows rows) {
    SharedRowsRun out;
    Environment env;
    env.verbose = 0;
    // Points into the object to be returned; the pointer is used only during the run below, before
    // out leaves this function.
    env.covers = &out.recorder;
    out.res = run_with_rows(env, inst, Solution{}, rows);
    out.rnd = env.rnd;
    return out;
}

// Both runs start from a fresh Environment, so the row mode is the only difference. Coverage is
// tested on the shared run alone, since its columns must equal those of the other.
void expect_same_search(const Instance& inst, const std::string& what) {
    auto own = run_with(inst, WorkRows::own);
    auto shared = run_with(inst, WorkRows::shared);
    EXPECT_EQ(shared.res.sol.idxs, own.res.sol.idxs) << what;
    EXPECT_EQ(shared.res.sol.cost, own.res.sol.cost) << what;
    EXPECT_EQ(shared.res.dual.lb, own.res.dual.lb) << what;
    EXPECT_EQ(shared.res.dual.mults, own.res.dual.mults) << what;
    EXPECT_EQ(shared.rnd.s, own.rnd.s) << what;
    EXPECT_EQ(shared.recorder.covers, own.recorder.covers) << what;
    EXPECT_TRUE(test::covers(inst, shared.res.sol.idxs)) << what;
}

TEST(Run, SharedRowListsGiveTheSameSearch) {
    std::mt19937 gen(17);
    for (int trial = 0; trial < 30; ++trial)
        expect_same_search(test::random_instance(gen, 150, 600), "trial " + std::to_string(trial));
    expect_same_search(parse_rail_instance(std::string(KOV_INSTANCES_DIR) + "/rail/rail582.txt"),
                       "rail582");
    expect_same_search(parse_scp_instance(std::string(KOV_INSTANCES_DIR) + "/orlib/scpa1.txt"),
                       "scpa1");
}

// The search on every vector kernel path the processor runs: the same cover,
// bound, multipliers, generator state and reported covers as on the scalar
// path, bit for bit.
TEST(Run, EveryKernelPathGivesTheSameSearch) {
    std::mt19937 gen(29);
    std::vector<Instance> instances;
    for (int trial = 0; trial < 10; ++trial) instances.push_back(test::random_instance(gen, 150, 600));
    instances.push_back(parse_rail_instance(std::string(KOV_INSTANCES_DIR) + "/rail/rail582.txt"));
    // Ties the default to the widest path, the one that tests leaving env.kernels alone run on.
    EXPECT_EQ(Environment{}.kernels, widest_kernel_path());
    for (std::size_t k = 0; k < instances.size(); ++k) {
        const Instance& inst = instances[k];
        auto searched = [&](KernelPath path) {
            Environment env;
            env.verbose = 0;
            env.kernels = path;
            Recorder recorder;
            env.covers = &recorder;
            KovResult res = run(env, inst, Solution{});
            // make_tuple copies the values, so they outlive the local env and recorder, and one ==
            // then compares the whole outcome.
            return std::make_tuple(res.sol.idxs, res.sol.cost, res.dual.lb, res.dual.mults,
                                   env.rnd.s, recorder.covers);
        };
        auto want = searched(KernelPath::scalar);
        for (KernelPath path : test::kernel_paths())
            EXPECT_EQ(searched(path), want) << "instance " << k << ", " << kernel_path_name(path);
    }
}

// Columns {0, 1}, {1, 2}, {0, 2} at cost 5 each: every cover costs 10, so no
// search beats a given one.
TEST(Run, KeepsAnInitialCoverAtTheCostOfItsColumns) {
    auto inst = make_instance({{0, 1}, {1, 2}, {0, 2}}, {5.0f, 5.0f, 5.0f});
    Environment env;
    env.verbose = 0;
    // Stated costs below, at and above the true 10: the result must carry 10 each time, with the
    // columns in the order given.
    for (float stated : {1.5f, 10.0f, 99.0f}) {
        auto res = run(env, inst, Solution{{2, 0}, stated});
        EXPECT_EQ(res.sol.idxs, (std::vector<cidx>{2, 0})) << stated;
        EXPECT_EQ(res.sol.cost, 10.0f) << stated;
    }
}

// An initial cover stated far below its cost no longer hides the cheaper
// cover {1, 2} at cost 3 behind the cost it claims.
TEST(Run, AWrongStatedCostNeverBecomesTheResult) {
    // Row 0 needs column 0 or 1 and row 3 needs column 0 or 2, so without column 0 (cost 5) the
    // cheapest cover is 1 + 2 = 3. Had the stated 0.5 been believed, 3 would not count as an
    // improvement.
    auto inst = make_instance({{0, 1, 2, 3}, {0, 1}, {2, 3}, {1, 2}}, {5.0f, 1.0f, 2.0f, 1.0f});
    Environment env;
    env.verbose = 0;
    auto res = run(env, inst, Solution{{0}, 0.5f});
    EXPECT_EQ(res.sol.cost, 3.0f);
    EXPECT_TRUE(test::covers(inst, res.sol.idxs));
}

// Floats near 1e8 lie 8 apart: summed in single precision in this order,
// 1e8 + 3 + 3 stays 1e8. Summed exactly, 100000006 rounds once, to
// 100000008, whatever the order.
TEST(InitialSolutionCost, SumsExactlyWhateverTheOrder) {
    auto inst = make_instance({{0}, {1}, {2}}, {1e8f, 3.0f, 3.0f});
    EXPECT_EQ(initial_solution_cost(Solution{{0, 1, 2}, 0.0f}, inst), 100000008.0f);
    // In this order a plain float sum would also reach 100000008, as 3 + 3 = 6 is added in one
    // step. Only the order above tells exact summation from plain.
    EXPECT_EQ(initial_solution_cost(Solution{{1, 2, 0}, 0.0f}, inst), 100000008.0f);
}

struct BadInitialSolution {
    std::string name;
    std::vector<cidx> idxs;
    std::string message;
};

class RunRejectsInitialSolution : public testing::TestWithParam<BadInitialSolution> {};

// Rows 0..3; columns {0, 1}, {2}, {3}, {2, 3}.
TEST_P(RunRejectsInitialSolution, NamingTheFirstFault) {
    auto inst = make_instance({{0, 1}, {2}, {3}, {2, 3}}, {1.0f, 1.0f, 1.0f, 1.0f});
    Environment env;
    env.verbose = 0;
    test::expect_invalid_argument([&] { run(env, inst, Solution{GetParam().idxs, 1.0f}); },
                                  "Invalid initial solution: " + GetParam().message);
}

// {0, 3, 0} covers every row, so the repeat is its only fault. {3} misses rows 0 and 1, and the
// lower one is named. {1, 9} also leaves rows uncovered, yet the index is reported, so indices are
// checked before coverage.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunRejectsInitialSolution,
    testing::Values(
        BadInitialSolution{"IndexBeyond", {0, 4}, "column index 4 is outside 0 to 3."},
        BadInitialSolution{"NegativeIndex", {-1, 0}, "column index -1 is outside 0 to 3."},
        BadInitialSolution{"ColumnTwice", {0, 3, 0}, "column 0 is listed twice."},
        BadInitialSolution{"FirstRowUncovered", {3}, "row 0 is not covered by its columns."},
        BadInitialSolution{"LastRowUncovered", {0, 1}, "row 3 is not covered by its columns."},
        BadInitialSolution{"IndexBeforeCoverage", {1, 9}, "column index 9 is outside 0 to 3."}),
    [](const auto& info) { return info.param.name; });

TEST(Run, OddSettingsStillEndWithACover) {
    std::mt19937 gen(3);
    auto inst = test::random_instance(gen, 40, 150);
    // Includes both ends of 0 to 1 and a value beyond each; the test asks only for a complete
    // cover, not for a good one.
    for (float min_fixing : {0.0f, 1.0f, 5.0f, -1.0f}) {
        Environment env;
        env.verbose = 0;
        env.min_fixing = min_fixing;
        env.alpha = 2.0f;
        auto res = run(env, inst, Solution{});
        EXPECT_TRUE(test::covers(inst, res.sol.idxs)) << min_fixing;
    }
}

TEST(Run, InstanceWithoutRowsFindsNothing) {
    Instance inst;
    // A column without rows leaves the instance with one column and no row.
    inst.add(std::vector<ridx>{}, 1.0f);
    inst.prepare();
    Environment env;
    env.verbose = 0;
    auto res = run(env, inst, Solution{});
    EXPECT_TRUE(res.sol.idxs.empty());
    // The empty set would trivially cover zero rows at cost 0, but the result expected is "nothing
    // found", with the cost at float_max.
    EXPECT_EQ(res.sol.cost, float_max);
}

}  // namespace
}  // namespace kov
