/*
 * Pins the settings a fresh Environment carries, so that a changed default fails here instead of
 * quietly altering runs.
 */
#include "core/environment.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace kov {
namespace {

TEST(Environment, Defaults) {
    Environment env;
    EXPECT_EQ(env.parser, "RAIL");
    EXPECT_EQ(env.seed, 0u);
    // isinf alone would also accept minus infinity, hence the sign check.
    EXPECT_TRUE(std::isinf(env.time_limit) && env.time_limit > 0);
    EXPECT_EQ(env.verbose, 4u);
    EXPECT_EQ(env.epsilon, 0.999f);
    EXPECT_EQ(env.heur_iters, 250u);
    EXPECT_EQ(env.alpha, 1.1f);
    EXPECT_EQ(env.beta, 1.0f);
    EXPECT_EQ(env.abs_subgrad_exit, 1.0f);
    EXPECT_EQ(env.rel_subgrad_exit, 0.001f);
    EXPECT_FALSE(env.use_unit_costs);
    EXPECT_EQ(env.min_fixing, 0.3f);
    EXPECT_TRUE(env.inst_path.empty() && env.sol_path.empty() && env.initsol_path.empty());
}

}  // namespace
}  // namespace kov
