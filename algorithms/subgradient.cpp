/*
 * Raises a lower bound on the cost of a cover by repeated subgradient steps on one multiplier per
 * row. Each round turns the multipliers into reduced costs, counts how often the columns of
 * negative reduced cost cover each row, and then raises the multipliers of uncovered rows and
 * lowers those of rows covered more than once. The rounds work on the core, so price is called on
 * the instance from time to time, and only its bounds enter the lower bound returned. best_mults
 * is both the start and the result: it is read at entry and overwritten whenever the core bound
 * improves.
 */
#include "algorithms/subgradient.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "algorithms/pricing.hpp"
#include "algorithms/selection.hpp"
#include "algorithms/random_and_time.hpp"
#include "algorithms/three_phase.hpp"
#include "core/log.hpp"

namespace kov {

// The bound is the sum of the multipliers plus every negative reduced cost. With multipliers 2 and
// 3 and one column of cost 4 over both rows, the reduced cost is 4 - 5 = -1 and the bound 5 - 1 =
// 4.
float lagrangian_solution(const Instance& core, const std::vector<float>& mults,
                          std::vector<float>& reduced_costs, std::vector<cidx>& lagr_cols) {
    lagr_cols.clear();
    float lb = 0.0f;
    for (float u : mults) lb += u;
    write_reduced_costs(core, mults, reduced_costs);
    auto ncols = static_cast<cidx>(reduced_costs.size());
    for (cidx j = 0; j < ncols; ++j) {
        float r = reduced_costs[static_cast<std::size_t>(j)];
        // A column of reduced cost exactly 0 stays out, since taking it would not change the
        // bound.
        if (r < 0.0f) {
            lagr_cols.push_back(j);
            lb += r;
        }
    }
    return lb;
}

float lagrangian_solution(const Instance& core, CoreLanes& lanes, const std::vector<float>& mults,
                          std::vector<float>& reduced_costs, std::vector<cidx>& lagr_cols) {
    if (!lanes.wide()) return lagrangian_solution(core, mults, reduced_costs, lagr_cols);
    return lanes.lagrangian(core, mults, reduced_costs, lagr_cols);
}

// Row i moves by (1 - cover) * factor. With ub 110, lb 100, step 0.1 and norm 5 the factor is 0.2:
// an uncovered row gains 0.2, a row covered once stays, a row covered three times loses 0.4. norm
// must not be 0.
void update_multipliers(std::vector<float>& mults, float ub, float lb, float step, float norm,
                        const std::vector<std::uint32_t>& row_cover) {
    float factor = ((ub - lb) * step) / norm;
    std::size_t m = mults.size();
    float* u = mults.data();
    const std::uint32_t* cover = row_cover.data();
    for (std::size_t i = 0; i < m; ++i) {
        float v = (1.0f - static_cast<float>(cover[i])) * factor + u[i];
        // A negative multiplier would break the bound, because rows may be covered more than once;
        // the upper limit keeps a row that stays uncovered from growing without end.
        u[i] = v < 0.0f ? 0.0f : (v > 1000000.0f ? 1000000.0f : v);
    }
}

// Counts every given column, also one whose rows are covered already, and resets row_cover itself.
// count_cover instead adds to the counts it finds.
void count_columns(const Instance& core, const std::vector<cidx>& cols,
                   std::vector<std::uint32_t>& row_cover) {
    row_cover.assign(core.rows.size(), 0);
    for (cidx j : cols)
        for (ridx i : core.cols[static_cast<std::uint64_t>(j)])
            ++row_cover[static_cast<std::size_t>(i)];
}

// row_cover must come in sized to the rows and zeroed. The order of `sorted` decides the result:
// {0,1}, {1}, {1,2} gives the counts 1, 2, 1, because the second column brings no new row and is
// skipped.
void count_cover(const Instance& core, const std::vector<std::pair<float, cidx>>& sorted,
                 std::vector<std::uint32_t>& row_cover) {
    std::uint32_t* cover = row_cover.data();
    // Without branches: whether a column counts is as good as random.
    for (const auto& entry : sorted) {
        auto col = core.cols[static_cast<std::uint64_t>(entry.second)];
        // Becomes 1 when at least one row is still uncovered; the second pass then adds this 0 or
        // 1 to every row of the column, so it must not start before the first has ended.
        std::uint32_t covers_new = 0;
        for (ridx i : col) covers_new |= static_cast<std::uint32_t>(cover[i] == 0);
        for (ridx i : col) cover[i] += covers_new;
    }
}

float subgradient_norm(const std::vector<std::uint32_t>& row_cover) {
    std::uint64_t sum = 0;
    for (std::uint32_t c : row_cover) {
        // Signed, because 1 - c is negative for a row covered more than once. Covers of 0, 1 and 3
        // add 1, 0 and 4.
        std::int64_t d = 1 - static_cast<std::int64_t>(c);
        sum += static_cast<std::uint64_t>(d * d);
    }
    return static_cast<float>(sum);
}

// The bound returned comes from pricing alone and stays -float_max when no pricing took place:
// with one row there are 10 rounds, and the first pricing would be due at k = 10.
ThreePhase::SubgradientOutcome ThreePhase::subgradient(const Environment& env,
                                                       const Instance& inst, float ub) {
    auto m = static_cast<ridx>(inst.rows.size());
    std::uint64_t max_iter = 10 * static_cast<std::uint64_t>(m);
    float step = 0.1f;
    std::uint64_t next_exit_check = 300;
    float prev_lb = -float_max;
    std::uint64_t next_step_update = 20;
    float window_max = -float_max;
    float window_min = float_max;
    float best_core_lb = -float_max;
    float best_lb = -float_max;
    std::uint64_t next_pricing = 10;
    std::uint64_t period = 10;
    // Pricing is never put off by more than a third of the row count: 507 rows give 169.
    std::uint64_t max_period = std::min<std::uint64_t>(1000, static_cast<std::uint64_t>(m) / 3);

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
        // The norm is a sum of whole squares, so below 0.999 means 0. Leaving here also keeps
        // update_multipliers from dividing by 0.
        if (norm < 0.999f) {
            log(env, 3, "SUBG> {:4}: Found optimal solution.\n", k);
            best_mults.assign(mults.begin(), mults.end());
            break;
        }
        if (k == next_exit_check) {
            next_exit_check = k + 300;
            float d = best_core_lb - prev_lb;
            // Both the absolute and the relative gain since the last check must be small. The
            // first check compares with -float_max, so its gain is huge and the loop goes on.
            if (d < env.abs_subgrad_exit && d / best_core_lb < env.rel_subgrad_exit) break;
            prev_lb = best_core_lb;
        }
        window_min = std::min(window_min, lagr_lb);
        window_max = std::max(window_max, lagr_lb);
        if (k == next_step_update) {
            next_step_update = k + 20;
            // The swing of the bound over the last 20 or so rounds steers the step: between 98 and
            // 100 it is 0.02, too restless, so the step is halved; at 0.001 or less it grows by
            // half.
            float ratio = (window_max - window_min) / std::fabs(window_max);
            if (ratio > 0.01f)
                step *= 0.5f;
            else if (ratio <= 0.001f)
                step *= 1.5f;
            step = step < 1e-6f ? 1e-6f : (step > 10.0f ? 10.0f : step);
            window_max = -float_max;
            window_min = float_max;
        }
        update_multipliers(mults, ub, lagr_lb, step, norm, row_cover);

        // The last round skips pricing, as no round would follow to use its outcome.
        if (k == next_pricing && k < max_iter - 1) {
            float lb = price(inst, mults);
            // The closer the core's bound is to the priced one, the rarer pricing becomes. With ub
            // 200, core bound 180 and priced bound 178 the gap is 0.01, so a period of 10 becomes
            // 50, if max_period allows.
            float rel = (best_core_lb - lb) / ub;
            if (rel <= 0.000001f)
                period = std::min(10 * period, max_period);
            else if (rel <= 0.02f)
                period = std::min(5 * period, max_period);
            else if (rel <= 0.2f)
                period = std::min(2 * period, max_period);
            else
                period = 10;
            next_pricing += period;
            log(env, 3, "SUBG> {:4}: LB: {:8.2f}  Core LB: {:8.2f}  Step size: {:6.1}\n", k, lb,
                best_core_lb, step);
            best_lb = std::max(best_lb, lb);
            if (time_limit_passed(env)) break;
            // Restarting the maximum lets the next round store its multipliers even when its bound
            // lies below those seen before this pricing.
            best_core_lb = -float_max;
        }
    }
    log(env, 3, "SUBG> Subgradient ended in {:.2f}s\n\n", elapsed_secs(start));
    return {best_lb, step};
}

}  // namespace kov
