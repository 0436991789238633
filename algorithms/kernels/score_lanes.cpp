/*
 * Recomputes the scores of an array of (score, column) entries from g and u, and finds the first
 * entry with the smallest score. The entries lie interleaved in memory, so the vector forms load
 * them as floats and separate scores from columns before working on them. The inner functions take
 * the path as an argument, and the outer ones ask kernel_path() for it. The search looks only at
 * stored scores, so a change in g or u shows in it only after a rescore.
 */
#include "algorithms/kernels/score_lanes.hpp"

#include "algorithms/kernels/avx2_lanes.hpp"

namespace kov::score_lanes {

namespace {

void rescore_plain(Entry* first, std::size_t n, const float* g, const std::int32_t* u) {
    for (std::size_t p = 0; p < n; ++p) {
        auto j = static_cast<std::size_t>(first[p].second);
        first[p].first = score(g[j], u[j]);
    }
}

// Only a strictly lower score moves the choice, so 3, 1, 1 gives position 1. For n = 0 the result
// is 0, which is no entry; a NaN in front is kept, as nothing compares below it, and a later NaN
// is never chosen.
std::size_t first_min_plain(const Entry* first, std::size_t n) {
    std::size_t best = 0;
    for (std::size_t p = 1; p < n; ++p)
        if (first[p].first < first[best].first) best = p;
    return best;
}

#if defined(__x86_64__) || defined(__i386__)

// Lanes of sixteen entries: the scores (even floats) and the columns (odd
// ones) of two registers of pairs, and the pairs put back together.
struct Split {
    __m512i even;
    __m512i odd;
    __m512i low;
    __m512i high;
};

// Index tables for two-register permutes: 0 to 15 pick from the first operand, 16 to 31 from the
// second. In even, 16 is lane 0 of the second register, the score of entry 8; low interleaves
// scores and columns of entries 0 to 7, high those of 8 to 15.
__attribute__((target("avx512f"))) Split split() {
    return {_mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30),
            _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31),
            _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23),
            _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31)};
}

// Loads up to sixteen pairs from `f` (2 * count floats, count <= 16).
__attribute__((target("avx512f"))) inline void load_pairs(const float* f, std::size_t count,
                                                          __m512& a, __m512& b) {
    if (count == 16) {
        a = _mm512_loadu_ps(f);
        b = _mm512_loadu_ps(f + 16);
        return;
    }
    // Two masks cover a short block: 11 pairs are 22 floats, so mask_a is 0xffff and mask_b 0x3f.
    // Lanes outside them are not read and become zero. The test for mask_b also keeps words - 16
    // from wrapping below zero.
    std::size_t words = 2 * count;
    auto mask_a = static_cast<__mmask16>(words >= 16 ? 0xffffu : (1u << words) - 1u);
    auto mask_b = static_cast<__mmask16>(words <= 16 ? 0u : (1u << (words - 16)) - 1u);
    a = _mm512_maskz_loadu_ps(mask_a, f);
    b = _mm512_maskz_loadu_ps(mask_b, f + 16);
}

