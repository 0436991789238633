// Exact sums of floating-point values, and the cost quantum of an instance:
// what a cover costs without rounding, whatever the order and the sizes of its
// costs, and the least step by which two covers' costs can differ.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/types.hpp"

namespace kov {

// A sum of finite doubles (floats widen exactly) held exactly, as a
// fixed-point integer of 2176 bits whose lowest bit weighs 2^-1074 (the
// smallest double); room for 2^64 terms of the largest double. Read back
// rounded as asked.
class ExactSum {
public:
    // Adds `x`, which must be finite (std::invalid_argument otherwise).
    void add(double x);
    // The sum rounded to the nearest double (ties to even).
    double nearest() const;
    // The least double at or above the sum.
    double upward() const;
    // The greatest double at or below the sum.
    double downward() const;
    // The sum rounded to the nearest float (ties to even); +-inf beyond floats.
    float nearest_float() const;
    bool is_zero() const;

private:
    enum class Rounding { nearest, upward, downward };
    // Rounded to `precision` bits, none below bit `least_bit` of the fixed point.
    double rounded(int precision, Rounding mode, int least_bit = 0) const;
    std::array<std::uint64_t, 34> limbs_{};  // two's complement, least significant first
};

// The exact cost of a set of columns: rounded to the nearest double, and
// doubles at or above and at or below it for proofs.
struct ExactCost {
    double nearest = 0.0;  // the sum rounded to the nearest double
    double upper = 0.0;    // the least double at or above the sum
    double lower = 0.0;    // the greatest double at or below the sum
    float rounded = 0.0f;  // the sum rounded to the nearest float, as records hold it
};

// The exact cost of the columns `cols` (valid indices into `costs`).
ExactCost exact_cost(std::span<const float> costs, std::span<const cidx> cols);
ExactCost exact_cost(std::span<const double> costs, std::span<const cidx> cols);

// The cost quantum: the largest power of two of which every cost is a whole
// multiple. Every cover then costs a whole multiple of it, and two covers of
// different cost differ by at least it. 1 or more for whole-number costs;
// +infinity when every cost is 0; 0 when a cost is not finite.
double cost_quantum(std::span<const float> costs);
double cost_quantum(std::span<const double> costs);

}  // namespace kov
