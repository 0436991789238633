/*
 * Picks columns out of arrays of reduced costs: the best few of a row's list, those below given
 * bars, and the k-th smallest value. The ranking, scanning and splitting loops each come in a
 * plain form, an eight-lane form and a sixteen-lane form, and the functions at the end choose one
 * by the kernel path. The vector forms test a block at once but keep the plain form's order and
 * comparisons, so that the path changes the speed and not the result. kth_smallest() is built on
 * split(), which partitions into separate buffers.
 */
#include "algorithms/kernels/pricing_lanes.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include "algorithms/kernels/avx2_lanes.hpp"

namespace kov::pricing_lanes {

namespace {

// Offers a row's columns cols[0, len) in order to its empty buffer `best`,
// each only while its reduced cost is below the last slot's (+infinity, the
// bar of an empty slot, admits every finite cost).
void rank_list_plain(RowBest& best, const cidx* cols, std::size_t len, const float* rc) {
    float bar = best.rc[row_slots - 1];
    for (std::size_t p = 0; p < len; ++p) {
        float r = rc[cols[p]];
        // Strict, so a column that ties with the last slot is not offered, and neither is a NaN,
        // which fails the comparison.
        if (r < bar) {
            offer(best, r, cols[p]);
            bar = best.rc[row_slots - 1];
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same, sixteen columns' reduced costs gathered at once: the bar only
// falls, so a column not below the bar at the start of its sixteen is not
// below it when its turn comes either; the others are offered in order as
// above.
__attribute__((target("avx512f"))) void rank_list_wide(RowBest& best, const cidx* cols,
                                                        std::size_t len, const float* rc) {
    float bar = best.rc[row_slots - 1];
    std::size_t p = 0;
    // Whole blocks of sixteen only, since the load of the indices is unmasked; the plain form
    // takes the rest.
    for (; p + 16 <= len; p += 16) {
        __m512i idx = _mm512_loadu_si512(cols + p);
        __m512 r16 = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xffff, idx, rc, 4);
        auto below_bar = static_cast<std::uint32_t>(
            _mm512_cmp_ps_mask(r16, _mm512_set1_ps(bar), _CMP_LT_OQ));
        // Takes the set bits from the lowest up, which is list order: for 0b10100 lane 2 comes
        // first, the subtraction clears its bit, and lane 4 follows.
        for (; below_bar != 0; below_bar &= below_bar - 1) {
            std::size_t q = p + static_cast<std::size_t>(__builtin_ctz(below_bar));
            float r = rc[cols[q]];
            // Tested again, because an offer from this same block may have lowered the bar since
            // the vector comparison. With a bar of 5 that falls to 3, a later 4 passed the mask
            // but must not be offered.
            if (r < bar) {
                offer(best, r, cols[q]);
                bar = best.rc[row_slots - 1];
            }
        }
    }
    // The plain form reads its bar from `best` again, so it goes on exactly where the blocks
    // ended. A list shorter than sixteen is ranked here alone.
    rank_list_plain(best, cols + p, len - p, rc);
}

#endif

// rank_list_plain for a row list in columns of the instance a working one was
// cut from: `map` takes them to working columns, removed_col for those cut.
void rank_mapped_plain(RowBest& best, const cidx* cols, std::size_t len, const cidx* map,
                       cidx removed, const float* rc) {
    float bar = best.rc[row_slots - 1];
    for (std::size_t p = 0; p < len; ++p) {
        cidx j = map[cols[p]];
        // Tested before `rc` is read: the mark of a cut column is no index into it.
        if (j == removed) continue;
        float r = rc[j];
        if (r < bar) {
            offer(best, r, j);
            bar = best.rc[row_slots - 1];
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// rank_mapped_plain sixteen entries at a time, like rank_list_wide.
__attribute__((target("avx512f"))) void rank_mapped_wide(RowBest& best, const cidx* cols,
                                                          std::size_t len, const cidx* map,
                                                          cidx removed, const float* rc) {
    float bar = best.rc[row_slots - 1];
    const __m512i gone = _mm512_set1_epi32(removed);
    std::size_t p = 0;
    for (; p + 16 <= len; p += 16) {
        // The masked form with a zero source: the plain one leaves GCC 12
        // warning of an uninitialised source it never reads.
        __m512i idx = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF,
                                                  _mm512_loadu_si512(cols + p), map, 4);
        __mmask16 live = _mm512_cmpneq_epi32_mask(idx, gone);
        // Masked by `live`, so that no reduced cost is fetched through the index of a cut column;
        // those lanes hold 0 instead.
        __m512 r16 = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), live, idx, rc, 4);
        // The mask is needed here too: the 0 in a cut column's lane would pass for a reduced cost
        // whenever the bar is positive.
        auto below_bar = static_cast<std::uint32_t>(
            _mm512_mask_cmp_ps_mask(live, r16, _mm512_set1_ps(bar), _CMP_LT_OQ));
        for (; below_bar != 0; below_bar &= below_bar - 1) {
            cidx j = map[cols[p + static_cast<std::size_t>(__builtin_ctz(below_bar))]];
            float r = rc[j];
            if (r < bar) {
                offer(best, r, j);
                bar = best.rc[row_slots - 1];
            }
        }
    }
    rank_mapped_plain(best, cols + p, len - p, map, removed, rc);
}

#endif

// All exponent bits set: infinite or NaN.
constexpr std::uint32_t exponent_bits = 0x7f800000u;

// Each entry is written first and counted only if it passes, so the next one overwrites a rejected
// one. A count never exceeds j at the time of the write, so room for n entries in each output is
// enough here. A NaN fails all three comparisons and shows only in not_finite.
ScanCounts scan_plain(const float* rc, cidx n, float candidate, float threshold, cidx* global,
                      cidx* below, float* negative) {
    ScanCounts c;
    // Tested without a branch, as an OR over all columns.
    std::uint32_t not_finite = 0;
    for (cidx j = 0; j < n; ++j) {
        float r = rc[j];
        // The complement has no exponent bit left only when all of them were set. For 1.0f,
        // 0x3f800000, it leaves 0x40000000, so the value counts as finite.
        not_finite |= static_cast<std::uint32_t>((~std::bit_cast<std::uint32_t>(r) & exponent_bits) == 0);
        global[c.global] = j;
        c.global += r < candidate;
        below[c.below] = j;
        // Inclusive, unlike the two strict tests beside it: a reduced cost equal to the threshold
        // is listed. The vector forms keep the difference with LE against LT.
        c.below += r <= threshold;
        negative[c.negative] = r;
        c.negative += r < 0.0f;
    }
    c.not_finite = not_finite != 0;
    return c;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx512f"))) ScanCounts scan_wide(const float* rc, cidx n,
                                                        float candidate, float threshold,
                                                        cidx* global, cidx* below,
                                                        float* negative) {
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i exponent = _mm512_set1_epi32(static_cast<int>(exponent_bits));
    const __m512 zero = _mm512_setzero_ps();
    const __m512 cand = _mm512_set1_ps(candidate);
    const __m512 bar = _mm512_set1_ps(threshold);
    ScanCounts c;
    __mmask16 not_finite = 0;
    for (cidx j = 0; j < n; j += 16) {
        cidx left = n - j;
        // One bit for each column left: with 5 left, (1 << 5) - 1 = 0x1f. Full blocks are told
        // apart first, so the shift stays below 16.
        auto valid = static_cast<__mmask16>(left >= 16 ? 0xffffu : (1u << left) - 1u);
        // Lanes outside the mask are not read, so the last block does not touch memory past the
        // end of `rc`.
        __m512 r = _mm512_maskz_loadu_ps(valid, rc + j);
        not_finite |= _mm512_mask_cmpeq_epi32_mask(
            valid, _mm512_and_si512(_mm512_castps_si512(r), exponent), exponent);
        __m512i cols = _mm512_add_epi32(lane, _mm512_set1_epi32(j));
        __mmask16 g = _mm512_mask_cmp_ps_mask(valid, r, cand, _CMP_LT_OQ);
        __mmask16 b = _mm512_mask_cmp_ps_mask(valid, r, bar, _CMP_LE_OQ);
        __mmask16 neg = _mm512_mask_cmp_ps_mask(valid, r, zero, _CMP_LT_OQ);
        // Writes only the selected lanes, packed in increasing column order, so this form needs no
        // more room in the outputs than the plain one.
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

#endif

// Splits a[0, n) around p: the values below into less, those above into
// more, in order; returns their numbers.
std::pair<std::size_t, std::size_t> split_plain(const float* a, std::size_t n, float p,
                                                float* less, float* more) {
    std::size_t nl = 0, nm = 0;
    for (std::size_t q = 0; q < n; ++q) {
        // Written to both sides and counted on at most one. Values equal to p are counted on
        // neither, and the caller gets their number as n - nl - nm: for 3, 1, 3, 5 around 3 the
        // result is {1, 1}, which leaves two equal.
        less[nl] = a[q];
        nl += a[q] < p;
        more[nm] = a[q];
        nm += p < a[q];
    }
    return {nl, nm};
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx512f"))) std::pair<std::size_t, std::size_t> split_wide(
    const float* a, std::size_t n, float p, float* less, float* more) {
    const __m512 pv = _mm512_set1_ps(p);
    std::size_t nl = 0, nm = 0;
    for (std::size_t q = 0; q < n; q += 16) {
        std::size_t left = n - q;
        auto valid = static_cast<__mmask16>(left >= 16 ? 0xffffu : (1u << left) - 1u);
        __m512 v = _mm512_maskz_loadu_ps(valid, a + q);
        // The last block's empty lanes hold 0, which would land on one side of any nonzero p; the
        // mask keeps them out of both.
        __mmask16 lo = _mm512_mask_cmp_ps_mask(valid, v, pv, _CMP_LT_OQ);
        __mmask16 hi = _mm512_mask_cmp_ps_mask(valid, pv, v, _CMP_LT_OQ);
        _mm512_mask_compressstoreu_ps(less + nl, lo, v);
        _mm512_mask_compressstoreu_ps(more + nm, hi, v);
        nl += static_cast<std::size_t>(__builtin_popcount(lo));
        nm += static_cast<std::size_t>(__builtin_popcount(hi));
    }
    return {nl, nm};
}

#endif

#if defined(__x86_64__) || defined(__i386__)

// The eight-lane forms of the four above, each with the same results.
__attribute__((target("avx2,popcnt"))) void rank_list_avx2(RowBest& best, const cidx* cols,
                                                           std::size_t len, const float* rc) {
    float bar = best.rc[row_slots - 1];
    std::size_t p = 0;
    for (; p + 8 <= len; p += 8) {
        __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols + p));
        __m256 r8 = _mm256_i32gather_ps(rc, idx, 4);
        unsigned below_bar = avx2::lane_bits(_mm256_cmp_ps(r8, _mm256_set1_ps(bar), _CMP_LT_OQ));
        for (; below_bar != 0; below_bar &= below_bar - 1) {
            std::size_t q = p + static_cast<std::size_t>(__builtin_ctz(below_bar));
            float r = rc[cols[q]];
            if (r < bar) {
                offer(best, r, cols[q]);
                bar = best.rc[row_slots - 1];
            }
        }
    }
    // Fewer than eight entries are left, and they are ranked against the bar as it now stands in
    // `best`.
    rank_list_plain(best, cols + p, len - p, rc);
}

__attribute__((target("avx2,popcnt"))) void rank_mapped_avx2(RowBest& best, const cidx* cols,
                                                             std::size_t len, const cidx* map,
                                                             cidx removed, const float* rc) {
    float bar = best.rc[row_slots - 1];
    const __m256i gone = _mm256_set1_epi32(removed);
    std::size_t p = 0;
    for (; p + 8 <= len; p += 8) {
        __m256i idx = _mm256_i32gather_epi32(
            map, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols + p)), 4);
        // AVX2 compares integers for equality but not for inequality, so the lanes equal to the
        // mark are found and then inverted.
        __m256 live = _mm256_castsi256_ps(
            _mm256_xor_si256(_mm256_cmpeq_epi32(idx, gone), _mm256_set1_epi32(-1)));
        __m256 r8 = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), rc, idx, live, 4);
        // Cut columns hold 0 after the masked gather, so the comparison alone could let them
        // through; the AND with `live` takes them out.
        unsigned below_bar = avx2::lane_bits(
            _mm256_and_ps(live, _mm256_cmp_ps(r8, _mm256_set1_ps(bar), _CMP_LT_OQ)));
        for (; below_bar != 0; below_bar &= below_bar - 1) {
            cidx j = map[cols[p + static_cast<std::size_t>(__builtin_ctz(below_bar))]];
            float r = rc[j];
            if (r < bar) {
                offer(best, r, j);
                bar = best.rc[row_slots - 1];
            }
        }
    }
    rank_mapped_plain(best, cols + p, len - p, map, removed, rc);
}

