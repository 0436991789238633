/*
 * Computes the reduced costs of all columns of a core instance, sixteen columns at a time, and
 * from them the Lagrangian bound. build copies the core into groups of sixteen columns whose row
 * indices are interleaved, so that one step of a pass subtracts one multiplier from each column of
 * the group. Shorter columns are padded with an extra row index whose multiplier load_mults sets
 * to zero. The copy holds costs and rows, so build must run again after the core changes; the
 * multipliers are loaded afresh on each evaluation.
 */
#include "algorithms/kernels/core_lanes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "algorithms/kernels/avx2_lanes.hpp"

namespace kov {

namespace {

#if defined(__x86_64__) || defined(__i386__)

// Returns how many columns have a negative reduced cost; with `list`, their
// indices and reduced costs go to neg_cols and neg_rc, in column order.
template <bool list>
__attribute__((target("avx512f"))) std::size_t lanes_pass_avx512(
    const std::uint16_t* rows, const std::uint64_t* group_beg, std::size_t groups,
    const float* costs, const float* mults, float* out, std::size_t ncols, cidx* neg_cols,
    float* neg_rc) {
    constexpr auto width = static_cast<int>(CoreLanes::width);
    const __mmask16 all = 0xffff;
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512 zero = _mm512_setzero_ps();
    std::size_t count = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        // Reads sixteen costs even for the last, partly filled group, which is why build pads the
        // costs to a whole number of groups.
        __m512 r = _mm512_loadu_ps(costs + g * CoreLanes::width);
        for (std::uint64_t p = group_beg[g]; p < group_beg[g + 1]; p += CoreLanes::width) {
            // The zeroing and merging forms: GCC 12 warns about the plain
            // ones' undefined start values.
            __m512i idx = _mm512_maskz_cvtepu16_epi32(
                all, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + p)));
            // Padding entries gather the zero stored after the last multiplier, so a column that
            // has run out of rows keeps its value while longer ones in the group go on.
            r = _mm512_sub_ps(r, _mm512_mask_i32gather_ps(zero, all, idx, mults, 4));
        }
        // Columns from this group's first to the end. With 35 columns, group 2 has 3 left and the
        // mask is binary 111; the full case is split off because shifting by a large `left` would
        // be undefined.
        std::size_t left = ncols - g * CoreLanes::width;
        __mmask16 valid =
            left >= CoreLanes::width ? all : static_cast<__mmask16>((1u << left) - 1u);
        // The mask matters in the last group: `out` has room for ncols values, not for whole
        // groups.
        _mm512_mask_storeu_ps(out + g * CoreLanes::width, valid, r);
        if constexpr (list) {
            // The comparison is strict and ordered, so a reduced cost of zero or NaN is not
            // listed.
            __mmask16 neg = _mm512_mask_cmp_ps_mask(valid, r, zero, _CMP_LT_OQ);
            __m512i cols =
                _mm512_add_epi32(lane, _mm512_set1_epi32(static_cast<int>(g) * width));
            // These stores write just the selected lanes, packed together, so the list grows
            // without gaps and stays in column order.
            _mm512_mask_compressstoreu_epi32(neg_cols + count, neg, cols);
            _mm512_mask_compressstoreu_ps(neg_rc + count, neg, r);
            count += static_cast<std::size_t>(__builtin_popcount(neg));
        }
    }
    return count;
}

