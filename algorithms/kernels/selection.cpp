#include "algorithms/kernels/selection.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "algorithms/kernels/avx2_lanes.hpp"

namespace kov::selection {

namespace {

// Positions listed per side before their swaps.
constexpr std::ptrdiff_t block = 64;

inline bool less(const Entry& a, const Entry& b) { return a.first < b.first; }

// Swaps two entries as single eight-byte words: the compiler moves a pair's
// members one by one, twice the loads and stores.
inline void swap_whole(Entry* a, Entry* b) {
    static_assert(sizeof(Entry) == sizeof(std::uint64_t));
    std::uint64_t x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    std::memcpy(static_cast<void*>(a), &y, sizeof y);
    std::memcpy(static_cast<void*>(b), &x, sizeof x);
}

// The pivot to *first: the median of a, b, c, moved by the library's tests
// and swaps.
void move_median_to_first(Entry* result, Entry* a, Entry* b, Entry* c) {
    if (less(*a, *b)) {
        if (less(*b, *c)) std::iter_swap(result, b);
        else if (less(*a, *c)) std::iter_swap(result, c);
        else std::iter_swap(result, a);
    } else if (less(*a, *c)) {
        std::iter_swap(result, a);
    } else if (less(*b, *c)) {
        std::iter_swap(result, c);
    } else {
        std::iter_swap(result, b);
    }
}

// Stops of the left scan among the `count` (at most `block`) entries at l
// (not below p), as offsets off + q in increasing order; returns their number.
std::ptrdiff_t list_left_plain(const Entry* l, float p, std::int32_t off, std::int32_t count,
                               std::int32_t* out) {
    std::ptrdiff_t n = 0;
    for (std::int32_t q = 0; q < count; ++q) {
        out[n] = off + q;
        n += !(l[q].first < p);
    }
    return n;
}

// Stops of the right scan among the `count` entries before r (not above p),
// as offsets in decreasing order, r itself being at offset `off`.
std::ptrdiff_t list_right_plain(const Entry* r, float p, std::int32_t off, std::int32_t count,
                                std::int32_t* out) {
    std::ptrdiff_t n = 0;
    for (std::int32_t q = 1; q <= count; ++q) {
        out[n] = off - q;
        n += !(p < r[-q].first);
    }
    return n;
}

#if defined(__x86_64__) || defined(__i386__)

// Masks of the 2 * count floats of `count` (at most 16) pairs, split over two
// registers of sixteen floats.
inline __mmask16 low_words(std::int32_t count) {
    return static_cast<__mmask16>(count >= 8 ? 0xffffu : (1u << (2 * count)) - 1u);
}
inline __mmask16 high_words(std::int32_t count) {
    return static_cast<__mmask16>(count <= 8 ? 0u : (1u << (2 * count - 16)) - 1u);
}

// The same sixteen entries at a time: the scores of two registers of pairs
// compared at once, the offsets of the stops compressed into place.
__attribute__((target("avx512f"))) std::ptrdiff_t list_left_wide(const Entry* l, float p,
                                                                  std::int32_t off,
                                                                  std::int32_t count,
                                                                  std::int32_t* out) {
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26,
                                           28, 30);
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512 pv = _mm512_set1_ps(p);
    const auto* f = reinterpret_cast<const float*>(l);
    std::ptrdiff_t n = 0;
    std::int32_t q = 0;
    for (; q + 16 <= count; q += 16) {
        __m512 keys = _mm512_permutex2var_ps(_mm512_loadu_ps(f + 2 * q), even,
                                             _mm512_loadu_ps(f + 2 * q + 16));
        // Not less than, or unordered: !(key < p).
        __mmask16 stop = _mm512_cmp_ps_mask(keys, pv, _CMP_NLT_UQ);
        _mm512_mask_compressstoreu_epi32(out + n, stop,
                                         _mm512_add_epi32(lane, _mm512_set1_epi32(off + q)));
        n += __builtin_popcount(stop);
    }
    if (q < count) {
        std::int32_t rest = count - q;
        __m512 keys = _mm512_permutex2var_ps(_mm512_maskz_loadu_ps(low_words(rest), f + 2 * q),
                                             even,
                                             _mm512_maskz_loadu_ps(high_words(rest), f + 2 * q + 16));
        auto valid = static_cast<__mmask16>((1u << rest) - 1u);
        __mmask16 stop = _mm512_mask_cmp_ps_mask(valid, keys, pv, _CMP_NLT_UQ);
        _mm512_mask_compressstoreu_epi32(out + n, stop,
                                         _mm512_add_epi32(lane, _mm512_set1_epi32(off + q)));
        n += __builtin_popcount(stop);
    }
    return n;
}

__attribute__((target("avx512f"))) std::ptrdiff_t list_right_wide(const Entry* r, float p,
                                                                   std::int32_t off,
                                                                   std::int32_t count,
                                                                   std::int32_t* out) {
    // Entries r-16 .. r-1 read in reverse: lane i holds r-1-i.
    const __m512i even_down = _mm512_setr_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6,
                                               4, 2, 0);
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512 pv = _mm512_set1_ps(p);
    const auto* f = reinterpret_cast<const float*>(r);
    std::ptrdiff_t n = 0;
    std::int32_t q = 16;
    for (; q <= count; q += 16) {
        __m512 keys = _mm512_permutex2var_ps(_mm512_loadu_ps(f - 2 * q), even_down,
                                             _mm512_loadu_ps(f - 2 * q + 16));
        // Not less than, or unordered, with p first: !(p < key).
        __mmask16 stop = _mm512_cmp_ps_mask(pv, keys, _CMP_NLT_UQ);
        _mm512_mask_compressstoreu_epi32(
            out + n, stop, _mm512_sub_epi32(_mm512_set1_epi32(off - (q - 16) - 1), lane));
        n += __builtin_popcount(stop);
    }
    if (q - 16 < count) {
        // The last `rest` entries, r-q+16-rest .. r-q+15, loaded as the top
        // lanes' pairs of a register ending where the full ones stopped.
        std::int32_t rest = count - (q - 16);
        const float* end = f - 2 * (q - 16);
        // Pairs end-16 .. end-1 with only the top `rest` of them read.
        auto skip = 16 - rest;
        __mmask16 lo = static_cast<__mmask16>(skip >= 8 ? 0u : (0xffffu << (2 * skip)) & 0xffffu);
        __mmask16 hi = static_cast<__mmask16>(skip <= 8 ? 0xffffu
                                                        : (0xffffu << (2 * skip - 16)) & 0xffffu);
        __m512 keys = _mm512_permutex2var_ps(_mm512_maskz_loadu_ps(lo, end - 32), even_down,
                                             _mm512_maskz_loadu_ps(hi, end - 16));
        auto valid = static_cast<__mmask16>((1u << rest) - 1u);
        __mmask16 stop = _mm512_mask_cmp_ps_mask(valid, pv, keys, _CMP_NLT_UQ);
        _mm512_mask_compressstoreu_epi32(
            out + n, stop, _mm512_sub_epi32(_mm512_set1_epi32(off - (q - 16) - 1), lane));
        n += __builtin_popcount(stop);
    }
    return n;
}

