// Steady state of the solver's working objects: once they have run on the
// largest instance, calls on instances of the same or a smaller size
// allocate nothing. A counting global operator new watches every
// allocation, so these tests build as an executable of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "algorithms/engine/bound/bound_engine.hpp"
#include "algorithms/search/reduction.hpp"
#include "algorithms/search/greedy.hpp"
#include "algorithms/search/pricing.hpp"
#include "algorithms/search/three_phase.hpp"
#include "core/environment.hpp"
#include "core/instance.hpp"

namespace {

std::size_t& allocations() {
    static std::size_t count = 0;
    return count;
}

void* counted_alloc(std::size_t size) {
    ++allocations();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* counted_aligned_alloc(std::size_t size, std::align_val_t align) {
    ++allocations();
    auto a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void* operator new(std::size_t size, std::align_val_t a) { return counted_aligned_alloc(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) {
    return counted_aligned_alloc(size, a);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations();
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations();
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace kov {
namespace {

// Allocations made by `call`.
template <typename Call>
std::size_t allocations_of(Call call) {
    std::size_t before = allocations();
    call();
    return allocations() - before;
}

// Rail-like: m rows, each with a column of its own, then columns of up to
// 4 to 10 distinct rows, costs 1 or 2.
Instance rail_like(int m, int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> len(4, 10);
    std::uniform_int_distribution<int> row(0, m - 1);
    std::uniform_int_distribution<int> cost(1, 2);
    Instance inst;
    std::vector<ridx> list;
    for (int r = 0; r < m; ++r) inst.add(std::vector<ridx>{static_cast<ridx>(r)}, 2.0f);
    for (int j = m; j < n; ++j) {
        list.clear();
        for (int k = len(gen); k > 0; --k) {
            auto r = static_cast<ridx>(row(gen));
            if (std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
        }
        inst.add(list, static_cast<float>(cost(gen)));
    }
    inst.prepare();
    return inst;
}

// For every row, the smallest cost per row of its columns, scattered by
// +-10% with `seed`.
std::vector<float> mults_for(const Instance& inst, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> factor(0.9f, 1.1f);
    std::vector<float> mults(inst.rows.size(), float_max);
    // From the columns: a core keeps no row lists of its own.
    for (std::uint64_t j = 0; j < inst.cols.size(); ++j)
        for (ridx i : inst.cols[j]) {
            auto& u = mults[static_cast<std::size_t>(i)];
            u = std::min(u, inst.costs[j] / static_cast<float>(inst.cols[j].size()));
        }
    for (float& u : mults) u *= factor(gen);
    return mults;
}

// A smaller instance of another shape: `inst` with a few columns fixed.
Instance reduced(const Instance& inst, const std::vector<cidx>& fix) {
    Instance out = inst;
    FixingData fixing;
    fixing.reset(static_cast<cidx>(out.cols.size()), static_cast<ridx>(out.rows.size()));
    ReductionMaps maps;
    fix_columns(fix, out, fixing, maps);
    return out;
}

// Big, then two smaller instances in decreasing size: a reduction of it by
// column fixing and another instance altogether, each with multipliers the
// warm-up never saw.
TEST(SteadyState, PricingAllocatesNothingOnceWarm) {
    auto big = rail_like(500, 40000, 1);
    auto cut = reduced(big, {600, 7000, 15000, 31000});
    auto small = rail_like(300, 20000, 2);
    ASSERT_LT(cut.rows.size(), big.rows.size());
    Pricer pricer;
    CoreInstance core;
    for (unsigned seed = 0; seed < 10; ++seed) pricer.price(big, mults_for(big, seed), core);

    std::vector<std::pair<const Instance*, std::vector<float>>> calls;
    for (unsigned seed = 100; seed < 110; ++seed) calls.emplace_back(&big, mults_for(big, seed));
    for (unsigned seed = 200; seed < 205; ++seed) calls.emplace_back(&cut, mults_for(cut, seed));
    for (unsigned seed = 300; seed < 305; ++seed) calls.emplace_back(&small, mults_for(small, seed));
    for (const auto& [inst, mults] : calls)
        EXPECT_EQ(allocations_of([&] { pricer.price(*inst, mults, core); }), 0u)
            << inst->rows.size() << " rows";
}

// The initial cover on the core, and column fixing's call on the whole
// instance: reduced costs as scores, at most m / 200 columns.
struct GreedyCalls {
    CoreInstance core;
    std::vector<float> core_mults;
    std::vector<float> mults;
    std::vector<float> reduced_costs;
    cidx cap = 0;

    GreedyCalls(const Instance& inst, unsigned seed) {
        build_initial_core(inst, core);
        core_mults = mults_for(core.inst, seed);
        mults = mults_for(inst, seed);
        write_reduced_costs(inst, mults, reduced_costs);
        cap = std::max<cidx>(1, static_cast<cidx>(inst.rows.size()) / 200);
    }

    void run(Greedy& greedy, const Instance& inst, std::vector<cidx>& sol) const {
        sol.clear();
        const RowSource core_rows = core.row_source();
        greedy(core.inst, core_mults, core.inst.costs, sol, 2147483647, float_max, &core_rows);
        sol.clear();
        greedy(inst, mults, reduced_costs, sol, cap, float_max);
    }
};

TEST(SteadyState, GreedyAllocatesNothingOnceWarm) {
    auto big = rail_like(500, 40000, 1);
    auto small = rail_like(300, 20000, 2);
    Greedy greedy;
    std::vector<cidx> sol;
    GreedyCalls(big, 0).run(greedy, big, sol);
    for (unsigned seed = 1; seed < 6; ++seed) {
        GreedyCalls calls(big, seed);
        EXPECT_EQ(allocations_of([&] { calls.run(greedy, big, sol); }), 0u);
    }
    GreedyCalls calls(small, 7);
    EXPECT_EQ(allocations_of([&] { calls.run(greedy, small, sol); }), 0u);
}

// Restoring the instance by assignment into its own storage re-creates the
// lists of the removed rows, which the cut destroyed, and nothing else.
TEST(SteadyState, FixColumnsAllocatesNothingOnceWarm) {
    auto big = rail_like(500, 40000, 1);
    Instance inst = big;
    FixingData fixing;
    ReductionMaps maps;
    std::vector<cidx> fix{5, 17, 700, 9000, 12345};
    for (int round = 0; round < 3; ++round) {
        std::size_t reset = allocations_of([&] {
            fixing.reset(static_cast<cidx>(inst.cols.size()), static_cast<ridx>(inst.rows.size()));
        });
        std::size_t fixed = allocations_of([&] { fix_columns(fix, inst, fixing, maps); });
        std::size_t removed_rows = big.rows.size() - inst.rows.size();
        std::size_t restore = allocations_of([&] { inst = big; });
        if (round == 0) continue;
        EXPECT_EQ(reset + fixed, 0u);
        // Fixing hands each kept row the storage of the row it becomes, so a
        // restore may regrow some lists besides re-creating the removed
        // ones: at most one allocation per row.
        EXPECT_GE(restore, removed_rows);
        EXPECT_LE(restore, big.rows.size());
        EXPECT_GT(removed_rows, 0u);
    }
}

}  // namespace
}  // namespace kov

namespace kov {
namespace {

// The search on the same instance again and again, the instance restored by
// assignment between calls as the refinement does it. A fresh Environment
// each time repeats the random draws, so every call takes the same path
// through thousands of subgradient and heuristic iterations. Once warm, a call
// allocates only the core's row lists that the shrinking of the last call
// dropped: no more than one per row, and nothing per iteration.
TEST(SteadyState, SearchLoopsAllocateOnlyTheDroppedRowListsOnceWarm) {
    const auto input = rail_like(300, 6000, 3);
    Instance work = input;
    ThreePhase engine;
    auto search = [&] {
        Environment env;
        env.verbose = 0;
        return engine(env, work).sol.cost;
    };
    auto restore = [&] { work = input; };
    float first = search();
    restore();
    search();
    restore();
    std::size_t second = 0;
    float cost = 0.0f;
    second = allocations_of([&] { cost = search(); });
    restore();
    std::size_t third = allocations_of([&] { search(); });
    EXPECT_EQ(cost, first);
    EXPECT_EQ(second, third);
    EXPECT_LE(second, input.rows.size());
}

}  // namespace
}  // namespace kov

namespace kov {
namespace {

// The bound engine with its own cover and aimed at a given cost, on the
// instance it warmed up on and on a smaller one: once warm, nothing.
TEST(SteadyState, BoundEngineAllocatesNothingOnceWarm) {
    auto big = rail_like(500, 40000, 1);
    auto small = rail_like(300, 20000, 2);
    BoundEngine engine;
    BoundOptions own;
    own.max_iters = 600;
    BoundOptions aimed = own;
    aimed.upper_bound = engine(big, own).upper_bound;
    engine(big, aimed);
    EXPECT_EQ(allocations_of([&] { engine(big, own); }), 0u);
    EXPECT_EQ(allocations_of([&] { engine(big, aimed); }), 0u);
    EXPECT_EQ(allocations_of([&] { engine(small, own); }), 0u);
}

}  // namespace
}  // namespace kov
