#include "algorithms/engine/window/sub_instance.hpp"

#include <algorithm>

#include "core/sparse_bin_mat.hpp"

namespace kov {

template <typename Inst, typename Sub>
void SubInstance<Inst, Sub>::start_rows(const Inst& inst) {
    // Only the rows of the last build go back to -1: a window of a million
    // rows touches a few thousand.
    if (row_new_.size() != inst.rows.size()) {
        row_new_.assign(inst.rows.size(), -1);
    } else {
        for (Row r : rows_) row_new_[static_cast<std::size_t>(r)] = -1;
    }
    rows_.clear();
}

template <typename Inst, typename Sub>
void SubInstance<Inst, Sub>::free_rows(const Inst& inst, std::vector<Row>& rows) {
    start_rows(inst);
    std::sort(rows.begin(), rows.end());
    for (Row r : rows) add_row(static_cast<std::size_t>(r));
}

template <typename Inst, typename Sub>
void SubInstance<Inst, Sub>::collect_columns(const Inst& inst) {
    // One byte a column, cleared again from the list it marked.
    if (col_seen_.size() != inst.cols.size()) col_seen_.assign(inst.cols.size(), 0);
    cols_.clear();
    for (Row r : rows_)
        for (cidx j : inst.rows[static_cast<std::size_t>(r)]) {
            auto& seen = col_seen_[static_cast<std::size_t>(j)];
            if (seen) continue;
            seen = 1;
            cols_.push_back(j);
        }
    for (cidx j : cols_) col_seen_[static_cast<std::size_t>(j)] = 0;
    // In the instance's order, so that a search of the sub-instance meets
    // columns as a search of the whole instance would.
    std::sort(cols_.begin(), cols_.end());
}

template <typename Inst, typename Sub>
void SubInstance<Inst, Sub>::build(const Inst& inst, std::span<const double> given) {
    sub_.cols.clear();
    sub_.costs.clear();
    given_.clear();
    std::size_t kept = 0;
    for (cidx j : cols_) {
        const auto sj = static_cast<std::size_t>(j);
        list_.clear();
        for (auto r : inst.cols[sj]) {
            const std::int32_t at = row_new_[static_cast<std::size_t>(r)];
            if (at >= 0) list_.push_back(static_cast<row_index_t<Sub>>(at));
        }
        if (list_.empty()) continue;  // it covers nothing here: no cheaper cover needs it
        cols_[kept++] = j;
        sub_.cols.push_back(list_);
        sub_.costs.push_back(inst.costs[sj]);
        if (!given.empty()) given_.push_back(given[sj]);
    }
    cols_.resize(kept);
    const auto m = static_cast<row_index_t<Sub>>(rows_.size());
    if constexpr (is_wide<Sub>) {
        sub_.given_costs = given_.empty() ? std::vector<double>(sub_.costs.begin(), sub_.costs.end())
                                          : given_;
        fill_packed_rows_from_cols(sub_.cols, m, sub_.rows);
    } else {
        fill_rows_from_cols(sub_.cols, m, sub_.rows);
    }
}

template <typename Inst, typename Sub>
cidx SubInstance<Inst, Sub>::sub_column(cidx j) const {
    auto at = std::lower_bound(cols_.begin(), cols_.end(), j);
    return at != cols_.end() && *at == j ? static_cast<cidx>(at - cols_.begin()) : cidx{-1};
}

template <typename Inst, typename Sub>
void SubInstance<Inst, Sub>::append_columns(std::span<const cidx> sub_cols,
                                            std::vector<cidx>& out) const {
    for (cidx k : sub_cols) out.push_back(cols_[static_cast<std::size_t>(k)]);
}

template class SubInstance<Instance, Instance>;
template class SubInstance<WideInstance, Instance>;
template class SubInstance<WideInstance, WideInstance>;

}  // namespace kov
