// The heuristic phase of a three-phase iteration: from the best multipliers
// of the subgradient phase, repeated small subgradient steps on the core, each
// followed by the greedy heuristic, keeping the cheapest cover.
#include <chrono>

#include "algorithms/search/subgradient.hpp"
#include "algorithms/search/three_phase.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"

namespace kov {

bool ThreePhase::heuristic(const Environment& env, float ub, float step) {
    core_sol.idxs.clear();
    core_sol.cost = ub;
    bool improved = false;
    auto start = std::chrono::steady_clock::now();
    lagr_lb = -float_max;
    lagr_cols.clear();
    mults.assign(best_mults.begin(), best_mults.end());

    float best_h = -float_max;
    const RowSource core_rows = core.row_source();
    for (std::uint64_t k = 0; k < env.heur_iters; ++k) {
        lagr_lb = lagrangian_solution(core.inst, core_lanes, mults, reduced_costs, lagr_cols);
        count_columns(core.inst, lagr_cols, row_cover);
        float norm = subgradient_norm(row_cover);

        if (lagr_lb > best_h) {
            best_h = lagr_lb;
            best_mults.assign(mults.begin(), mults.end());
        }
        if (best_h >= core_sol.cost - env.epsilon) return improved;

        greedy_sol.idxs.clear();
        greedy_sol.cost =
            greedy(core.inst, mults, reduced_costs, greedy_sol.idxs, no_cap, core_sol.cost,
                   &core_rows);
        log(env, 4, "HEUR> {:4}: Greedy solution {:.2f}\n", k, greedy_sol.cost);
        // The greedy returns at least its cutoff when it found nothing
        // cheaper, and then an unpruned list: once costs pass 2^24, or with
        // epsilon at most 0, the first test alone would take that.
        if (greedy_sol.cost <= core_sol.cost - env.epsilon && greedy_sol.cost < core_sol.cost) {
            core_sol.idxs.assign(greedy_sol.idxs.begin(), greedy_sol.idxs.end());
            core_sol.cost = greedy_sol.cost;
            improved = true;
            log(env, 3, "HEUR> {:4}: Improved solution {:.2f}\n", k, core_sol.cost);
        }
        if (norm < 0.999f) {
            log(env, 3, "HEUR> {:4} Found optimal solution.\n", k);
            best_mults.assign(mults.begin(), mults.end());
            return improved;
        }
        update_multipliers(mults, core_sol.cost, lagr_lb, step, norm, row_cover);
        if (time_limit_passed(env)) break;
    }
    log(env, 3, "HEUR> Heuristic phase ended in {:.2f}s\n\n", elapsed_secs(start));
    return improved;
}

}  // namespace kov
