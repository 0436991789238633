#include "algorithms/engine/reduce/components.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <numeric>

#include "algorithms/engine/run/incumbent.hpp"
#include "algorithms/engine/tree/branch_and_bound.hpp"
#include "algorithms/engine/window/sub_instance.hpp"
#include "core/environment.hpp"

namespace kov {

namespace {

// Nodes the tree of one small component may bound; and the trees of all of
// them together may bound nodes of this many entries per entry of the
// instance, and this many more: a node of a component of 200 rows takes about
// 0.4 ms, and most components close at the root. Past its budget, a component
// stays for the search.
constexpr std::uint64_t component_nodes = 500;
constexpr double node_entries_per_entry = 1.0;
constexpr double node_entries_least = 1e5;

constexpr std::uint32_t no_row = std::numeric_limits<std::uint32_t>::max();

std::uint32_t root_of(std::vector<std::uint32_t>& parent, std::uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// Items (rows or columns) bucketed by component, each bucket in increasing
// order: bucket c is items[start[c] .. start[c + 1]).
// Row and column numbers fit 32 bits, which halves the buckets of an
// instance of millions.
struct Buckets {
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> items;

    Buckets(std::span<const std::uint32_t> comp_of, std::size_t comps) : start(comps + 2, 0) {
        for (std::uint32_t c : comp_of)
            if (c != no_row) ++start[c + 2];
        for (std::size_t c = 2; c < start.size(); ++c) start[c] += start[c - 1];
        items.resize(start.back());
        for (std::size_t k = 0; k < comp_of.size(); ++k)
            if (comp_of[k] != no_row) items[start[comp_of[k] + 1]++] = static_cast<std::uint32_t>(k);
        start.pop_back();
    }
    std::span<const std::uint32_t> of(std::size_t c) const {
        return std::span<const std::uint32_t>(items).subspan(start[c], start[c + 1] - start[c]);
    }
};

// Proves an optimal cover of `inst` (a component, of given costs `given`)
// within `nodes` nodes, into `cover`; returns whether it did, and adds the
// nodes it bounded to `used`.
bool prove_component(const Instance& inst, std::span<const double> given, std::uint64_t nodes,
                     std::uint64_t& used, std::vector<cidx>& cover) {
    std::vector<cidx> every(inst.cols.size());
    std::iota(every.begin(), every.end(), cidx{0});
    Incumbent incumbent(inst, given, every);
    RunLink link;
    link.best_cost = [&incumbent] { return incumbent.cost(); };
    link.best = [&incumbent](std::vector<cidx>& out) {
        out = incumbent.cover();
        return incumbent.cost();
    };
    link.offer = [&incumbent](const std::vector<cidx>& found, double, const char*) {
        if (!found.empty()) incumbent.offer_cover(found, incumbent.cost_of(found));
    };
    TreeOptions options;
    options.quantum = incumbent.quantum();
    Environment env;
    env.verbose = 0;
    std::atomic<bool> stop{false};
    BranchAndBound<Instance> tree(env, inst, stop, options, link);
    // Slices of no time bound one node each, so that the budget is of nodes.
    TreeResult result;
    while (!result.closed && result.nodes < nodes) result = tree.run(0.0);
    used += result.nodes;
    if (result.closed) cover = incumbent.cover();
    return result.closed;
}

}  // namespace

template <typename Inst>
SolvedComponents solve_small_components(const Inst& inst, std::span<const double> given,
                                        std::span<const std::uint8_t> row_alive,
                                        std::span<const std::uint8_t> col_kept) {
    SolvedComponents out;
    const std::size_t m = inst.rows.size(), n = inst.cols.size();
    std::vector<std::uint32_t> parent(m);
    std::iota(parent.begin(), parent.end(), std::uint32_t{0});
    for (std::size_t j = 0; j < n; ++j) {
        if (!col_kept[j]) continue;
        std::uint32_t first = no_row;
        for (auto r : inst.cols[j]) {
            if (!row_alive[static_cast<std::size_t>(r)]) continue;
            const std::uint32_t root = root_of(parent, static_cast<std::uint32_t>(r));
            if (first == no_row) first = root;
            else if (root != first) parent[root] = first;
        }
    }
    // Components numbered in the order of their first rows.
    std::vector<std::uint32_t> row_comp(m, no_row), col_comp(n, no_row);
    for (std::size_t i = 0; i < m; ++i) {
        if (!row_alive[i]) continue;
        const std::uint32_t root = root_of(parent, static_cast<std::uint32_t>(i));
        if (row_comp[root] == no_row) row_comp[root] = static_cast<std::uint32_t>(out.components++);
        row_comp[i] = row_comp[root];
    }
    if (out.components < 2) return out;
    for (std::size_t j = 0; j < n; ++j) {
        if (!col_kept[j]) continue;
        for (auto r : inst.cols[j])
            if (row_alive[static_cast<std::size_t>(r)]) {
                col_comp[j] = row_comp[static_cast<std::size_t>(r)];
                break;
            }
    }
    const Buckets rows(row_comp, out.components), cols(col_comp, out.components);
    // The smallest first: most close at once, and the budget goes to them.
    std::vector<std::size_t> order;
    for (std::size_t c = 0; c < out.components; ++c)
        if (rows.of(c).size() <= small_component_rows) order.push_back(c);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return rows.of(a).size() < rows.of(b).size();
    });
    SubInstance<Inst, Instance> sub;
    std::vector<row_index_t<Inst>> free;
    std::vector<cidx> cover;
    double budget = node_entries_per_entry * static_cast<double>(inst.cols.idxs.size()) +
                    node_entries_least;
    for (std::size_t c : order) {
        if (budget <= 0.0) break;
        const auto comp_rows = rows.of(c);
        free.assign(comp_rows.begin(), comp_rows.end());
        sub.free_rows(inst, free);
        sub.cols().clear();
        for (std::uint32_t j : cols.of(c)) sub.cols().push_back(static_cast<cidx>(j));
        sub.build(inst, given);
        std::uint64_t nodes = 0;
        const bool proven = prove_component(sub.sub(), sub.given(), component_nodes, nodes, cover);
        budget -= static_cast<double>(nodes) * static_cast<double>(sub.sub().cols.idxs.size());
        if (!proven) continue;
        ++out.solved;
        sub.append_columns(cover, out.taken);
        out.rows.insert(out.rows.end(), comp_rows.begin(), comp_rows.end());
        for (std::uint32_t j : cols.of(c)) out.columns.push_back(static_cast<cidx>(j));
    }
    return out;
}

template SolvedComponents solve_small_components(const Instance&, std::span<const double>,
                                                 std::span<const std::uint8_t>,
                                                 std::span<const std::uint8_t>);
template SolvedComponents solve_small_components(const WideInstance&, std::span<const double>,
                                                 std::span<const std::uint8_t>,
                                                 std::span<const std::uint8_t>);

}  // namespace kov
