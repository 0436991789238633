#include "algorithms/engine/run/solve_run.hpp"
#include "algorithms/engine/search_settings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/exact_sum.hpp"
#include "core/wide_instance.hpp"
#include "core/random.hpp"
#include "algorithms/search/refinement.hpp"
#include "parsing/scp_reader.hpp"
#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

using test::make_instance;
using namespace std::chrono_literals;

constexpr std::uint64_t endless = std::uint64_t{1} << 40;

// 60 rows, 100 unit-cost columns of 4 to 10 random rows: the Lagrangian
// bound stays about 3 below the covers found, so no search proves its cover
// optimal, and one search takes some 100 subgradient rounds.
Instance search_instance(unsigned seed) {
    const int m = 60, n = 100;
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> row(0, m - 1), len(4, 10), col(0, n - 1);
    std::vector<std::vector<ridx>> cols(n);
    std::vector<bool> covered(m, false);
    for (auto& c : cols) {
        std::vector<bool> in(m, false);
        for (int k = len(gen); static_cast<int>(c.size()) < k;) {
            int r = row(gen);
            if (in[static_cast<std::size_t>(r)]) continue;
            in[static_cast<std::size_t>(r)] = covered[static_cast<std::size_t>(r)] = true;
            c.push_back(static_cast<ridx>(r));
        }
    }
    for (int r = 0; r < m; ++r)
        if (!covered[static_cast<std::size_t>(r)]) cols[static_cast<std::size_t>(col(gen))].push_back(static_cast<ridx>(r));
    return make_instance(cols, std::vector<float>(n, 1.0f));
}

Environment quiet_env() {
    Environment env;
    env.verbose = 0;
    return env;
}

Environment search_env(std::uint64_t seed, std::uint64_t thread, std::uint64_t run) {
    Environment env = quiet_env();
    set_search_settings(env, quiet_env(), seed, thread, run, true);
    return env;
}

SolveOptions on_two_threads(std::uint64_t runs) {
    SolveOptions options;
    options.threads = 2;
    options.runs = runs;
    return options;
}

// Waits however long the search takes: a search that never ends fails the
// test by the test runner's timeout.
RunResult finish_when_ended(SolveRun<Instance>& search) {
    while (!search.wait_for(50ms)) {
    }
    return search.finish();
}

void expect_cover_at_its_cost(const Instance& inst, const RunResult& res) {
    EXPECT_TRUE(test::covers(inst, res.sol.idxs));
    EXPECT_EQ(test::cost_of(inst, res.sol.idxs), res.sol.cost);
}

TEST(SolveRun, FirstSearchOfThreadZeroAtSeedZeroIsTheSingleSearch) {
    for (unsigned seed : {1u, 2u, 3u}) {
        auto inst = search_instance(seed);
        auto single = run(quiet_env(), inst, Solution{});
        SolveOptions options;
        options.engine = "lagrangian";
        options.reorder = false;   // `run` searches the order given
        options.threads = 1;
        options.runs = 1;
        options.tight_bound = false;   // its greedy cover would be the search's start
        auto env = quiet_env();
        auto res = SolveRun<Instance>(env, inst, {}, options).solve();
        EXPECT_EQ(res.sol.idxs, single.sol.idxs) << seed;
        EXPECT_EQ(res.sol.cost, single.sol.cost) << seed;
        EXPECT_EQ(res.status, RunStatus::done);
        EXPECT_EQ(res.searches, 1u);
    }
}

// Two rounds on two threads, replayed with run: every search of a round
// starts from the best cover after the previous round, ties go to the lower
// thread, and search r of thread t has the settings of set_search_settings.
TEST(SolveRun, RoundsReplayAsSearchesFromTheBestCover) {
    auto inst = search_instance(4);
    const std::uint64_t seed = 9;
    Solution best;
    best.cost = float_max;
    for (std::uint64_t r = 0; r < 2; ++r) {
        Solution start = best;
        for (std::uint64_t t = 0; t < 2; ++t) {
            auto found = run(search_env(seed, t, r), inst, start);
            if (found.sol.cost < best.cost) best = found.sol;
        }
    }
    auto options = on_two_threads(2);
    options.engine = "lagrangian";
    options.reorder = false;
    options.seed = seed;
    options.tight_bound = false;
    auto env = quiet_env();
    auto res = SolveRun<Instance>(env, inst, {}, options).solve();
    EXPECT_EQ(res.sol.idxs, best.idxs);
    EXPECT_EQ(res.sol.cost, best.cost);
    EXPECT_EQ(res.searches, 4u);
}