__attribute__((target("avx2,popcnt"))) ScanCounts scan_avx2(const float* rc, cidx n,
                                                            float candidate, float threshold,
                                                            cidx* global, cidx* below,
                                                            float* negative) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i exponent = _mm256_set1_epi32(static_cast<int>(exponent_bits));
    const __m256 zero = _mm256_setzero_ps();
    const __m256 cand = _mm256_set1_ps(candidate);
    const __m256 bar = _mm256_set1_ps(threshold);
    ScanCounts c;
    unsigned not_finite = 0;
    for (cidx j = 0; j < n; j += 8) {
        cidx left = n - j;
        // The masked load fills the lanes past the end with 0, which may lie below either bar, so
        // each comparison below is cut to these bits.
        unsigned valid = left >= 8 ? 0xffu : (1u << left) - 1u;
        __m256 r = _mm256_maskload_ps(rc + j, avx2::first_lanes(static_cast<std::size_t>(left < 8 ? left : 8)));
        __m256i bits = _mm256_and_si256(_mm256_castps_si256(r), exponent);
        not_finite |= avx2::lane_bits(_mm256_castsi256_ps(_mm256_cmpeq_epi32(bits, exponent))) &
                      valid;
        __m256i cols = _mm256_add_epi32(lane, _mm256_set1_epi32(j));
        unsigned g = avx2::lane_bits(_mm256_cmp_ps(r, cand, _CMP_LT_OQ)) & valid;
        unsigned b = avx2::lane_bits(_mm256_cmp_ps(r, bar, _CMP_LE_OQ)) & valid;
        unsigned neg = avx2::lane_bits(_mm256_cmp_ps(r, zero, _CMP_LT_OQ)) & valid;
        // This store writes all eight lanes and counts only the selected ones; the next block
        // overwrites the surplus. Each output therefore needs room for n rounded up to a multiple
        // of 8: with n = 10, the block at j = 8 may write up to entry 15.
        c.global += static_cast<std::size_t>(avx2::compress_store(global + c.global, cols, g));
        c.below += static_cast<std::size_t>(avx2::compress_store(below + c.below, cols, b));
        c.negative +=
            static_cast<std::size_t>(avx2::compress_store(negative + c.negative, r, neg));
    }
    c.not_finite = not_finite != 0;
    return c;
}

