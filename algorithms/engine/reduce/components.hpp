// The components of what the reductions leave: sets of rows that share no
// column with the rest. A small one is solved apart by the branch-and-bound
// (tree/branch_and_bound.hpp) with a budget of nodes: once its tree closes,
// its optimal cover joins the taken columns and its rows and columns leave
// the instance, whose optimum falls by exactly that cover's cost. The large
// components, and the small ones not proven within the budget, stay for the
// search, which shares its time among them as it moves. Written once for
// both row types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/instance.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// A component of at most this many rows is small.
inline constexpr std::size_t small_component_rows = 256;

struct SolvedComponents {
    std::size_t components = 0;   // components of the rows left (0 when none is left)
    std::size_t solved = 0;       // small ones proven, whose rows and columns go
    std::vector<cidx> taken;      // their optimal covers' columns
    std::vector<std::uint32_t> rows;  // their rows
    std::vector<cidx> columns;    // their columns, taken ones included
};

// Solves apart the small components of `inst` cut to the rows with
// `row_alive` set and the columns with `col_kept` set (one flag per row and
// column), of given costs `given`, when there are two components or more.
// Deterministic: each tree runs a budget of nodes, not of time.
template <typename Inst>
SolvedComponents solve_small_components(const Inst& inst, std::span<const double> given,
                                        std::span<const std::uint8_t> row_alive,
                                        std::span<const std::uint8_t> col_kept);

}  // namespace kov