// Every engine in rounds: the same seed and threads give the same cover
// every time, the local search counting steps, not seconds.
TEST(SolveRun, EveryEngineRepeatsItselfInRounds) {
    auto inst = search_instance(6);
    for (Engine engine : {Engine::lagrangian, Engine::local, Engine::portfolio}) {
        SolveOptions options;
        options.engine = engine_name(engine);
        options.threads = 2;
        options.runs = 3;
        options.seed = 5;
        options.local_steps = 20000;
        auto env = quiet_env();
        auto first = SolveRun<Instance>(env, inst, {}, options).solve();
        auto second = SolveRun<Instance>(env, inst, {}, options).solve();
        expect_cover_at_its_cost(inst, first);
        EXPECT_EQ(first.sol.idxs, second.sol.idxs) << engine_name(engine);
        EXPECT_EQ(first.history.size(), second.history.size()) << engine_name(engine);
        EXPECT_EQ(first.searches, second.searches) << engine_name(engine);
    }
}

// Runs at places of one solve (a cluster's workers) are its threads: one
// round of two threads gives the cheaper of the runs at places 0 and 1 of
// two (thread 0's on a tie), each with its thread's engine and streams.
TEST(SolveRun, RunsAtThePlacesOfOneSolveAreItsThreads) {
    auto inst = search_instance(6);
    for (std::uint64_t seed : {1u, 7u}) {
        SolveOptions options;
        options.runs = 1;
        options.seed = seed;
        options.tight_bound = false;
        options.local_steps = 20000;
        options.threads = 2;
        auto env = quiet_env();
        const RunResult both = SolveRun<Instance>(env, inst, {}, options).solve();
        options.threads = 1;
        options.all_threads = 2;
        RunResult place[2];
        for (std::uint64_t first : {0u, 1u}) {
            options.first_thread = first;
            place[first] = SolveRun<Instance>(env, inst, {}, options).solve();
            expect_cover_at_its_cost(inst, place[first]);
        }
        const RunResult& cheaper = place[1].cost < place[0].cost ? place[1] : place[0];
        EXPECT_EQ(both.sol.idxs, cheaper.sol.idxs) << seed;
        EXPECT_EQ(both.cost, cheaper.cost) << seed;
        // Each place runs the engine the policy gives that thread of two,
        // with that thread's streams: place 0 is a run alone of its engine.
        options.first_thread = 0;
        options.all_threads = 0;
        options.engine =
            engine_name(EnginePolicy(Engine::portfolio, is_unicost(inst.costs), 2).pick(0, 0));
        EXPECT_EQ(SolveRun<Instance>(env, inst, {}, options).solve().sol.idxs, place[0].sol.idxs)
            << seed;
    }
}

// With the tight bound, rounds start from its greedy cover and may end early
// with a proof; either way the result depends only on the seed and threads.
TEST(SolveRun, RunBudgetGivesTheSameCoverEveryTime) {
    auto inst = search_instance(5);
    for (bool tight : {false, true}) {
        SolveOptions options;
        options.threads = 3;
        options.runs = 3;
        options.seed = 42;
        options.tight_bound = tight;
        auto env = quiet_env();
        auto first = SolveRun<Instance>(env, inst, {}, options).solve();
        // The neighbourhood search runs beside free searches only: rounds
        // with and without it are the same.
        options.improve = !options.improve;
        auto second = SolveRun<Instance>(env, inst, {}, options).solve();
        expect_cover_at_its_cost(inst, first);
        EXPECT_EQ(first.sol.idxs, second.sol.idxs) << tight;
        EXPECT_EQ(first.sol.cost, second.sol.cost) << tight;
        EXPECT_EQ(first.lower_bound, second.lower_bound) << tight;
        EXPECT_EQ(first.status, second.status) << tight;
        EXPECT_EQ(first.searches, second.searches) << tight;
        if (!tight) {
            EXPECT_EQ(first.searches, 9u);
        }
        ASSERT_EQ(first.history.size(), second.history.size()) << tight;
        for (std::size_t k = 0; k < first.history.size(); ++k) {
            EXPECT_EQ(first.history[k].cost, second.history[k].cost);
            EXPECT_EQ(first.history[k].thread, second.history[k].thread);
            EXPECT_EQ(first.history[k].search, second.history[k].search);
        }
    }
}

