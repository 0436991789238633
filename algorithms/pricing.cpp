#include "algorithms/pricing.hpp"

#include <fmt/format.h>

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>

#include "algorithms/fixing.hpp"
#include "core/sparse_bin_mat.hpp"

namespace kov {

namespace {

// At most this many columns per row enter the core by global reduced cost,
// and at most this many more per row by the row's own ranking.
constexpr std::size_t core_cols_per_row = 5;
// Columns whose reduced cost is below this are global core candidates.
constexpr float candidate_threshold = 0.1f;

void check_costs(const Instance& inst) {
    if (inst.costs.size() != inst.cols.size())
        throw std::invalid_argument(fmt::format(
            "The instance has {} costs for {} columns.", inst.costs.size(), inst.cols.size()));
}

void check_mults(const Instance& inst, const std::vector<float>& mults) {
    check_costs(inst);
    if (mults.size() != inst.rows.size())
        throw std::invalid_argument(fmt::format(
            "Pricing needs one multiplier per row: got {} for {} rows.", mults.size(),
            inst.rows.size()));
}

void check_core_cols(const Instance& inst, const std::vector<cidx>& col_map) {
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
inline float subtract_block(float r, const float* mults, const ridx* idxs, std::uint64_t p,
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
void reduced_costs_pass(const Instance& inst, const float* mults, float* out) {
    const ridx* idxs = inst.cols.idxs.data();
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
void assemble(const Instance& inst, CoreInstance& core) {
    Instance& c = core.inst;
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
    for (auto& row : c.rows) row.clear();
    c.rows.resize(inst.rows.size());
    core.rows.idxs.reserve(c.cols.idxs.capacity());
    fill_packed_rows_from_cols(c.cols, static_cast<ridx>(inst.rows.size()), core.rows);
}

}  // namespace

void write_reduced_costs(const Instance& inst, const std::vector<float>& mults,
                         std::vector<float>& out) {
    check_mults(inst, mults);
    out.resize(inst.cols.size());
    reduced_costs_pass(inst, mults.data(), out.data());
}

void assemble_core(const Instance& inst, CoreInstance& core) {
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

using RowBest = Pricer::RowBest;

// Offers column j with reduced cost r to a row: it enters after every entry
// whose reduced cost is at most r when it is below the last slot (always,
// while a slot is empty and holds +infinity), and the last entry drops out.
inline void offer(RowBest& best, float r, cidx j) {
    std::size_t p = core_cols_per_row - 1;
    if (!(r < best.rc[p])) return;
    for (; p > 0 && best.rc[p - 1] > r; --p) {
        best.rc[p] = best.rc[p - 1];
        best.col[p] = best.col[p - 1];
    }
    best.rc[p] = r;
    best.col[p] = j;
}

// Offers a row's columns cols[0, len) in order to its empty buffer `best`,
// each only while its reduced cost is below the last slot's (+infinity, the
// bar of an empty slot, admits every finite cost).
void rank_list_plain(RowBest& best, const cidx* cols, std::size_t len, const float* rc) {
    float bar = best.rc[core_cols_per_row - 1];
    for (std::size_t p = 0; p < len; ++p) {
        float r = rc[cols[p]];
        if (r < bar) {
            offer(best, r, cols[p]);
            bar = best.rc[core_cols_per_row - 1];
        }
    }
}

// The same, sixteen columns' reduced costs gathered at once: the bar only
// falls, so a column not below the bar at the start of its sixteen is not
// below it when its turn comes either; the others are offered in order as
// above.
__attribute__((target("avx512f"))) void rank_list_wide(RowBest& best, const cidx* cols,
                                                        std::size_t len, const float* rc) {
    float bar = best.rc[core_cols_per_row - 1];
    std::size_t p = 0;
    for (; p + 16 <= len; p += 16) {
        __m512i idx = _mm512_loadu_si512(cols + p);
        __m512 r16 = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xffff, idx, rc, 4);
        auto below_bar = static_cast<std::uint32_t>(
            _mm512_cmp_ps_mask(r16, _mm512_set1_ps(bar), _CMP_LT_OQ));
        for (; below_bar != 0; below_bar &= below_bar - 1) {
            std::size_t q = p + static_cast<std::size_t>(__builtin_ctz(below_bar));
            float r = rc[cols[q]];
            if (r < bar) {
                offer(best, r, cols[q]);
                bar = best.rc[core_cols_per_row - 1];
            }
        }
    }
    rank_list_plain(best, cols + p, len - p, rc);
}

// rank_list_plain for a row list in columns of the instance a working one was
// cut from: `map` takes them to working columns, removed_col for those cut.
void rank_mapped_plain(RowBest& best, const cidx* cols, std::size_t len, const cidx* map,
                       const float* rc) {
    float bar = best.rc[core_cols_per_row - 1];
    for (std::size_t p = 0; p < len; ++p) {
        cidx j = map[cols[p]];
        if (j == removed_col) continue;
        float r = rc[j];
        if (r < bar) {
            offer(best, r, j);
            bar = best.rc[core_cols_per_row - 1];
        }
    }
}

// rank_mapped_plain sixteen entries at a time, like rank_list_wide.
__attribute__((target("avx512f"))) void rank_mapped_wide(RowBest& best, const cidx* cols,
                                                          std::size_t len, const cidx* map,
                                                          const float* rc) {
    float bar = best.rc[core_cols_per_row - 1];
    const __m512i removed = _mm512_set1_epi32(removed_col);
    std::size_t p = 0;
    for (; p + 16 <= len; p += 16) {
        __m512i idx = _mm512_i32gather_epi32(_mm512_loadu_si512(cols + p), map, 4);
        __mmask16 live = _mm512_cmpneq_epi32_mask(idx, removed);
        __m512 r16 = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), live, idx, rc, 4);
        auto below_bar = static_cast<std::uint32_t>(
            _mm512_mask_cmp_ps_mask(live, r16, _mm512_set1_ps(bar), _CMP_LT_OQ));
        for (; below_bar != 0; below_bar &= below_bar - 1) {
            cidx j = map[cols[p + static_cast<std::size_t>(__builtin_ctz(below_bar))]];
            float r = rc[j];
            if (r < bar) {
                offer(best, r, j);
                bar = best.rc[core_cols_per_row - 1];
            }
        }
    }
    rank_mapped_plain(best, cols + p, len - p, map, rc);
}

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
float Pricer::rank_threshold(std::uint64_t nnz, std::size_t nrows) {
    constexpr std::size_t sample_size = 4096;
    constexpr std::uint64_t entries_per_row = 20;
    auto n = reduced_costs.size();
    std::size_t step = std::max<std::size_t>(1, n / sample_size);
    sample.clear();
    sample.reserve(2 * sample_size);  // ceil(n / step) never reaches it
    for (std::size_t j = 0; j < n; j += step) sample.push_back(reduced_costs[j]);
    auto k = static_cast<std::size_t>(static_cast<double>(sample.size()) *
                                      static_cast<double>(entries_per_row * nrows) /
                                      static_cast<double>(std::max<std::uint64_t>(nnz, 1)));
    if (k >= sample.size()) return std::numeric_limits<float>::infinity();
    // As the sample, never beyond their first reservation.
    select_less.reserve(2 * sample_size);
    select_more.reserve(2 * sample_size);
    select_less.resize(sample.size());
    select_more.resize(sample.size());
    return pricing_detail::kth_smallest(sample.data(), sample.size(), k, select_less.data(),
                                        select_more.data(), __builtin_cpu_supports("avx512f"));
}

namespace {

using pricing_detail::ScanCounts;

// All exponent bits set: infinite or NaN.
constexpr std::uint32_t exponent_bits = 0x7f800000u;

ScanCounts scan_plain(const float* rc, cidx n, float threshold, cidx* global, cidx* below,
                      float* negative) {
    ScanCounts c;
    // Tested without a branch, as an OR over all columns.
    std::uint32_t not_finite = 0;
    for (cidx j = 0; j < n; ++j) {
        float r = rc[j];
        not_finite |= static_cast<std::uint32_t>((~std::bit_cast<std::uint32_t>(r) & exponent_bits) == 0);
        global[c.global] = j;
        c.global += r < candidate_threshold;
        below[c.below] = j;
        c.below += r <= threshold;
        negative[c.negative] = r;
        c.negative += r < 0.0f;
    }
    c.not_finite = not_finite != 0;
    return c;
}

__attribute__((target("avx512f"))) ScanCounts scan_wide(const float* rc, cidx n, float threshold,
                                                        cidx* global, cidx* below,
                                                        float* negative) {
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i exponent = _mm512_set1_epi32(static_cast<int>(exponent_bits));
    const __m512 zero = _mm512_setzero_ps();
    const __m512 cand = _mm512_set1_ps(candidate_threshold);
    const __m512 bar = _mm512_set1_ps(threshold);
    ScanCounts c;
    __mmask16 not_finite = 0;
    for (cidx j = 0; j < n; j += 16) {
        cidx left = n - j;
        auto valid = static_cast<__mmask16>(left >= 16 ? 0xffffu : (1u << left) - 1u);
        __m512 r = _mm512_maskz_loadu_ps(valid, rc + j);
        not_finite |= _mm512_mask_cmpeq_epi32_mask(
            valid, _mm512_and_si512(_mm512_castps_si512(r), exponent), exponent);
        __m512i cols = _mm512_add_epi32(lane, _mm512_set1_epi32(j));
        __mmask16 g = _mm512_mask_cmp_ps_mask(valid, r, cand, _CMP_LT_OQ);
        __mmask16 b = _mm512_mask_cmp_ps_mask(valid, r, bar, _CMP_LE_OQ);
        __mmask16 neg = _mm512_mask_cmp_ps_mask(valid, r, zero, _CMP_LT_OQ);
        _mm512_mask_compressstoreu_epi32(global + c.global, g, cols);
        _mm512_mask_compressstoreu_epi32(below + c.below, b, cols);
        _mm512_mask_compressstoreu_ps(negative + c.negative, neg, r);
        c.global += static_cast<std::size_t>(__builtin_popcount(g));
        c.below += static_cast<std::size_t>(__builtin_popcount(b));
        c.negative += static_cast<std::size_t>(__builtin_popcount(neg));
    }
    c.not_finite = not_finite != 0;
    return c;
}

}  // namespace

namespace {

// Splits a[0, n) around p: the values below into less, those above into
// more, in order; returns their numbers.
std::pair<std::size_t, std::size_t> split_plain(const float* a, std::size_t n, float p,
                                                float* less, float* more) {
    std::size_t nl = 0, nm = 0;
    for (std::size_t q = 0; q < n; ++q) {
        less[nl] = a[q];
        nl += a[q] < p;
        more[nm] = a[q];
        nm += p < a[q];
    }
    return {nl, nm};
}

__attribute__((target("avx512f"))) std::pair<std::size_t, std::size_t> split_wide(
    const float* a, std::size_t n, float p, float* less, float* more) {
    const __m512 pv = _mm512_set1_ps(p);
    std::size_t nl = 0, nm = 0;
    for (std::size_t q = 0; q < n; q += 16) {
        std::size_t left = n - q;
        auto valid = static_cast<__mmask16>(left >= 16 ? 0xffffu : (1u << left) - 1u);
        __m512 v = _mm512_maskz_loadu_ps(valid, a + q);
        __mmask16 lo = _mm512_mask_cmp_ps_mask(valid, v, pv, _CMP_LT_OQ);
        __mmask16 hi = _mm512_mask_cmp_ps_mask(valid, pv, v, _CMP_LT_OQ);
        _mm512_mask_compressstoreu_ps(less + nl, lo, v);
        _mm512_mask_compressstoreu_ps(more + nm, hi, v);
        nl += static_cast<std::size_t>(__builtin_popcount(lo));
        nm += static_cast<std::size_t>(__builtin_popcount(hi));
    }
    return {nl, nm};
}

}  // namespace

namespace pricing_detail {

float kth_smallest(float* a, std::size_t n, std::size_t k, float* b, float* c, bool wide) {
    constexpr std::size_t small = 64;
    float* bufs[3] = {a, b, c};
    int cur = 0;
    while (n > small) {
        float* v = bufs[cur];
        float x = v[0], y = v[n / 2], z = v[n - 1];
        float p = std::max(std::min(x, y), std::min(std::max(x, y), z));
        float* less = bufs[(cur + 1) % 3];
        float* more = bufs[(cur + 2) % 3];
        auto [nl, nm] = wide ? split_wide(v, n, p, less, more) : split_plain(v, n, p, less, more);
        if (k < nl) {
            cur = (cur + 1) % 3;
            n = nl;
        } else if (k < n - nm) {
            return p;
        } else {
            k -= n - nm;
            cur = (cur + 2) % 3;
            n = nm;
        }
    }
    float* v = bufs[cur];
    std::nth_element(v, v + k, v + n);
    return v[k];
}

ScanCounts scan_reduced_costs(const float* rc, cidx n, float threshold, cidx* global, cidx* below,
                              float* negative, bool wide) {
    return wide ? scan_wide(rc, n, threshold, global, below, negative)
                : scan_plain(rc, n, threshold, global, below, negative);
}

}  // namespace pricing_detail

// One pass over the reduced costs: adds the negative ones to `lb` in column
// order, lists the global candidates and the columns at or below the ranking
// threshold, and rejects a reduced cost that is not finite (the row buffers
// take +infinity for an empty slot). Touches nothing outside the pricer.
float Pricer::scan_columns(const Instance& inst, float lb, float threshold) {
    auto n = static_cast<cidx>(reduced_costs.size());
    const float* rc = reduced_costs.data();
    // The lists keep the length of the largest instance so far and count
    // their entries apart: written by position, they never grow again.
    auto sn = static_cast<std::size_t>(n);
    ScanCounts c = pricing_detail::scan_reduced_costs(rc, n, threshold, global.ensure(sn),
                                                      below.ensure(sn), negative_rc.ensure(sn),
                                                      __builtin_cpu_supports("avx512f"));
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
void Pricer::rank_rows(const Instance& inst, const RowSource* source) {
    const float* rc = reduced_costs.data();
    RowBest empty;
    std::fill(std::begin(empty.rc), std::end(empty.rc), std::numeric_limits<float>::infinity());
    std::fill(std::begin(empty.col), std::end(empty.col), cidx{-1});
    row_best.assign(inst.rows.size(), empty);
    const bool wide = __builtin_cpu_supports("avx512f");
    for (std::size_t k = 0; k < n_below; ++k) {
        cidx j = below[k];
        for (ridx i : inst.cols[static_cast<std::uint64_t>(j)])
            offer(row_best[static_cast<std::size_t>(i)], rc[j], j);
    }

    constexpr std::size_t last = core_cols_per_row - 1;
    for (std::size_t i = 0; i < row_best.size(); ++i) {
        RowBest& best = row_best[i];
        if (best.col[last] >= 0) continue;
        best = empty;
        if (source != nullptr) {
            const auto& row = source->input_list(i);
            if (wide)
                rank_mapped_wide(best, row.data(), row.size(), source->work_col.data(), rc);
            else
                rank_mapped_plain(best, row.data(), row.size(), source->work_col.data(), rc);
            continue;
        }
        const auto& row = inst.rows[i];
        if (wide)
            rank_list_wide(best, row.data(), row.size(), rc);
        else
            rank_list_plain(best, row.data(), row.size(), rc);
    }
}

float Pricer::price(const Instance& inst, const std::vector<float>& mults, CoreInstance& core,
                    CoreLanes* lanes, const RowSource* source) {
    check_mults(inst, mults);
    auto m = static_cast<ridx>(inst.rows.size());
    auto n = static_cast<cidx>(inst.cols.size());
    if (m == 0 || n == 0) return 0.0f;

    float lb = 0.0f;
    for (float u : mults) lb = lb + u;
    // NaN or infinite multipliers would make every reduced cost meaningless.
    if (!std::isfinite(lb))
        throw std::invalid_argument(
            fmt::format("Pricing needs finite multipliers; their sum is {}.", lb));

    if (lanes != nullptr && lanes->wide()) {
        lanes->reduced_costs(inst, mults, reduced_costs);
    } else {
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

}  // namespace kov
