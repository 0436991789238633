#include "algorithms/search/three_phase.hpp"

#include <algorithm>
#include <chrono>

#include "algorithms/search/subgradient.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"

namespace kov {

namespace {

// The instance's own sixteen-lane layout pays while it is about as small as
// a core's cache: on rail507 (0.4 million nonzeros) pricing and column
// fixing take half the time with it, while on a million columns (11 million
// nonzeros) the pass is bound by memory either way, and the layout, rebuilt
// after every fixing, costs that time back and a second copy of the
// nonzeros.
inline constexpr std::uint64_t inst_lanes_max_nnz = std::uint64_t{1} << 20;

// Starting multipliers: for each row, the smallest cost per row among the
// core columns that cover it.
void initial_multipliers(const Instance& core, ridx nrows, std::vector<float>& mults) {
    mults.assign(static_cast<std::size_t>(nrows), float_max);
    auto ncols = core.cols.size();
    for (std::uint64_t j = 0; j < ncols; ++j) {
        auto col = core.cols[j];
        float per_row = core.costs[j] / static_cast<float>(col.size());
        for (ridx i : col) mults[static_cast<std::size_t>(i)] = std::min(mults[static_cast<std::size_t>(i)], per_row);
    }
}

}  // namespace

void ThreePhase::store_best(const Environment& env, float cost) {
    best_sol.cost = cost;
    best_sol.idxs.assign(fixing.fixed_cols.begin(), fixing.fixed_cols.end());
    for (cidx j : core_sol.idxs)
        best_sol.idxs.push_back(
            fixing.col_map[static_cast<std::size_t>(core.col_map[static_cast<std::size_t>(j)])]);
    if (env.covers == nullptr) return;
    if (outer == nullptr) {
        env.covers->found(best_sol.idxs, best_sol.cost);
        return;
    }
    reported.assign(outer->fixed_cols.begin(), outer->fixed_cols.end());
    for (cidx j : best_sol.idxs) reported.push_back(outer->col_map[static_cast<std::size_t>(j)]);
    env.covers->found(reported, best_sol.cost + outer->fixed_cost);
}

void ThreePhase::lay_out(const Instance& inst) {
    // A search on a large instance (one that reads its rows through a
    // source) goes without: only its last iterations, on a small remainder,
    // would gain, while the layout would add to the search's peak memory.
    lanes_on = source == nullptr && inst.cols.idxs.size() <= inst_lanes_max_nnz;
    if (lanes_on) inst_lanes.build(inst);
}

float ThreePhase::price(const Instance& inst, const std::vector<float>& u) {
    float lb = pricer.price(inst, u, core, lanes_on ? &inst_lanes : nullptr, source);
    core_lanes.build(core.inst);
    return lb;
}

SearchResult ThreePhase::operator()(const Environment& env, Instance& inst) {
    auto call_start = std::chrono::steady_clock::now();
    auto m0 = static_cast<ridx>(inst.rows.size());
    build_initial_core(inst, core, source);
    core_lanes.build(core.inst);
    lay_out(inst);
    initial_multipliers(core.inst, m0, best_mults);
    fixing.reset(static_cast<cidx>(inst.cols.size()), m0);

    core_sol.idxs.clear();
    const RowSource core_rows = core.row_source();
    core_sol.cost = greedy(core.inst, best_mults, core.inst.costs, core_sol.idxs, no_cap, float_max,
                           &core_rows);
    store_best(env, core_sol.cost + fixing.fixed_cost);

    if (m0 > 0) {
        cidx fix_extra = std::max<cidx>(1, m0 / 200);
        for (std::uint64_t iter = 0;; ++iter) {
            auto iter_start = std::chrono::steady_clock::now();
            log(env, 2, "3PHS> Three-phase iteration {}:\n", iter);
            float fixed = fixing.fixed_cost;
            auto [best_lb, step] = subgradient(env, inst, best_sol.cost - fixed);
            if (iter == 0) {
                best_dual.mults.assign(best_mults.begin(), best_mults.end());
                best_dual.lb = best_lb;
            }
            if (best_lb + fixed >= best_sol.cost - env.epsilon) break;
            if (time_limit_passed(env)) break;

            if (heuristic(env, best_sol.cost - fixed, step))
                store_best(env, core_sol.cost + fixed);

            column_fixing(env, inst, fix_extra);
            float lb = price(inst, best_mults);
            for (float& u : best_mults) u *= rnd_real(env.rnd, 0.9f, 1.1f);

            float lb_total = lb + fixing.fixed_cost;
            log(env, 2, "3PHS> Remaining rows:     {}\n", inst.rows.size());
            log(env, 2, "3PHS> Remaining columns:  {}\n", inst.cols.size());
            log(env, 2, "3PHS> Core instance cols: {}\n", core.inst.cols.size());
            log(env, 2, "3PHS> Fixed cost:         {:.2f}\n", fixing.fixed_cost);
            log(env, 2, "3PHS> Best solution:      {:.2f}\n", best_sol.cost);
            log(env, 2, "3PHS> Current LB:         {:.2f}\n", lb_total);
            log(env, 2, "3PHS> Iteration time:     {:.2f}s\n\n", elapsed_secs(iter_start));
            if (lb_total >= best_sol.cost - env.epsilon) break;
            if (inst.rows.empty()) break;
        }
    }
    log(env, 2, "3PHS> Best solution: {:.2f}, time: {:.2f}s\n\n", best_sol.cost,
        elapsed_secs(call_start));
    return {best_sol, best_dual};
}

}  // namespace kov
