/*
 * Pins the random generator to exact words and float bits, so a change to its state, its step or
 * the scaling to a range fails here even when the draws still look random.
 */
#include "core/random.hpp"

#include "core/environment.hpp"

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
    // The first word, 0xed6a4f9b, is 0.9274 of 2^32, giving 0.9 + 0.2 * 0.9274 = 1.0855, whose
    // bits are 0x3f8af108.
    for (std::uint32_t bits : {0x3f8af108u, 0x3f7801cau, 0x3f871357u})
        EXPECT_EQ(std::bit_cast<std::uint32_t>(rnd_real(rnd, 0.9f, 1.1f)), bits);
}

TEST(Xoshiro, LargestDrawReachesUpperEnd) {
    // A state whose next output is all ones: s0 + s3 = 0xffffffff.
    Xoshiro128Plus rnd{{0xffffffffu, 0u, 0u, 0u}};
    EXPECT_EQ(rnd_real(rnd, 0.9f, 1.1f), 1.1f);
}

// Setting the seed field does not touch the state of rnd.
TEST(Environment, FreshEnvironmentsStartOneSequenceWhateverTheSeed) {
    Environment a;
    Environment b;
    b.seed = 12345;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.rnd.next(), b.rnd.next());
}

}  // namespace
}  // namespace kov
