#include "algorithms/engine/bound/bound_engine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/engine/bound/optimality.hpp"
#include "algorithms/search/refinement.hpp"
#include "core/environment.hpp"
#include "parsing/scp_reader.hpp"
#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

using test::make_instance;

constexpr double inf = std::numeric_limits<double>::infinity();

Instance orlib(const std::string& name) {
    return parse_scp_instance(std::string(KOV_INSTANCES_DIR) + "/orlib/" + name + ".txt");
}

Instance sts(const std::string& name) {
    return parse_scp_instance(std::string(KOV_INSTANCES_DIR) + "/sts/" + name + ".txt");
}

// The least cost of a cover, by enumerating every set of columns.
double optimum_by_enumeration(const Instance& inst) {
    auto n = inst.cols.size();
    double best = inf;
    for (std::uint64_t set = 0; set < (std::uint64_t{1} << n); ++set) {
        std::vector<cidx> cols;
        for (std::uint64_t j = 0; j < n; ++j)
            if (set >> j & 1) cols.push_back(static_cast<cidx>(j));
        if (test::covers(inst, cols)) best = std::min(best, static_cast<double>(test::cost_of(inst, cols)));
    }
    return best;
}

// L(u) in quadruple precision: exact for the multipliers and costs drawn
// below, whose sums span fewer bits than its 113-bit significand.
__float128 exact_bound(const Instance& inst, const std::vector<float>& u) {
    __float128 total = 0;
    for (float x : u) total += x;
    for (std::uint64_t j = 0; j < inst.cols.size(); ++j) {
        __float128 r = inst.costs[j];
        for (ridx i : inst.cols[j]) r -= u[static_cast<std::size_t>(i)];
        if (r < 0) total += r;
    }
    return total;
}

// Multipliers from 2^-40 to 4 with full 24-bit significands: their sums need
// more bits than a double holds, so the double computation rounds.
TEST(LagrangianBound, NeverExceedsTheExactValueAndStaysCloseToIt) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> significand(1.0f, 2.0f);
    std::uniform_int_distribution<int> exponent(-40, 1);
    int rounded = 0;
    for (int round = 0; round < 300; ++round) {
        auto inst = test::random_instance(gen, 30, 40);
        std::vector<float> u(inst.rows.size());
        for (float& x : u) x = std::ldexp(significand(gen), exponent(gen));
        __float128 exact = exact_bound(inst, u);
        double bound = lagrangian_bound(inst, u);
        EXPECT_LE(static_cast<__float128>(bound), exact) << "round " << round;
        EXPECT_GT(static_cast<__float128>(bound), exact - 1e-9) << "round " << round;
        rounded += static_cast<__float128>(static_cast<double>(exact)) != exact;
    }
    EXPECT_GT(rounded, 0) << "no case needed rounding; the test shows nothing";
}

TEST(LagrangianBound, AddsMultipliersAndNegativeReducedCostsCountingNegativeMultipliersAsZero) {
    auto inst = make_instance({{0, 1}, {1, 2}, {0, 2}}, {3.0f, 2.0f, 2.5f});
    EXPECT_NEAR(lagrangian_bound(inst, std::vector<float>{1.0f, 1.0f, 1.0f}), 3.0, 1e-12);
    EXPECT_NEAR(lagrangian_bound(inst, std::vector<float>{2.0f, 2.0f, 2.0f}),
                6.0 - 1.0 - 2.0 - 1.5, 1e-12);
    EXPECT_EQ(lagrangian_bound(inst, std::vector<float>{-5.0f, 1.0f, 1.0f}),
              lagrangian_bound(inst, std::vector<float>{0.0f, 1.0f, 1.0f}));
    EXPECT_THROW(lagrangian_bound(inst, std::vector<float>{1.0f}), std::invalid_argument);
}

// Any multipliers, negative ones included, and those of a search's first
// subgradient phase: never above the cost of the cover that search found.
TEST(LagrangianBound, NeverExceedsTheCostOfACover) {
    std::mt19937 gen(17);
    std::uniform_real_distribution<float> mult(-1.0f, 4.0f);
    for (int trial = 0; trial < 40; ++trial) {
        auto inst = test::random_instance(gen, 40, 120);
        Environment env;
        env.verbose = 0;
        auto res = run(env, inst, Solution{});
        std::vector<float> mults(inst.rows.size());
        for (float& u : mults) u = mult(gen);
        EXPECT_LE(lagrangian_bound(inst, mults), res.sol.cost) << trial;
        EXPECT_LE(lagrangian_bound(inst, res.dual.mults), res.sol.cost) << trial;
    }
}

