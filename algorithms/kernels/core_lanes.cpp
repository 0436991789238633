#include "algorithms/kernels/core_lanes.hpp"

#include <immintrin.h>

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>


namespace kov {

namespace {

// Returns how many columns have a negative reduced cost; with `list`, their
// indices and reduced costs go to neg_cols and neg_rc, in column order.
template <bool list>
__attribute__((target("avx512f"))) std::size_t lanes_pass(
    const std::uint16_t* rows, const std::uint64_t* group_beg, std::size_t groups,
    const float* costs, const float* mults, float* out, std::size_t ncols, cidx* neg_cols,
    float* neg_rc) {
    constexpr auto width = static_cast<int>(CoreLanes::width);
    const __mmask16 all = 0xffff;
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512 zero = _mm512_setzero_ps();
    std::size_t count = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        __m512 r = _mm512_loadu_ps(costs + g * CoreLanes::width);
        for (std::uint64_t p = group_beg[g]; p < group_beg[g + 1]; p += CoreLanes::width) {
            // The zeroing and merging forms: GCC 12 warns about the plain
            // ones' undefined start values.
            __m512i idx = _mm512_maskz_cvtepu16_epi32(
                all, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + p)));
            r = _mm512_sub_ps(r, _mm512_mask_i32gather_ps(zero, all, idx, mults, 4));
        }
        std::size_t left = ncols - g * CoreLanes::width;
        __mmask16 valid =
            left >= CoreLanes::width ? all : static_cast<__mmask16>((1u << left) - 1u);
        _mm512_mask_storeu_ps(out + g * CoreLanes::width, valid, r);
        if constexpr (list) {
            __mmask16 neg = _mm512_mask_cmp_ps_mask(valid, r, zero, _CMP_LT_OQ);
            __m512i cols =
                _mm512_add_epi32(lane, _mm512_set1_epi32(static_cast<int>(g) * width));
            _mm512_mask_compressstoreu_epi32(neg_cols + count, neg, cols);
            _mm512_mask_compressstoreu_ps(neg_rc + count, neg, r);
            count += static_cast<std::size_t>(__builtin_popcount(neg));
        }
    }
    return count;
}

}  // namespace

void CoreLanes::check_sizes(std::size_t nrows, std::size_t ncols) const {
    if (nrows != nrows_ || ncols != ncols_)
        throw std::invalid_argument(fmt::format(
            "The core's lanes were laid out for {} rows and {} columns, not {} and {}.", nrows_,
            ncols_, nrows, ncols));
}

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
    lanes_pass<false>(rows_.data(), group_beg_.data(), group_beg_.size() - 1, costs_.data(),
                      mults_.data(), out.data(), ncols_, nullptr, nullptr);
}

void CoreLanes::build(const Instance& core) {
    wide_ = __builtin_cpu_supports("avx512f");
    ncols_ = core.cols.size();
    nrows_ = core.rows.size();
    if (!wide_) return;
    std::size_t groups = (ncols_ + width - 1) / width;
    group_beg_.resize(groups + 1);
    costs_.assign(groups * width, 0.0f);
    std::copy(core.costs.begin(), core.costs.end(), costs_.begin());
    std::uint64_t total = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        group_beg_[g] = total;
        std::uint64_t longest = 0;
        for (std::size_t j = g * width; j < std::min(ncols_, (g + 1) * width); ++j)
            longest = std::max<std::uint64_t>(longest, core.cols[j].size());
        total += longest * width;
    }
    group_beg_[groups] = total;
    auto pad = static_cast<std::uint16_t>(nrows_);
    rows_.assign(total, pad);
    for (std::size_t j = 0; j < ncols_; ++j) {
        std::size_t g = j / width;
        std::uint64_t p = group_beg_[g] + j % width;
        for (ridx i : core.cols[j]) {
            rows_[p] = static_cast<std::uint16_t>(i);
            p += width;
        }
    }
}

float CoreLanes::lagrangian(const Instance& core, const std::vector<float>& mults,
                           std::vector<float>& out, std::vector<cidx>& negative) {
    check_sizes(mults.size(), core.cols.size());
    load_mults(mults);
    out.resize(ncols_);
    negative.resize(ncols_);
    negative_rc_.resize(ncols_);
    std::size_t count = lanes_pass<true>(rows_.data(), group_beg_.data(), group_beg_.size() - 1,
                                   costs_.data(), mults_.data(), out.data(), ncols_,
                                   negative.data(), negative_rc_.data());
    negative.resize(count);
    float lb = 0.0f;
    for (float u : mults) lb += u;
    for (std::size_t k = 0; k < count; ++k) lb += negative_rc_[k];
    return lb;
}

}  // namespace kov
