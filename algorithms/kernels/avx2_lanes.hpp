// Tools of the eight-lane kernels (AVX2), which lack the sixteen-lane forms'
// masks: packing the lanes a mask selects, loading part of a register, and
// the scores and columns of (score, column) pairs. x86-64 only.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace kov::avx2 {

// For each mask of eight lanes, the lanes it selects in increasing order,
// four bits each.
inline constexpr std::array<std::uint32_t, 256> compress_table = [] {
    std::array<std::uint32_t, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::uint32_t packed = 0;
        unsigned k = 0;
        for (unsigned lane = 0; lane < 8; ++lane)
            if ((mask >> lane) & 1u) packed |= lane << (4 * k++);
        table[mask] = packed;
    }
    return table;
}();

// The permutation that packs the lanes `mask` selects to the front.
__attribute__((target("avx2"))) inline __m256i compress_index(unsigned mask) {
    __m256i packed = _mm256_set1_epi32(static_cast<int>(compress_table[mask]));
    __m256i shifted = _mm256_srlv_epi32(packed, _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28));
    return _mm256_and_si256(shifted, _mm256_set1_epi32(15));
}

// Stores the lanes of `v` that `mask` selects, in order, at `out`, which
// needs room for eight; returns how many it selects.
__attribute__((target("avx2,popcnt"))) inline int compress_store(std::int32_t* out, __m256i v,
                                                                 unsigned mask) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permutevar8x32_epi32(v, compress_index(mask)));
    return __builtin_popcount(mask);
}

__attribute__((target("avx2,popcnt"))) inline int compress_store(float* out, __m256 v,
                                                                 unsigned mask) {
    _mm256_storeu_ps(out, _mm256_permutevar8x32_ps(v, compress_index(mask)));
    return __builtin_popcount(mask);
}

// The mask of the first `count` (at most 8) lanes, as a vector for the
// masked loads.
__attribute__((target("avx2"))) inline __m256i first_lanes(std::size_t count) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)),
                              _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Eight lanes' bits as an integer: bit k for lane k.
__attribute__((target("avx2"))) inline unsigned lane_bits(__m256 v) {
    return static_cast<unsigned>(_mm256_movemask_ps(v));
}

// The scores (first members) and the columns (second members) of the `count`
// (at most 8) pairs of floats and 32-bit integers at `f`; lanes past
// `count` hold 0.
struct Pairs {
    __m256 firsts;
    __m256i seconds;
};

__attribute__((target("avx2"))) inline Pairs load_pairs(const float* f, std::size_t count) {
    __m256 a, b;
    if (count == 8) {
        a = _mm256_loadu_ps(f);
        b = _mm256_loadu_ps(f + 8);
    } else {
        std::size_t words = 2 * count;
        a = _mm256_maskload_ps(f, first_lanes(words < 8 ? words : 8));
        b = _mm256_maskload_ps(f + 8, first_lanes(words > 8 ? words - 8 : 0));
    }
    // Within each half: a0 a2 b0 b2 | a4 a6 b4 b6, then the 64-bit quarters
    // put in order.
    __m256 even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    __m256 odd = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    return {_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(even), 0xd8)),
            _mm256_castpd_si256(_mm256_permute4x64_pd(_mm256_castps_pd(odd), 0xd8))};
}

}  // namespace kov::avx2

#endif
