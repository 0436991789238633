// The solver's hot loops on the rail instances: pricing against the gather it
// cannot avoid, the greedy heuristic on the first core and in column fixing,
// and column removal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "algorithms/kernels/core_lanes.hpp"
#include "algorithms/search/reduction.hpp"
#include "algorithms/search/greedy.hpp"
#include "algorithms/search/pricing.hpp"
#include "core/instance.hpp"

namespace kov {
namespace {

// RAIL format: "m n", then per column "cost k row_1 ... row_k", rows 1-based.
Instance load_rail(const std::string& name) {
    std::string path = std::string(KOV_INSTANCES_DIR) + "/rail/" + name;
    std::ifstream in(path);
    int m = 0;
    int n = 0;
    // A file that cannot be opened and a header that is not two numbers both end here, as reading
    // from a failed stream fails too.
    if (!(in >> m >> n)) throw std::runtime_error("cannot read " + path);
    Instance inst;
    std::vector<ridx> rows;
    for (int j = 0; j < n; ++j) {
        float cost = 0.0f;
        int k = 0;
        in >> cost >> k;
        rows.resize(static_cast<std::size_t>(k));
        for (auto& r : rows) {
            int one_based = 0;
            in >> one_based;
            r = static_cast<ridx>(one_based - 1);
        }
        inst.add(rows, cost);
    }
    // One check after the loop is enough: once a read fails the stream stays failed, so a file
    // that ends inside any column is noticed here.
    if (!in) throw std::runtime_error("truncated " + path);
    // Called once all columns are in. The functions below read inst.rows, so they rely on getting
    // an instance prepared here.
    inst.prepare();
    return inst;
}

// For every row, the smallest cost per row of the columns covering it.
std::vector<float> cost_per_row_mults(const Instance& inst) {
    // A row that no column covers keeps float_max. For a row covered by a column of cost 2 over 4
    // rows and one of cost 1 over 1 row, the result is min(0.5, 1) = 0.5.
    std::vector<float> mults(inst.rows.size(), float_max);
    for (std::size_t i = 0; i < inst.rows.size(); ++i)
        for (cidx j : inst.rows[i]) {
            auto sj = static_cast<std::size_t>(j);
            float size = static_cast<float>(inst.cols[sj].size());
            // No row of a column gets more than that column's cost divided by its size, so the
            // multipliers over its rows add up to at most its cost: but for rounding, no reduced
            // cost is negative.
            mults[i] = std::min(mults[i], inst.costs[sj] / size);
        }
    return mults;
}

// Non-negative multipliers scattered by +-10% around cost_per_row_mults, as a
// subgradient phase produces them early on.
std::vector<float> random_mults(const Instance& inst, unsigned seed) {
    // The same seed gives the benchmarks of one instance the same multipliers, so that their times
    // can be compared.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> factor(0.9f, 1.1f);
    auto mults = cost_per_row_mults(inst);
    // Factors above 1 can push the sum over a column past its cost, which gives the negative
    // reduced costs that the unscattered multipliers lack.
    for (auto& u : mults) u *= factor(gen);
    return mults;
}

void set_nonzeros_per_second(benchmark::State& state, const Instance& inst) {
    // Counts one item per stored element and iteration, so gather, reduced costs and pricing
    // report rates in the same unit.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inst.cols.idxs.size()));
}

void BM_gather_baseline(benchmark::State& state, const std::string& name) {
    auto inst = load_rail(name);
    auto mults = random_mults(inst, 1);
    for (auto _ : state) {
        float sum = 0.0f;
        // One indexed load per element and nothing else: the part that any computation of reduced
        // costs from these column lists shares.
        for (ridx i : inst.cols.idxs) sum += mults[static_cast<std::size_t>(i)];
        benchmark::DoNotOptimize(sum);
    }
    set_nonzeros_per_second(state, inst);
}

void BM_reduced_costs(benchmark::State& state, const std::string& name) {
    auto inst = load_rail(name);
    auto mults = random_mults(inst, 1);
    // Declared outside the loop, so its storage can serve all iterations and allocation does not
    // weigh on the time.
    std::vector<float> out;
    for (auto _ : state) {
        write_reduced_costs(inst, mults, out);
        benchmark::DoNotOptimize(out.data());
    }
    set_nonzeros_per_second(state, inst);
}

// The same reduced costs from the sixteen-lane layout of the whole instance.
void BM_reduced_costs_lanes(benchmark::State& state, const std::string& name) {
    auto inst = load_rail(name);
    auto mults = random_mults(inst, 1);
    CoreLanes lanes;
    // The layout is built before the loop, so the time covers only its use, not its construction.
    lanes.build(inst);
    std::vector<float> out;
    std::vector<cidx> negative;
    for (auto _ : state) {
        // Also collects the columns of negative reduced cost and sums the bound, work that
        // BM_reduced_costs does not do.
        benchmark::DoNotOptimize(lanes.lagrangian(inst, mults, out, negative));
        benchmark::DoNotOptimize(out.data());
    }
    set_nonzeros_per_second(state, inst);
}

void BM_price(benchmark::State& state, const std::string& name) {
    auto inst = load_rail(name);
    auto mults = random_mults(inst, 1);
    // The pricer and the core carry over from one iteration to the next, so after the first the
    // loop measures pricing with storage already in place.
    Pricer pricer;
    CoreInstance core;
    for (auto _ : state) benchmark::DoNotOptimize(pricer.price(inst, mults, core));
    set_nonzeros_per_second(state, inst);
    state.counters["core_cols"] = static_cast<double>(core.col_map.size());
}

// The library may call a benchmark function several times to settle the iteration count. The file
// is then loaded again each time, but outside the timed loop.
BENCHMARK_CAPTURE(BM_gather_baseline, rail507, std::string("rail507.txt"));
BENCHMARK_CAPTURE(BM_reduced_costs, rail507, std::string("rail507.txt"));
BENCHMARK_CAPTURE(BM_reduced_costs_lanes, rail507, std::string("rail507.txt"));
BENCHMARK_CAPTURE(BM_price, rail507, std::string("rail507.txt"));
BENCHMARK_CAPTURE(BM_gather_baseline, rail582, std::string("rail582.txt"));
BENCHMARK_CAPTURE(BM_reduced_costs, rail582, std::string("rail582.txt"));
BENCHMARK_CAPTURE(BM_reduced_costs_lanes, rail582, std::string("rail582.txt"));
BENCHMARK_CAPTURE(BM_price, rail582, std::string("rail582.txt"));

// The first cover of a search: the initial core, its own costs as scores.
void BM_greedy_initial_core(benchmark::State& state, const std::string& name) {
    auto inst = load_rail(name);
    CoreInstance core;
    build_initial_core(inst, core);
    // Computed on the core rather than the whole instance, because greedy gets core.inst and the
    // multipliers must match its rows.
    auto mults = cost_per_row_mults(core.inst);
    Greedy greedy;
    std::vector<cidx> sol;
    for (auto _ : state) {
        // sol still holds the cover of the previous iteration; clearing it gives every iteration
        // the same empty start and keeps its storage.
        sol.clear();
        benchmark::DoNotOptimize(
            greedy(core.inst, mults, core.inst.costs, sol, 2147483647, float_max));
    }
    state.counters["core_cols"] = static_cast<double>(core.col_map.size());
    state.counters["sol_cols"] = static_cast<double>(sol.size());
}

// Column fixing's call: the whole instance, reduced costs as scores, an
// empty start and a cap of max(1, m / 200) columns.
void BM_greedy_fixing(benchmark::State& state, const std::string& name) {
    auto inst = load_rail(name);
    auto mults = cost_per_row_mults(inst);
    std::vector<float> reduced;
    write_reduced_costs(inst, mults, reduced);
    // 507 rows give 507 / 200 = 2 columns; with fewer than 200 rows the division gives 0 and the
    // cap is raised to 1.
    auto cap = std::max<cidx>(1, static_cast<cidx>(inst.rows.size()) / 200);
    Greedy greedy;
    std::vector<cidx> sol;
    for (auto _ : state) {
        sol.clear();
        benchmark::DoNotOptimize(greedy(inst, mults, reduced, sol, cap, float_max));
    }
    state.counters["sol_cols"] = static_cast<double>(sol.size());
}

BENCHMARK_CAPTURE(BM_greedy_initial_core, rail507, std::string("rail507.txt"));
BENCHMARK_CAPTURE(BM_greedy_fixing, rail507, std::string("rail507.txt"));
BENCHMARK_CAPTURE(BM_greedy_initial_core, rail582, std::string("rail582.txt"));
BENCHMARK_CAPTURE(BM_greedy_fixing, rail582, std::string("rail582.txt"));

// Columns, taken in a fixed random order, that cover about 5% of the rows
// together.
std::vector<cidx> columns_covering_five_percent(const Instance& inst) {
    std::vector<cidx> order(inst.cols.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = static_cast<cidx>(j);
    // A generator with a fixed seed, so that every call for an instance fixes the same columns.
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    std::vector<bool> covered(inst.rows.size(), false);
    std::size_t count = 0;
    std::vector<cidx> fix;
    for (cidx j : order) {
        // Whole-number form of count >= rows / 20. With 507 rows it stops at 26 covered rows, as
        // 20 * 25 = 500 is still too few. The test comes before a column is taken, so the last one
        // may overshoot.
        if (20 * count >= inst.rows.size()) break;
        fix.push_back(j);
        for (ridx i : inst.cols[static_cast<std::uint64_t>(j)])
            if (!covered[static_cast<std::size_t>(i)]) {
                // Marking the row counts it once, even when several of the chosen columns cover
                // it.
                covered[static_cast<std::size_t>(i)] = true;
                ++count;
            }
    }
    return fix;
}

void BM_fix_columns(benchmark::State& state, const std::string& name) {
    const auto original = load_rail(name);
    auto fix = columns_covering_five_percent(original);
    // The copy that fix_columns changes; `original` stays whole, to restore it from and to count
    // elements by.
    Instance inst = original;
    FixingData fixing;
    ReductionMaps maps;
    for (auto _ : state) {
        // fix_columns shrinks the instance, so each iteration needs a full one and fixing data
        // reset to its size. Both are restored with the clock stopped, as copying the instance
        // would otherwise be part of the time.
        state.PauseTiming();
        inst = original;
        fixing.reset(static_cast<cidx>(inst.cols.size()), static_cast<ridx>(inst.rows.size()));
        state.ResumeTiming();
        fix_columns(fix, inst, fixing, maps);
    }
    // Uses the original, because inst has already lost columns by now and would give too low a
    // rate.
    set_nonzeros_per_second(state, original);
    state.counters["fixed"] = static_cast<double>(fix.size());
    // Sizes after the last iteration; each iteration starts from the same instance and the same
    // columns.
    state.counters["rows_left"] = static_cast<double>(inst.rows.size());
    state.counters["cols_left"] = static_cast<double>(inst.cols.size());
}

BENCHMARK_CAPTURE(BM_fix_columns, rail507, std::string("rail507.txt"));
BENCHMARK_CAPTURE(BM_fix_columns, rail582, std::string("rail582.txt"));

}  // namespace
}  // namespace kov