__attribute__((target("avx512f"))) void rescore_wide(Entry* first, std::size_t n,
                                                     const float* g,
                                                     const std::int32_t* u) {
    const Split s = split();
    const __m512 zero = _mm512_setzero_ps();
    const __m512 fmax = _mm512_set1_ps(float_max);
    const __m512 one = _mm512_set1_ps(1.0f);
    // The entries are read as bare floats, which needs a 4-byte score followed directly by a
    // 4-byte column in each entry.
    auto* f = reinterpret_cast<float*>(first);
    for (std::size_t p = 0; p < n; p += 16) {
        std::size_t count = n - p < 16 ? n - p : 16;
        auto valid = static_cast<__mmask16>(count == 16 ? 0xffffu : (1u << count) - 1u);
        __m512 a, b;
        load_pairs(f + 2 * p, count, a, b);
        // The column is an integer that travelled in a float register; the cast keeps its bits,
        // where a conversion would change them.
        __m512i cols = _mm512_castps_si512(_mm512_permutex2var_ps(a, s.odd, b));
        // Lanes past the count are masked out, so nothing is fetched for them; their u of zero
        // marks them spent, which has no effect because they are not stored.
        __m512 gv = _mm512_mask_i32gather_ps(zero, valid, cols, g, 4);
        __m512i uv = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), valid, cols, u, 4);
        __mmask16 spent = _mm512_cmpeq_epi32_mask(uv, _mm512_setzero_si512());
        __m512 fu = _mm512_maskz_cvtepi32_ps(0xffff, uv);
        // A spent column divides by 1 instead of 0: its lane is replaced anyway.
        fu = _mm512_mask_blend_ps(spent, fu, one);
        // A positive g is divided by u and any other is multiplied: 6 with u = 3 gives 2, -6 gives
        // -18. Both results are computed for all lanes and the mask picks one.
        __mmask16 positive = _mm512_cmp_ps_mask(gv, zero, _CMP_GT_OQ);
        __m512 sc = _mm512_mask_blend_ps(positive, _mm512_mul_ps(gv, fu), _mm512_div_ps(gv, fu));
        sc = _mm512_mask_blend_ps(spent, sc, fmax);
        __m512 lo = _mm512_permutex2var_ps(sc, s.low, _mm512_castsi512_ps(cols));
        __m512 hi = _mm512_permutex2var_ps(sc, s.high, _mm512_castsi512_ps(cols));
        if (count == 16) {
            _mm512_storeu_ps(f + 2 * p, lo);
            _mm512_storeu_ps(f + 2 * p + 16, hi);
        } else {
            // The masks of load_pairs again, so that a short block writes back only its own
            // entries and leaves memory past n alone.
            std::size_t words = 2 * count;
            auto mask_a = static_cast<__mmask16>(words >= 16 ? 0xffffu : (1u << words) - 1u);
            auto mask_b = static_cast<__mmask16>(words <= 16 ? 0u : (1u << (words - 16)) - 1u);
            _mm512_mask_storeu_ps(f + 2 * p, mask_a, lo);
            _mm512_mask_storeu_ps(f + 2 * p + 16, mask_b, hi);
        }
    }
}

