/*
 * Builds a cover by repeated least-score picks from a heap whose scores may be out of date. Each
 * non-empty column enters with its score on uncovered rows; a popped one is scored again on the
 * current covered flags, then taken, discarded or pushed back. Redundant columns leave after the
 * last pick, and the cost is summed only then, so it is that of the columns left.
 */
#include "algorithms/engine/bound/lazy_greedy.hpp"

#include <algorithm>
#include <functional>
#include <span>

#include "algorithms/kernels/score_lanes.hpp"
#include "core/instance.hpp"
#include "core/wide_instance.hpp"

namespace kov {

template <typename Inst>
float LazyGreedy<Inst>::operator()(const Inst& inst, const std::vector<float>& mults,
                                   const std::vector<float>& score_costs,
                                   std::vector<cidx>& cover) {
    const std::size_t m = inst.rows.size(), n = inst.cols.size();
    covered_.assign(m, 0);
    cover.clear();
    std::size_t left = m;
    // The column's score now: its score cost with the multipliers of its
    // covered rows, over its open rows.
    auto score_of = [&](std::size_t j) {
        float g = score_costs[j];
        std::int32_t open = 0;
        for (auto r : inst.cols[j]) {
            if (covered_[static_cast<std::size_t>(r)]) g = g + mults[static_cast<std::size_t>(r)];
            else ++open;
        }
        return score_lanes::score(g, open);
    };
    heap_.clear();
    heap_.reserve(n);
    for (std::size_t j = 0; j < n; ++j)
        if (!inst.cols[j].empty()) heap_.emplace_back(score_of(j), static_cast<cidx>(j));
    // Least score first; among equal scores the lower column, as the
    // search's greedy (algorithms/search/greedy) with its first least entry.
    auto later = std::greater<std::pair<float, cidx>>{};
    std::make_heap(heap_.begin(), heap_.end(), later);
    while (left > 0 && !heap_.empty()) {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        auto [was, j] = heap_.back();
        heap_.pop_back();
        const auto sj = static_cast<std::size_t>(j);
        const float now = score_of(sj);
        if (now == float_max) continue;  // it covers nothing new
        // Pairs are compared, so an equal score still yields to a lower column. An entry pushed at
        // 2.0 and now worth 3.5 goes back if the front holds 3.0, but is taken if it holds 4.0.
        if (now > was && !heap_.empty() && std::pair{now, j} > heap_.front()) {
            heap_.emplace_back(now, j);
            std::push_heap(heap_.begin(), heap_.end(), later);
            continue;
        }
        cover.push_back(j);
        for (auto r : inst.cols[sj]) {
            auto& c = covered_[static_cast<std::size_t>(r)];
            // Only the first covering of a row lowers the count; counting repeats would end the
            // picks with rows still open.
            if (!c) c = 1, --left;
        }
    }
    drop_(inst, std::span<const float>(inst.costs), cover);
    float cost = 0.0f;
    for (cidx j : cover) cost = cost + inst.costs[static_cast<std::size_t>(j)];
    return cost;
}

template class LazyGreedy<Instance>;
template class LazyGreedy<WideInstance>;

}  // namespace kov
