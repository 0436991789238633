/*
 * Holds three pricing kernels against plain references on each path the processor runs, the scalar
 * one included. The scan of reduced costs is compared with three simple comparisons for each
 * column, the selection of the k-th smallest with std::nth_element, and the ranking of a row with
 * one offer after another. Inputs are seeded and rich in ties, because equal values are where a
 * pass over sixteen columns could most easily list or order them differently. Output and scratch
 * buffers are given lane_slack entries beyond the n values, and results are read only as far as
 * the counts returned.
 */
#include "algorithms/kernels/pricing_lanes.hpp"
#include "tests/cpp/algorithms/kernels/kernel_paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kov {
namespace {

using Cols = std::vector<cidx>;

// The pass over the reduced costs, one column at a time and sixteen at a
// time: lengths around a register, values on the thresholds (0.1, the
// ranking threshold, both zeros), an infinite threshold and costs that are
// not finite, which must be reported wherever they stand.
TEST(ScanReducedCosts, BothWaysListTheSameColumns) {
    const float inf = std::numeric_limits<float>::infinity();
    // Negative zero is below 0.1 and at a threshold of zero, yet it is not negative, since -0.0 <
    // 0.0 is false; -1e-30 is negative however small.
    const float values[] = {-1.5f, -0.0f, 0.0f, 0.05f, 0.1f, 0.3f, 0.75f, 2.0f, -1e-30f};
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> pick(0, 8);
    for (KernelPath wide : test::kernel_paths()) {
        for (int n : {0, 1, 15, 16, 17, 40, 333}) {
            for (float threshold : {0.3f, 0.0f, inf}) {
                std::vector<float> rc(static_cast<std::size_t>(n));
                for (auto& r : rc) r = values[pick(gen)];
                // The fill of -9 is no valid column, so an entry that is counted but was never
                // written shows up in the comparison.
                std::vector<cidx> global(rc.size() + pricing_lanes::lane_slack, -9),
                    below(rc.size() + pricing_lanes::lane_slack, -9);
                std::vector<float> negative(rc.size() + pricing_lanes::lane_slack, 9.0f);
                auto c = pricing_lanes::scan_reduced_costs(rc.data(), n, 0.1f, threshold, global.data(),
                                                           below.data(), negative.data(), wide);
                std::vector<cidx> want_global, want_below;
                std::vector<float> want_negative;
                // The bounds differ in strictness. With a threshold of 0.3, the value 0.1 enters
                // only the second list because the first wants less than 0.1, and 0.3 enters it
                // too because equality counts there. The lists keep ascending column order.
                for (cidx j = 0; j < n; ++j) {
                    float r = rc[static_cast<std::size_t>(j)];
                    if (r < 0.1f) want_global.push_back(j);
                    if (r <= threshold) want_below.push_back(j);
                    if (r < 0.0f) want_negative.push_back(r);
                }
                std::string where = "n " + std::to_string(n) + ", path " + std::string(kernel_path_name(wide));
                // An infinite threshold is a legal argument and must not raise the flag; only the
                // reduced costs themselves can.
                EXPECT_FALSE(c.not_finite) << where;
                // The counts are asserted, not just expected, because they set the ends of the
                // ranges read next.
                ASSERT_EQ(c.global, want_global.size()) << where;
                ASSERT_EQ(c.below, want_below.size()) << where;
                ASSERT_EQ(c.negative, want_negative.size()) << where;
                EXPECT_EQ(Cols(global.begin(), global.begin() + static_cast<std::ptrdiff_t>(c.global)),
                          want_global) << where;
                EXPECT_EQ(Cols(below.begin(), below.begin() + static_cast<std::ptrdiff_t>(c.below)),
                          want_below) << where;
                EXPECT_EQ(std::vector<float>(negative.begin(),
                                             negative.begin() + static_cast<std::ptrdiff_t>(c.negative)),
                          want_negative) << where;
                // One column at a time is spoiled in a fresh copy, so the flag can come from that
                // column alone.
                for (std::size_t j = 0; j < rc.size(); ++j) {
                    for (float bad : {inf, -inf, std::nanf("")}) {
                        auto spoiled = rc;
                        spoiled[j] = bad;
                        EXPECT_TRUE(pricing_lanes::scan_reduced_costs(spoiled.data(), n, 0.1f,
                                                                      threshold, global.data(),
                                                                      below.data(), negative.data(),
                                                                      wide)
                                        .not_finite)
                            << where << ", column " << j;
                    }
                    // Columns 0 to 21 are tried, which reaches past the first sixteen; lengths up
                    // to 17 are covered to their last column.
                    if (j > 20) break;
                }
            }
        }
    }
}

// The ranking threshold's selection against the library's: few distinct
// values (long runs equal to the pivot), many, and the first and last ranks.
TEST(KthSmallest, SameValueAsTheLibrarysSelection) {
    std::mt19937 gen(8);
    for (KernelPath wide : test::kernel_paths()) {
        for (std::size_t n : {1u, 10u, 64u, 65u, 200u, 4096u, 5000u})
            for (int distinct : {1, 3, 1000000}) {
                // With one distinct value each entry is -2, so no pivot can split the range; with
                // three, the entries are -2, -13/7 and -12/7.
                std::uniform_int_distribution<int> value(0, distinct - 1);
                std::vector<float> a(n);
                for (auto& x : a) x = static_cast<float>(value(gen)) / 7.0f - 2.0f;
                // Ranks count from zero: for n = 10 they are 0, 3, 5 and 9, and for n = 1 all four
                // are 0.
                for (std::size_t k : {std::size_t{0}, n / 3, n / 2, n - 1}) {
                    auto want = a;
                    // Selection fixes only the value at rank k and leaves the order around it
                    // open, so that one value is compared and not the arrays.
                    std::nth_element(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(k),
                                     want.end());
                    auto got = a;
                    // The added slack holds zeros. They are not part of the n values, and counting
                    // them would shift the ranks wherever larger values are present.
                    got.resize(n + pricing_lanes::lane_slack);
                    std::vector<float> b(n + pricing_lanes::lane_slack),
                        c(n + pricing_lanes::lane_slack);
                    EXPECT_EQ(pricing_lanes::kth_smallest(got.data(), n, k, b.data(), c.data(), wide),
                              want[k])
                        << "n " << n << ", distinct " << distinct << ", k " << k << ", path " << kernel_path_name(wide);
                }
            }
    }
}

// A row's ranking one column at a time and sixteen at a time, through a map
// that removes some columns: the same five best in the same order, ties kept
// in list order.
TEST(RankRow, BothWaysKeepTheSameBest) {
    std::mt19937 gen(9);
    // This marker lies far outside the 400 reduced costs, so a mapped column has to be tested
    // against it before it is used as an index.
    constexpr cidx removed = 2147483647;
    for (KernelPath wide : test::kernel_paths()) {
        for (std::size_t len : {0u, 3u, 15u, 16u, 17u, 50u, 301u}) {
            std::vector<float> rc(400);
            // Twenty values from -1 to 3.75 in steps of 0.25, all exact in a float, spread over
            // 400 columns, so ties are frequent.
            for (auto& r : rc) r = static_cast<float>(gen() % 20) / 4.0f - 1.0f;
            Cols cols(len), map(400);
            for (auto& j : cols) j = static_cast<cidx>(gen() % 400);
            // About one column in five is removed. The others move to j * 7 modulo 400, so column
            // 60 goes to 20; as 7 and 400 share no factor, no two columns land on the same one.
            for (std::size_t j = 0; j < map.size(); ++j)
                map[j] = gen() % 5 == 0 ? removed : static_cast<cidx>((j * 7) % 400);
            pricing_lanes::RowBest empty;
            // Places that receive no offer keep column -1, as when a list of three columns cannot
            // fill five places.
            std::fill(std::begin(empty.rc), std::end(empty.rc), std::numeric_limits<float>::infinity());
            std::fill(std::begin(empty.col), std::end(empty.col), cidx{-1});
            auto listed = empty, mapped = empty, want_listed = empty, want_mapped = empty;
            pricing_lanes::rank_list(listed, cols.data(), len, rc.data(), wide);
            pricing_lanes::rank_mapped(mapped, cols.data(), len, map.data(), removed, rc.data(), wide);
            // Offers follow the list order, which settles ties. The mapped ranking takes both the
            // cost and the name of the new column k, not those of j.
            for (cidx j : cols) {
                pricing_lanes::offer(want_listed, rc[static_cast<std::size_t>(j)], j);
                cidx k = map[static_cast<std::size_t>(j)];
                if (k != removed) pricing_lanes::offer(want_mapped, rc[static_cast<std::size_t>(k)], k);
            }
            std::string where = "len " + std::to_string(len) + ", path " + std::string(kernel_path_name(wide));
            // Columns are compared instead of costs, because swapping two columns of equal cost
            // would leave the costs unchanged.
            EXPECT_EQ(Cols(std::begin(listed.col), std::end(listed.col)),
                      Cols(std::begin(want_listed.col), std::end(want_listed.col))) << where;
            EXPECT_EQ(Cols(std::begin(mapped.col), std::end(mapped.col)),
                      Cols(std::begin(want_mapped.col), std::end(want_mapped.col))) << where;
        }
    }
}

}  // namespace
}  // namespace kov
