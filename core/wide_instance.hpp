// An instance beyond the 32767 rows of Instance: rows as 32-bit indices (up
// to 2^31 - 1 of them), and the rows' column lists in one array rather than
// a vector per row, so that memory stays linear at millions of rows.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "core/instance.hpp"
#include "core/sparse_bin_mat.hpp"
#include "core/types.hpp"

namespace kov {

using wide_ridx = std::int32_t;

struct WideInstance {
    SparseBinMat<wide_ridx> cols;     // list j: the rows covered by column j
    SparseBinMat<cidx> rows;          // list i: the columns covering row i, once prepared
    std::vector<float> costs;         // each column's cost as the search weighs it
                                      // (guide_cost of its given cost, core/costs.hpp)
    std::vector<double> given_costs;  // each column's cost as given

    // Sorts each column's rows, checks that they lie in 0..num_rows-1, once
    // each, and that every row and cost is as a solve needs (as
    // check_instance does), then builds `rows`. The given costs are the
    // truth: `costs` becomes their guide costs, or, when no given costs are
    // set, `costs` are taken as given. Throws std::invalid_argument naming
    // the first fault (columns and rows counted from 0), with `rows` and
    // the costs left as they were.
    void prepare(std::int64_t num_rows);
};

// The row index of each instance type. A method written once as a template
// on the instance type is built for both (each unit's last lines list them).
template <typename Inst>
struct RowIndex;
template <>
struct RowIndex<Instance> {
    using type = ridx;
};
template <>
struct RowIndex<WideInstance> {
    using type = wide_ridx;
};
template <typename Inst>
using row_index_t = typename RowIndex<Inst>::type;

// Whether `Inst` is the wide type, whose given costs it holds itself.
template <typename Inst>
inline constexpr bool is_wide = std::is_same_v<Inst, WideInstance>;

// `inst` as an Instance (16-bit rows) with its guide costs:
// std::length_error beyond max_rows.
Instance narrowed(const WideInstance& inst);

// `inst` as a WideInstance, prepared, of the given costs `given` (one per
// column; none: the instance's costs are the given ones).
WideInstance widened(const Instance& inst, std::span<const double> given = {});

}  // namespace kov
