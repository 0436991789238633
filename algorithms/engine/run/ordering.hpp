// kov's own order of an instance's rows and columns, so that what the anytime
// search finds does not depend on how the file numbered them: rows in reverse
// Cuthill-McKee order of the graph in which rows sharing a column are
// neighbours (rows that columns cover together come together), columns by
// cost, then by the rows they cover in that order.
#pragma once

#include <span>
#include <vector>

#include "core/instance.hpp"
#include "core/types.hpp"

namespace kov {

struct Ordering {
    std::vector<ridx> row_of;     // row_of[k]: the given row that comes k-th
    std::vector<cidx> column_of;  // column_of[k]: the given column that comes k-th
    std::vector<cidx> place_of;   // place_of[j]: where the given column j comes
    bool identity = true;         // every row and column keeps its place
    Instance instance;            // the instance in this order, prepared; empty for the identity
};

// The order of `inst`, which must be prepared (its `rows` built), with the
// instance in it. It depends only on the instance's content, but for rows or
// columns that nothing tells apart (same degree and the same costs around
// them), which keep their given order. Linear in the nonzeros, but for the
// sorts.
Ordering canonical_order(const Instance& inst);

// The columns `given` (of the given instance) in the ordered one, and back.
std::vector<cidx> to_ordered(const Ordering& order, const std::vector<cidx>& given);
std::vector<cidx> to_given(const Ordering& order, const std::vector<cidx>& ordered);
// Values per row (multipliers) in the ordered instance, and back.
std::vector<float> to_ordered_rows(const Ordering& order, std::span<const float> given);
std::vector<float> to_given_rows(const Ordering& order, std::span<const float> ordered);

}  // namespace kov
