// Row lists of an instance that keeps none of its own: packed in one buffer
// (a core, rebuilt again and again), or the lists of the instance it was cut
// from, read through the cut's maps (a search's working copy of a million
// columns, which then holds its column lists only).
#pragma once

#include <cstddef>
#include <vector>

#include "algorithms/search/reduction.hpp"
#include "core/instance.hpp"
#include "core/sparse_bin_mat.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// Inst: Instance, or WideInstance for more rows.
template <typename Inst>
struct BasicRowSource {
    using Row = row_index_t<Inst>;

    const SparseBinMat<cidx>* packed = nullptr;  // the row lists, when packed

    const Inst* input = nullptr;  // otherwise: the instance the working one was cut from
    std::vector<Row> input_row;   // working row -> row of `input`
    std::vector<cidx> work_col;   // column of `input` -> working column, or removed_col

    // Nothing cut: the working instance has the rows and columns of `in`.
    void reset(const Inst& in);
    // Follows a fix_columns call on the working instance, which wrote `maps`
    // and left `nrows` rows.
    void cut(const ReductionMaps& maps, std::size_t nrows);

    // Unpacked: row i's list in columns of `input`, removed ones included;
    // work_col maps them.
    decltype(auto) input_list(std::size_t i) const {
        return input->rows[static_cast<std::size_t>(input_row[i])];
    }

    // Calls f(j) for the columns j of row i, in the order of the row list:
    // columns keep the order of `input` through every cut.
    template <typename F>
    void for_each(std::size_t i, F&& f) const {
        if (packed != nullptr) {
            for (cidx j : (*packed)[i]) f(j);
            return;
        }
        const cidx* map = work_col.data();
        for (cidx o : input_list(i)) {
            cidx j = map[o];
            if (j != removed_col) f(j);
        }
    }
};

using RowSource = BasicRowSource<Instance>;

// Calls f(j) for the columns j of row i of `inst`: from its own row list, or
// from `source` when the instance keeps none.
template <typename Inst, typename F>
inline void for_each_in_row(const Inst& inst, const BasicRowSource<Inst>* source, std::size_t i,
                            F&& f) {
    if (source != nullptr) {
        source->for_each(i, f);
        return;
    }
    for (cidx j : inst.rows[i]) f(j);
}

}  // namespace kov
