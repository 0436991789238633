#include "algorithms/search/reduction.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <stdexcept>


namespace kov {

namespace {

void check_fixing_inputs(const std::vector<cidx>& fix, const Instance& inst,
                         const FixingData& fixing) {
    auto n = inst.cols.size();
    auto m = inst.rows.size();
    if (inst.costs.size() != n)
        throw std::invalid_argument(
            fmt::format("The instance has {} costs for {} columns.", inst.costs.size(), n));
    if (fixing.col_map.size() != n || fixing.row_map.size() != m)
        throw std::invalid_argument(fmt::format(
            "The fixing maps cover {} columns and {} rows, but the instance has {} columns and "
            "{} rows.",
            fixing.col_map.size(), fixing.row_map.size(), n, m));
    for (cidx j : fix)
        if (j < 0 || static_cast<std::size_t>(j) >= n)
            throw std::invalid_argument(fmt::format(
                "Column {} to fix is out of range: the instance has {} columns.", j, n));
    // Every row index is looked up in the per-row maps. One branch-free pass
    // over the elements, small next to the rebuild of the instance.
    ridx lo = 0;
    ridx hi = -1;
    for (ridx r : inst.cols.idxs) {
        lo = r < lo ? r : lo;
        hi = r > hi ? r : hi;
    }
    if (lo < 0 || static_cast<std::size_t>(static_cast<std::int64_t>(hi) + 1) > m)
        throw std::invalid_argument(fmt::format(
            "The columns name rows {} to {}, but the instance has {} rows.", lo, hi, m));
}

// Marks the fixed columns and the rows they cover; returns how many rows were
// newly marked.
std::int64_t mark_fixed(const std::vector<cidx>& fix, const Instance& inst,
                        ReductionMaps& maps) {
    std::int64_t marked = 0;
    for (cidx j : fix) {
        maps.col_new[static_cast<std::size_t>(j)] = removed_col;
        for (ridx i : inst.cols[static_cast<std::uint64_t>(j)]) {
            auto& r = maps.row_new[static_cast<std::size_t>(i)];
            if (r != removed_row) {
                r = removed_row;
                ++marked;
            }
        }
    }
    return marked;
}

// Numbers the rows left in their old order; returns how many there are.
ridx renumber_rows(ReductionMaps& maps) {
    ridx nrows = 0;
    for (auto& r : maps.row_new)
        if (r != removed_row) r = nrows++;
    return nrows;
}

// Decides and compacts the columns in one pass over their lists: a column
// not fixed keeps its place, with its remaining rows renumbered in their
// old order, when some of its rows remain, and leaves otherwise. New
// positions never pass old ones, so the compaction runs in place, reading
// the old end of column j before anything can overwrite it. Returns the
// number of columns kept.
cidx compact_cols(Instance& inst, ReductionMaps& maps) {
    auto& idxs = inst.cols.idxs;
    auto& begs = inst.cols.begs;
    auto n = inst.cols.size();
    std::uint64_t beg = begs[0];
    std::uint64_t out = 0;
    cidx ncols = 0;
    for (std::uint64_t j = 0; j < n; ++j) {
        std::uint64_t end = begs[j + 1];
        cidx& c = maps.col_new[j];
        if (c != removed_col) {
            std::uint64_t start = out;
            for (std::uint64_t p = beg; p < end; ++p) {
                ridx r = maps.row_new[static_cast<std::size_t>(idxs[p])];
                idxs[out] = r;  // a removed row is overwritten by the next one kept
                out += r != removed_row ? 1 : 0;
            }
            if (out != start) {
                c = ncols++;
                begs[static_cast<std::size_t>(c) + 1] = out;
                inst.costs[static_cast<std::size_t>(c)] = inst.costs[j];
            } else {
                c = removed_col;
            }
        }
        beg = end;
    }
    idxs.resize(out);
    begs.resize(static_cast<std::size_t>(ncols) + 1);
    inst.costs.resize(static_cast<std::size_t>(ncols));
    return ncols;
}

// Renumbers the remaining rows' lists in place: the removed columns leave,
// the others take their new indices, in their old order. New row k takes the
// storage of the old row that becomes it, so that no list is allocated.
void filter_rows(Instance& inst, const ReductionMaps& maps, ridx nrows) {
    auto& rows = inst.rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ridx k = maps.row_new[i];
        if (k == removed_row) continue;
        auto& list = rows[i];
        std::size_t out = 0;
        for (cidx j : list) {
            cidx c = maps.col_new[static_cast<std::size_t>(j)];
            list[out] = c;
            out += c != removed_col ? 1 : 0;
        }
        list.resize(out);
        // Row k < i is either removed or already moved to its own new place.
        if (static_cast<std::size_t>(k) != i) rows[static_cast<std::size_t>(k)].swap(list);
    }
    rows.resize(static_cast<std::size_t>(nrows));
}

template <typename T, typename New, typename Removed>
void compose(std::vector<T>& map, const std::vector<New>& new_idx, Removed removed,
             std::size_t new_size) {
    for (std::size_t i = 0; i < new_idx.size(); ++i)
        if (new_idx[i] != removed) map[static_cast<std::size_t>(new_idx[i])] = map[i];
    map.resize(new_size);
}

}  // namespace

void FixingData::reset(cidx ncols, ridx nrows) {
    if (ncols < 0 || nrows < 0)
        throw std::invalid_argument(fmt::format(
            "Cannot reset the fixing maps to {} columns and {} rows.", ncols, nrows));
    col_map.resize(static_cast<std::size_t>(ncols));
    std::iota(col_map.begin(), col_map.end(), cidx{0});
    row_map.resize(static_cast<std::size_t>(nrows));
    std::iota(row_map.begin(), row_map.end(), ridx{0});
    fixed_cols.clear();
    fixed_cost = 0.0f;
}

void fix_columns(const std::vector<cidx>& fix, Instance& inst, FixingData& fixing,
                 ReductionMaps& maps) {
    check_fixing_inputs(fix, inst, fixing);
    for (cidx j : fix) {
        fixing.fixed_cols.push_back(fixing.col_map[static_cast<std::size_t>(j)]);
        fixing.fixed_cost = fixing.fixed_cost + inst.costs[static_cast<std::size_t>(j)];
    }
    maps.col_new.assign(inst.cols.size(), 0);
    maps.row_new.assign(inst.rows.size(), 0);

    if (mark_fixed(fix, inst, maps) == static_cast<std::int64_t>(inst.rows.size())) {
        inst.cols.clear();
        inst.rows.clear();
        inst.costs.clear();
        fixing.col_map.clear();
        fixing.row_map.clear();
        return;
    }
    ridx nrows = renumber_rows(maps);
    cidx ncols = compact_cols(inst, maps);
    filter_rows(inst, maps, nrows);
    compose(fixing.col_map, maps.col_new, removed_col, static_cast<std::size_t>(ncols));
    compose(fixing.row_map, maps.row_new, removed_row, static_cast<std::size_t>(nrows));
}

}  // namespace kov
