// The Lagrangian lower bound of a whole instance for given multipliers, in
// double precision with an allowance for its rounding: a bound that holds.
//
// For multipliers u >= 0, one per row, the bound is
//     L(u) = sum_i u_i + sum_j min(0, c_j - sum_{i in j} u_i),
// a lower bound on the cost of every cover; its maximum over u is the optimum
// of the linear relaxation.
#pragma once

#include <span>

#include "core/instance.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// L(mults) of the whole instance in double precision, less an allowance for
// its rounding, so that it never exceeds the exact value for these
// multipliers; a negative multiplier counts as 0. `mults` must hold one value
// per row (std::invalid_argument otherwise). Inst: Instance or WideInstance.
template <typename Inst>
double lagrangian_bound(const Inst& inst, std::span<const float> mults);

// The greatest float at or below `bound`.
float float_at_or_below(double bound);

}  // namespace kov