// scp41's linear optimum equals its optimum, 429: the tight bound proves the
// first cover of that cost, and free searches that would never end stop.
TEST(SolveRun, TightBoundProvesACoverOptimalAndEndsTheSearch) {
    auto inst = parse_scp_instance(std::string(KOV_INSTANCES_DIR) + "/orlib/scp41.txt");
    auto env = quiet_env();
    env.time_limit = 1e9;
    auto res = SolveRun<Instance>(env, inst, {}, on_two_threads(0)).solve();
    EXPECT_EQ(res.status, RunStatus::optimal);
    EXPECT_EQ(res.sol.cost, 429.0f);
    EXPECT_GT(res.lower_bound, 428.0);
    EXPECT_LE(res.lower_bound, 429.0);
    expect_cover_at_its_cost(inst, res);
    // The tight bound's entry: no thread, the bound it brought.
    bool tight_entry = false;
    for (const auto& e : res.history) tight_entry |= e.thread < 0 && e.bound > 428.0;
    EXPECT_TRUE(tight_entry);
}

// A free thread shares the covers of its running search as it stores them:
// the first search's first cover and a later one both enter the history.
TEST(SolveRun, FreeThreadsShareCoversBeforeTheirSearchEnds) {
    auto inst = parse_scp_instance(std::string(KOV_INSTANCES_DIR) + "/orlib/scp41.txt");
    auto env = quiet_env();
    env.time_limit = 60.0;
    SolveOptions options;
    options.threads = 1;
    options.tight_bound = false;
    options.target = 429.0;
    auto res = SolveRun<Instance>(env, inst, {}, options).solve();
    EXPECT_EQ(res.status, RunStatus::target);
    EXPECT_EQ(res.sol.cost, 429.0f);
    expect_cover_at_its_cost(inst, res);
    std::size_t first_search = 0;
    for (const auto& e : res.history) first_search += e.thread == 0 && e.search == 0 ? 1 : 0;
    EXPECT_GE(first_search, 2u);
}

TEST(SolveRun, HistoryImprovesMonotonicallyAndEndsAtTheResult) {
    auto inst = search_instance(6);
    auto env = quiet_env();
    auto res = SolveRun<Instance>(env, inst, {}, on_two_threads(3)).solve();
    ASSERT_FALSE(res.history.empty());
    for (std::size_t k = 1; k < res.history.size(); ++k) {
        EXPECT_LE(res.history[k].cost, res.history[k - 1].cost);
        EXPECT_GE(res.history[k].bound, res.history[k - 1].bound);
        EXPECT_GE(res.history[k].time, res.history[k - 1].time);
    }
    EXPECT_EQ(res.history.back().cost, res.sol.cost);
    EXPECT_EQ(res.history.back().bound, res.lower_bound);
    EXPECT_LE(res.lower_bound, res.sol.cost);
}

// Without a stop request these searches would never end; free ones also
// have the neighbourhood search beside them, which the request ends as well.
// Without the tight bound, so that no dive proves the best cover optimal.
SolveOptions without_proof(std::uint64_t runs) {
    SolveOptions options = on_two_threads(runs);
    options.tight_bound = false;
    options.prove = false;
    return options;
}

TEST(SolveRun, StopRequestEndsEndlessSearchesWithTheirBestCover) {
    auto inst = search_instance(7);
    for (bool free_running : {false, true}) {
        auto env = quiet_env();
        if (free_running) env.time_limit = 1e9;
        SolveRun<Instance> search(env, inst, {}, without_proof(free_running ? 0 : endless));
        search.start();
        EXPECT_FALSE(search.wait_for(50ms));
        search.request_stop();
        auto res = finish_when_ended(search);
        EXPECT_EQ(res.status, RunStatus::interrupted);
        expect_cover_at_its_cost(inst, res);
    }
}

