/*
 * Cuts a window out of a cover and joins a searched one back to the rest. open() counts the cover
 * columns on each row, lets grow() free columns until the row limit stops it, and builds the
 * sub-instance with the freed columns as its starting cover. close() adds the cover found to the
 * columns still marked kept, so it relies on the column states that the last open() left.
 */
#include "algorithms/engine/window/windows.hpp"

#include <algorithm>

#include "core/limits.hpp"

namespace kov {

template <typename Inst>
void Windows<Inst>::grow(const Inst& inst, std::size_t first, std::size_t max_free,
                         std::span<const Row> order) {
    const std::size_t m = inst.rows.size();
    // open() has returned already when m is 0, so the remainder is defined.
    first %= m;
    std::vector<std::uint32_t>& count = drop_.count();
    free_rows_.clear();
    freed_.clear();
    // Frees cover column j; undone, with false, when the rows it would free
    // take the free rows past the limit.
    auto free_column = [&](cidx j) {
        const std::size_t before = free_rows_.size();
        // A row becomes free only when its last kept column goes, so it is listed once however
        // many columns covered it.
        for (auto r : inst.cols[static_cast<std::size_t>(j)])
            if (--count[static_cast<std::size_t>(r)] == 0) free_rows_.push_back(r);
        if (free_rows_.size() <= max_free) {
            state_[static_cast<std::size_t>(j)] = 2;
            freed_.push_back(j);
            return true;
        }
        free_rows_.resize(before);
        for (auto r : inst.cols[static_cast<std::size_t>(j)]) ++count[static_cast<std::size_t>(r)];
        return false;
    };
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t at = (first + k) % m;
        const auto r = order.empty() ? at : static_cast<std::size_t>(order[at]);
        // Set before the row's columns are tried, so that a refusal leaves next at this row. With
        // m = 5 and first = 7 the walk starts at 2; if position 4 is refused, next is 4. Columns
        // of that row freed before the refusal stay freed.
        step_.next = at;
        for (cidx j : inst.rows[r])
            if (state_[static_cast<std::size_t>(j)] == 1 && !free_column(j)) return;
        step_.next = (at + 1) % m;
    }
}

template <typename Inst>
bool Windows<Inst>::open(const Inst& inst, std::span<const double> given,
                         const std::vector<cidx>& cover, std::size_t first, std::size_t max_free,
                         std::span<const Row> order) {
    const std::size_t m = inst.rows.size(), n = inst.cols.size();
    step_ = WindowStep{};
    given_cover_.assign(cover.begin(), cover.end());
    result_.clear();  // cover() is the cover given until a cheaper one
    // Equal costs make improved() false, so cover() returns the given cover on every early return.
    step_.before = step_.after = exact_cost(given, cover).nearest;
    if (m == 0) return false;
    std::vector<std::uint32_t>& count = drop_.count();
    count.assign(m, 0);
    state_.assign(n, 0);
    for (cidx j : cover) {
        state_[static_cast<std::size_t>(j)] = 1;
        for (auto r : inst.cols[static_cast<std::size_t>(j)]) ++count[static_cast<std::size_t>(r)];
    }
    grow(inst, first, std::min<std::size_t>(max_free, max_rows), order);
    if (free_rows_.empty()) return false;
    sub_.free_rows(inst, free_rows_);
    sub_.collect_columns(inst);
    sub_.build(inst, given);
    step_.free_rows = sub_.rows().size();
    step_.free_cols = sub_.cols().size();
    // The freed columns cover the free rows; one that touches none of them
    // (freed with a row whose other cover columns stayed) is left out: the
    // kept columns cover its rows.
    start_.clear();
    for (cidx j : freed_) {
        const cidx k = sub_.sub_column(j);
        if (k >= 0) start_.push_back(k);
    }
    return true;
}

template <typename Inst>
const WindowStep& Windows<Inst>::close(const Inst& inst, std::span<const double> given,
                                       const std::vector<cidx>& found) {
    if (found.empty()) return step_;
    std::vector<cidx> better;
    better.reserve(given_cover_.size());
    for (cidx j : given_cover_)
        if (state_[static_cast<std::size_t>(j)] == 1) better.push_back(j);
    sub_.append_columns(found, better);
    // Equal cost is no gain: the given cover stays.
    if (!(exact_cost(given, better).nearest < step_.before)) return step_;
    // Dropping redundant columns can lower the cost further, so it is summed again below.
    drop_(inst, given, better);
    result_ = std::move(better);
    step_.after = exact_cost(given, result_).nearest;
    return step_;
}

template class Windows<Instance>;
template class Windows<WideInstance>;

}  // namespace kov