// The same eight entries at a time, the stops packed into place through a
// table of the lanes each mask selects. `out` needs room for eight more.
__attribute__((target("avx2,popcnt"))) std::ptrdiff_t list_left_avx2(const Entry* l, float p,
                                                                     std::int32_t off,
                                                                     std::int32_t count,
                                                                     std::int32_t* out) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 pv = _mm256_set1_ps(p);
    const auto* f = reinterpret_cast<const float*>(l);
    std::ptrdiff_t n = 0;
    for (std::int32_t q = 0; q < count; q += 8) {
        std::int32_t here = count - q < 8 ? count - q : 8;
        __m256 keys = avx2::load_pairs(f + 2 * q, static_cast<std::size_t>(here)).firsts;
        // Not less than, or unordered: !(key < p).
        unsigned stop = avx2::lane_bits(_mm256_cmp_ps(keys, pv, _CMP_NLT_UQ)) &
                        ((1u << here) - 1u);
        n += avx2::compress_store(out + n, _mm256_add_epi32(lane, _mm256_set1_epi32(off + q)),
                                  stop);
    }
    return n;
}

__attribute__((target("avx2,popcnt"))) std::ptrdiff_t list_right_avx2(const Entry* r, float p,
                                                                      std::int32_t off,
                                                                      std::int32_t count,
                                                                      std::int32_t* out) {
    // Entries r-8 .. r-1 read forward, lane k holding r-8+k; their stops,
    // wanted nearest to r first, are packed in reverse lane order.
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256 pv = _mm256_set1_ps(p);
    const auto* f = reinterpret_cast<const float*>(r);
    std::ptrdiff_t n = 0;
    for (std::int32_t q = 0; q < count; q += 8) {
        std::int32_t here = count - q < 8 ? count - q : 8;
        // The `here` entries r-q-here .. r-q-1, in the top lanes.
        __m256 keys;
        if (here == 8) {
            keys = avx2::load_pairs(f - 2 * (q + 8), 8).firsts;
        } else {
            alignas(32) float tail[16] = {};
            std::memcpy(tail + 2 * (8 - here), f - 2 * (q + here),
                        sizeof(float) * 2 * static_cast<std::size_t>(here));
            keys = avx2::load_pairs(tail, 8).firsts;
        }
        // Not less than, or unordered, with p first: !(p < key).
        __m256 stops = _mm256_cmp_ps(pv, keys, _CMP_NLT_UQ);
        // Lane k of the reversed register holds r-q-1-k.
        unsigned stop = avx2::lane_bits(_mm256_permutevar8x32_ps(stops, reverse)) &
                        ((1u << here) - 1u);
        __m256i offsets = _mm256_sub_epi32(_mm256_set1_epi32(off - q - 1),
                                           _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        n += avx2::compress_store(out + n, offsets, stop);
    }
    return n;
}

#endif

struct Listers {
    std::ptrdiff_t (*left)(const Entry*, float, std::int32_t, std::int32_t, std::int32_t*);
    std::ptrdiff_t (*right)(const Entry*, float, std::int32_t, std::int32_t, std::int32_t*);
};

// Entries a side lists next when `left` are still unlisted: whole blocks
// while both sides can have one, then half of what is left, so that neither
// side takes all and the plain loop is left only the stops of a small block;
// none below a few entries.
inline std::int32_t chunk(std::ptrdiff_t left) {
    constexpr std::ptrdiff_t smallest = 8;
    if (left >= 2 * block) return static_cast<std::int32_t>(block);
    if (left < smallest) return 0;
    return static_cast<std::int32_t>(std::max(smallest, left / 2));
}

Listers listers(KernelPath path) {
#if defined(__x86_64__) || defined(__i386__)
    if (path == KernelPath::avx512) return {list_left_wide, list_right_wide};
    if (path == KernelPath::avx2) return {list_left_avx2, list_right_avx2};
#endif
    (void)path;
    return {list_left_plain, list_right_plain};
}

// Hoare's unguarded partition of [first, last) around *pivot, as the library
// runs it: the left scan stops at every entry not below the pivot, the right
// scan at every entry not above it, and the two stops swap until the scans
// meet. Between the last pair swapped the entries are still the original
// ones, so blocks of stops can be listed ahead and swapped pairwise: the same
// pairs in the same order. Once a side needs stops and only a few entries
// are left unlisted, the plain loop goes on from the last pair swapped; stops
// listed but not yet paired are simply found again.
Entry* unguarded_partition(Entry* first, Entry* last, const Entry* pivot, const Listers& lists) {
    const float p = pivot->first;
    Entry* const base = first;
    // Room for a block and the whole register the eight-lane listers write.
    std::int32_t left_stop[block + 8];   // offsets from base, increasing
    std::int32_t right_stop[block + 8];  // offsets from base, decreasing
    std::ptrdiff_t nl = 0, il = 0, nr = 0, ir = 0;
    Entry* l = first;  // [l, r): listed by neither side
    Entry* r = last;
    for (;;) {
        if (il == nl) {
            std::int32_t count = chunk(r - l);
            if (count == 0) break;
            nl = lists.left(l, p, static_cast<std::int32_t>(l - base), count, left_stop);
            il = 0;
            l += count;
            continue;
        }
        if (ir == nr) {
            std::int32_t count = chunk(r - l);
            if (count == 0) break;
            nr = lists.right(r, p, static_cast<std::int32_t>(r - base), count, right_stop);
            ir = 0;
            r -= count;
            continue;
        }
        const std::ptrdiff_t pairs = std::min(nl - il, nr - ir);
        for (std::ptrdiff_t q = 0; q < pairs; ++q)
            swap_whole(base + left_stop[il + q], base + right_stop[ir + q]);
        il += pairs;
        ir += pairs;
        first = base + left_stop[il - 1] + 1;
        last = base + right_stop[ir - 1];
    }
    for (;;) {
        while (first->first < p) ++first;
        --last;
        while (p < last->first) --last;
        if (!(first < last)) return first;
        swap_whole(first, last);
        ++first;
    }
}

Entry* partition_pivot(Entry* first, Entry* last, const Listers& lists) {
    Entry* mid = first + (last - first) / 2;
    move_median_to_first(first, first + 1, mid, last - 1);
    return unguarded_partition(first + 1, last, first, lists);
}

void unguarded_linear_insert(Entry* last) {
    Entry val = *last;
    Entry* next = last - 1;
    while (less(val, *next)) {
        *last = *next;
        last = next;
        --next;
    }
    *last = val;
}

void insertion_sort(Entry* first, Entry* last) {
    if (first == last) return;
    for (Entry* i = first + 1; i != last; ++i) {
        if (less(*i, *first)) {
            Entry val = *i;
            std::move_backward(first, i, i + 1);
            *first = val;
        } else {
            unguarded_linear_insert(i);
        }
    }
}

void push_heap(Entry* first, std::ptrdiff_t hole, std::ptrdiff_t top, Entry value) {
    std::ptrdiff_t parent = (hole - 1) / 2;
    while (hole > top && less(first[parent], value)) {
        first[hole] = first[parent];
        hole = parent;
        parent = (hole - 1) / 2;
    }
    first[hole] = value;
}

void adjust_heap(Entry* first, std::ptrdiff_t hole, std::ptrdiff_t len, Entry value) {
    const std::ptrdiff_t top = hole;
    std::ptrdiff_t second = hole;
    while (second < (len - 1) / 2) {
        second = 2 * (second + 1);
        if (less(first[second], first[second - 1])) --second;
        first[hole] = first[second];
        hole = second;
    }
    if ((len & 1) == 0 && second == (len - 2) / 2) {
        second = 2 * (second + 1);
        first[hole] = first[second - 1];
        hole = second - 1;
    }
    push_heap(first, hole, top, value);
}

void make_heap(Entry* first, Entry* last) {
    const std::ptrdiff_t len = last - first;
    if (len < 2) return;
    for (std::ptrdiff_t parent = (len - 2) / 2;; --parent) {
        adjust_heap(first, parent, len, first[parent]);
        if (parent == 0) return;
    }
}

}  // namespace

