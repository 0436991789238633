// The sizes and values the solver handles: stated once here, checked by the
// solver and its callers, and shown to users from here. (The ranges of the
// settings are the settings table's, algorithms/engine/options.hpp.)
#pragma once

#include <cstdint>

namespace kov {

// Rows: row indices are 16-bit (ridx).
inline constexpr std::uint64_t max_rows = 32767;
// Rows of kov's own path for larger instances (WideInstance): 32-bit indices.
inline constexpr std::uint64_t max_wide_rows = 2147483647;
// Columns: indices are 32-bit (cidx), and the largest one is kept free to
// mark a removed column.
inline constexpr std::uint64_t max_columns = 2147483647;
// The absolute values of all costs together: multipliers, bounds and greedy
// scores are sums of costs in single precision, and below this none of them
// can overflow.
inline constexpr double max_cost_total = 1e30;

}  // namespace kov