__attribute__((target("avx2,popcnt"))) std::pair<std::size_t, std::size_t> split_avx2(
    const float* a, std::size_t n, float p, float* less, float* more) {
    const __m256 pv = _mm256_set1_ps(p);
    std::size_t nl = 0, nm = 0;
    for (std::size_t q = 0; q < n; q += 8) {
        std::size_t left = n - q;
        unsigned valid = left >= 8 ? 0xffu : (1u << left) - 1u;
        __m256 v = _mm256_maskload_ps(a + q, avx2::first_lanes(left < 8 ? left : 8));
        unsigned lo = avx2::lane_bits(_mm256_cmp_ps(v, pv, _CMP_LT_OQ)) & valid;
        unsigned hi = avx2::lane_bits(_mm256_cmp_ps(pv, v, _CMP_LT_OQ)) & valid;
        // As in scan_avx2, eight lanes are written whatever the mask selects, so `less` and `more`
        // need room for n rounded up to a multiple of 8.
        nl += static_cast<std::size_t>(avx2::compress_store(less + nl, v, lo));
        nm += static_cast<std::size_t>(avx2::compress_store(more + nm, v, hi));
    }
    return {nl, nm};
}

#endif

}  // namespace

// The split of `path`.
std::pair<std::size_t, std::size_t> split(KernelPath path, const float* a, std::size_t n, float p,
                                          float* less, float* more) {
#if defined(__x86_64__) || defined(__i386__)
    // The processor is not tested here: `path` must name a form that it can run. Off x86 every
    // path takes the plain form.
    if (path == KernelPath::avx512) return split_wide(a, n, p, less, more);
    if (path == KernelPath::avx2) return split_avx2(a, n, p, less, more);
#endif
    (void)path;
    return split_plain(a, n, p, less, more);
}