// The same eight lanes at a time: each group of sixteen as two halves.
template <bool list>
__attribute__((target("avx2,popcnt"))) std::size_t lanes_pass_avx2(
    const std::uint16_t* rows, const std::uint64_t* group_beg, std::size_t groups,
    const float* costs, const float* mults, float* out, std::size_t ncols, cidx* neg_cols,
    float* neg_rc) {
    constexpr std::size_t width = CoreLanes::width;
    const __m256 zero = _mm256_setzero_ps();
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    std::size_t count = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        __m256 half[2] = {_mm256_loadu_ps(costs + g * width),
                          _mm256_loadu_ps(costs + g * width + 8)};
        for (std::uint64_t p = group_beg[g]; p < group_beg[g + 1]; p += width) {
            const std::uint16_t* r = rows + p;
            // The sixteen-bit indices are looked up one by one, lanes 0 to 7 here and 8 to 15
            // below. The subtractions happen in the same order as in the sixteen-lane pass.
            half[0] = _mm256_sub_ps(half[0], _mm256_setr_ps(mults[r[0]], mults[r[1]], mults[r[2]],
                                                            mults[r[3]], mults[r[4]], mults[r[5]],
                                                            mults[r[6]], mults[r[7]]));
            half[1] = _mm256_sub_ps(half[1], _mm256_setr_ps(mults[r[8]], mults[r[9]], mults[r[10]],
                                                            mults[r[11]], mults[r[12]], mults[r[13]],
                                                            mults[r[14]], mults[r[15]]));
        }
        std::size_t left = ncols - g * width;
        if (left >= width) {
            _mm256_storeu_ps(out + g * width, half[0]);
            _mm256_storeu_ps(out + g * width + 8, half[1]);
        } else {
            // The last group goes through a buffer, because storing a whole register could write
            // past the end of `out`.
            alignas(32) float r[width];
            _mm256_store_ps(r, half[0]);
            _mm256_store_ps(r + 8, half[1]);
            std::copy(r, r + left, out + g * width);
        }
        if constexpr (list) {
            for (std::size_t h = 0; h < 2; ++h) {
                // Valid columns from this half onwards. With 11 left, the first half gets mask
                // 0xff and the second, with 3, binary 111; with 5 left the second half gets an
                // empty mask.
                std::size_t here = left > 8 * h ? left - 8 * h : 0;
                unsigned valid = here >= 8 ? 0xffu : (1u << here) - 1u;
                unsigned neg = avx2::lane_bits(_mm256_cmp_ps(half[h], zero, _CMP_LT_OQ)) & valid;
                auto base = static_cast<int>(g * width + 8 * h);
                // Both stores must use the same `count`, so it advances after the second. Each
                // writes eight lanes whatever the mask, and those past the selected ones are
                // overwritten by the next store or cut off by the caller; hence the lists need
                // eight spare places.
                avx2::compress_store(neg_rc + count, half[h], neg);
                count += static_cast<std::size_t>(avx2::compress_store(
                    neg_cols + count, _mm256_add_epi32(lane, _mm256_set1_epi32(base)), neg));
            }
        }
    }
    return count;
}

#endif

// The pass of the path the lanes were built for.
template <bool list>
std::size_t lanes_pass(KernelPath path, const std::uint16_t* rows,
                       const std::uint64_t* group_beg, std::size_t groups, const float* costs,
                       const float* mults, float* out, std::size_t ncols, cidx* neg_cols,
                       float* neg_rc) {
#if defined(__x86_64__) || defined(__i386__)
    // Any path other than avx512 takes the AVX2 pass, so callers must not come here after a build
    // on the scalar path, which lays out no lanes.
    if (path == KernelPath::avx512)
        return lanes_pass_avx512<list>(rows, group_beg, groups, costs, mults, out, ncols,
                                       neg_cols, neg_rc);
    return lanes_pass_avx2<list>(rows, group_beg, groups, costs, mults, out, ncols, neg_cols,
                                 neg_rc);
#else
    (void)path, (void)rows, (void)group_beg, (void)groups, (void)costs, (void)mults,
        (void)out, (void)ncols, (void)neg_cols, (void)neg_rc;
    throw std::logic_error("The core's lanes run only on x86-64.");
#endif
}

}  // namespace

// Compares sizes alone: a core of the same shape with other costs or rows passes, although the
// lanes still hold the old ones.
void CoreLanes::check_sizes(std::size_t nrows, std::size_t ncols) const {
    if (nrows != nrows_ || ncols != ncols_)
        throw std::invalid_argument(fmt::format(
            "The core's lanes were laid out for {} rows and {} columns, not {} and {}.", nrows_,
            ncols_, nrows, ncols));
}

