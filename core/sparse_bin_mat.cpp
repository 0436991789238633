#include "core/sparse_bin_mat.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace kov {

namespace {

// Throws for the first element outside 0 .. nrows-1, naming its list.
template <typename R>
void check_elements(const SparseBinMat<R>& cols, R nrows) {
    R lo = 0;
    R hi = 0;
    for (R r : cols.idxs) {
        lo = r < lo ? r : lo;
        hi = r > hi ? r : hi;
    }
    if (lo >= 0 && (cols.idxs.empty() || hi < nrows)) return;
    auto ncols = static_cast<cidx>(cols.size());
    for (cidx j = 0; j < ncols; ++j)
        for (R r : cols[j])
            if (r < 0 || r >= nrows)
                throw std::invalid_argument(fmt::format(
                    "Row index {} of column {} is out of range: the rows are numbered 0 to {}.",
                    r, j, nrows - 1));
}

// Appends every column's index to the lists of its rows, columns in order.
void append_columns(const SparseBinMat<ridx>& cols, std::vector<std::vector<cidx>>& rows) {
    auto ncols = static_cast<cidx>(cols.size());
    for (cidx j = 0; j < ncols; ++j)
        for (ridx r : cols[j]) rows[static_cast<std::size_t>(r)].push_back(j);
}

}  // namespace

void fill_rows_from_cols(const SparseBinMat<ridx>& cols, ridx nrows,
                         std::vector<std::vector<cidx>>& rows) {
    if (nrows >= 0) check_elements(cols, nrows);
    // A negative count converts to a size above max_size(): std::length_error,
    // thrown before anything is changed.
    rows.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(nrows)));
    if (nrows == 0) return;
    auto reserve = static_cast<std::size_t>(static_cast<std::int32_t>(cols.idxs.size()) / nrows);
    for (auto& row : rows) {
        row.clear();
        row.reserve(reserve);
    }
    append_columns(cols, rows);
}

void fill_exact_rows_from_cols(const SparseBinMat<ridx>& cols, ridx nrows,
                               std::vector<std::vector<cidx>>& rows) {
    if (nrows >= 0) check_elements(cols, nrows);
    rows.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(nrows)));
    std::vector<std::size_t> counts(rows.size(), 0);
    for (ridx r : cols.idxs) ++counts[static_cast<std::size_t>(r)];
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A list with more room than it needs gives the room back.
        std::vector<cidx>().swap(rows[i]);
        rows[i].reserve(counts[i]);
    }
    append_columns(cols, rows);
}

template <typename R>
void fill_packed_rows_from_cols(const SparseBinMat<R>& cols, std::type_identity_t<R> nrows,
                                SparseBinMat<cidx>& rows) {
    if (nrows < 0) throw std::length_error(fmt::format("Cannot transpose into {} rows.", nrows));
    check_elements(cols, nrows);
    auto m = static_cast<std::size_t>(nrows);
    // begs[r + 1] counts row r, then, summed, begs[r + 1] is where row r
    // starts; each column advances the start of its rows, which leaves
    // begs[r + 1] at the end of row r, where it belongs.
    rows.begs.assign(m + 2, 0);
    for (R r : cols.idxs) ++rows.begs[static_cast<std::size_t>(r) + 2];
    for (std::size_t r = 2; r < m + 2; ++r) rows.begs[r] += rows.begs[r - 1];
    rows.idxs.resize(cols.idxs.size());
    auto ncols = static_cast<cidx>(cols.size());
    for (cidx j = 0; j < ncols; ++j)
        for (R r : cols[j]) rows.idxs[rows.begs[static_cast<std::size_t>(r) + 1]++] = j;
    rows.begs.pop_back();
}

template void fill_packed_rows_from_cols<ridx>(const SparseBinMat<ridx>&, ridx,
                                               SparseBinMat<cidx>&);
template void fill_packed_rows_from_cols<std::int32_t>(const SparseBinMat<std::int32_t>&,
                                                       std::int32_t, SparseBinMat<cidx>&);

}  // namespace kov