TEST(SolveRun, DestructorStopsARunningSearch) {
    auto inst = search_instance(8);
    auto env = quiet_env();
    SolveRun<Instance> search(env, inst, {}, on_two_threads(endless));
    search.start();
    EXPECT_FALSE(search.wait_for(20ms));
}

TEST(SolveRun, TargetStopsTheSearch) {
    auto inst = search_instance(9);
    auto single = run(quiet_env(), inst, Solution{});
    auto env = quiet_env();
    env.time_limit = 1e9;
    auto options = on_two_threads(0);
    options.target = single.sol.cost + 5.0;
    auto res = SolveRun<Instance>(env, inst, {}, options).solve();
    EXPECT_EQ(res.status, RunStatus::target);
    EXPECT_LE(res.sol.cost, options.target);
    expect_cover_at_its_cost(inst, res);
}

// Four odd 5-cycles: the tight bound says 10, every cover costs 12. With a
// time limit the neighbourhood search dives from the best cover and proves
// that none costs 11, which ends the search as optimal long before the
// limit; without it the search runs to the limit.
TEST(SolveRun, DiveProvesTheOptimumTheTightBoundCannot) {
    Instance inst = test::odd_cycles(4);
    for (bool improve : {true, false}) {
        auto env = quiet_env();
        env.time_limit = improve ? 10.0 : 0.5;
        SolveOptions options;
        options.threads = 1;
        options.improve = improve;
        options.prove = false;   // the tree would prove it too
        options.reduce = false;  // and so would its components, solved apart
        auto res = SolveRun<Instance>(env, inst, {}, options).solve();
        EXPECT_EQ(res.sol.cost, 12.0f);
        EXPECT_EQ(res.status, improve ? RunStatus::optimal : RunStatus::time_limit);
        EXPECT_EQ(res.lower_bound >= 12.0, improve) << res.lower_bound;
        EXPECT_LE(res.lower_bound, 12.0);
        expect_cover_at_its_cost(inst, res);
    }
}

TEST(SolveRun, TimeLimitStopsFreeSearches) {
    auto inst = search_instance(10);
    auto env = quiet_env();
    env.time_limit = 0.2;
    auto res = SolveRun<Instance>(env, inst, {}, without_proof(0)).solve();
    EXPECT_EQ(res.status, RunStatus::time_limit);
    EXPECT_GE(res.searches, 2u);   // every thread runs one search at least
    expect_cover_at_its_cost(inst, res);
}

TEST(SolveRun, BoundProvingTheInitialCoverEndsBeforeAnySearch) {
    auto inst = make_instance({{0, 1}, {1, 2}, {0, 2}}, {3.0f, 2.0f, 2.5f});
    auto options = on_two_threads(0);
    options.lower_bound = 4.5;
    auto env = quiet_env();
    auto res = SolveRun<Instance>(env, inst, std::vector<cidx>{2, 1}, options).solve();
    EXPECT_EQ(res.status, RunStatus::optimal);
    EXPECT_EQ(res.searches, 0u);
    EXPECT_EQ(res.sol.idxs, (std::vector<cidx>{2, 1}));
    EXPECT_EQ(res.sol.cost, 4.5f);   // recomputed, not the stated 99
}

// Integer costs: a bound above k - 1 proves a cover of cost k.
TEST(SolveRun, RaisedBoundStopsARunningSearchAsOptimal) {
    auto inst = search_instance(11);
    auto env = quiet_env();
    SolveRun<Instance> search(env, inst, {}, on_two_threads(endless));
    search.start();
    search.wait_for(30ms);
    search.raise_bound(-1.0);   // proves nothing
    EXPECT_FALSE(search.wait_for(30ms));
    search.raise_bound(1e9);    // at least the cost of every cover
    auto res = finish_when_ended(search);
    EXPECT_EQ(res.status, RunStatus::optimal);
    EXPECT_EQ(res.lower_bound, 1e9);
    expect_cover_at_its_cost(inst, res);
}

