// The subgradient phase of a three-phase iteration: optimises the
// multipliers on the core, prices the whole instance now and then to renew
// the core, and returns the best priced bound and the final step size.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "algorithms/kernels/selection.hpp"
#include "algorithms/search/subgradient.hpp"
#include "algorithms/search/three_phase.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"

namespace kov {

namespace {

// The schedule of the phase.
// Iterations: at most this many per row of the instance.
constexpr std::uint64_t iters_per_row = 10;
// Step size: it starts here, and every `step_window` iterations it is cut by
// `step_cut` when the core bound swung by more than `swinging` (relative)
// within the window, or grows by `step_growth` when it moved by at most
// `steady`; it stays within [least_step, most_step].
constexpr float first_step = 0.1f;
constexpr std::uint64_t step_window = 20;
constexpr float swinging = 0.01f;
constexpr float steady = 0.001f;
constexpr float step_cut = 0.5f;
constexpr float step_growth = 1.5f;
constexpr float least_step = 1e-6f;
constexpr float most_step = 10.0f;
// Slow progress ends the phase; it is tested every this many iterations,
// against the environment's abs_subgrad_exit and rel_subgrad_exit.
constexpr std::uint64_t exit_check_every = 300;
// Pricing: every `first_period` iterations at first; the period grows
// tenfold, fivefold or twofold when the core's bound lies within
// `core_exact`, `core_close` or `core_near` (relative to the upper bound) of
// the priced one, and falls back to `first_period` otherwise. It never
// exceeds `longest_period` nor the rows / `rows_per_period`.
constexpr std::uint64_t first_period = 10;
constexpr std::uint64_t longest_period = 1000;
constexpr std::uint64_t rows_per_period = 3;
constexpr float core_exact = 0.000001f;
constexpr float core_close = 0.02f;
constexpr float core_near = 0.2f;

}  // namespace

ThreePhase::SubgradientOutcome ThreePhase::subgradient(const Environment& env,
                                                       const Instance& inst, float ub) {
    auto m = static_cast<ridx>(inst.rows.size());
    std::uint64_t max_iter = iters_per_row * static_cast<std::uint64_t>(m);
    float step = first_step;
    std::uint64_t next_exit_check = exit_check_every;
    float prev_lb = -float_max;
    std::uint64_t next_step_update = step_window;
    float window_max = -float_max;
    float window_min = float_max;
    float best_core_lb = -float_max;
    float best_lb = -float_max;
    std::uint64_t next_pricing = first_period;
    std::uint64_t period = first_period;
    std::uint64_t max_period =
        std::min<std::uint64_t>(longest_period, static_cast<std::uint64_t>(m) / rows_per_period);

    float cutoff = ub - env.epsilon;
    auto start = std::chrono::steady_clock::now();
    lagr_lb = -float_max;
    lagr_cols.clear();
    mults.assign(best_mults.begin(), best_mults.end());
    log(env, 3, "SUBG> Subgradient start: UB {:.2f}, cutoff {:.2f}\n", ub, cutoff);

    for (std::uint64_t k = 0; k < max_iter; ++k) {
        if (!(cutoff > best_lb)) break;
        lagr_lb = lagrangian_solution(core.inst, core_lanes, mults, reduced_costs, lagr_cols);

        // Count each row's cover by the Lagrangian columns, cheapest first,
        // skipping columns whose rows are all covered already. Sorting
        // (reduced cost, column) pairs by cost makes the comparisons and
        // moves of sorting the columns by their costs, so it leaves the same
        // order, ties included.
        row_cover.assign(static_cast<std::size_t>(m), 0);
        lagr_sorted.clear();
        for (cidx j : lagr_cols)
            lagr_sorted.emplace_back(reduced_costs[static_cast<std::size_t>(j)], j);
        selection::sort(lagr_sorted.data(), lagr_sorted.data() + lagr_sorted.size());
        count_cover(core.inst, lagr_sorted, row_cover);
        float norm = subgradient_norm(row_cover);

        if (lagr_lb > best_core_lb) {
            best_core_lb = lagr_lb;
            log(env, 4, "SUBG> {:4}: Current lower bound: {:.2f}\n", k, lagr_lb);
            best_mults.assign(mults.begin(), mults.end());
        }
        if (norm < 0.999f) {
            log(env, 3, "SUBG> {:4}: Found optimal solution.\n", k);
            best_mults.assign(mults.begin(), mults.end());
            break;
        }
        if (k == next_exit_check) {
            next_exit_check = k + exit_check_every;
            float d = best_core_lb - prev_lb;
            if (d < env.abs_subgrad_exit && d / best_core_lb < env.rel_subgrad_exit) break;
            prev_lb = best_core_lb;
        }
        window_min = std::min(window_min, lagr_lb);
        window_max = std::max(window_max, lagr_lb);
        if (k == next_step_update) {
            next_step_update = k + step_window;
            float ratio = (window_max - window_min) / std::fabs(window_max);
            if (ratio > swinging)
                step *= step_cut;
            else if (ratio <= steady)
                step *= step_growth;
            step = step < least_step ? least_step : (step > most_step ? most_step : step);
            window_max = -float_max;
            window_min = float_max;
        }
        update_multipliers(mults, ub, lagr_lb, step, norm, row_cover);

        if (k == next_pricing && k < max_iter - 1) {
            float lb = price(inst, mults);
            float rel = (best_core_lb - lb) / ub;
            if (rel <= core_exact)
                period = std::min(10 * period, max_period);
            else if (rel <= core_close)
                period = std::min(5 * period, max_period);
            else if (rel <= core_near)
                period = std::min(2 * period, max_period);
            else
                period = first_period;
            next_pricing += period;
            log(env, 3, "SUBG> {:4}: LB: {:8.2f}  Core LB: {:8.2f}  Step size: {:6.1}\n", k, lb,
                best_core_lb, step);
            best_lb = std::max(best_lb, lb);
            if (time_limit_passed(env)) break;
            best_core_lb = -float_max;
        }
    }
    log(env, 3, "SUBG> Subgradient ended in {:.2f}s\n\n", elapsed_secs(start));
    return {best_lb, step};
}

}  // namespace kov
