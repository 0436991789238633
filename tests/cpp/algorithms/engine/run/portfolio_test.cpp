#include "algorithms/engine/run/portfolio.hpp"

#include <gtest/gtest.h>

namespace kov {
namespace {

// The policy: thread 0 of a weighted instance keeps the Lagrangian search;
// the others follow the credits, the local search first, but for every
// fourth search, which takes the other engine; on a unicost instance every
// thread does so.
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
    EXPECT_EQ(EnginePolicy(Engine::lagrangian, true, 4).pick(3, 0), Engine::lagrangian);
    EXPECT_EQ(EnginePolicy(Engine::local, false, 4).pick(0, 0), Engine::local);
}

}  // namespace
}  // namespace kov
