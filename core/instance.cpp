/*
 * Grows a set covering instance column by column, then checks its row numbering and builds the
 * transposed row lists. Preparing derives the row count from the largest index and writes `rows`
 * only after the checks have passed. Columns added later appear in `rows` only after another
 * prepare.
 */
#include "core/instance.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace kov {

std::uint64_t Instance::add(std::span<const ridx> idxs, float cost) {
    if (cost < 0.0f) throw std::runtime_error("Costs must be non-negative.");
    cols.push_back(idxs);
    costs.push_back(cost);
    return costs.size() - 1;
}

namespace {

// Number of rows implied by the largest element, rejecting negative elements.
std::uint64_t implied_row_count(const SparseBinMat<ridx>& cols) {
    std::uint64_t d = 0;
    auto ncols = cols.size();
    for (std::uint64_t j = 0; j < ncols; ++j)
        for (ridx r : cols[j]) {
            if (r < 0)
                throw std::runtime_error(fmt::format(
                    "Column {} holds the negative row index {}. Please make sure that the n "
                    "items are indexed from 0 to n-1.",
                    j, r));
            auto next = static_cast<std::uint64_t>(r) + 1;
            d = next > d ? next : d;
        }
    return d;
}

}  // namespace

void Instance::prepare() {
    std::uint64_t d = implied_row_count(cols);
    std::uint64_t nnz = cols.idxs.size();
    // Each row needs an entry, so fewer entries than rows already means a gap: a lone column {5}
    // implies 6 rows from 1 entry. Testing this first also keeps the bitmap below no larger than
    // the data.
    if (nnz < d)
        throw std::runtime_error(fmt::format(
            "Item index out of bounds. Maximum index is {} but size is {}. Please make sure "
            "that the n items are indexed from 0 to n-1.",
            d, nnz));
    std::vector<bool> covered(d, false);
    for (ridx r : cols.idxs) covered[static_cast<std::size_t>(r)] = true;
    for (std::uint64_t i = 0; i < d; ++i)
        if (!covered[i]) throw std::runtime_error(fmt::format("Item {} not contained in any set.", i));
    // Must come before `d` is cast to ridx.
    if (d > 32767)
        throw std::length_error(fmt::format(
            "Too many rows: row index {} implies {} rows, but an instance holds at most 32767.",
            d - 1, d));
    fill_exact_rows_from_cols(cols, static_cast<ridx>(d), rows);
}

}  // namespace kov