// Per lane the smallest score and the first position holding it; then, of
// the lanes holding the overall smallest, the earliest position. A NaN
// score, which the scalar loop treats in its own way, hands the scan to it.
__attribute__((target("avx512f"))) std::size_t first_min_wide(const Entry* first,
                                                              std::size_t n) {
    // Without this no lane would hold a position and the fold at the end would return 0x7fffffff;
    // the plain loop gives 0 here.
    if (n == 0) return 0;
    const Split s = split();
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const auto* f = reinterpret_cast<const float*>(first);
    __m512 best = _mm512_set1_ps(__builtin_inff());
    // Here -1 marks a lane without a position. Positions are kept as signed 32-bit numbers, so n
    // must stay within their range.
    __m512i where = _mm512_set1_epi32(-1);
    __mmask16 unordered = 0;
    for (std::size_t p = 0; p < n; p += 16) {
        std::size_t count = n - p < 16 ? n - p : 16;
        auto valid = static_cast<__mmask16>(count == 16 ? 0xffffu : (1u << count) - 1u);
        __m512 a, b;
        load_pairs(f + 2 * p, count, a, b);
        __m512 keys = _mm512_permutex2var_ps(a, s.even, b);
        unordered |= _mm512_mask_cmp_ps_mask(valid, keys, keys, _CMP_UNORD_Q);
        // A lane not yet holding any position takes its first entry even
        // when that is +infinity, the start value of `best`.
        __mmask16 lower = _mm512_mask_cmp_ps_mask(valid, keys, best, _CMP_LT_OQ);
        __mmask16 first_seen = _mm512_mask_cmpeq_epi32_mask(
            static_cast<__mmask16>(valid & ~lower), where, _mm512_set1_epi32(-1));
        __mmask16 take = static_cast<__mmask16>(lower | first_seen);
        // Blocks come in rising order and a tie does not replace an entry, so where keeps the
        // earliest position of each lane's minimum.
        best = _mm512_mask_blend_ps(take, best, keys);
        where = _mm512_mask_blend_epi32(
            take, where, _mm512_add_epi32(lane, _mm512_set1_epi32(static_cast<int>(p))));
    }
    if (unordered != 0) return first_min_plain(first, n);
    // The smallest score in every lane, then the smallest position among
    // the lanes holding it; unfilled lanes hold no position.
    // (The masked forms: GCC 12 warns about the plain ones' undefined start
    // values.)
    const __mmask16 all = 0xffff;
    // Four folds bring the minimum to every lane: each takes the minimum with a copy whose 256-bit
    // halves, then 128-bit quarters, then pairs, then single floats are exchanged.
    __m512 m = _mm512_maskz_min_ps(all, best, _mm512_maskz_shuffle_f32x4(all, best, best, 0x4e));
    m = _mm512_maskz_min_ps(all, m, _mm512_maskz_shuffle_f32x4(all, m, m, 0xb1));
    m = _mm512_maskz_min_ps(all, m, _mm512_maskz_permute_ps(all, m, 0x4e));
    m = _mm512_maskz_min_ps(all, m, _mm512_maskz_permute_ps(all, m, 0xb1));
    // With fewer than 16 entries the unfilled lanes still hold +infinity, which equals m when
    // every score is infinite; the test on where keeps them out.
    __mmask16 holders = _mm512_mask_cmp_ps_mask(
        _mm512_cmpge_epi32_mask(where, _mm512_setzero_si512()), best, m, _CMP_EQ_OQ);
    // Lanes without the minimum get the largest int so that the fold ignores them. If lanes 3 and
    // 9 hold it at positions 35 and 25, the answer is 25, not the position of the lower lane.
    __m512i pos = _mm512_mask_blend_epi32(holders, _mm512_set1_epi32(0x7fffffff), where);
    pos = _mm512_maskz_min_epi32(all, pos, _mm512_maskz_shuffle_i32x4(all, pos, pos, 0x4e));
    pos = _mm512_maskz_min_epi32(all, pos, _mm512_maskz_shuffle_i32x4(all, pos, pos, 0xb1));
    pos = _mm512_maskz_min_epi32(
        all, pos, _mm512_maskz_shuffle_epi32(all, pos, static_cast<_MM_PERM_ENUM>(0x4e)));
    pos = _mm512_maskz_min_epi32(
        all, pos, _mm512_maskz_shuffle_epi32(all, pos, static_cast<_MM_PERM_ENUM>(0xb1)));
    return static_cast<std::size_t>(_mm512_cvtsi512_si32(pos));
}

// The same eight entries at a time.
__attribute__((target("avx2,popcnt"))) void rescore_avx2(Entry* first, std::size_t n,
                                                         const float* g,
                                                         const std::int32_t* u) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 fmax = _mm256_set1_ps(float_max);
    const __m256 one = _mm256_set1_ps(1.0f);
    const auto* f = reinterpret_cast<const float*>(first);
    // The scores pass through this array and are written back one by one, which leaves the columns
    // untouched and stops at count.
    alignas(32) float scores[8];
    for (std::size_t p = 0; p < n; p += 8) {
        std::size_t count = n - p < 8 ? n - p : 8;
        avx2::Pairs pairs = avx2::load_pairs(f + 2 * p, count);
        __m256i valid = avx2::first_lanes(count);
        __m256 gv = _mm256_mask_i32gather_ps(zero, g, pairs.seconds, _mm256_castsi256_ps(valid), 4);
        __m256i uv = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(),
                                                 reinterpret_cast<const int*>(u), pairs.seconds,
                                                 valid, 4);
        __m256 spent = _mm256_castsi256_ps(_mm256_cmpeq_epi32(uv, _mm256_setzero_si256()));
        // A spent column divides by 1 instead of 0: its lane is replaced anyway.
        __m256 fu = _mm256_blendv_ps(_mm256_cvtepi32_ps(uv), one, spent);
        __m256 positive = _mm256_cmp_ps(gv, zero, _CMP_GT_OQ);
        __m256 sc = _mm256_blendv_ps(_mm256_mul_ps(gv, fu), _mm256_div_ps(gv, fu), positive);
        _mm256_store_ps(scores, _mm256_blendv_ps(sc, fmax, spent));
        for (std::size_t k = 0; k < count; ++k) first[p + k].first = scores[k];
    }
}

