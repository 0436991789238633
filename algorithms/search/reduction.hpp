// Column removal: fixes a list of columns of a working instance, shrinks the
// instance in place to the rows and columns left, and keeps the maps back to
// the instance the fixing started from.
#pragma once

#include <vector>

#include "core/instance.hpp"
#include "core/types.hpp"

namespace kov {

// How a reduced working instance relates to the instance it was cut from.
struct FixingData {
    std::vector<cidx> col_map;     // working column -> original column
    std::vector<ridx> row_map;     // working row -> original row
    std::vector<cidx> fixed_cols;  // original indices of the fixed columns, in fixing order
    float fixed_cost = 0.0f;       // sum of the costs of the fixed columns

    // Identity maps for n columns and m rows, nothing fixed; keeps capacity.
    void reset(cidx ncols, ridx nrows);
};

// Old-to-new index maps written by each fix_columns call.
struct ReductionMaps {
    std::vector<cidx> col_new;  // new index of each old column, or removed_col
    std::vector<ridx> row_new;  // new index of each old row, or removed_row
};

inline constexpr cidx removed_col = 2147483647;
inline constexpr ridx removed_row = 32767;

// Fixes the columns of `fix` (indices of `inst`): records them in `fixing`,
// removes them, the rows they cover and every column left without rows from
// `inst`, renumbers the rest in order and composes `fixing`'s maps. A column
// out of range, maps or costs of the wrong size, or a row index beyond
// `inst.rows` throw std::invalid_argument and change nothing.
void fix_columns(const std::vector<cidx>& fix, Instance& inst, FixingData& fixing,
                 ReductionMaps& maps);

}  // namespace kov
