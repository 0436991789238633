/*
 * Checks that a search's random state and settings follow from seed, thread and run, and that a
 * raised stop flag counts as the time limit passed. States from search_state are compared
 * pairwise, then set_search_settings must leave that same state in the Environment whether it
 * keeps the base min_fixing and alpha or draws them.
 */
#include "algorithms/engine/search_settings.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/environment.hpp"
#include "core/random.hpp"

namespace kov {
namespace {

TEST(SearchState, SeedZeroThreadZeroRunZeroIsTheDefaultState) {
    EXPECT_EQ(search_state(0, 0, 0).s, Xoshiro128Plus{}.s);
    EXPECT_EQ(splitmix64_state(0).s, Xoshiro128Plus{}.s);
}

TEST(SearchState, DiffersForEverySeedThreadAndRun) {
    std::vector<std::array<std::uint64_t, 3>> keys;
    // 3 seeds, 3 threads and 4 runs give 36 keys. Both (0, 1, 2) and (2, 1, 0) are among them, so
    // a state made from the plain sum of the parts would fail.
    for (std::uint64_t seed : {0u, 1u, 2u})
        for (std::uint64_t thread : {0u, 1u, 7u})
            for (std::uint64_t run : {0u, 1u, 2u, 1000u}) keys.push_back({seed, thread, run});
    for (std::size_t a = 0; a < keys.size(); ++a)
        for (std::size_t b = a + 1; b < keys.size(); ++b)
            EXPECT_NE(search_state(keys[a][0], keys[a][1], keys[a][2]).s,
                      search_state(keys[b][0], keys[b][1], keys[b][2]).s)
                << a << " " << b;
}

TEST(SearchSettings, EverySearchButThreadZerosFirstDrawsItsFixing) {
    Environment base;
    base.min_fixing = 0.25f;
    base.alpha = 1.2f;
    std::vector<std::pair<float, float>> drawn;
    for (std::uint64_t thread : {0u, 1u, 5u})
        for (std::uint64_t run : {0u, 1u, 2u}) {
            Environment env;
            for (bool vary : {false, true}) {
                set_search_settings(env, base, 3, thread, run, vary);
                // Checked with vary on too: drawing the settings must not leave env.rnd advanced.
                EXPECT_EQ(env.rnd.s, search_state(3, thread, run).s);
                if (!vary || (thread == 0 && run == 0)) {
                    EXPECT_EQ(env.min_fixing, 0.25f);
                    EXPECT_EQ(env.alpha, 1.2f);
                    continue;
                }
                EXPECT_GE(env.min_fixing, min_fixing_low);
                EXPECT_LE(env.min_fixing, min_fixing_high);
                EXPECT_GE(env.alpha, alpha_low);
                EXPECT_LE(env.alpha, alpha_high);
                // One value may recur; only the pair must be new.
                for (const auto& [f, a] : drawn) EXPECT_FALSE(f == env.min_fixing && a == env.alpha);
                drawn.emplace_back(env.min_fixing, env.alpha);
            }
        }
    // 3 threads by 3 runs, less thread 0's run 0, with vary on.
    EXPECT_EQ(drawn.size(), 8u);
}

TEST(TimeLimitTest, HonoursTheStopFlag) {
    Environment env;
    EXPECT_FALSE(time_limit_passed(env));
    std::atomic<bool> stop{false};
    // env keeps the flag's address, so the later store needs no second assignment.
    env.stop = &stop;
    EXPECT_FALSE(time_limit_passed(env));
    stop = true;
    EXPECT_TRUE(time_limit_passed(env));
}

// Columns A = {0, 1} cost 3, B = {1, 2} cost 2, C = {0, 2} cost 2.5.

}  // namespace
}  // namespace kov