namespace detail {

void pop_heap(Entry* first, Entry* last, Entry* result) {
    Entry value = *result;
    *result = *first;
    adjust_heap(first, 0, last - first, value);
}

void heap_select(Entry* first, Entry* middle, Entry* last) {
    make_heap(first, middle);
    for (Entry* i = middle; i < last; ++i)
        if (less(*i, *first)) pop_heap(first, middle, i);
}

}  // namespace detail

namespace {

// The ranges the introsort leaves unsorted hold at most this many entries.
constexpr std::ptrdiff_t chunk_limit = 16;

#if defined(__x86_64__) || defined(__i386__)

// The keys of the at most sixteen entries of [first, first + len) that order
// them by (score, place), with -0.0 counted as +0.0, which it equals; slots
// past `len` hold the largest key. Scores must not be NaN.
void chunk_keys(const Entry* first, int len, std::uint64_t* keys) {
    for (int q = 0; q < chunk_limit; ++q) keys[q] = ~std::uint64_t{0};
    for (int q = 0; q < len; ++q) {
        std::uint32_t bits;
        std::memcpy(&bits, &first[q].first, sizeof bits);
        if (bits == 0x80000000u) bits = 0;
        // Order-preserving: negative scores flip all bits, others the sign.
        bits = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
        keys[q] = (std::uint64_t{bits} << 32) | static_cast<std::uint32_t>(q);
    }
}

// Sorts the at most sixteen entries of [first, last) by score, equal scores
// in the order they came: the rank of each entry is the number of entries
// before it by chunk_keys.
__attribute__((target("avx512f"))) void stable_sort_chunk_avx512(Entry* first, Entry* last) {
    const auto len = static_cast<int>(last - first);
    if (len < 2) return;
    alignas(64) std::uint64_t keys[chunk_limit];
    Entry held[chunk_limit];
    chunk_keys(first, len, keys);
    std::copy(first, last, held);
    const __m512i low = _mm512_load_si512(keys);
    const __m512i high = _mm512_load_si512(keys + 8);
    for (int q = 0; q < len; ++q) {
        __m512i key = _mm512_set1_epi64(static_cast<long long>(keys[q]));
        int rank = __builtin_popcount(_mm512_cmplt_epu64_mask(low, key)) +
                   __builtin_popcount(_mm512_cmplt_epu64_mask(high, key));
        first[rank] = held[q];
    }
}

// The same four keys at a time; unsigned order from the signed comparison
// of keys with their top bits flipped.
__attribute__((target("avx2,popcnt"))) void stable_sort_chunk_avx2(Entry* first, Entry* last) {
    const auto len = static_cast<int>(last - first);
    if (len < 2) return;
    alignas(32) std::uint64_t keys[chunk_limit];
    Entry held[chunk_limit];
    chunk_keys(first, len, keys);
    std::copy(first, last, held);
    const __m256i flip = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ull));
    __m256i quarter[4];
    for (int k = 0; k < 4; ++k)
        quarter[k] = _mm256_xor_si256(
            _mm256_load_si256(reinterpret_cast<const __m256i*>(keys + 4 * k)), flip);
    for (int q = 0; q < len; ++q) {
        __m256i key = _mm256_set1_epi64x(static_cast<long long>(keys[q] ^ 0x8000000000000000ull));
        int rank = 0;
        for (int k = 0; k < 4; ++k)
            rank += __builtin_popcount(static_cast<unsigned>(
                _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(key, quarter[k])))));
        first[rank] = held[q];
    }
}

