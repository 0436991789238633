#include "algorithms/engine/run/portfolio.hpp"

#include <gtest/gtest.h>

namespace kov {
namespace {

// The policy: the first half of the threads of a weighted instance (thread
// 0 alone on 32-bit rows) keep the Lagrangian search; the others follow the
// credits, the local search first, but for every fourth search, which takes
// the other engine; on a unicost instance every thread does so.
TEST(EnginePolicy, PicksByInstanceThreadAndCredit) {
    EnginePolicy weighted(Engine::portfolio, false, 2);
    EXPECT_EQ(weighted.pick(0, 0), Engine::lagrangian);
    EXPECT_EQ(weighted.pick(1, 0), Engine::local);
    weighted.credit(Engine::lagrangian);
    weighted.credit(Engine::lagrangian);
    EXPECT_EQ(weighted.pick(1, 1), Engine::lagrangian);
    weighted.credit(Engine::local);
    weighted.credit(Engine::local);
    weighted.credit(Engine::local);
    EXPECT_EQ(weighted.pick(1, 2), Engine::local);
    EXPECT_EQ(weighted.pick(1, 3), Engine::lagrangian);
    EXPECT_EQ(weighted.pick(0, 3), Engine::lagrangian);
    EnginePolicy unicost(Engine::portfolio, true, 2);
    EXPECT_EQ(unicost.pick(0, 0), Engine::local);
    EnginePolicy alone(Engine::portfolio, true, 1);
    EXPECT_EQ(alone.pick(0, 0), Engine::local);
    EXPECT_EQ(alone.pick(0, 3), Engine::lagrangian);
    // Of four threads, two keep it, whatever the credits say; one of three,
    // and one of four on 32-bit rows.
    EnginePolicy four(Engine::portfolio, false, 4);
    for (int k = 0; k < 3; ++k) four.credit(Engine::local);
    for (std::uint64_t run = 0; run < 4; ++run) {
        EXPECT_EQ(four.pick(0, run), Engine::lagrangian);
        EXPECT_EQ(four.pick(1, run), Engine::lagrangian);
    }
    EXPECT_EQ(four.pick(2, 0), Engine::local);
    EXPECT_EQ(four.pick(3, 3), Engine::lagrangian);
    EXPECT_EQ(EnginePolicy(Engine::portfolio, false, 3).pick(1, 0), Engine::local);
    EnginePolicy wide(Engine::portfolio, false, 4, true);
    EXPECT_EQ(wide.pick(0, 0), Engine::lagrangian);
    EXPECT_EQ(wide.pick(1, 0), Engine::local);
    EXPECT_EQ(EnginePolicy(Engine::portfolio, true, 4).pick(1, 0), Engine::local);
    EXPECT_EQ(EnginePolicy(Engine::lagrangian, true, 4).pick(3, 0), Engine::lagrangian);
    EXPECT_EQ(EnginePolicy(Engine::local, false, 4).pick(0, 0), Engine::local);
}

}  // namespace
}  // namespace kov
