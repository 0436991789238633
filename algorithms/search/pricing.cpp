#include "algorithms/search/pricing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>

#include "algorithms/kernels/pricing_lanes.hpp"
#include "algorithms/search/reduction.hpp"
#include "core/sparse_bin_mat.hpp"

namespace kov {

namespace {

// At most this many columns per row enter the core by global reduced cost,
// and at most this many more per row by the row's own ranking.
constexpr std::size_t core_cols_per_row = pricing_lanes::row_slots;
// Columns whose reduced cost is below this are global core candidates.
constexpr float candidate_threshold = 0.1f;

template <typename Inst>
void check_costs(const Inst& inst) {
    if (inst.costs.size() != inst.cols.size())
        throw std::invalid_argument(fmt::format(
            "The instance has {} costs for {} columns.", inst.costs.size(), inst.cols.size()));
}

template <typename Inst>
void check_mults(const Inst& inst, const std::vector<float>& mults) {
    check_costs(inst);
    if (mults.size() != inst.rows.size())
        throw std::invalid_argument(fmt::format(
            "Pricing needs one multiplier per row: got {} for {} rows.", mults.size(),
            inst.rows.size()));
}

template <typename Inst>
void check_core_cols(const Inst& inst, const std::vector<cidx>& col_map) {
    check_costs(inst);
    auto n = static_cast<cidx>(inst.cols.size());
    for (cidx j : col_map)
        if (j < 0 || j >= n)
            throw std::invalid_argument(fmt::format(
                "Core column {} is out of range: the instance has {} columns.", j, n));
}

// Subtractions per block of the reduced-cost pass.
constexpr int block = 8;

// r minus the multipliers of the `len` (at most `block`) rows at idxs[p..],
// one subtraction per slot; slots past `len` subtract +0.0, which leaves r
// exactly as it is, so every column runs the same branch-free sequence.
template <typename R>
inline float subtract_block(float r, const float* mults, const R* idxs, std::uint64_t p,
                            std::int64_t len) {
    for (int k = 0; k < block; ++k) {
        auto bits = std::bit_cast<std::uint32_t>(mults[idxs[p + static_cast<std::uint64_t>(k)]]);
        std::uint32_t mask = 0u - static_cast<std::uint32_t>(k < len);
        r = r - std::bit_cast<float>(bits & mask);
    }
    return r;
}

// The gather every pricing pays for, one pass over the nonzeros. A loop
// whose length changes from column to column would mispredict its exit once
// per column, which costs more than the column's work on short (rail-like)
// columns; fixed blocks of eight avoid that. Slots read past a column's end
// belong to the next columns, so the last few columns, whose blocks would
// run past the end of `idxs`, take the plain loop.
template <typename Inst>
void reduced_costs_pass(const Inst& inst, const float* mults, float* out) {
    const auto* idxs = inst.cols.idxs.data();
    const std::uint64_t* begs = inst.cols.begs.data();
    const float* costs = inst.costs.data();
    const std::uint64_t n = inst.cols.size();
    const std::uint64_t nnz = inst.cols.idxs.size();
    std::uint64_t j = 0;
    for (; j < n && begs[j + 1] + block <= nnz; ++j) {
        std::uint64_t p = begs[j];
        auto len = static_cast<std::int64_t>(begs[j + 1] - p);
        float r = costs[j];
        for (; len > block; len -= block, p += block) r = subtract_block(r, mults, idxs, p, block);
        out[j] = subtract_block(r, mults, idxs, p, len);
    }
    for (; j < n; ++j) {
        float r = costs[j];
        for (std::uint64_t p = begs[j]; p < begs[j + 1]; ++p) r = r - mults[idxs[p]];
        out[j] = r;
    }
}

// Builds the core from `core.col_map`. Its storage only grows: the column
// buffers up to the most columns pricing ever chooses (5m by reduced cost
// and five per row) and the largest core so far, the packed row lists to the
// most nonzeros of a core so far.
template <typename Inst>
void assemble(const Inst& inst, BasicCoreInstance<Inst>& core) {
    Inst& c = core.inst;
    c.cols.clear();
    c.costs.clear();
    auto most_cols = std::max(core.col_map.size(),
                              std::min(inst.cols.size(), 2 * core_cols_per_row * inst.rows.size()));
    c.cols.begs.reserve(most_cols + 1);
    c.costs.reserve(most_cols);
    std::uint64_t nnz = 0;
    for (cidx j : core.col_map) nnz += inst.cols.begs[j + 1] - inst.cols.begs[j];
    c.cols.idxs.reserve(nnz);
    for (cidx j : core.col_map) {
        auto col = inst.cols[static_cast<std::uint64_t>(j)];
        c.cols.idxs.insert(c.cols.idxs.end(), col.begin(), col.end());
        c.cols.begs.push_back(c.cols.idxs.size());
        c.costs.push_back(inst.costs[static_cast<std::size_t>(j)]);
    }
    // Empty lists own no storage; the rows are read from core.rows.
    if constexpr (is_wide<Inst>) {
        c.rows.idxs.clear();
        c.rows.begs.assign(inst.rows.size() + 1, 0);
    } else {
        for (auto& row : c.rows) row.clear();
        c.rows.resize(inst.rows.size());
    }
    core.rows.idxs.reserve(c.cols.idxs.capacity());
    fill_packed_rows_from_cols(c.cols, static_cast<row_index_t<Inst>>(inst.rows.size()),
                               core.rows);
}

}  // namespace

template <typename Inst>
void write_reduced_costs(const Inst& inst, const std::vector<float>& mults,
                         std::vector<float>& out) {
    check_mults(inst, mults);
    out.resize(inst.cols.size());
    reduced_costs_pass(inst, mults.data(), out.data());
}

template <typename Inst>
void assemble_core(const Inst& inst, BasicCoreInstance<Inst>& core) {
    check_core_cols(inst, core.col_map);
    assemble(inst, core);
}

void build_initial_core(const Instance& inst, CoreInstance& core, const RowSource* source) {
    check_costs(inst);
    auto n = static_cast<cidx>(inst.cols.size());
    if (source == nullptr)
        for (const auto& row : inst.rows)
            for (std::size_t k = 0; k < std::min(row.size(), core_cols_per_row); ++k)
                if (row[k] < 0 || row[k] >= n)
                    throw std::invalid_argument(fmt::format(
                        "Row lists name column {}, but the instance has {} columns.", row[k], n));
    auto& list = core.col_map;
    list.clear();
    list.reserve(core_cols_per_row * inst.rows.size());
    for (std::size_t i = 0; i < inst.rows.size(); ++i) {
        std::size_t taken = 0;
        if (source != nullptr) {
            // The first five of a long row list come early; the rest is skipped.
            const cidx* map = source->work_col.data();
            for (cidx o : source->input_list(i)) {
                if (taken == core_cols_per_row) break;
                cidx j = map[o];
                if (j == removed_col) continue;
                list.push_back(j);
                ++taken;
            }
            continue;
        }
        const auto& row = inst.rows[i];
        auto len = std::min(row.size(), core_cols_per_row);
        list.insert(list.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(len));
    }
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    assemble(inst, core);
}

namespace {

using pricing_lanes::RowBest;

// Appends, row after row in rank order, the best columns not in the core yet.
void complete_rows(const std::vector<RowBest>& row_best, std::vector<bool>& in_core,
                   std::vector<cidx>& cands) {
    for (const auto& best : row_best)
        for (cidx j : best.col) {
            if (j < 0) break;
            if (!in_core[static_cast<std::size_t>(j)]) {
                in_core[static_cast<std::size_t>(j)] = true;
                cands.push_back(j);
            }
        }
}

}  // namespace

// A threshold below which, it is hoped, every row has five of its columns,
// so that ranking needs only the columns below it: the reduced cost that
// about 20m / nnz of a sample of the columns lie below, which puts some 20
// entries on an average row.
template <typename Inst>
float BasicPricer<Inst>::rank_threshold(std::uint64_t nnz, std::size_t nrows) {
    constexpr std::size_t sample_size = 4096;
    constexpr std::uint64_t entries_per_row = 20;
    auto n = reduced_costs.size();
    std::size_t step = std::max<std::size_t>(1, n / sample_size);
    sample.clear();
    // ceil(n / step) and the kernels' room never reach it.
    sample.reserve(2 * sample_size + pricing_lanes::lane_slack);
    for (std::size_t j = 0; j < n; j += step) sample.push_back(reduced_costs[j]);
    auto k = static_cast<std::size_t>(static_cast<double>(sample.size()) *
                                      static_cast<double>(entries_per_row * nrows) /
                                      static_cast<double>(std::max<std::uint64_t>(nnz, 1)));
    if (k >= sample.size()) return std::numeric_limits<float>::infinity();
    // As the sample, with the room the kernels write beyond, never beyond
    // their first reservation.
    const std::size_t count = sample.size();
    select_less.reserve(2 * sample_size + pricing_lanes::lane_slack);
    select_more.reserve(2 * sample_size + pricing_lanes::lane_slack);
    sample.resize(count + pricing_lanes::lane_slack);
    select_less.resize(count + pricing_lanes::lane_slack);
    select_more.resize(count + pricing_lanes::lane_slack);
    return pricing_lanes::kth_smallest(sample.data(), count, k, select_less.data(),
                                       select_more.data(), kernel_path());
}

// One pass over the reduced costs: adds the negative ones to `lb` in column
// order, lists the global candidates and the columns at or below the ranking
// threshold, and rejects a reduced cost that is not finite (the row buffers
// take +infinity for an empty slot). Touches nothing outside the pricer.
template <typename Inst>
float BasicPricer<Inst>::scan_columns(const Inst& inst, float lb, float threshold) {
    auto n = static_cast<cidx>(reduced_costs.size());
    const float* rc = reduced_costs.data();
    // The lists keep the length of the largest instance so far and count
    // their entries apart: written by position, they never grow again.
    auto sn = static_cast<std::size_t>(n);
    const std::size_t room = sn + pricing_lanes::lane_slack;
    pricing_lanes::ScanCounts c = pricing_lanes::scan_reduced_costs(
        rc, n, candidate_threshold, threshold, global.ensure(room), below.ensure(room),
        negative_rc.ensure(room), kernel_path());
    if (c.not_finite)
        for (cidx j = 0; j < n; ++j)
            if (!std::isfinite(rc[j]))
                throw std::invalid_argument(fmt::format(
                    "Pricing needs finite reduced costs, but column {} (cost {}) has {}.", j,
                    inst.costs[static_cast<std::size_t>(j)], rc[j]));
    n_global = c.global;
    n_below = c.below;
    for (std::size_t k = 0; k < c.negative; ++k) lb = lb + negative_rc[k];
    return lb;
}

// Fills every row's buffer with its five best columns, ranked by reduced
// cost and then by place in the row list: the result of one pass over each
// row list, computed mostly without one. A row that has five columns at or
// below the threshold has its five best among them, so offering just those
// columns, in increasing order and each to all its rows, hands every such
// row its candidates in row-list order and ends with the same buffer. Only
// the rows left with an empty slot are ranked from their whole row lists.
// This touches a fraction of the nonzeros where the full passes would
// gather a reduced cost for every one of them from all over the array.
template <typename Inst>
void BasicPricer<Inst>::rank_rows(const Inst& inst, const BasicRowSource<Inst>* source) {
    const float* rc = reduced_costs.data();
    RowBest empty;
    std::fill(std::begin(empty.rc), std::end(empty.rc), std::numeric_limits<float>::infinity());
    std::fill(std::begin(empty.col), std::end(empty.col), cidx{-1});
    row_best.assign(inst.rows.size(), empty);
    const KernelPath path = kernel_path();
    for (std::size_t k = 0; k < n_below; ++k) {
        cidx j = below[k];
        for (auto i : inst.cols[static_cast<std::uint64_t>(j)])
            pricing_lanes::offer(row_best[static_cast<std::size_t>(i)], rc[j], j);
    }

    constexpr std::size_t last = core_cols_per_row - 1;
    for (std::size_t i = 0; i < row_best.size(); ++i) {
        RowBest& best = row_best[i];
        if (best.col[last] >= 0) continue;
        best = empty;
        if (source != nullptr) {
            const auto& row = source->input_list(i);
            pricing_lanes::rank_mapped(best, row.data(), row.size(), source->work_col.data(),
                                       removed_col, rc, path);
            continue;
        }
        const auto& row = inst.rows[i];
        pricing_lanes::rank_list(best, row.data(), row.size(), rc, path);
    }
}

template <typename Inst>
float BasicPricer<Inst>::price(const Inst& inst, const std::vector<float>& mults,
                               BasicCoreInstance<Inst>& core, CoreLanes* lanes,
                               const BasicRowSource<Inst>* source) {
    check_mults(inst, mults);
    auto m = static_cast<row_index_t<Inst>>(inst.rows.size());
    auto n = static_cast<cidx>(inst.cols.size());
    if (m == 0 || n == 0) return 0.0f;

    float lb = 0.0f;
    for (float u : mults) lb = lb + u;
    // NaN or infinite multipliers would make every reduced cost meaningless.
    if (!std::isfinite(lb))
        throw std::invalid_argument(
            fmt::format("Pricing needs finite multipliers; their sum is {}.", lb));

    bool laned = false;
    if constexpr (!is_wide<Inst>) {
        if (lanes != nullptr && lanes->wide()) {
            lanes->reduced_costs(inst, mults, reduced_costs);
            laned = true;
        }
    }
    if (!laned) {
        reduced_costs.resize(static_cast<std::size_t>(n));
        reduced_costs_pass(inst, mults.data(), reduced_costs.data());
    }
    float threshold = rank_threshold(inst.cols.idxs.size(), inst.rows.size());
    lb = scan_columns(inst, lb, threshold);
    rank_rows(inst, source);

    auto max_global = core_cols_per_row * static_cast<std::size_t>(m);
    cidx* global_beg = global.data();
    cidx* global_end = global_beg + n_global;
    if (n_global > max_global) {
        const float* rc = reduced_costs.data();
        std::nth_element(global_beg, global_beg + (max_global - 1), global_end,
                         [rc](cidx a, cidx b) { return rc[a] < rc[b]; });
        global_end = global_beg + max_global;
    }
    auto& cands = core.col_map;
    // Never more than n columns: after the first pricing of the largest
    // instance no later one grows this list.
    cands.reserve(static_cast<std::size_t>(n));
    cands.assign(global_beg, global_end);
    in_core.assign(static_cast<std::size_t>(n), false);
    for (cidx j : cands) in_core[static_cast<std::size_t>(j)] = true;
    complete_rows(row_best, in_core, cands);
    assemble(inst, core);
    return lb;
}

template void write_reduced_costs<Instance>(const Instance&, const std::vector<float>&,
                                            std::vector<float>&);
template void write_reduced_costs<WideInstance>(const WideInstance&, const std::vector<float>&,
                                                std::vector<float>&);
template void assemble_core<Instance>(const Instance&, BasicCoreInstance<Instance>&);
template void assemble_core<WideInstance>(const WideInstance&, BasicCoreInstance<WideInstance>&);
template struct BasicPricer<Instance>;
template struct BasicPricer<WideInstance>;

}  // namespace kov