// Whether a score is NaN, which breaks the order the ranges keep between them.
__attribute__((target("avx512f"))) bool has_nan_avx512(const Entry* first, const Entry* last) {
    const auto* f = reinterpret_cast<const float*>(first);
    const std::ptrdiff_t words = 2 * (last - first);
    // NaN scores compare unordered with themselves; the columns, read as
    // floats, are masked out.
    const __mmask16 scores = 0x5555;
    __mmask16 found = 0;
    std::ptrdiff_t w = 0;
    for (; w + 16 <= words; w += 16) {
        __m512 v = _mm512_loadu_ps(f + w);
        found |= _mm512_mask_cmp_ps_mask(scores, v, v, _CMP_UNORD_Q);
    }
    if (w < words) {
        auto valid = static_cast<__mmask16>(((1u << (words - w)) - 1u) & scores);
        __m512 v = _mm512_maskz_loadu_ps(valid, f + w);
        found |= _mm512_mask_cmp_ps_mask(valid, v, v, _CMP_UNORD_Q);
    }
    return found != 0;
}

__attribute__((target("avx2"))) bool has_nan_avx2(const Entry* first, const Entry* last) {
    const auto* f = reinterpret_cast<const float*>(first);
    const std::ptrdiff_t words = 2 * (last - first);
    __m256 found = _mm256_setzero_ps();
    std::ptrdiff_t w = 0;
    for (; w + 8 <= words; w += 8) {
        __m256 v = _mm256_loadu_ps(f + w);
        found = _mm256_or_ps(found, _mm256_cmp_ps(v, v, _CMP_UNORD_Q));
    }
    // The columns, read as floats, are left out: scores are the even words.
    unsigned bits = avx2::lane_bits(found) & 0x55u;
    for (; w < words; w += 2) bits |= f[w] != f[w] ? 1u : 0u;
    return bits != 0;
}

