// The bound engine's covers: the greedy of the multipliers it runs on, and
// the best greedy cover of its best multipliers and of small steps from them.
#include <algorithm>
#include <chrono>
#include <limits>

#include "algorithms/engine/bound/bound_engine.hpp"
#include "algorithms/search/subgradient.hpp"
#include "core/clock.hpp"

namespace kov {

// A cover of what the iterations run on, by the search's greedy; on 32-bit
// rows by the lazy one, whose picks scale to millions of open rows.
template <typename Inst>
float BasicBoundEngine<Inst>::build_cover(const std::vector<float>& at,
                                          const std::vector<float>& score_costs,
                                          std::vector<cidx>& out, float cutoff) {
    if constexpr (is_wide<Inst>) {
        return lazy(*work_, at, score_costs, out);
    } else {
        const auto core_rows = core.row_source();
        return greedy(*work_, at, score_costs, out, std::numeric_limits<cidx>::max(), cutoff,
                      whole_ ? nullptr : &core_rows);
    }
}

template <typename Inst>
const std::vector<cidx>& BasicBoundEngine<Inst>::greedy_cover(const Inst& inst,
                                                             std::uint64_t rounds,
                                                             const std::atomic<bool>* stop,
                                                             double seconds) {
    const auto started = std::chrono::steady_clock::now();
    cover_cols.clear();
    if (inst.rows.empty()) return cover_cols;
    if (!whole_) pricer.price(inst, result.mults, core);
    mults.assign(result.mults.begin(), result.mults.end());
    float best = float_max;
    for (std::uint64_t k = 0; k < std::max<std::uint64_t>(rounds, 1); ++k) {
        if (k > 0 && stop != nullptr && stop->load(std::memory_order_relaxed)) break;
        if (k > 0 && elapsed_secs(started) > seconds) break;
        float lb = lagrangian_solution(*work_, mults, core_rc, lagr_cols);
        cover.clear();
        float cost = build_cover(mults, core_rc, cover, best);
        if (cost < best) {
            best = cost;
            best_cover.assign(cover.begin(), cover.end());
        }
        count_columns(*work_, lagr_cols, row_cover);
        float norm = subgradient_norm(row_cover);
        // A Lagrangian solution covering every row once is a cover no step improves.
        if (norm < 0.5f) break;
        update_multipliers(mults, best, lb, cover_step, norm, row_cover);
    }
    for (cidx j : best_cover)
        cover_cols.push_back(whole_ ? j : core.col_map[static_cast<std::size_t>(j)]);
    return cover_cols;
}

template float BasicBoundEngine<Instance>::build_cover(const std::vector<float>&,
                                                     const std::vector<float>&,
                                                     std::vector<cidx>&, float);
template float BasicBoundEngine<WideInstance>::build_cover(const std::vector<float>&,
                                                         const std::vector<float>&,
                                                         std::vector<cidx>&, float);
template const std::vector<cidx>& BasicBoundEngine<Instance>::greedy_cover(
    const Instance&, std::uint64_t, const std::atomic<bool>*, double);
template const std::vector<cidx>& BasicBoundEngine<WideInstance>::greedy_cover(
    const WideInstance&, std::uint64_t, const std::atomic<bool>*, double);

}  // namespace kov
