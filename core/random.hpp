// The pseudo-random generator of the searches (xoshiro128+), its draws, and
// SplitMix64, from which seeds become generator states.
#pragma once

#include <array>
#include <cstdint>

namespace kov {

// State of the xoshiro128+ generator, words s0..s3.
struct Xoshiro128Plus {
    // The low 32 bits of the first four SplitMix64 outputs from seed 0.
    std::array<std::uint32_t, 4> s{0x7b1dcdafu, 0xa1b965f4u, 0x8009454fu, 0x724c81ecu};

    // Returns the next 32-bit output and advances the state.
    std::uint32_t next() {
        std::uint32_t result = s[0] + s[3];
        std::uint32_t t = s[1] << 9;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = (s[3] << 11) | (s[3] >> 21);
        return result;
    }
};

// A float in [a, b] from one draw of `rnd`, with 24 random bits.
inline float rnd_real(Xoshiro128Plus& rnd, float a, float b) {
    float u = static_cast<float>(rnd.next() >> 8) * 5.9604645e-8f;
    return u * (b - a) + a;
}

// The SplitMix64 output function: a bijection of 64-bit values that maps 0 to 0.
inline std::uint64_t splitmix64_mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// A generator state from a SplitMix64 start value: the low 32 bits of its
// first four outputs. Start value 0 gives the default state of Environment.
inline Xoshiro128Plus splitmix64_state(std::uint64_t start) {
    Xoshiro128Plus rnd;
    for (auto& word : rnd.s) {
        start += 0x9e3779b97f4a7c15u;
        word = static_cast<std::uint32_t>(splitmix64_mix(start));
    }
    return rnd;
}

}  // namespace kov
