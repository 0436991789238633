#include "core/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace kov {
namespace {

TEST(Timing, ElapsedCountsFromTheEnvironmentsConstruction) {
    Environment env;
    EXPECT_GE(elapsed_secs(env.timer), 0.0);
    env.time_limit = 0.001;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(time_limit_passed(env));
    env.time_limit = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(time_limit_passed(env));
}

// A sub-search's clock: restarted now with a limit of its own, whatever
// time the caller's clock had used.
TEST(Timing, ARestartedClockCountsItsOwnLimit) {
    Environment env;
    env.time_limit = 0.001;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_LT(seconds_left(env), 0.0);
    restart_clock(env, 60.0);
    EXPECT_FALSE(time_limit_passed(env));
    EXPECT_GT(seconds_left(env), 59.0);
    env.time_limit = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(std::isinf(seconds_left(env)));
}

}  // namespace
}  // namespace kov
