/*
 * Keeps the maps between a working instance and its input current: reset starts them as
 * identities, and each cut composes them with the latest renumbering.
 */
#include "algorithms/search/row_source.hpp"

#include <algorithm>
#include <numeric>

namespace kov {

template <typename Inst>
void BasicRowSource<Inst>::reset(const Inst& in) {
    input = &in;
    input_row.resize(in.rows.size());
    std::iota(input_row.begin(), input_row.end(), Row{0});
    work_col.resize(in.cols.size());
    std::iota(work_col.begin(), work_col.end(), cidx{0});
}

template <typename Inst>
void BasicRowSource<Inst>::cut(const ReductionMaps& maps, std::size_t nrows) {
    if (nrows == 0) {
        // fix_columns covered every row and wrote no numbering.
        input_row.clear();
        std::fill(work_col.begin(), work_col.end(), removed_col);
        return;
    }
    // Compacting in place works because kept rows keep their order, so no write lands on an unread
    // entry: rows {4, 7, 9} with the middle one removed become {4, 9}.
    for (std::size_t i = 0; i < maps.row_new.size(); ++i)
        if (maps.row_new[i] != removed_row)
            input_row[static_cast<std::size_t>(maps.row_new[i])] = input_row[i];
    input_row.resize(nrows);
    for (cidx& j : work_col)
        if (j != removed_col) j = maps.col_new[static_cast<std::size_t>(j)];
}

template struct BasicRowSource<Instance>;
template struct BasicRowSource<WideInstance>;

}  // namespace kov
