// The two steps of subgradient optimisation that the search shares between its
// phases: the Lagrangian solution of a core for given multipliers, and the
// multiplier update along the subgradient.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "algorithms/kernels/core_lanes.hpp"
#include "core/instance.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// Fills `reduced_costs` (one per column of `core`) and `lagr_cols` (the
// columns of negative reduced cost, in increasing order) for `mults`, and
// returns the Lagrangian bound L(mults) of `core`. Inst: Instance or
// WideInstance, as for every template here.
template <typename Inst>
float lagrangian_solution(const Inst& core, const std::vector<float>& mults,
                          std::vector<float>& reduced_costs, std::vector<cidx>& lagr_cols);

// The same, with the reduced costs from `lanes`, last built for `core`.
float lagrangian_solution(const Instance& core, CoreLanes& lanes, const std::vector<float>& mults,
                          std::vector<float>& reduced_costs, std::vector<cidx>& lagr_cols);

// Sets `row_cover` to one entry per row of `core`: how many of the columns
// `cols` cover it.
template <typename Inst>
void count_columns(const Inst& core, const std::vector<cidx>& cols,
                   std::vector<std::uint32_t>& row_cover);

// Counts into `row_cover` (one zeroed entry per row of `core`) the columns
// of `sorted`, (reduced cost, column) pairs taken in the order given, that
// cover a row no column counted before them covers: each such column adds
// one to each of its rows.
void count_cover(const Instance& core, const std::vector<std::pair<float, cidx>>& sorted,
                 std::vector<std::uint32_t>& row_cover);

// Moves `mults` along the subgradient 1 - row_cover by ((ub - lb) * step) / norm,
// clamped to [0, 1e6].
void update_multipliers(std::vector<float>& mults, float ub, float lb, float step, float norm,
                        const std::vector<std::uint32_t>& row_cover);

// Sum over rows of (1 - count)^2, the squared norm of the subgradient.
float subgradient_norm(const std::vector<std::uint32_t>& row_cover);

}  // namespace kov
