#include "algorithms/engine/run/ordering.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>

namespace kov {

namespace {

// The rows of every column renumbered by `place` (the place of each given
// row) and sorted.
SparseBinMat<ridx> renumbered_columns(const Instance& inst, const std::vector<ridx>& place) {
    SparseBinMat<ridx> out;
    out.idxs.reserve(inst.cols.idxs.size());
    std::vector<ridx> col;
    for (std::uint64_t j = 0; j < inst.cols.size(); ++j) {
        col.clear();
        for (ridx i : inst.cols[j]) col.push_back(place[static_cast<std::size_t>(i)]);
        std::sort(col.begin(), col.end());
        out.push_back(col);
    }
    return out;
}

// A whole number in the order of the cost (every cost is finite and at
// least 0, so its bits as an unsigned number order alike).
std::uint32_t cost_order(float cost) {
    std::uint32_t bits;
    std::memcpy(&bits, &cost, sizeof bits);
    return bits;
}

std::vector<ridx> row_places(const std::vector<ridx>& row_of) {
    std::vector<ridx> place(row_of.size());
    for (std::size_t k = 0; k < row_of.size(); ++k)
        place[static_cast<std::size_t>(row_of[k])] = static_cast<ridx>(k);
    return place;
}

// Reverse Cuthill-McKee on the graph of rows that share a column: a
// breadth-first search from the row of least degree of each component, each
// row's new neighbours in order of degree, then the whole order reversed.
// A row's neighbours are found by visiting each column once, so the search
// is linear in the nonzeros.
std::vector<ridx> row_order(const Instance& inst) {
    const std::size_t m = inst.rows.size();
    std::vector<std::size_t> degree(m);
    std::vector<double> weight(m, 0.0);  // the costs of its columns: tells rows of one degree apart
    for (std::size_t i = 0; i < m; ++i) {
        degree[i] = inst.rows[i].size();
        for (cidx j : inst.rows[i]) weight[i] += inst.costs[static_cast<std::size_t>(j)];
    }
    auto before = [&](ridx a, ridx b) {
        auto x = static_cast<std::size_t>(a), y = static_cast<std::size_t>(b);
        if (degree[x] != degree[y]) return degree[x] < degree[y];
        return weight[x] < weight[y];
    };
    std::vector<ridx> starts(m);
    std::iota(starts.begin(), starts.end(), ridx{0});
    std::stable_sort(starts.begin(), starts.end(), before);

    std::vector<std::uint8_t> seen(m, 0), expanded(inst.cols.size(), 0);
    std::vector<ridx> order;
    order.reserve(m);
    for (ridx start : starts) {
        if (seen[static_cast<std::size_t>(start)]) continue;
        seen[static_cast<std::size_t>(start)] = 1;
        order.push_back(start);
        for (std::size_t head = order.size() - 1; head < order.size(); ++head) {
            const std::size_t first_new = order.size();
            for (cidx j : inst.rows[static_cast<std::size_t>(order[head])]) {
                auto col = static_cast<std::size_t>(j);
                if (expanded[col]) continue;
                expanded[col] = 1;
                for (ridx i : inst.cols[col]) {
                    if (seen[static_cast<std::size_t>(i)]) continue;
                    seen[static_cast<std::size_t>(i)] = 1;
                    order.push_back(i);
                }
            }
            // Ties keep the given order, not the order of discovery, which
            // follows the given column order.
            std::sort(order.begin() + static_cast<std::ptrdiff_t>(first_new), order.end(),
                      [&](ridx a, ridx b) { return before(a, b) || (!before(b, a) && a < b); });
        }
    }
    std::reverse(order.begin(), order.end());
    return order;
}

}  // namespace

Ordering canonical_order(const Instance& inst) {
    Ordering order;
    order.row_of = row_order(inst);
    auto cols = renumbered_columns(inst, row_places(order.row_of));
    const std::size_t n = inst.cols.size();
    // Sorted first by a key of the cost, the first row and the last, as
    // whole numbers; then each run of equal keys by every row. Columns alike in all keep
    // their given order.
    std::vector<std::pair<std::uint64_t, cidx>> keyed(n);
    for (std::size_t j = 0; j < n; ++j) {
        auto col = cols[j];
        // Rows count from 1 here, so that a column that ends comes first.
        std::uint64_t first = col.size() > 0 ? 1 + static_cast<std::uint64_t>(col.begin()[0]) : 0;
        std::uint64_t last = col.size() > 0 ? 1 + static_cast<std::uint64_t>(col.end()[-1]) : 0;
        keyed[j] = {(std::uint64_t{cost_order(inst.costs[j])} << 32) | (first << 16) | last,
                    static_cast<cidx>(j)};
    }
    std::sort(keyed.begin(), keyed.end());
    auto by_rows = [&](const std::pair<std::uint64_t, cidx>& a,
                       const std::pair<std::uint64_t, cidx>& b) {
        auto p = cols[static_cast<std::size_t>(a.second)], q = cols[static_cast<std::size_t>(b.second)];
        if (std::lexicographical_compare(p.begin(), p.end(), q.begin(), q.end())) return true;
        if (std::lexicographical_compare(q.begin(), q.end(), p.begin(), p.end())) return false;
        return a.second < b.second;
    };
    for (std::size_t lo = 0; lo < n;) {
        std::size_t hi = lo + 1;
        while (hi < n && keyed[hi].first == keyed[lo].first) ++hi;
        if (hi - lo > 1) std::sort(keyed.begin() + static_cast<std::ptrdiff_t>(lo),
                                   keyed.begin() + static_cast<std::ptrdiff_t>(hi), by_rows);
        lo = hi;
    }
    order.column_of.resize(n);
    for (std::size_t k = 0; k < n; ++k) order.column_of[k] = keyed[k].second;
    keyed = {};
    order.place_of.resize(n);
    for (std::size_t k = 0; k < n; ++k)
        order.place_of[static_cast<std::size_t>(order.column_of[k])] = static_cast<cidx>(k);
    for (std::size_t k = 0; k < order.row_of.size() && order.identity; ++k)
        order.identity = order.row_of[k] == static_cast<ridx>(k);
    for (std::size_t k = 0; k < n && order.identity; ++k)
        order.identity = order.column_of[k] == static_cast<cidx>(k);
    if (order.identity) return order;
    Instance& out = order.instance;
    out.cols.idxs.reserve(cols.idxs.size());
    out.cols.begs.reserve(cols.begs.size());
    out.costs.reserve(n);
    for (cidx j : order.column_of) {
        out.cols.push_back(cols[static_cast<std::size_t>(j)]);
        out.costs.push_back(inst.costs[static_cast<std::size_t>(j)]);
    }
    cols = {};  // freed before the transpose
    out.prepare();
    return order;
}

namespace {

// Each column of `cols` through `map`.
std::vector<cidx> mapped(const std::vector<cidx>& map, const std::vector<cidx>& cols) {
    std::vector<cidx> out(cols.size());
    for (std::size_t k = 0; k < cols.size(); ++k) out[k] = map[static_cast<std::size_t>(cols[k])];
    return out;
}

}  // namespace

std::vector<cidx> to_ordered(const Ordering& order, const std::vector<cidx>& given) {
    return order.identity ? given : mapped(order.place_of, given);
}

std::vector<cidx> to_given(const Ordering& order, const std::vector<cidx>& ordered) {
    return order.identity ? ordered : mapped(order.column_of, ordered);
}

std::vector<float> to_ordered_rows(const Ordering& order, std::span<const float> given) {
    if (order.identity || given.size() != order.row_of.size())
        return std::vector<float>(given.begin(), given.end());
    std::vector<float> out(given.size());
    for (std::size_t k = 0; k < given.size(); ++k)
        out[k] = given[static_cast<std::size_t>(order.row_of[k])];
    return out;
}

std::vector<float> to_given_rows(const Ordering& order, std::span<const float> ordered) {
    if (order.identity || ordered.size() != order.row_of.size())
        return std::vector<float>(ordered.begin(), ordered.end());
    std::vector<float> out(ordered.size());
    for (std::size_t k = 0; k < ordered.size(); ++k)
        out[static_cast<std::size_t>(order.row_of[k])] = ordered[k];
    return out;
}

}  // namespace kov
