// The row-weighting local search's moves per second at scale: a PACE 2025
// hitting set of 431,238 rows and columns (32-bit rows) and scpcyc11 (16-bit
// rows), each from the cover that drops the redundant columns of all of
// them, after a warm-up that brings the set near a good cover.
#include <benchmark/benchmark.h>

#include <numeric>
#include <string>
#include <vector>

#include "algorithms/engine/local/local_search.hpp"
#include "core/random.hpp"
#include "core/wide_instance.hpp"
#include "parsing/own/reader.hpp"

namespace kov {
namespace {

constexpr std::uint64_t warm_up_steps = 200'000;
constexpr std::uint64_t steps_per_iteration = 100'000;

template <typename Inst>
void run_moves(benchmark::State& state, const Inst& inst) {
    BasicLocalSearch<Inst> search;
    search.reset(inst, splitmix64_state(1));
    std::vector<cidx> all(inst.cols.size());
    std::iota(all.begin(), all.end(), cidx{0});
    search.start(all);
    search.run(warm_up_steps, {}, {}, 0.5);
    for (auto _ : state) search.run(steps_per_iteration, {}, {}, 0.5);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(steps_per_iteration));
    state.counters["best"] = search.best_cost();
}

WideInstance read(const std::string& path, FileFormat format) {
    return read_file_model(std::string(KOV_INSTANCES_DIR) + path, format).instance;
}

void BM_local_search_wide(benchmark::State& state) {
    static const WideInstance inst = read("/pace2025/heuristic_002.hgr.gz", FileFormat::hs);
    run_moves(state, inst);
}
BENCHMARK(BM_local_search_wide)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_local_search_scpcyc11(benchmark::State& state) {
    static const Instance inst = narrowed(read("/orlib/scpcyc11.txt", FileFormat::scp));
    run_moves(state, inst);
}
BENCHMARK(BM_local_search_scpcyc11)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace kov
