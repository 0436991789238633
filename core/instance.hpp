// A set covering instance: m rows to cover, n columns, each column a cost and
// the list of rows it covers. Rows are indexed 0..m-1 (m <= 32767), columns
// 0..n-1; `rows` is the transpose of `cols` once the instance is prepared.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/sparse_bin_mat.hpp"
#include "core/types.hpp"

namespace kov {

struct Instance {
    SparseBinMat<ridx> cols;               // list j: the rows covered by column j
    std::vector<std::vector<cidx>> rows;   // entry i: the columns covering row i
    std::vector<float> costs;              // cost of each column

    // Appends a column covering `idxs` at `cost` and returns its index; `rows`
    // is not updated. A negative cost throws std::runtime_error and changes
    // nothing.
    std::uint64_t add(std::span<const ridx> idxs, float cost);

    // Checks that the rows of `cols` are numbered 0..m-1 with every row covered,
    // then rebuilds `rows`. Throws std::runtime_error (std::length_error past
    // 32767 rows) and changes nothing when the check fails.
    void prepare();
};

}  // namespace kov
