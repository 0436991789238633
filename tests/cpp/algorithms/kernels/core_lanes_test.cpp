/*
 * Feeds the same random core and multipliers to the scalar Lagrangian pass and to the vector one,
 * and demands equal bits, not merely close values. A fixed seed for each shape makes the core,
 * then each vector path of the processor is forced in turn, the lanes are built from the core and
 * three rounds of fresh multipliers run through them. Lanes have to be built before a pass, and
 * they answer only for a core and multipliers of the sizes they were built with.
 */
#include "algorithms/kernels/core_lanes.hpp"
#include "tests/cpp/algorithms/kernels/kernel_paths.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "algorithms/search/pricing.hpp"
#include "algorithms/search/subgradient.hpp"
#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

// Compares as integers what float equality would blur: -0.0 and 0.0 become different, and a NaN
// equals itself if its bits match.
std::vector<std::uint32_t> bits(const std::vector<float>& v) {
    std::vector<std::uint32_t> out;
    for (float x : v) out.push_back(std::bit_cast<std::uint32_t>(x));
    return out;
}

struct Shape {
    int rows;
    int cols;
    int longest;  // rows per column drawn from 0 .. longest
};

class CoreLanesMatchScalar : public ::testing::TestWithParam<Shape> {};

// Whole groups of sixteen, a partial last group, a single column, columns
// without rows and columns longer than a group is wide.
INSTANTIATE_TEST_SUITE_P(Shapes, CoreLanesMatchScalar,
                         ::testing::Values(Shape{5, 1, 3}, Shape{7, 16, 4}, Shape{30, 37, 20},
                                           Shape{200, 1000, 12}, Shape{3, 50, 0}));

// Reduced costs, negative columns and bound, bit for bit as the scalar pass
// and lagrangian_solution give them; multipliers (of mixed signs) and costs
// are fractions, so that each subtraction rounds.
TEST_P(CoreLanesMatchScalar, SameBitsAsTheScalarPass) {
    auto [m, n, longest] = GetParam();
    // The seed depends on the shape, 7 rows by 16 columns giving 7016, so a failing shape can be
    // repeated alone.
    std::mt19937 gen(static_cast<std::uint32_t>(m * 1000 + n));
    std::uniform_int_distribution<int> len(0, longest);
    std::uniform_int_distribution<int> row(0, m - 1);
    std::uniform_real_distribution<float> value(-0.5f, 3.0f);
    std::vector<std::vector<ridx>> lists(static_cast<std::size_t>(n));
    std::vector<float> costs;
    for (auto& list : lists) {
        for (int k = len(gen); k > 0; --k) list.push_back(static_cast<ridx>(row(gen)));
        // Shifting by 0.5 before scaling keeps costs from falling below zero: -0.5 becomes 0 and
        // 3.0 would become 10.5.
        costs.push_back((value(gen) + 0.5f) * 3.0f);
    }
    Instance core = test::make_instance(lists, costs);
    core.rows.resize(static_cast<std::size_t>(m));  // rows no column drew stay empty

    // A single path is the scalar one, which the loop below passes over, so the test would
    // otherwise pass without comparing anything.
    if (test::kernel_paths().size() == 1) GTEST_SKIP() << "no vector kernels on this processor";
    for (KernelPath path : test::kernel_paths()) {
        if (path == KernelPath::scalar) continue;
        KernelScope forced(path);
        CoreLanes lanes;
        lanes.build(core);
        ASSERT_TRUE(lanes.wide());
        for (int round = 0; round < 3; ++round) {
            std::vector<float> mults(static_cast<std::size_t>(m));
            for (float& u : mults) u = value(gen);
            // The outputs start with stale entries; a pass that appended instead of replacing
            // would leave the 1.0 and the 42 in front.
            std::vector<float> want_rc, got_rc{1.0f};
            std::vector<cidx> want_cols, got_cols{42};
            float want = lagrangian_solution(core, mults, want_rc, want_cols);
            float got = lanes.lagrangian(core, mults, got_rc, got_cols);
            EXPECT_EQ(bits(got_rc), bits(want_rc)) << kernel_path_name(path);
            EXPECT_EQ(got_cols, want_cols) << kernel_path_name(path);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want));
            std::vector<float> only_rc{5.0f, 6.0f};
            lanes.reduced_costs(core, mults, only_rc);
            EXPECT_EQ(bits(only_rc), bits(want_rc)) << kernel_path_name(path);
        }
    }
}

// The core has two rows and two columns. Three multipliers are too many and one is too few; the
// last call has the right two multipliers but a third column.
TEST(CoreLanes, RejectsACoreItWasNotBuiltFor) {
    Instance core = test::make_instance({{0, 1}, {1}}, {1.0f, 2.0f});
    CoreLanes lanes;
    lanes.build(core);
    if (!lanes.wide()) GTEST_SKIP() << "no vector kernels on this processor";
    std::vector<float> rc;
    std::vector<cidx> cols;
    EXPECT_THROW(lanes.lagrangian(core, {1.0f, 1.0f, 1.0f}, rc, cols), std::invalid_argument);
    EXPECT_THROW(lanes.reduced_costs(core, {1.0f}, rc), std::invalid_argument);
    Instance wider = test::make_instance({{0, 1}, {1}, {0}}, {1.0f, 2.0f, 3.0f});
    EXPECT_THROW(lanes.reduced_costs(wider, {1.0f, 1.0f}, rc), std::invalid_argument);
}

}  // namespace
}  // namespace kov
