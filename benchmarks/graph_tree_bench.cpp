// The tree of a graph (every row of two columns) closing vertex covers:
// time to close from the cover of every column, and nodes per second.
#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "algorithms/engine/run/incumbent.hpp"
#include "algorithms/engine/tree/graph_tree.hpp"
#include "core/environment.hpp"
#include "core/instance.hpp"

namespace kov {
namespace {

// A PACE hitting-set file ("p hs n m", then a set of 1-based elements per
// line): a column per element, a row per set.
Instance load_hitting_sets(const std::string& name) {
    const std::string path = std::string(KOV_INSTANCES_DIR) + "/pace2025-exact/" + name;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::vector<ridx>> cols;
    std::string line;
    ridx row = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines don't advance `row`, so rows number the sets in file order,
        // without gaps.
        if (line.empty() || line[0] == 'c') continue;
        std::istringstream words(line);
        if (line[0] == 'p') {
            std::string p, hs;
            std::size_t n = 0;
            words >> p >> hs >> n;
            // The header has to come before the sets: until it sizes `cols`, `at` below throws for
            // any element.
            cols.resize(n);
            continue;
        }
        // Elements are 1-based: the set "3 1" read as row 0 appends 0 to cols[2] and cols[0]. An
        // element of 0 wraps to a huge index, so `at` throws instead of writing out of bounds.
        for (std::size_t e = 0; words >> e;) cols.at(e - 1).push_back(row);
        ++row;
    }
    Instance inst;
    for (const auto& c : cols) inst.add(c, 1.0f);
    inst.prepare();
    return inst;
}

// G(n, p) with unit costs, every vertex on an edge.
Instance random_graph(int n, double p, unsigned seed) {
    std::mt19937 gen(seed);
    std::bernoulli_distribution edge(p);
    std::vector<std::vector<ridx>> cols(static_cast<std::size_t>(n));
    ridx rows = 0;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            if (edge(gen) || b == a + 1) {
                // The edge's row goes into both endpoint columns, and `rows` advances only on the
                // second push. The pairs b == a + 1 are taken whatever the draw, which puts every
                // vertex on an edge.
                cols[static_cast<std::size_t>(a)].push_back(rows);
                cols[static_cast<std::size_t>(b)].push_back(rows++);
            }
    Instance inst;
    for (const auto& c : cols) inst.add(c, 1.0f);
    inst.prepare();
    return inst;
}

// Closes the tree from scratch in each timed iteration: the incumbent is rebuilt from all columns,
// so no cover found earlier speeds up a later iteration. Building it and the tree is timed too.
void close_tree(benchmark::State& state, const Instance& inst) {
    std::vector<cidx> every(inst.cols.size());
    std::iota(every.begin(), every.end(), cidx{0});
    std::uint64_t nodes = 0;
    double cost = 0.0;
    for (auto _ : state) {
        Incumbent incumbent(inst, {}, every);
        RunLink link;
        // Both callbacks hold `incumbent` by reference, so it is declared before the link and the
        // tree that use it.
        link.best_cost = [&incumbent] { return incumbent.cost(); };
        link.offer = [&incumbent](const std::vector<cidx>& cover, double, const char*) {
            // The cost handed over is ignored; the incumbent computes it from the columns.
            if (!cover.empty()) incumbent.offer_cover(cover, incumbent.cost_of(cover));
        };
        Environment env;
        env.verbose = 0;
        std::atomic<bool> stop{false};
        GraphTree tree(env, inst, stop, link);
        const TreeResult result = tree.run(std::numeric_limits<double>::infinity());
        if (!result.closed) state.SkipWithError("the tree did not close");
        nodes = result.nodes;
        cost = incumbent.cost().nearest;
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["cover"] = cost;
    // `nodes` is the last iteration's count, taken for all of them: 3 iterations of 1000 nodes in
    // 2 s give 1500 per second.
    state.counters["nodes_per_s"] = benchmark::Counter(
        static_cast<double>(nodes) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

void BM_graph_tree_random(benchmark::State& state) {
    // Static, so that further calls of the benchmark reuse the graph; it is built outside the
    // timed loop.
    static const Instance inst = random_graph(150, 0.06, 1);
    close_tree(state, inst);
}

void BM_graph_tree_exact_007(benchmark::State& state) {
    static const Instance inst = load_hitting_sets("exact_007.hgr");
    close_tree(state, inst);
}

BENCHMARK(BM_graph_tree_random)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_graph_tree_exact_007)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace kov
