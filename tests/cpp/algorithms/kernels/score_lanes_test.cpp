/*
 * Checks the two kernels that work on a list of scored columns: one recomputes each entry's score
 * from its column's cost and uncovered count, the other finds the position of the first smallest
 * score. Random columns go through the rescoring on each path and are compared bit for bit with
 * the formula written out here. The search then runs over prefixes of rescored entries, and over
 * handmade lists with zeros, infinities, ties and NaN, against a one-at-a-time scan.
 */
#include "algorithms/kernels/score_lanes.hpp"

#include <gtest/gtest.h>

#include "tests/cpp/algorithms/kernels/kernel_paths.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kov {
namespace {

using score_lanes::Entry;

constexpr float inf = std::numeric_limits<float>::infinity();

std::vector<KernelPath> ways() { return test::kernel_paths(); }

// Entries over `n` columns in shuffled order, with score costs drawn from a
// few values (ties, both zeros, negatives, fractions that round when divided)
// and uncovered counts from 0 (spent) to 40.
struct Columns {
    // An entry pairs a score with a column. The two arrays below are indexed by that column, not
    // by the entry's position.
    std::vector<Entry> entries;
    std::vector<float> g;
    std::vector<std::int32_t> u;
};

Columns columns(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    const float values[] = {0.0f, -0.0f, 1.0f, 2.0f, 0.1f, -0.3f, 7.0f / 3.0f, -5.5f, 1e-30f};
    std::uniform_int_distribution<int> pick(0, 8), count(0, 40);
    Columns c;
    for (std::size_t j = 0; j < n; ++j) {
        c.g.push_back(values[pick(gen)]);
        // A first draw divisible by 9 forces a spent column, which five of the 41 counts do;
        // otherwise a second draw gives the count and may itself be 0.
        c.u.push_back(count(gen) % 9 == 0 ? 0 : count(gen));
        // The score of -1 is a placeholder that rescoring has to replace.
        c.entries.emplace_back(-1.0f, static_cast<cidx>(j));
    }
    // After the shuffle position and column differ, so a kernel that reads costs by position gives
    // wrong scores.
    std::shuffle(c.entries.begin(), c.entries.end(), gen);
    return c;
}

// Bits tell apart the zeros: a cost of -0.0 is not above zero, so it is multiplied and stays -0.0.
std::vector<std::uint32_t> score_bits(const std::vector<Entry>& entries) {
    std::vector<std::uint32_t> out;
    for (const auto& e : entries) out.push_back(std::bit_cast<std::uint32_t>(e.first));
    return out;
}

// The strict comparison keeps the earliest of equal scores. Comparisons with NaN are false, so a
// NaN neither replaces the best nor is replaced. With n = 0 the answer is 0 and nothing is read.
std::size_t reference_first_min(const std::vector<Entry>& s, std::size_t n) {
    std::size_t best = 0;
    for (std::size_t p = 1; p < n; ++p)
        if (s[p].first < s[best].first) best = p;
    return best;
}

class ScoreLanes : public ::testing::TestWithParam<std::size_t> {};

// Empty, shorter than a register, whole registers and a partial last one.
INSTANTIATE_TEST_SUITE_P(Sizes, ScoreLanes,
                         ::testing::Values(0, 1, 7, 15, 16, 17, 31, 32, 33, 100, 1003));

TEST_P(ScoreLanes, RescoreGivesTheScoreOfEveryColumnBitForBit) {
    std::size_t n = GetParam();
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        auto c = columns(n, seed);
        std::vector<Entry> want = c.entries;
        // A positive cost is shared among the uncovered rows, 2 over 4 giving 0.5, while a
        // negative one is multiplied, -5.5 by 2 giving -11, so covering more lowers the score
        // either way. A spent column gets float_max, which also avoids dividing by zero.
        for (auto& e : want) {
            auto j = static_cast<std::size_t>(e.second);
            float g = c.g[j];
            std::int32_t u = c.u[j];
            e.first = u == 0 ? float_max
                             : (g > 0.0f ? g / static_cast<float>(u) : g * static_cast<float>(u));
        }
        for (KernelPath wide : ways()) {
            auto got = c.entries;
            // One entry past the end must stay untouched.
            got.emplace_back(-7.0f, cidx{-7});
            score_lanes::detail::rescore(got.data(), n, c.g.data(), c.u.data(), wide);
            EXPECT_EQ(got.back(), Entry(-7.0f, cidx{-7})) << "path " << kernel_path_name(wide);
            got.pop_back();
            EXPECT_EQ(score_bits(got), score_bits(want)) << "n " << n << ", path " << kernel_path_name(wide);
            // Rescoring may change scores only; the entries keep their places and columns.
            for (std::size_t p = 0; p < n; ++p) ASSERT_EQ(got[p].second, want[p].second);
        }
    }
}