TEST(SolveRun, InstanceWithoutRowsHasTheEmptyCoverOptimal) {
    Instance inst;
    inst.add(std::vector<ridx>{}, 1.0f);
    inst.prepare();
    auto env = quiet_env();
    auto res = SolveRun<Instance>(env, inst, {}, SolveOptions{}).solve();
    EXPECT_EQ(res.status, RunStatus::optimal);
    EXPECT_TRUE(res.sol.idxs.empty());
    EXPECT_EQ(res.sol.cost, 0.0f);
    EXPECT_EQ(res.searches, 0u);
}

TEST(SolveRun, KeepsACheaperInitialCover) {
    // The given cover {B, C} costs 4.5; no search finds a cheaper one.
    auto inst = make_instance({{0, 1}, {1, 2}, {0, 2}, {0, 1, 2}}, {3.0f, 2.0f, 2.5f, 7.0f});
    auto env = quiet_env();
    auto res = SolveRun<Instance>(env, inst, std::vector<cidx>{1, 2}, on_two_threads(2)).solve();
    EXPECT_EQ(res.sol.idxs, (std::vector<cidx>{1, 2}));
    EXPECT_EQ(res.sol.cost, 4.5f);
}

// On small instances of every kind, a run with 32-bit rows never reports a
// bound above the optimum nor "optimal" for a dearer cover, and finds the
// optimum: free until a time limit, and in rounds of a few steps without one.
// So does a run of one thread at either place of a two-thread solve (a
// cluster's worker), of either row type: place 0 never takes the tree, and
// place 1 does. A solve of one thread alone, without the reductions and the
// dive, proves every case by its tree, which takes turns with the searches.
TEST(SolveRunWide, ProvesNothingFalseAgainstEnumeration) {
    std::mt19937 gen(17);
    std::vector<Instance> cases;
    for (int k = 0; k < 30; ++k) cases.push_back(test::random_instance(gen, 12, 16));
    // Where every cost is 1 the run starts without the first greedy cover of
    // weighted instances: both starts must prove nothing false.
    for (int k = 0; k < 10; ++k) {
        Instance unit = test::random_instance(gen, 12, 16);
        unit.costs.assign(unit.costs.size(), 1.0f);
        cases.push_back(std::move(unit));
    }
    for (ridx blocks : {1, 2, 3}) cases.push_back(test::odd_cycles(blocks));
    for (int k = 0; k < 6; ++k)
        cases.push_back(test::random_graph(gen, 10 + k, 0.3, k % 2 ? 5 : 1));
    for (auto& inst : cases) {
        const double best = test::optimum(inst);
        WideInstance wide = widened(inst);
        for (bool rounds : {false, true}) {
            Environment env = quiet_env();
            SolveOptions options;
            options.threads = 2;
            if (rounds) {
                options.runs = 3;
                options.local_steps = 2000;
            } else {
                env.time_limit = 0.3;
            }
            RunResult found = SolveRun<WideInstance>(env, wide, {}, options).solve();
            EXPECT_TRUE(test::covers(inst, found.sol.idxs));
            EXPECT_EQ(found.cost, exact_cost(inst.costs, found.sol.idxs).nearest);
            EXPECT_LE(found.lower_bound, best);
            EXPECT_EQ(found.cost, best);
        }
        for (std::uint64_t place : {0u, 1u}) {
            Environment env = quiet_env();
            env.time_limit = 0.2;
            SolveOptions options;
            options.threads = 1;
            options.first_thread = place;
            options.all_threads = 2;
            const RunResult runs[] = {SolveRun<WideInstance>(env, wide, {}, options).solve(),
                                      SolveRun<Instance>(env, inst, {}, options).solve()};
            for (const RunResult& found : runs) {
                EXPECT_TRUE(test::covers(inst, found.sol.idxs)) << place;
                EXPECT_EQ(found.cost, exact_cost(inst.costs, found.sol.idxs).nearest) << place;
                EXPECT_LE(found.lower_bound, best) << place;
                if (found.status == RunStatus::optimal) {
                    EXPECT_EQ(found.cost, best) << place;
                }
            }
        }
        {
            Environment env = quiet_env();
            env.time_limit = 5.0;
            SolveOptions options;
            options.threads = 1;
            options.reduce = false;
            options.improve = false;
            const RunResult runs[] = {SolveRun<WideInstance>(env, wide, {}, options).solve(),
                                      SolveRun<Instance>(env, inst, {}, options).solve()};
            for (const RunResult& found : runs) {
                EXPECT_TRUE(test::covers(inst, found.sol.idxs));
                EXPECT_EQ(found.cost, exact_cost(inst.costs, found.sol.idxs).nearest);
                EXPECT_EQ(found.status, RunStatus::optimal);
                EXPECT_EQ(found.cost, best);
                EXPECT_LE(found.lower_bound, best);
            }
        }
    }
}