// Small random instances, whose optimum enumeration finds: the bound never
// exceeds it, so no cover dearer than the optimum is ever proven optimal; nor
// does any bound reported on the way, each above the one before, the first
// at the start.
TEST(BoundEngine, NeverExceedsTheOptimumOfSmallInstances) {
    std::mt19937 gen(11);
    BoundEngine engine;
    for (int round = 0; round < 150; ++round) {
        auto inst = test::random_instance(gen, 10, 12);
        double opt = optimum_by_enumeration(inst);
        std::vector<double> reported;
        BoundOptions opts;
        opts.report = [&reported](double bound) { reported.push_back(bound); };
        opts.report_period = 0.0;
        const auto& res = engine(inst, opts);
        EXPECT_LE(res.bound, opt) << "round " << round;
        EXPECT_FALSE(proves_optimal(opt + 1.0, res.bound, 1.0)) << "round " << round;
        EXPECT_DOUBLE_EQ(res.bound, lagrangian_bound(inst, res.mults)) << "round " << round;
        ASSERT_FALSE(reported.empty()) << "round " << round;
        for (std::size_t k = 0; k < reported.size(); ++k) {
            EXPECT_LE(reported[k], opt) << "round " << round;
            if (k > 0) {
                EXPECT_GT(reported[k], reported[k - 1]) << "round " << round;
            }
        }
    }
}

// Instances whose linear optimum (HiGHS) is known: the bound stays at or
// below it and comes within half a percent of it.
struct LpCase {
    const char* name;
    bool steiner;
    double lp;
};

class BoundAgainstLp : public testing::TestWithParam<LpCase> {};

TEST_P(BoundAgainstLp, IsTrueAndTight) {
    const auto& c = GetParam();
    auto inst = c.steiner ? sts(c.name) : orlib(c.name);
    BoundEngine engine;
    const auto& res = engine(inst, BoundOptions{});
    EXPECT_LE(res.bound, c.lp + 1e-9);
    EXPECT_GE(res.bound, 0.995 * c.lp);
    EXPECT_EQ(res.mults.size(), inst.rows.size());
}