TEST_P(ScoreLanes, FirstMinIsTheFirstOfEqualSmallestScores) {
    std::size_t n = GetParam();
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        auto c = columns(n, seed);
        score_lanes::rescore(c.entries.data(), n, c.g.data(), c.u.data());
        // Lengths grow by one up to 8 and then in widening steps, from 16 to 19 for example, so
        // long lists are sampled.
        for (KernelPath wide : ways()) {
            // Every prefix, as the shrinking window presents them.
            for (std::size_t len = 0; len <= n; len += 1 + len / 8)
                ASSERT_EQ(score_lanes::detail::first_min(c.entries.data(), len, wide),
                          reference_first_min(c.entries, len))
                    << "len " << len << ", path " << kernel_path_name(wide);
        }
    }
}

struct Case {
    const char* name;
    std::vector<float> scores;
    std::size_t want;
};

class FirstMinCases : public ::testing::TestWithParam<Case> {};

// The pairs are written in the order given and their positions must be below n.
std::vector<float> with_at(std::size_t n, float fill, std::vector<std::pair<std::size_t, float>> at) {
    std::vector<float> v(n, fill);
    for (auto [p, x] : at) v[p] = x;
    return v;
}

// The zeros compare equal, so the first of them wins whatever its sign;
// +infinity everywhere still names a position; a NaN is never chosen after
// position 0 and keeps position 0 when it stands there.
INSTANTIATE_TEST_SUITE_P(
    Edges, FirstMinCases,
    ::testing::Values(
        Case{"zeros_plus_first", with_at(40, 1.0f, {{20, 0.0f}, {21, -0.0f}, {36, -0.0f}}), 20},
        Case{"zeros_minus_first", with_at(40, 1.0f, {{3, -0.0f}, {19, 0.0f}}), 3},
        Case{"all_infinite", with_at(35, inf, {}), 0},
        Case{"infinite_then_max", with_at(35, inf, {{33, float_max}, {34, float_max}}), 33},
        Case{"ties_in_one_lane", with_at(64, 2.0f, {{5, 1.0f}, {21, 1.0f}, {37, 1.0f}}), 5},
        Case{"ties_across_lanes", with_at(64, 2.0f, {{47, 1.0f}, {18, 1.0f}}), 18},
        Case{"last_of_partial", with_at(17, 2.0f, {{16, -1.0f}}), 16},
        Case{"nan_later", with_at(20, 3.0f, {{2, std::nanf("")}, {9, 1.0f}}), 9},
        Case{"nan_first", with_at(20, 3.0f, {{0, std::nanf("")}, {9, 1.0f}}), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(FirstMinCases, AsTheOneAtATimeScan) {
    const auto& c = GetParam();
    std::vector<Entry> entries;
    for (std::size_t p = 0; p < c.scores.size(); ++p)
        entries.emplace_back(c.scores[p], static_cast<cidx>(p));
    // Holds the reference to the handwritten position first, so a mistaken expectation is not
    // blamed on a kernel.
    ASSERT_EQ(reference_first_min(entries, entries.size()), c.want);
    for (KernelPath wide : ways())
        EXPECT_EQ(score_lanes::detail::first_min(entries.data(), entries.size(), wide), c.want)
            << "path " << kernel_path_name(wide);
}

}  // namespace
}  // namespace kov