// Expects exactly nrows_ multipliers, which callers establish through check_sizes; a longer vector
// would overrun the copy. The additional last entry is the one that padding indices read.
void CoreLanes::load_mults(const std::vector<float>& mults) {
    mults_.resize(nrows_ + 1);
    std::copy(mults.begin(), mults.end(), mults_.begin());
    mults_[nrows_] = 0.0f;
}

void CoreLanes::reduced_costs(const Instance& core, const std::vector<float>& mults,
                              std::vector<float>& out) {
    check_sizes(mults.size(), core.cols.size());
    load_mults(mults);
    out.resize(ncols_);
    // Without the list, the pass does not touch the two null pointers.
    lanes_pass<false>(path_, rows_.data(), group_beg_.data(), group_beg_.size() - 1,
                      costs_.data(), mults_.data(), out.data(), ncols_, nullptr, nullptr);
}

// The path is stored so that later passes match this layout. On the scalar path just the sizes and
// flags are updated, and lanes from an earlier build are left as they were.
void CoreLanes::build(const Instance& core) {
    path_ = kernel_path();
    wide_ = path_ != KernelPath::scalar;
    ncols_ = core.cols.size();
    nrows_ = core.rows.size();
    if (!wide_) return;
    // Rounds up: 35 columns make 3 groups, the last with 13 unused lanes.
    std::size_t groups = (ncols_ + width - 1) / width;
    group_beg_.resize(groups + 1);
    costs_.assign(groups * width, 0.0f);
    std::copy(core.costs.begin(), core.costs.end(), costs_.begin());
    std::uint64_t total = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        group_beg_[g] = total;
        // The longest column sets the height of its group. If the longest of sixteen columns has 5
        // rows, the group takes 80 entries, however short the others are.
        std::uint64_t longest = 0;
        for (std::size_t j = g * width; j < std::min(ncols_, (g + 1) * width); ++j)
            longest = std::max<std::uint64_t>(longest, core.cols[j].size());
        total += longest * width;
    }
    group_beg_[groups] = total;
    // The index one past the last row marks padding. It shares sixteen bits with the real row
    // indices, so the core may have at most 65535 rows.
    auto pad = static_cast<std::uint16_t>(nrows_);
    rows_.assign(total, pad);
    for (std::size_t j = 0; j < ncols_; ++j) {
        std::size_t g = j / width;
        // Rows of one column lie `width` entries apart. Column 18 is lane 2 of group 1, so its
        // rows go to offsets 2, 18, 34 and so on from that group's start.
        std::uint64_t p = group_beg_[g] + j % width;
        for (ridx i : core.cols[j]) {
            rows_[p] = static_cast<std::uint16_t>(i);
            p += width;
        }
    }
}

// The bound is the sum of the multipliers plus the negative reduced costs, since the relaxed
// problem takes exactly the columns that lower its value. With multipliers 2 and 1.5, a column of
// cost 3 on both rows has reduced cost -0.5 and one of cost 2 on the second row has 0.5, so the
// bound is 3.5 - 0.5 = 3. The sums are in single precision, with no allowance for rounding.
float CoreLanes::lagrangian(const Instance& core, const std::vector<float>& mults,
                           std::vector<float>& out, std::vector<cidx>& negative) {
    check_sizes(mults.size(), core.cols.size());
    load_mults(mults);
    out.resize(ncols_);
    // The eight-lane pass writes whole registers of the negative columns.
    negative.resize(ncols_ + 8);
    negative_rc_.resize(ncols_ + 8);
    std::size_t count = lanes_pass<true>(path_, rows_.data(), group_beg_.data(),
                                         group_beg_.size() - 1, costs_.data(), mults_.data(),
                                         out.data(), ncols_, negative.data(),
                                         negative_rc_.data());
    // Cuts off the spare places and whatever the whole-register stores left there.
    negative.resize(count);
    float lb = 0.0f;
    for (float u : mults) lb += u;
    for (std::size_t k = 0; k < count; ++k) lb += negative_rc_[k];
    return lb;
}

}  // namespace kov
