#include "algorithms/kernels/selection.hpp"

#include <gtest/gtest.h>

#include "tests/cpp/algorithms/kernels/kernel_paths.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace kov {
namespace {

using selection::Entry;

bool by_score(const Entry& a, const Entry& b) { return a.first < b.first; }

// Scores from `distinct` values, so that ties are common (1: all equal), one
// in seven of them float_max as the greedy's spent columns are; the second
// member numbers the entries, so that two orders differ as soon as equal
// scores land in different places.
std::vector<Entry> entries(std::size_t n, int distinct, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> value(0, distinct - 1);
    std::vector<Entry> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        int x = value(gen);
        float k = x % 7 == 6 ? std::numeric_limits<float>::max() : static_cast<float>(x) / 3.0f;
        v[i] = {k, static_cast<cidx>(i)};
    }
    return v;
}

// Every way of listing stops the processor runs: one entry at a time, eight
// and sixteen at a time.
std::vector<KernelPath> ways() { return test::kernel_paths(); }

void expect_same_as_library(const std::vector<Entry>& input, std::size_t nth) {
    auto want = input;
    std::nth_element(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(nth), want.end(),
                     by_score);
    for (KernelPath wide : ways()) {
        auto got = input;
        selection::detail::nth_element(got.data(), got.data() + nth, got.data() + got.size(), wide);
        ASSERT_EQ(got, want) << "n " << input.size() << ", nth " << nth << ", path " << kernel_path_name(wide);
    }
}

void expect_sorted_as_library(const std::vector<Entry>& input) {
    auto want = input;
    std::sort(want.begin(), want.end(), by_score);
    for (KernelPath wide : ways()) {
        auto got = input;
        selection::detail::sort(got.data(), got.data() + got.size(), wide);
        ASSERT_EQ(got, want) << "n " << input.size() << ", path " << kernel_path_name(wide);
    }
}

struct Shape {
    std::size_t n;
    int distinct;
};

class SameOrderAsLibrary : public ::testing::TestWithParam<Shape> {};

// Sizes below, at and around the partition's block of 64 and its multiples,
// and between them, where the listing takes smaller and smaller parts of what
// is left before it hands over to the plain loop.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SameOrderAsLibrary,
    ::testing::Values(Shape{0, 5}, Shape{1, 5}, Shape{4, 2}, Shape{9, 2}, Shape{17, 3}, Shape{24, 2}, Shape{41, 6}, Shape{63, 4},
                      Shape{64, 4}, Shape{65, 1}, Shape{127, 9}, Shape{128, 2},
                      Shape{129, 50}, Shape{200, 2}, Shape{333, 40}, Shape{1000, 3}, Shape{1000, 1000000},
                      Shape{5000, 20}, Shape{20000, 7}));

TEST_P(SameOrderAsLibrary, RandomScoresWithTies) {
    auto [n, distinct] = GetParam();
    for (std::uint32_t seed = 1; seed <= 6; ++seed)
        expect_same_as_library(entries(n, distinct, seed), n == 0 ? 0 : (seed * n) / 7);
}

TEST_P(SameOrderAsLibrary, SortWithTies) {
    auto [n, distinct] = GetParam();
    for (std::uint32_t seed = 1; seed <= 3; ++seed) expect_sorted_as_library(entries(n, distinct, seed));
}

// Runs, where the pivots are the first and last of their ranges, and the
// window's shape: a prefix at or below a threshold, the rest above it.
TEST(SameOrderAsLibrary, RunsAndTheWindowShape) {
    for (std::size_t n : {300u, 3000u}) {
        std::vector<std::vector<Entry>> inputs(4, std::vector<Entry>(n));
        for (std::size_t i = 0; i < n; ++i) {
            auto c = static_cast<cidx>(i);
            inputs[0][i] = {static_cast<float>(i / 3), c};
            inputs[1][i] = {static_cast<float>(n - i), c};
            inputs[2][i] = {static_cast<float>(std::min(i, n - i)), c};
            inputs[3][i] = {i < n / 5 ? static_cast<float>(i % 4)
                                      : (i % 3 == 0 ? std::numeric_limits<float>::max() : 5.0f),
                            c};
        }
        for (const auto& input : inputs) {
            expect_same_as_library(input, n / 3);
            expect_same_as_library(input, n / 10);
            expect_sorted_as_library(input);
        }
    }
}

// Zeros of both signs, which compare equal and must keep their order within
// the ranges sorted at once, and NaN scores, with which the ranges keep no
// order between them and the sort takes the insertion pass.
TEST(SameOrderAsLibrary, SignedZerosAndNaN) {
    const float values[] = {0.0f, -0.0f, 1.0f, -2.0f, 0.5f, std::nanf("")};
    for (std::size_t n : {5u, 16u, 17u, 40u, 300u})
        for (int kinds : {2, 5, 6})
            for (std::uint32_t seed = 1; seed <= 4; ++seed) {
                std::mt19937 gen(seed);
                std::uniform_int_distribution<int> pick(0, kinds - 1);
                std::vector<Entry> input(n);
                for (std::size_t i = 0; i < n; ++i)
                    input[i] = {values[pick(gen)], static_cast<cidx>(i)};
                auto want = input;
                std::sort(want.begin(), want.end(), by_score);
                for (KernelPath wide : ways()) {
                    auto got = input;
                    selection::detail::sort(got.data(), got.data() + n, wide);
                    // Compared bit for bit: -0.0 == 0.0 and NaN != NaN.
                    for (std::size_t i = 0; i < n; ++i) {
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i].first),
                                  std::bit_cast<std::uint32_t>(want[i].first))
                            << "n " << n << ", kinds " << kinds << ", at " << i;
                        ASSERT_EQ(got[i].second, want[i].second);
                    }
                }
            }
}

// The fallback taken when partitions keep coming out lopsided: the library's
// partial sort is its heap selection followed by its heap sort.
TEST(SameOrderAsLibrary, HeapSelectAndSortMatchPartialSort) {
    for (std::size_t n : {2u, 3u, 10u, 101u, 1000u}) {
        auto want = entries(n, 5, static_cast<std::uint32_t>(n));
        auto got = want;
        std::size_t middle = n / 2 + 1;
        std::partial_sort(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(middle),
                          want.end(), by_score);
        selection::detail::heap_select(got.data(), got.data() + middle, got.data() + n);
        for (Entry* last = got.data() + middle; last - got.data() > 1;) {
            --last;
            selection::detail::pop_heap(got.data(), last, last);
        }
        EXPECT_EQ(got, want) << "n " << n;
    }
}

}  // namespace
}  // namespace kov
