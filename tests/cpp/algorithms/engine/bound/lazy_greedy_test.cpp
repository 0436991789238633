#include "algorithms/engine/bound/lazy_greedy.hpp"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <utility>
#include <vector>

#include "algorithms/engine/cover.hpp"
#include "algorithms/kernels/score_lanes.hpp"
#include "tests/cpp/algorithms/test_instances.hpp"
#include "core/wide_instance.hpp"

namespace kov {
namespace {

// The same choice made the slow way: every open column scored again at each
// pick, the least (score, column) taken, then the same drop of redundant
// columns.
template <typename Inst>
std::vector<cidx> every_pick_scored(const Inst& inst, const std::vector<float>& mults,
                                    const std::vector<float>& score_costs) {
    std::vector<std::uint8_t> covered(inst.rows.size(), 0);
    std::vector<cidx> cover;
    for (;;) {
        std::pair<float, cidx> least{float_max, -1};
        for (std::size_t j = 0; j < inst.cols.size(); ++j) {
            float g = score_costs[j];
            std::int32_t open = 0;
            for (auto r : inst.cols[j]) {
                if (covered[static_cast<std::size_t>(r)]) g = g + mults[static_cast<std::size_t>(r)];
                else ++open;
            }
            const std::pair<float, cidx> here{score_lanes::score(g, open), static_cast<cidx>(j)};
            if (open > 0 && (least.second < 0 || here < least)) least = here;
        }
        if (least.second < 0) break;
        cover.push_back(least.second);
        for (auto r : inst.cols[static_cast<std::size_t>(least.second)])
            covered[static_cast<std::size_t>(r)] = 1;
    }
    RedundantDrop drop;
    drop(inst, std::span<const float>(inst.costs), cover);
    return cover;
}

// The heap's least entry, scored again, is the least of all: the lazy greedy
// picks exactly what scoring every column at every pick picks, on both row
// types, with multipliers of 0 (a first cover) and positive ones (the bound's
// covers), and returns that cover's single-precision cost.
TEST(LazyGreedy, PicksWhatScoringEveryColumnAtEveryPickPicks) {
    std::mt19937 gen(5);
    LazyGreedy<Instance> narrow;
    LazyGreedy<WideInstance> wide;
    for (int k = 0; k < 60; ++k) {
        const Instance inst = test::random_instance(gen, 30, 40);
        const WideInstance wide_inst = widened(inst);
        std::vector<float> mults(inst.rows.size(), 0.0f);
        if (k % 2 == 1) {
            std::uniform_real_distribution<float> u(0.0f, 2.0f);
            for (auto& x : mults) x = u(gen);
        }
        const std::vector<float>& score_costs = inst.costs;
        const std::vector<cidx> expected = every_pick_scored(inst, mults, score_costs);
        float expected_cost = 0.0f;
        for (cidx j : expected) expected_cost = expected_cost + inst.costs[static_cast<std::size_t>(j)];

        std::vector<cidx> cover;
        EXPECT_EQ(narrow(inst, mults, score_costs, cover), expected_cost) << k;
        EXPECT_EQ(cover, expected) << k;
        EXPECT_TRUE(test::covers(inst, cover)) << k;
        EXPECT_EQ(wide(wide_inst, mults, score_costs, cover), expected_cost) << k;
        EXPECT_EQ(cover, expected) << k;
    }
}

}  // namespace
}  // namespace kov