#endif

// The chunk sort of `path`, and whether it sorts [first, last): scores that
// are NaN leave the ranges to the insertion sort, as do paths without one.
using ChunkSort = void (*)(Entry*, Entry*);
ChunkSort chunk_sort(KernelPath path, const Entry* first, const Entry* last) {
#if defined(__x86_64__) || defined(__i386__)
    if (path == KernelPath::avx512 && !has_nan_avx512(first, last))
        return stable_sort_chunk_avx512;
    if (path == KernelPath::avx2 && !has_nan_avx2(first, last)) return stable_sort_chunk_avx2;
#endif
    (void)path, (void)first, (void)last;
    return nullptr;
}

// With `chunks`, every range left to the final insertion sort is sorted at
// once, stably, as that insertion sort would leave it: no entry crosses from
// one such range into another, since the partitions put none above an entry
// of a later range. Without, the ranges are left for the insertion sort.
void introsort_loop(Entry* first, Entry* last, std::ptrdiff_t depth, const Listers& lists,
                    ChunkSort chunks) {
    while (last - first > chunk_limit) {
        if (depth == 0) {
            detail::heap_select(first, last, last);
            while (last - first > 1) {
                --last;
                detail::pop_heap(first, last, last);
            }
            return;
        }
        --depth;
        Entry* cut = partition_pivot(first, last, lists);
        introsort_loop(cut, last, depth, lists, chunks);
        last = cut;
    }
    if (chunks != nullptr) chunks(first, last);
}

