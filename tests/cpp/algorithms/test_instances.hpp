// Instances for the algorithm tests: written out column by column, or drawn at
// random with every row covered, plus a coverage check and the optimum by
// enumeration.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/exact_sum.hpp"
#include "core/instance.hpp"
#include "core/types.hpp"

namespace kov::test {

// Column j covers cols[j] at cost costs[j]; rows are filled by prepare().
inline Instance make_instance(const std::vector<std::vector<ridx>>& cols,
                              const std::vector<float>& costs) {
    Instance inst;
    for (std::size_t j = 0; j < cols.size(); ++j) inst.add(cols[j], costs[j]);
    inst.prepare();
    return inst;
}

// 1..max_rows rows, 1..max_cols columns of up to four distinct rows and
// integer costs 1..5 (so that sums of costs are exact); a row no column drew
// is added to a random column.
inline Instance random_instance(std::mt19937& gen, int max_rows, int max_cols) {
    int m = std::uniform_int_distribution<int>(1, max_rows)(gen);
    int n = std::uniform_int_distribution<int>(1, max_cols)(gen);
    std::uniform_int_distribution<int> row(0, m - 1);
    std::uniform_int_distribution<int> col(0, n - 1);
    std::uniform_int_distribution<int> len(0, 4);
    std::uniform_int_distribution<int> cost(1, 5);
    std::vector<std::vector<ridx>> lists(static_cast<std::size_t>(n));
    std::vector<bool> covered(static_cast<std::size_t>(m), false);
    auto add_row = [&](std::vector<ridx>& list, int r) {
        for (ridx x : list)
            if (x == r) return;
        list.push_back(static_cast<ridx>(r));
        covered[static_cast<std::size_t>(r)] = true;
    };
    for (auto& list : lists)
        for (int k = len(gen); k > 0; --k) add_row(list, row(gen));
    for (int r = 0; r < m; ++r)
        if (!covered[static_cast<std::size_t>(r)]) add_row(lists[static_cast<std::size_t>(col(gen))], r);
    std::vector<float> costs;
    for (int j = 0; j < n; ++j) costs.push_back(static_cast<float>(cost(gen)));
    return make_instance(lists, costs);
}

// Blocks of 5 rows, each covered by the 5 pairs of neighbours on a cycle at
// cost 1: the bound of u = 1/2 is 2.5 a block, every cover costs 3 a block.
inline Instance odd_cycles(ridx blocks) {
    std::vector<std::vector<ridx>> cols;
    for (ridx b = 0; b < blocks; ++b)
        for (ridx i = 0; i < 5; ++i)
            cols.push_back({static_cast<ridx>(5 * b + i), static_cast<ridx>(5 * b + (i + 1) % 5)});
    return make_instance(cols, std::vector<float>(cols.size(), 1.0f));
}

// A random graph as an instance: a column per vertex (of cost 1, or a
// whole cost 1..`heaviest`), a row per edge (each pair of the n vertices
// with probability p, and a path through them all should none be drawn).
inline Instance random_graph(std::mt19937& gen, int n, double p, int heaviest = 1) {
    std::bernoulli_distribution edge(p);
    std::uniform_int_distribution<int> cost(1, heaviest);
    std::vector<std::vector<ridx>> cols(static_cast<std::size_t>(n));
    ridx rows = 0;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            if (edge(gen)) {
                cols[static_cast<std::size_t>(a)].push_back(rows);
                cols[static_cast<std::size_t>(b)].push_back(rows++);
            }
    if (rows == 0)
        for (int a = 0; a + 1 < n; ++a) {
            cols[static_cast<std::size_t>(a)].push_back(rows);
            cols[static_cast<std::size_t>(a + 1)].push_back(rows++);
        }
    std::vector<float> costs;
    for (int j = 0; j < n; ++j) costs.push_back(static_cast<float>(cost(gen)));
    return make_instance(cols, costs);
}

// Whether the columns `sol` of `inst` (an Instance or a WideInstance) cover every row.
template <typename Inst>
inline bool covers(const Inst& inst, const std::vector<cidx>& sol) {
    std::vector<bool> covered(inst.rows.size(), false);
    for (cidx j : sol)
        for (auto i : inst.cols[static_cast<std::uint64_t>(j)])
            covered[static_cast<std::size_t>(i)] = true;
    for (bool c : covered)
        if (!c) return false;
    return true;
}

// Sum of the costs of `sol`, added in its order.
inline float cost_of(const Instance& inst, const std::vector<cidx>& sol) {
    float total = 0.0f;
    for (cidx j : sol) total += inst.costs[static_cast<std::size_t>(j)];
    return total;
}

// Expects `call` to throw std::invalid_argument with exactly `message`.
template <typename Call>
void expect_invalid_argument(Call call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(e.what(), message);
    }
}

// The optimum of a small instance (at most 31 columns), by enumeration of
// every set of columns, each costed exactly.
inline double optimum(const Instance& inst) {
    const auto n = static_cast<cidx>(inst.cols.size());
    double best = std::numeric_limits<double>::infinity();
    std::vector<cidx> subset;
    for (std::uint32_t set = 0; set < (1u << n); ++set) {
        subset.clear();
        for (cidx j = 0; j < n; ++j)
            if (set >> j & 1u) subset.push_back(j);
        if (covers(inst, subset)) best = std::min(best, exact_cost(inst.costs, subset).nearest);
    }
    return best;
}

}  // namespace kov::test