// Quickselect over three buffers, with k counted from 0 and less than n. Each round splits the
// current buffer into the other two, so the source is never overwritten while it is read. All
// three may end up overwritten, `a` included, and on the AVX2 path each should hold n rounded up
// to a multiple of 8.
float kth_smallest(float* a, std::size_t n, std::size_t k, float* b, float* c, KernelPath path) {
    constexpr std::size_t small = 64;
    float* bufs[3] = {a, b, c};
    int cur = 0;
    while (n > small) {
        float* v = bufs[cur];
        float x = v[0], y = v[n / 2], z = v[n - 1];
        // The median of three entries: for 7, 2, 5 it is max(2, min(7, 5)) = 5. As the pivot is
        // itself an entry and goes to neither side, n falls in every round and the loop ends.
        float p = std::max(std::min(x, y), std::min(std::max(x, y), z));
        float* less = bufs[(cur + 1) % 3];
        float* more = bufs[(cur + 2) % 3];
        auto [nl, nm] = split(path, v, n, p, less, more);
        // In sorted order the values below p come first, then those equal to it, then those above.
        // With n = 100, nl = 30 and nm = 60, ranks 30 to 39 are p itself: k = 35 returns it, and k
        // = 50 becomes rank 10 among the values above.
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
    // At most 64 values remain, and k is still below n, since each branch above keeps the rank
    // inside the side it moves to.
    std::nth_element(v, v + k, v + n);
    return v[k];
}

// The outputs are filled from their start, and the counts returned say how much of each is valid;
// what lies beyond them is leftover. The AVX2 form needs the most room, so its rounding to eight
// sets the size for callers that may take any path.
ScanCounts scan_reduced_costs(const float* rc, cidx n, float candidate, float threshold,
                              cidx* global, cidx* below, float* negative, KernelPath path) {
#if defined(__x86_64__) || defined(__i386__)
    if (path == KernelPath::avx512)
        return scan_wide(rc, n, candidate, threshold, global, below, negative);
    if (path == KernelPath::avx2)
        return scan_avx2(rc, n, candidate, threshold, global, below, negative);
#endif
    (void)path;
    return scan_plain(rc, n, candidate, threshold, global, below, negative);
}

void rank_list(RowBest& best, const cidx* cols, std::size_t len, const float* rc,
               KernelPath path) {
#if defined(__x86_64__) || defined(__i386__)
    if (path == KernelPath::avx512) return rank_list_wide(best, cols, len, rc);
    if (path == KernelPath::avx2) return rank_list_avx2(best, cols, len, rc);
#endif
    (void)path;
    rank_list_plain(best, cols, len, rc);
}

// `removed` must be the very value that `map` holds for cut columns, as it is the only thing that
// keeps them from being used as indices. The columns offered to `best` are the mapped ones, not
// those in the list.
void rank_mapped(RowBest& best, const cidx* cols, std::size_t len, const cidx* map, cidx removed,
                 const float* rc, KernelPath path) {
#if defined(__x86_64__) || defined(__i386__)
    if (path == KernelPath::avx512) return rank_mapped_wide(best, cols, len, map, removed, rc);
    if (path == KernelPath::avx2) return rank_mapped_avx2(best, cols, len, map, removed, rc);
#endif
    (void)path;
    rank_mapped_plain(best, cols, len, map, removed, rc);
}


}  // namespace kov::pricing_lanes
