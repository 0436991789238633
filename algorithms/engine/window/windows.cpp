#include "algorithms/engine/window/windows.hpp"

#include <algorithm>
#include <chrono>

#include "algorithms/engine/run/anytime.hpp"
#include "algorithms/engine/run/wide_search.hpp"
#include "core/exact_sum.hpp"
#include "core/limits.hpp"
#include "core/sparse_bin_mat.hpp"

namespace kov {

namespace {

// How often a window's search looks at the caller's stop flag.
constexpr std::chrono::milliseconds stop_poll{20};

}  // namespace

void WideWindows::grow(const WideInstance& inst, std::size_t first, std::size_t max_free,
                       std::span<const wide_ridx> order) {
    const std::size_t m = inst.rows.size();
    first %= m;
    free_rows_.clear();
    freed_.clear();
    // Frees cover column j; undone, with false, when the rows it would free
    // take the free rows past the limit.
    auto free_column = [&](cidx j) {
        const std::size_t before = free_rows_.size();
        for (wide_ridx r : inst.cols[static_cast<std::size_t>(j)])
            if (--count_[static_cast<std::size_t>(r)] == 0) free_rows_.push_back(r);
        if (free_rows_.size() <= max_free) {
            state_[static_cast<std::size_t>(j)] = 2;
            freed_.push_back(j);
            return true;
        }
        free_rows_.resize(before);
        for (wide_ridx r : inst.cols[static_cast<std::size_t>(j)]) ++count_[static_cast<std::size_t>(r)];
        return false;
    };
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t at = (first + k) % m;
        const auto r = order.empty() ? at : static_cast<std::size_t>(order[at]);
        step_.next = at;
        for (cidx j : inst.rows[r])
            if (state_[static_cast<std::size_t>(j)] == 1 && !free_column(j)) return;
        step_.next = (at + 1) % m;
    }
}

void WideWindows::build(const WideInstance& inst) {
    std::sort(free_rows_.begin(), free_rows_.end());
    for (std::size_t k = 0; k < free_rows_.size(); ++k)
        row_new_[static_cast<std::size_t>(free_rows_[k])] = static_cast<std::int32_t>(k);
    if (++stamp_ == 0) {
        std::fill(col_seen_.begin(), col_seen_.end(), 0u);
        stamp_ = 1;
    }
    sub_cols_.clear();
    for (wide_ridx r : free_rows_)
        for (cidx j : inst.rows[static_cast<std::size_t>(r)]) {
            auto& seen = col_seen_[static_cast<std::size_t>(j)];
            if (seen != stamp_) seen = stamp_, sub_cols_.push_back(j);
        }
    std::sort(sub_cols_.begin(), sub_cols_.end());
    sub_.cols.clear();
    sub_.costs.clear();
    sub_given_.clear();
    for (cidx j : sub_cols_) {
        list_.clear();
        for (wide_ridx r : inst.cols[static_cast<std::size_t>(j)]) {
            const std::int32_t at = row_new_[static_cast<std::size_t>(r)];
            if (at >= 0) list_.push_back(static_cast<ridx>(at));
        }
        sub_.cols.push_back(list_);
        sub_.costs.push_back(inst.costs[static_cast<std::size_t>(j)]);
        sub_given_.push_back(inst.given_costs[static_cast<std::size_t>(j)]);
    }
    fill_rows_from_cols(sub_.cols, static_cast<ridx>(free_rows_.size()), sub_.rows);
    step_.free_rows = free_rows_.size();
    step_.free_cols = sub_cols_.size();
}

const WideWindowStep& WideWindows::operator()(const Environment& env, const WideInstance& inst,
                                               const std::vector<cidx>& cover, std::size_t first,
                                               std::size_t max_free,
                                               std::span<const wide_ridx> order) {
    const std::size_t m = inst.rows.size(), n = inst.cols.size();
    step_ = WideWindowStep{};
    result_.assign(cover.begin(), cover.end());
    step_.before = step_.after = exact_cost(inst.given_costs, cover).nearest;
    if (m == 0) return step_;
    count_.assign(m, 0);
    state_.assign(n, 0);
    row_new_.assign(m, -1);
    col_seen_.resize(n, 0);
    for (cidx j : cover) {
        state_[static_cast<std::size_t>(j)] = 1;
        for (wide_ridx r : inst.cols[static_cast<std::size_t>(j)]) ++count_[static_cast<std::size_t>(r)];
    }
    grow(inst, first, std::min<std::size_t>(max_free, max_rows), order);
    if (free_rows_.empty()) return step_;
    build(inst);

    // The freed columns cover the free rows; one that touches none of them
    // (freed with a row whose other cover columns stayed) is left out: the
    // kept columns cover its rows.
    Solution start;
    for (cidx j : freed_) {
        auto at = std::lower_bound(sub_cols_.begin(), sub_cols_.end(), j);
        if (at != sub_cols_.end() && *at == j)
            start.idxs.push_back(static_cast<cidx>(at - sub_cols_.begin()));
    }
    start.cost = exact_cost(sub_given_, start.idxs).rounded;
    SolveOptions options;
    options.threads = 1;
    options.seed = env.rnd.next();
    options.prove = false;   // a window's tree would rarely close in its time
    AnytimeSearch search(env, sub_, start, options, sub_given_);
    search.start();
    while (!search.wait_for(stop_poll))
        if (env.stop != nullptr && env.stop->load(std::memory_order_relaxed)) search.request_stop();
    const AnytimeResult found = search.finish();

    std::vector<cidx> better;
    better.reserve(cover.size());
    for (cidx j : cover)
        if (state_[static_cast<std::size_t>(j)] == 1) better.push_back(j);
    for (cidx k : found.sol.idxs) better.push_back(sub_cols_[static_cast<std::size_t>(k)]);
    if (found.sol.idxs.empty()) return step_;
    const double cost = exact_cost(inst.given_costs, better).nearest;
    if (!(cost < step_.before)) return step_;
    result_ = std::move(better);
    drop_redundant_columns(inst, result_, count_);
    step_.after = exact_cost(inst.given_costs, result_).nearest;
    return step_;
}

}  // namespace kov
