// Transposing the column lists of an instance into row lists, against a plain
// pass over the same elements.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/sparse_bin_mat.hpp"

namespace kov {
namespace {

// A rail-like matrix: 500 rows, 60000 columns of 5 to 10 rows each.
SparseBinMat<ridx> random_cols() {
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> len(5, 10);
    std::uniform_int_distribution<int> row(0, 499);
    SparseBinMat<ridx> cols;
    std::vector<ridx> list;
    for (int j = 0; j < 60000; ++j) {
        list.clear();
        for (int k = len(gen); k > 0; --k) list.push_back(static_cast<ridx>(row(gen)));
        cols.push_back(list);
    }
    return cols;
}

void BM_elements_pass(benchmark::State& state) {
    auto cols = random_cols();
    for (auto _ : state) {
        long sum = 0;
        for (ridx r : cols.idxs) sum += r;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(cols.idxs.size()));
}
BENCHMARK(BM_elements_pass);

void BM_fill_rows_from_cols(benchmark::State& state) {
    auto cols = random_cols();
    std::vector<std::vector<cidx>> rows;
    for (auto _ : state) {
        fill_rows_from_cols(cols, 500, rows);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(cols.idxs.size()));
}
BENCHMARK(BM_fill_rows_from_cols);

}  // namespace
}  // namespace kov