// Per lane the smallest score and the first position holding it, as the
// sixteen-lane form keeps them; the lanes are then compared one by one.
__attribute__((target("avx2,popcnt"))) std::size_t first_min_avx2(const Entry* first,
                                                                  std::size_t n) {
    // Short lists go to the plain loop, n = 0 included; from 64 entries on every lane receives a
    // position, so found is set below.
    if (n < 64) return first_min_plain(first, n);
    const auto* f = reinterpret_cast<const float*>(first);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i none = _mm256_set1_epi32(-1);
    __m256 best = _mm256_set1_ps(__builtin_inff());
    __m256i where = none;
    __m256 unordered = _mm256_setzero_ps();
    for (std::size_t p = 0; p < n; p += 8) {
        std::size_t count = n - p < 8 ? n - p : 8;
        __m256 valid = _mm256_castsi256_ps(avx2::first_lanes(count));
        __m256 keys = avx2::load_pairs(f + 2 * p, count).firsts;
        unordered = _mm256_or_ps(unordered,
                                 _mm256_and_ps(valid, _mm256_cmp_ps(keys, keys, _CMP_UNORD_Q)));
        __m256 lower = _mm256_and_ps(valid, _mm256_cmp_ps(keys, best, _CMP_LT_OQ));
        __m256 first_seen = _mm256_andnot_ps(
            lower, _mm256_and_ps(valid, _mm256_castsi256_ps(_mm256_cmpeq_epi32(where, none))));
        __m256 take = _mm256_or_ps(lower, first_seen);
        best = _mm256_blendv_ps(best, keys, take);
        where = _mm256_castps_si256(_mm256_blendv_ps(
            _mm256_castsi256_ps(where),
            _mm256_castsi256_ps(_mm256_add_epi32(lane, _mm256_set1_epi32(static_cast<int>(p)))),
            take));
    }
    if (avx2::lane_bits(unordered) != 0) return first_min_plain(first, n);
    alignas(32) float scores[8];
    alignas(32) std::int32_t places[8];
    _mm256_store_ps(scores, best);
    _mm256_store_si256(reinterpret_cast<__m256i*>(places), where);
    std::int32_t found = -1;
    float low = 0.0f;
    for (int k = 0; k < 8; ++k) {
        if (places[k] < 0) continue;
        // Equal minima are settled by position: with the same score at 17 in lane 1 and at 12 in
        // lane 4, 12 is returned. The test on found lets the first lane in before low has a
        // meaning.
        if (found < 0 || scores[k] < low || (scores[k] == low && places[k] < found)) {
            low = scores[k];
            found = places[k];
        }
    }
    return static_cast<std::size_t>(found);
}

#endif

}  // namespace

namespace detail {

// The caller names the path here and must pick one the processor runs, since no check is made.
void rescore(Entry* first, std::size_t n, const float* g, const std::int32_t* u,
             KernelPath path) {
#if defined(__x86_64__) || defined(__i386__)
    if (path == KernelPath::avx512) return rescore_wide(first, n, g, u);
    if (path == KernelPath::avx2) return rescore_avx2(first, n, g, u);
#endif
    (void)path;
    rescore_plain(first, n, g, u);
}

std::size_t first_min(const Entry* first, std::size_t n, KernelPath path) {
#if defined(__x86_64__) || defined(__i386__)
    if (path == KernelPath::avx512) return first_min_wide(first, n);
    if (path == KernelPath::avx2) return first_min_avx2(first, n);
#endif
    (void)path;
    return first_min_plain(first, n);
}

}  // namespace detail

void rescore(Entry* first, std::size_t n, const float* g, const std::int32_t* u) {
    detail::rescore(first, n, g, u, kernel_path());
}

std::size_t first_min(const Entry* first, std::size_t n) {
    return detail::first_min(first, n, kernel_path());
}

}  // namespace kov::score_lanes
