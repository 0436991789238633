/*
 * Pins the random generator to exact outputs, checks the settings a new Environment starts with,
 * and compares elapsed time with a limit. Real draws are compared as bit patterns, so a change in
 * rounding fails just as a change in the sequence does. The timing test reads the timer that its
 * environment starts when constructed.
 */
#include "algorithms/random_and_time.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <chrono>
#include <cstdint>
#include <thread>

namespace kov {
namespace {

TEST(Xoshiro, FirstOutputsFromDefaultState) {
    Xoshiro128Plus rnd;
    EXPECT_EQ(rnd.next(), 0xed6a4f9bu);
    EXPECT_EQ(rnd.next(), 0x5808f056u);
    EXPECT_EQ(rnd.next(), 0xc6c161e8u);
}

TEST(Xoshiro, RndRealDrawsAreBitExact) {
    Xoshiro128Plus rnd;
    // The first output, 0xed6a4f9b, is about 0.927 of the 32-bit range, and 0.9 + 0.927 x 0.2 is
    // about 1.0855, whose pattern is 0x3f8af108.
    for (std::uint32_t bits : {0x3f8af108u, 0x3f7801cau, 0x3f871357u})
        EXPECT_EQ(std::bit_cast<std::uint32_t>(rnd_real(rnd, 0.9f, 1.1f)), bits);
}

TEST(Xoshiro, LargestDrawReachesUpperEnd) {
    // A state whose next output is all ones: s0 + s3 = 0xffffffff.
    Xoshiro128Plus rnd{{0xffffffffu, 0u, 0u, 0u}};
    EXPECT_EQ(rnd_real(rnd, 0.9f, 1.1f), 1.1f);
}

TEST(Environment, FreshEnvironmentsStartOneSequenceWhateverTheSeed) {
    Environment a;
    Environment b;
    b.seed = 12345;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.rnd.next(), b.rnd.next());
}

TEST(Environment, Defaults) {
    Environment env;
    EXPECT_EQ(env.parser, "RAIL");
    EXPECT_EQ(env.seed, 0u);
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

TEST(Timing, ElapsedCountsFromTheEnvironmentsConstruction) {
    Environment env;
    EXPECT_GE(elapsed_secs(env.timer), 0.0);
    env.time_limit = 0.001;
    // The sleep lasts at least 5 ms, so the 1 ms limit is exceeded however busy the machine is.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(time_limit_passed(env));
    env.time_limit = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(time_limit_passed(env));
}

}  // namespace
}  // namespace kov