INSTANTIATE_TEST_SUITE_P(Instances, BoundAgainstLp,
                         testing::Values(LpCase{"scp41", false, 429.0},
                                         LpCase{"scp48", false, 488.6666666666667},
                                         LpCase{"scpe1", false, 3.479491590469384},
                                         LpCase{"scpcyc06", false, 48.0},
                                         LpCase{"sts27", true, 9.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every step rule the engine offers gives a true bound near the LP optimum.
struct RuleCase {
    const char* name;
    BoundDirection direction;
    bool skip_redundant;
};

class BoundRules : public testing::TestWithParam<RuleCase> {};

TEST_P(BoundRules, GiveTrueAndTightBounds) {
    BoundOptions opts;
    opts.rule.direction = GetParam().direction;
    opts.rule.skip_redundant = GetParam().skip_redundant;
    BoundEngine engine;
    for (const auto& [inst, lp] : {std::pair{orlib("scp48"), 488.6666666666667},
                                   std::pair{orlib("scpcyc06"), 48.0}}) {
        const auto& res = engine(inst, opts);
        EXPECT_LE(res.bound, lp + 1e-9);
        EXPECT_GE(res.bound, 0.99 * lp);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, BoundRules,
    testing::Values(RuleCase{"average", BoundDirection::average, true},
                    RuleCase{"average_all_columns", BoundDirection::average, false},
                    RuleCase{"plain", BoundDirection::plain, true},
                    RuleCase{"deflect", BoundDirection::deflect, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Steps ten times too long at the start keep every iterate below the
// starting bound for hundreds of iterations on this dense instance; the
// stall must restart the steps, not end the computation.
TEST(BoundEngine, RecoversFromOvershootingSteps) {
    auto inst = orlib("scpnrh4");
    constexpr double lp = 44.04210816470078;
    BoundOptions opts;
    opts.rule.factor = 1.0;
    BoundEngine engine;
    const auto& res = engine(inst, opts);
    EXPECT_LE(res.bound, lp + 1e-9);
    EXPECT_GE(res.bound, 0.995 * lp);
}

// Whether a cover of the given cost is proven optimal. The linear optimum
// lies strictly below the optimum on sts9 (3 < 5), sts27 (9 < 18), scpcyc06
// (48 < 60) and the triangles (1.5 < 2, 2.25 < 3); with integer costs the
// rounding still proves the unit triangle, but never the others.
// The instance is read when the test runs, not when the cases are listed.
struct ProofCase {
    const char* name;
    Instance (*load)();
    double cost;
    bool proven;
};

// Three rows, three columns each covering two of them: LP 1.5 c, optimum 2 c.
Instance triangle(float c) { return make_instance({{0, 1}, {1, 2}, {0, 2}}, {c, c, c}); }

std::vector<ProofCase> proof_cases() {
    return {
        {"scp41_optimum", [] { return orlib("scp41"); }, 429, true},
        {"scp41_one_above", [] { return orlib("scp41"); }, 430, false},
        {"sts9_optimum", [] { return sts("sts9"); }, 5, false},
        {"sts27_optimum", [] { return sts("sts27"); }, 18, false},
        {"cyc06_optimum", [] { return orlib("scpcyc06"); }, 60, false},
        {"unit_triangle", [] { return triangle(1.0f); }, 2, true},
        {"fractional_triangle", [] { return triangle(1.5f); }, 3, false},
        {"one_fractional_column", [] { return make_instance({{0, 1}}, {2.5f}); }, 2.5, true},
    };
}

class BoundProof : public testing::TestWithParam<std::size_t> {};

TEST_P(BoundProof, IsClaimedOnlyWhenTrue) {
    auto c = proof_cases()[GetParam()];
    auto inst = c.load();
    double quantum = cost_quantum(inst.costs);
    BoundOptions opts;
    opts.upper_bound = c.cost;
    opts.target = proof_target(c.cost, quantum);
    BoundEngine engine;
    const auto& res = engine(inst, opts);
    EXPECT_EQ(proves_optimal(c.cost, res.bound, quantum), c.proven) << c.name << ": " << res.bound;
    EXPECT_EQ(res.end == BoundEnd::target, c.proven) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundProof, testing::Range<std::size_t>(0, proof_cases().size()),
                         [](const auto& info) { return std::string(proof_cases()[info.param].name); });

// The engine is deterministic, so a higher target follows the same path
// further: it never takes fewer iterations, and each run ends at its target.
TEST(BoundEngine, StopsAtEachTargetItReaches) {
    auto inst = orlib("scp41");
    BoundEngine engine;
    std::uint64_t last = 0;
    for (double target : {380.0, 420.0, 426.0, 428.5}) {
        BoundOptions opts;
        opts.target = target;
        const auto& res = engine(inst, opts);
        EXPECT_EQ(res.end, BoundEnd::target) << target;
        EXPECT_GE(res.bound, target);
        EXPECT_GE(res.iterations, last) << target;
        last = res.iterations;
    }
    BoundOptions beyond;
    beyond.target = 429.5;  // above the linear optimum
    const auto& res = engine(inst, beyond);
    EXPECT_EQ(res.end, BoundEnd::converged);
    EXPECT_LT(res.bound, 429.5);
}

TEST(BoundEngine, HonoursTheStopFlagTheTimeLimitAndTheIterationCap) {
    auto inst = orlib("scp41");
    BoundEngine engine;
    std::atomic<bool> stop{true};
    BoundOptions stopped;
    stopped.stop = &stop;
    const auto& a = engine(inst, stopped);
    EXPECT_EQ(a.end, BoundEnd::stopped);
    EXPECT_EQ(a.iterations, 0u);
    EXPECT_LE(a.bound, 429.0);
    EXPECT_EQ(a.bound, lagrangian_bound(inst, a.mults));

    BoundOptions timed;
    timed.time_limit = 0.0;
    const auto& b = engine(inst, timed);
    EXPECT_EQ(b.end, BoundEnd::time_limit);
    EXPECT_EQ(b.iterations, 0u);

    BoundOptions capped;
    capped.max_iters = 37;
    const auto& c = engine(inst, capped);
    EXPECT_EQ(c.end, BoundEnd::iterations);
    EXPECT_EQ(c.iterations, 37u);
}

// Starting from the multipliers of a result keeps their bound: with no
// iteration the result is those multipliers, and more iterations only add.
TEST(BoundEngine, StartsFromGivenMultipliers) {
    auto inst = orlib("scp41");
    BoundEngine engine;
    BoundOptions first;
    first.max_iters = 200;
    auto mults = engine(inst, first).mults;
    double bound = lagrangian_bound(inst, mults);

    BoundOptions again;
    again.start_mults = mults;
    again.max_iters = 0;
    const auto& res = engine(inst, again);
    EXPECT_EQ(res.mults, mults);
    EXPECT_EQ(res.bound, bound);
    again.max_iters = 500;
    EXPECT_GE(engine(inst, again).bound, bound);
}

// A multiplier above the least cost of its row's columns is lowered to it,
// which never lowers the bound: here u = 10 on the only row gives
// 10 + min(0, 3 - 10) + min(0, 4 - 10) = -3; capped at 3 it gives 3.
TEST(BoundEngine, CapsStartingMultipliersAtTheLeastCostOfTheirRow) {
    auto inst = make_instance({{0}, {0}}, {3, 4});
    std::vector<float> high{10.0f};
    BoundOptions opts;
    opts.start_mults = high;
    opts.max_iters = 0;
    BoundEngine engine;
    const auto& res = engine(inst, opts);
    EXPECT_EQ(res.mults, std::vector<float>{3.0f});
    EXPECT_LE(res.bound, 3.0);
    EXPECT_NEAR(res.bound, 3.0, 1e-12);
}

// The greedy cover's rounds: each keeps the cheapest cover met, so more
// rounds never cost more, and on these instances, where the greedy at the
// bound's multipliers is some 5-10 % above the optimum, they find a cheaper
// one; a raised stop flag leaves the first round's cover.
TEST(BoundEngine, GreedyCoverRoundsKeepTheCheapestCover) {
    for (const char* name : {"scpb1", "scpnrg2"}) {
        SCOPED_TRACE(name);
        auto inst = orlib(name);
        BoundEngine engine;
        engine(inst, BoundOptions{});
        auto cost_of = [&](const std::vector<cidx>& cols) {
            Solution sol;
            sol.idxs = cols;
            return initial_solution_cost(sol, inst);  // throws unless a cover
        };
        float one = cost_of(engine.greedy_cover(inst));
        float many = cost_of(engine.greedy_cover(inst, 200));
        EXPECT_LT(many, one);
        std::atomic<bool> stop{true};
        EXPECT_EQ(cost_of(engine.greedy_cover(inst, 200, &stop)), one);
    }
}

TEST(BoundEngine, AnInstanceWithoutRowsHasBoundZero) {
    Instance empty;
    BoundEngine engine;
    BoundOptions opts;
    opts.target = 0.0;
    const auto& res = engine(empty, opts);
    EXPECT_EQ(res.bound, 0.0);
    EXPECT_TRUE(res.mults.empty());
    EXPECT_EQ(res.end, BoundEnd::target);
}

TEST(BoundEngine, RejectsInputItCannotBound) {
    BoundEngine engine;
    auto inst = make_instance({{0, 1}, {1}}, {1, 2});
    std::vector<float> one{1.0f};
    std::vector<float> negative{1.0f, -1.0f};
    std::vector<float> nan{1.0f, std::numeric_limits<float>::quiet_NaN()};
    auto with = [&](std::span<const float> start) {
        BoundOptions opts;
        opts.start_mults = start;
        return opts;
    };
    test::expect_invalid_argument([&] { engine(inst, with(one)); },
                                  "There are 1 starting multipliers for 2 rows.");
    test::expect_invalid_argument(
        [&] { engine(inst, with(negative)); },
        "The starting multiplier of row 1 is -1; multipliers must be finite and at least 0.");
    test::expect_invalid_argument(
        [&] { engine(inst, with(nan)); },
        "The starting multiplier of row 1 is nan; multipliers must be finite and at least 0.");

    struct Spoilt {
        void (*spoil)(Instance&);
        const char* message;
    };
    for (const auto& c : {
             Spoilt{[](Instance& x) { x.rows.emplace_back(); }, "Row 2 is covered by no column."},
             Spoilt{[](Instance& x) { x.costs[1] = -2.0f; },
                    "Column 1 costs -2; a bound needs finite costs of at least 0."},
             Spoilt{[](Instance& x) { x.costs.pop_back(); },
                    "The instance has 1 costs for 2 columns."},
             Spoilt{[](Instance& x) { x.rows.clear(); },
                    "Column 0 lists row 0, but the instance has 0 rows."},
         }) {
        auto spoilt = inst;
        c.spoil(spoilt);
        test::expect_invalid_argument([&] { engine(spoilt, BoundOptions{}); }, c.message);
    }
}

}  // namespace
}  // namespace kov
