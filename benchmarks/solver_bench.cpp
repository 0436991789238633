// Whole solves of rail507 and rail582 against the input check that `run` makes first.
#include <benchmark/benchmark.h>

#include <string>

#include "algorithms/search/refinement.hpp"
#include "parsing/rail_reader.hpp"

namespace kov {
namespace {

const Instance& rail507() {
    // Parsed at the first call and kept until the program ends, so the input check and the solve
    // share one instance. Callers fetch it before their timed loop, which keeps parsing out of the
    // times.
    static const Instance inst =
        parse_rail_instance(std::string(KOV_INSTANCES_DIR) + "/rail/rail507.txt");
    return inst;
}

const Instance& rail582() {
    static const Instance inst =
        parse_rail_instance(std::string(KOV_INSTANCES_DIR) + "/rail/rail582.txt");
    return inst;
}

void BM_check_instance_rail507(benchmark::State& state) {
    const auto& inst = rail507();
    for (auto _ : state) check_instance(inst);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(inst.cols.idxs.size()));
}
BENCHMARK(BM_check_instance_rail507)->Unit(benchmark::kMillisecond);

void run_solve(benchmark::State& state, const Instance& inst) {
    float cost = 0.0f;
    for (auto _ : state) {
        // Made anew in every iteration, since the clock of a solve counts from the Environment's
        // creation: one kept across iterations would carry over the time already spent.
        Environment env;
        env.verbose = 0;
        cost = run(env, inst, Solution{}).sol.cost;
        benchmark::DoNotOptimize(cost);
    }
    state.counters["cost"] = cost;
}
void BM_run_rail507(benchmark::State& state) { run_solve(state, rail507()); }
// A fixed number of iterations keeps the library from repeating whole solves until its minimum
// time is reached.
BENCHMARK(BM_run_rail507)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_run_rail582(benchmark::State& state) { run_solve(state, rail582()); }
BENCHMARK(BM_run_rail582)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
}  // namespace kov
