/*
 * Takes columns chosen for the cover out of an instance, with the rows they cover, and shrinks the
 * instance in place. fix_columns first records the chosen columns and their cost in the numbering
 * of the original instance, then marks what leaves, numbers what stays and compacts columns, costs
 * and rows through the same pair of maps. FixingData accumulates over successive calls: its maps
 * lead from current positions to original ones, so they must be reset before the first call and
 * composed after each shrink. New positions keep the old order, which is what lets the steps work
 * without a second copy.
 */
#include "algorithms/fixing.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <stdexcept>

namespace kov {

namespace {

// Runs before anything is modified, so a rejected call leaves the instance and the fixing data as
// they were. Duplicates in `fix` are not looked for: the list must name a column once, since a
// repeat would be recorded and charged twice.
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
            // A row covered by several fixed columns counts once, so the total can be compared
            // with the number of rows.
            if (r != removed_row) {
                r = removed_row;
                ++marked;
            }
        }
    }
    return marked;
}

// Columns whose rows are all gone leave with the fixed ones; the others and
// the remaining rows are numbered in their old order. Returns the new counts.
std::pair<cidx, ridx> renumber(const Instance& inst, ReductionMaps& maps) {
    cidx ncols = 0;
    auto n = static_cast<cidx>(inst.cols.size());
    // A map entry is a mark before this loop and a new index after it. With four columns, column 1
    // fixed and column 2 left without rows, the map becomes 0, removed, removed, 1. A column that
    // had no rows to begin with leaves too, even when nothing is fixed.
    for (cidx j = 0; j < n; ++j) {
        auto& c = maps.col_new[static_cast<std::size_t>(j)];
        if (c == removed_col) continue;
        bool keeps_a_row = false;
        for (ridx i : inst.cols[static_cast<std::uint64_t>(j)])
            keeps_a_row = keeps_a_row || maps.row_new[static_cast<std::size_t>(i)] != removed_row;
        c = keeps_a_row ? ncols++ : removed_col;
    }
    ridx nrows = 0;
    for (auto& r : maps.row_new)
        if (r != removed_row) r = nrows++;
    return {ncols, nrows};
}

// Slides the kept entries towards the front of the index array, translating row numbers and
// skipping removed rows on the way.
void compact_cols(Instance& inst, const ReductionMaps& maps, cidx ncols) {
    auto& idxs = inst.cols.idxs;
    auto& begs = inst.cols.begs;
    auto n = inst.cols.size();
    std::uint64_t beg = begs[0];
    std::uint64_t out = 0;
    for (std::uint64_t j = 0; j < n; ++j) {
        // New positions never pass old ones, so the old end of column j is
        // read before anything overwrites it.
        std::uint64_t end = begs[j + 1];
        cidx k = maps.col_new[j];
        if (k != removed_col) {
            for (std::uint64_t p = beg; p < end; ++p) {
                ridx r = maps.row_new[static_cast<std::size_t>(idxs[p])];
                if (r != removed_row) idxs[out++] = r;
            }
            begs[static_cast<std::size_t>(k) + 1] = out;
            inst.costs[static_cast<std::size_t>(k)] = inst.costs[j];
        }
        // The old start is carried over because begs[j + 1] may just have been rewritten. With
        // begs 0, 2, 3 and column 0 removed, column 1 becomes column 0 and, keeping its one row,
        // sets begs[1] to 1, though its old entries started at 2.
        beg = end;
    }
    idxs.resize(out);
    begs.resize(static_cast<std::size_t>(ncols) + 1);
    inst.costs.resize(static_cast<std::size_t>(ncols));
}

// Works from the first row up: k is at most i, so a list that gets overwritten belongs to a row
// already moved, dropped or being filtered right now.
void compact_rows(Instance& inst, const ReductionMaps& maps, ridx nrows) {
    auto& rows = inst.rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ridx k = maps.row_new[i];
        if (k == removed_row) continue;
        const auto& src = rows[i];
        // Rewriting row i into row k's own list keeps that list's storage;
        // when k == i the filter runs in place, never ahead of its reads.
        auto& dst = rows[static_cast<std::size_t>(k)];
        std::size_t len = 0;
        for (std::size_t p = 0; p < src.size(); ++p) {
            cidx c = maps.col_new[static_cast<std::size_t>(src[p])];
            if (c == removed_col) continue;
            if (len < dst.size())
                dst[len] = c;
            else
                dst.push_back(c);
            ++len;
        }
        dst.resize(len);
    }
    rows.resize(static_cast<std::size_t>(nrows));
}

// Keeps `map` pointing at original indices after a renumbering: map 4, 7, 9 with new indices 0,
// removed, 1 becomes 4, 9. Going upwards in place is sound because a new index does not exceed the
// old one.
template <typename T, typename New, typename Removed>
void compose(std::vector<T>& map, const std::vector<New>& new_idx, Removed removed,
             std::size_t new_size) {
    for (std::size_t i = 0; i < new_idx.size(); ++i)
        if (new_idx[i] != removed) map[static_cast<std::size_t>(new_idx[i])] = map[i];
    map.resize(new_size);
}

}  // namespace

// Starts a new sequence of fixings: both maps become the identity, so current and original indices
// agree until the first shrink.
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
    // This has to precede the compaction: `fix` uses the current numbering, and both col_map and
    // the costs are about to be renumbered.
    for (cidx j : fix) {
        fixing.fixed_cols.push_back(fixing.col_map[static_cast<std::size_t>(j)]);
        fixing.fixed_cost = fixing.fixed_cost + inst.costs[static_cast<std::size_t>(j)];
    }
    maps.col_new.assign(inst.cols.size(), 0);
    maps.row_new.assign(inst.rows.size(), 0);

    // With all rows covered there is nothing left to solve, so the remaining columns go as well,
    // while fixed_cols and fixed_cost keep the result. An instance without rows also ends here,
    // even with an empty `fix`. As renumber is skipped, the entries of unfixed columns in col_new
    // stay at their initial 0.
    if (mark_fixed(fix, inst, maps) == static_cast<std::int64_t>(inst.rows.size())) {
        inst.cols.clear();
        inst.rows.clear();
        inst.costs.clear();
        fixing.col_map.clear();
        fixing.row_map.clear();
        return;
    }
    auto [ncols, nrows] = renumber(inst, maps);
    compact_cols(inst, maps, ncols);
    compact_rows(inst, maps, nrows);
    compose(fixing.col_map, maps.col_new, removed_col, static_cast<std::size_t>(ncols));
    compose(fixing.row_map, maps.row_new, removed_row, static_cast<std::size_t>(nrows));
}

}  // namespace kov
