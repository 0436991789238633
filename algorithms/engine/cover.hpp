// Covers of either kind of instance on their given costs: the one check that
// a list of columns is a cover, with its exact cost, and the last step of a
// solve, which makes a cover cheaper by its given costs where the searches'
// single-precision costs could not tell two columns apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/exact_sum.hpp"
#include "core/instance.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// The exact cost of `cols` from `costs` (one per column of `inst`), once
// every column lies in the instance, none is listed twice and every row is
// covered; InvalidCover (core/errors.hpp) naming the first fault otherwise:
// "Invalid <what>: column index 7 is outside 0 to 5.", "... column 3 is
// listed twice.", "... row 2 is not covered by its columns." Columns and
// rows are counted from 0.
template <typename Inst>
ExactCost checked_cover(const Inst& inst, std::span<const double> costs,
                        std::span<const cidx> cols, const char* what = "cover");

// Checks that `given` is empty or holds one cost per column of `inst`, each
// a cost (cost_fault, core/costs.hpp) whose guide cost is the instance's;
// std::invalid_argument naming the first fault.
void check_given_costs(const Instance& inst, std::span<const double> given);

// Drops the columns of a cover whose rows the others cover, dearest first
// (ties: the earlier first); the rest keep their order. One object per
// thread: its buffers are reused from call to call.
class RedundantDrop {
public:
    // For `cover`, a cover of `inst` without a column listed twice, and
    // `costs`, one per column (float or double); returns whether a column
    // left. count() then holds, per row, the columns left covering it.
    template <typename Inst, typename Cost>
    bool operator()(const Inst& inst, std::span<const Cost> costs, std::vector<cidx>& cover);
    const std::vector<std::uint32_t>& count() const { return count_; }
    std::vector<std::uint32_t>& count() { return count_; }

private:
    std::vector<std::uint32_t> count_;  // per row
    std::vector<std::uint32_t> order_;  // positions in the cover, dearest first
};

// Makes the cover `cover` of `inst` cheaper by `costs` (one per column),
// until neither step helps: its redundant columns leave, dearest first (those
// of cost 0 too), and a column gives way to a strictly cheaper one that covers
// every row only it covers. Returns whether the cover changed; it stays a
// cover, of at most its cost, and no column of it is redundant.
template <typename Inst>
bool polish_cover(const Inst& inst, std::span<const double> costs, std::vector<cidx>& cover);

}  // namespace kov