std::ptrdiff_t depth_limit(std::ptrdiff_t n) {
    return 2 * (63 - __builtin_clzll(static_cast<unsigned long long>(n)));
}

}  // namespace

namespace detail {

void sort(Entry* first, Entry* last, KernelPath path) {
    constexpr std::ptrdiff_t threshold = chunk_limit;
    if (first == last) return;
    const ChunkSort chunks = chunk_sort(path, first, last);
    introsort_loop(first, last, depth_limit(last - first), listers(path), chunks);
    if (chunks != nullptr) return;
    if (last - first > threshold) {
        insertion_sort(first, first + threshold);
        for (Entry* i = first + threshold; i != last; ++i) unguarded_linear_insert(i);
    } else {
        insertion_sort(first, last);
    }
}

void nth_element(Entry* first, Entry* nth, Entry* last, KernelPath path) {
    const Listers lists = listers(path);
    if (first == last || nth == last) return;
    std::ptrdiff_t depth = depth_limit(last - first);
    while (last - first > 3) {
        if (depth == 0) {
            detail::heap_select(first, nth + 1, last);
            std::iter_swap(first, nth);
            return;
        }
        --depth;
        Entry* cut = partition_pivot(first, last, lists);
        if (cut <= nth) first = cut;
        else last = cut;
    }
    insertion_sort(first, last);
}

}  // namespace detail

void nth_element(Entry* first, Entry* nth, Entry* last) {
    detail::nth_element(first, nth, last, kernel_path());
}

void sort(Entry* first, Entry* last) { detail::sort(first, last, kernel_path()); }

}  // namespace kov::selection