// Rounds of a run with 32-bit rows give the same cover for the same seed
// and thread count, whatever the threads' timing, the bound's greedy covers
// included.
TEST(SolveRunWide, RoundsRepeatForTheirSeed) {
    std::mt19937 gen(3);
    for (int k = 0; k < 5; ++k) {
        WideInstance wide = widened(test::random_instance(gen, 60, 200));
        std::vector<cidx> first;
        for (int again = 0; again < 3; ++again) {
            SolveOptions options;
            options.threads = 3;
            options.runs = 2;
            options.local_steps = 500;
            options.seed = 11;
            RunResult found = SolveRun<WideInstance>(quiet_env(), wide, {}, options).solve();
            if (found.status != RunStatus::optimal) {
                EXPECT_EQ(found.searches, 6u);
            }
            if (again == 0) first = found.sol.idxs;
            EXPECT_EQ(found.sol.idxs, first);
        }
    }
}

struct BadCall {
    std::string name;
    std::vector<cidx> init;   // columns of the initial cover
    SolveOptions options;
    std::string message;
};

class SolveRunRejects : public testing::TestWithParam<BadCall> {};

// Columns {0, 1} and {1, 2}, both cost 1.
TEST_P(SolveRunRejects, NamingTheFault) {
    auto inst = make_instance({{0, 1}, {1, 2}}, {1.0f, 1.0f});
    auto env = quiet_env();
    test::expect_invalid_argument(
        [&] { SolveRun<Instance>(env, inst, GetParam().init, GetParam().options); },
        GetParam().message);
}

SolveOptions with(void (*set)(SolveOptions&)) {
    SolveOptions o;
    set(o);
    return o;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SolveRunRejects,
    testing::Values(
        BadCall{"ColumnOutside", {0, 2}, SolveOptions{}, "Invalid initial solution: column index 2 is outside 0 to 1."},
        BadCall{"NegativeColumn", {-1, 0}, SolveOptions{}, "Invalid initial solution: column index -1 is outside 0 to 1."},
        BadCall{"ColumnTwice", {0, 0, 1}, SolveOptions{}, "Invalid initial solution: column 0 is listed twice."},
        BadCall{"RowUncovered", std::vector<cidx>{0}, SolveOptions{}, "Invalid initial solution: row 2 is not covered by its columns."},
        BadCall{"NanTarget", {},
                with([](SolveOptions& o) { o.target = std::numeric_limits<double>::quiet_NaN(); }),
                "The target cost is not a number."},
        BadCall{"NanBound", {},
                with([](SolveOptions& o) { o.lower_bound = std::numeric_limits<double>::quiet_NaN(); }),
                "The lower bound is not a number."},
        BadCall{"TooManyThreads", {}, with([](SolveOptions& o) { o.threads = 5000; }),
                "threads must be from 0 to 1024, not 5000"},
        BadCall{"UnknownEngine", {}, with([](SolveOptions& o) { o.engine = "greedy"; }),
                "engine must be one of lagrangian, local, portfolio, not 'greedy'"},
        BadCall{"PlaceBeyondTheSolve", {},
                with([](SolveOptions& o) {
                    o.threads = 1;
                    o.first_thread = 2;
                    o.all_threads = 2;
                }),
                "first_thread + threads must be at most all_threads (2 + 1 > 2)"}),
    [](const auto& info) { return info.param.name; });

TEST(SolveRun, RejectsAnInconsistentInstance) {
    auto inst = make_instance({{0, 1}, {1, 2}}, {1.0f, 1.0f});
    inst.rows.emplace_back();
    auto env = quiet_env();
    test::expect_invalid_argument([&] { SolveRun<Instance>(env, inst, {}, SolveOptions{}); },
                                  "Invalid instance: row 3 is not covered by any column.");
}

}  // namespace
}  // namespace kov
