#include "algorithms/bound.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "algorithms/optimality.hpp"
#include "algorithms/random_and_time.hpp"
#include "core/sparse_bin_mat.hpp"

namespace kov {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Unit roundoff of double precision.
constexpr double unit_roundoff = 0x1p-53;

// Prints a progress line when `verbose` is above 0.
template <typename... Args>
void say(std::uint64_t verbose, fmt::format_string<Args...> format, Args&&... args) {
    if (verbose == 0) return;
    fmt::print(format, std::forward<Args>(args)...);
    std::fflush(stdout);
}

}  // namespace

double proof_target(double cost, bool integer) {
    if (!std::isfinite(cost)) return inf;
    // The closed form cost - 1 + 1e-6 (or cost - 1e-6) may round to a value
    // that just fails the test; step up to the first that passes.
    double t = integer ? cost - 1.0 + proof_tolerance : cost - proof_tolerance;
    while (!proves_optimal(cost, t, integer)) t = std::nextafter(t, inf);
    return t;
}

// Every operation below rounds to nearest, so the computed reduced cost of
// column j is off by at most gamma(|j|) (c_j + sum u_i), and the final sum of
// k terms by at most gamma(k) times the sum of their magnitudes, where
// gamma(k) = k u / (1 - k u). min(0, .) does not enlarge an error. The
// allowance subtracted bounds both, so the result never exceeds L(u).
double lagrangian_bound(const Instance& inst, std::span<const float> mults) {
    const ridx* idxs = inst.cols.idxs.data();
    const std::uint64_t* begs = inst.cols.begs.data();
    const float* u = mults.data();
    const std::uint64_t n = inst.cols.size();
    double total = 0.0;
    double magnitude = 0.0;  // sum of |terms| of the final sum
    for (float x : mults) {
        total += x;
        magnitude += std::fabs(static_cast<double>(x));
    }
    double column_error = 0.0;  // sum over columns of |j| (c_j + sum u_i)
    for (std::uint64_t j = 0; j < n; ++j) {
        double r = inst.costs[j];
        double size = std::fabs(r);
        for (std::uint64_t p = begs[j]; p < begs[j + 1]; ++p) {
            double x = u[idxs[p]];
            r -= x;
            size += std::fabs(x);
        }
        column_error += static_cast<double>(begs[j + 1] - begs[j]) * size;
        if (r < 0.0) {
            total += r;
            magnitude -= r;
        }
    }
    auto terms = static_cast<double>(mults.size() + n);
    // (1 - k u) >= 1/2 for any k met here; the factor 2 covers the division.
    double allowance = 2.0 * unit_roundoff * (column_error + terms * magnitude);
    return total - allowance;
}

void BoundEngine::start_multipliers(const Instance& inst, const BoundOptions& opts) {
    auto m = inst.rows.size();
    // A multiplier above the cost of a column covering its row makes that
    // column's reduced cost negative whatever the other rows hold, so no
    // best multiplier lies there: the iterates stay below these caps.
    caps.assign(m, float_max);
    for (std::uint64_t j = 0; j < inst.cols.size(); ++j)
        for (ridx i : inst.cols[j])
            caps[static_cast<std::size_t>(i)] = std::min(caps[static_cast<std::size_t>(i)], inst.costs[j]);
    if (!opts.start_mults.empty()) {
        if (opts.start_mults.size() != m)
            throw std::invalid_argument(fmt::format(
                "The starting multipliers number {} for {} rows.", opts.start_mults.size(), m));
        for (std::size_t i = 0; i < m; ++i)
            if (!(opts.start_mults[i] >= 0.0f) || !std::isfinite(opts.start_mults[i]))
                throw std::invalid_argument(fmt::format(
                    "The starting multiplier of row {} is {}; multipliers must be finite and not "
                    "negative.",
                    i, opts.start_mults[i]));
        // Lowering a multiplier to its cap never lowers the bound.
        mults.resize(m);
        for (std::size_t i = 0; i < m; ++i) mults[i] = std::min(opts.start_mults[i], caps[i]);
        return;
    }
    // Each row starts at the least cost per row of the columns covering it.
    mults.assign(m, float_max);
    for (std::uint64_t j = 0; j < inst.cols.size(); ++j) {
        auto col = inst.cols[j];
        if (col.empty()) continue;
        float share = inst.costs[j] / static_cast<float>(col.size());
        for (ridx i : col) mults[static_cast<std::size_t>(i)] = std::min(mults[static_cast<std::size_t>(i)], share);
    }
}

// Prices `inst` at `at`, then widens the core with the columns of smallest
// reduced cost outside it, up to `core_fill` columns per row.
double BoundEngine::price(const Instance& inst, const std::vector<float>& at,
                          const BoundOptions& opts) {
    double lb = pricer.price(inst, at, core);
    ++result.pricings;
    auto n = inst.cols.size();
    auto want = static_cast<std::size_t>(
        std::min<double>(static_cast<double>(n), opts.core_fill * static_cast<double>(inst.rows.size())));
    if (core.col_map.size() >= want) return lb;
    in_core.assign(n, 0);
    for (cidx j : core.col_map) in_core[static_cast<std::size_t>(j)] = 1;
    outside.clear();
    for (std::size_t j = 0; j < n; ++j)
        if (!in_core[j]) outside.push_back(static_cast<cidx>(j));
    auto extra = want - core.col_map.size();
    const float* rc = pricer.reduced_costs.data();
    if (extra < outside.size())
        std::nth_element(outside.begin(), outside.begin() + static_cast<std::ptrdiff_t>(extra),
                         outside.end(), [rc](cidx a, cidx b) { return rc[a] < rc[b]; });
    core.col_map.insert(core.col_map.end(), outside.begin(),
                        outside.begin() + static_cast<std::ptrdiff_t>(std::min(extra, outside.size())));
    assemble_core(inst, core);
    return lb;
}

double BoundEngine::own_cover(const BoundOptions& opts) {
    (void)opts;
    cover.clear();
    float cost = greedy(core.inst, mults, core.inst.costs, cover,
                        std::numeric_limits<cidx>::max(), float_max);
    return cost;
}

// One Lagrangian solution of the core for `mults`: reduced costs, the
// columns of negative reduced cost and the subgradient (rows at a zero
// multiplier that the solution over-covers do not push it below zero).
// Returns the core bound.
double BoundEngine::core_iteration(const BoundOptions& opts) {
    const Instance& c = core.inst;
    write_reduced_costs(c, mults, core_rc);
    double lb = 0.0;
    for (float x : mults) lb += x;
    lagr_cols.clear();
    auto nc = static_cast<cidx>(core_rc.size());
    for (cidx j = 0; j < nc; ++j) {
        float r = core_rc[static_cast<std::size_t>(j)];
        if (r < 0.0f) {
            lb += r;
            lagr_cols.push_back(j);
        }
    }
    std::size_t m = mults.size();
    if (opts.skip_redundant) {
        std::sort(lagr_cols.begin(), lagr_cols.end(),
                  [&](cidx a, cidx b) { return core_rc[static_cast<std::size_t>(a)] < core_rc[static_cast<std::size_t>(b)]; });
        row_cover.assign(m, 0);
        for (cidx j : lagr_cols) {
            auto col = c.cols[static_cast<std::uint64_t>(j)];
            bool fresh = false;
            for (ridx i : col) fresh |= row_cover[static_cast<std::size_t>(i)] == 0;
            if (!fresh) continue;
            for (ridx i : col) ++row_cover[static_cast<std::size_t>(i)];
        }
        subgrad.resize(m);
        for (std::size_t i = 0; i < m; ++i) subgrad[i] = 1.0f - static_cast<float>(row_cover[i]);
    } else {
        subgrad.assign(m, 1.0f);
        for (cidx j : lagr_cols)
            for (ridx i : c.cols[static_cast<std::uint64_t>(j)]) subgrad[static_cast<std::size_t>(i)] -= 1.0f;
    }
    for (std::size_t i = 0; i < m; ++i)
        if ((mults[i] <= 0.0f && subgrad[i] < 0.0f) || (mults[i] >= caps[i] && subgrad[i] > 0.0f))
            subgrad[i] = 0.0f;
    return lb;
}

const BoundResult& BoundEngine::operator()(const Instance& inst, const BoundOptions& opts) {
    auto t0 = std::chrono::steady_clock::now();
    result.iterations = 0;
    result.pricings = 0;
    result.upper_bound = opts.upper_bound;
    std::size_t m = inst.rows.size();
    if (m == 0) {
        result.mults.clear();
        result.bound = lagrangian_bound(inst, result.mults);
        result.end = result.bound >= opts.target ? BoundEnd::target : BoundEnd::converged;
        result.seconds = elapsed_secs(t0);
        return result;
    }
    start_multipliers(inst, opts);

    double best_lb = price(inst, mults, opts);
    result.mults.assign(mults.begin(), mults.end());
    double ub = std::isfinite(opts.upper_bound) ? opts.upper_bound : own_cover(opts);
    result.upper_bound = ub;
    say(opts.verbose, "BOUND> start: priced {:.4f}, upper bound {:.4f}, core {} columns\n", best_lb, ub,
        core.col_map.size());

    double exact = -inf;  // lagrangian_bound of result.mults, once known
    auto reached = [&](double lb) {
        if (!(lb >= opts.target - 1e-4 * std::max(1.0, std::fabs(opts.target)))) return false;
        exact = lagrangian_bound(inst, result.mults);
        return exact >= opts.target;
    };
    result.end = BoundEnd::iterations;
    bool done = reached(best_lb);
    if (done) result.end = BoundEnd::target;

    double step = opts.step;
    double core_best_lb = -inf;
    double window_best = -inf;
    double prev_window_best = -inf;
    std::uint64_t period = 10;
    std::uint64_t max_period = std::max<std::uint64_t>(10, opts.converge_iters / 3);
    std::uint64_t next_pricing = period;
    std::uint64_t next_window = opts.window;
    std::uint64_t check_at = opts.converge_iters;
    double check_lb = best_lb;
    bool have_dir = false;
    std::uint64_t k = 0;
    for (; !done; ++k) {
        if (k >= opts.max_iters) {
            result.end = BoundEnd::iterations;
            break;
        }
        if (opts.stop != nullptr && opts.stop->load(std::memory_order_relaxed)) {
            result.end = BoundEnd::stopped;
            break;
        }
        if (elapsed_secs(t0) > opts.time_limit) {
            result.end = BoundEnd::time_limit;
            break;
        }
        double lb = core_iteration(opts);
        if (lb > core_best_lb) {
            core_best_lb = lb;
            core_best.assign(mults.begin(), mults.end());
        }
        window_best = std::max(window_best, lb);
        if (k + 1 == next_window) {
            next_window += opts.window;
            double rise = window_best - prev_window_best;
            if (rise > opts.progress * std::max(1.0, std::fabs(window_best)))
                step *= opts.grow;
            else
                step *= opts.shrink;
            step = std::clamp(step, 1e-6, 10.0);
            prev_window_best = window_best;
            window_best = -inf;
        }

        // The step direction.
        double norm = 0.0;
        if (!have_dir || opts.direction == BoundDirection::plain) {
            dir.assign(subgrad.begin(), subgrad.end());
            have_dir = true;
        } else if (opts.direction == BoundDirection::average) {
            auto a = static_cast<float>(opts.average_weight);
            for (std::size_t i = 0; i < m; ++i) dir[i] = a * subgrad[i] + (1.0f - a) * dir[i];
        } else {
            double gd = 0.0, dd = 0.0;
            for (std::size_t i = 0; i < m; ++i) {
                gd += static_cast<double>(subgrad[i]) * dir[i];
                dd += static_cast<double>(dir[i]) * dir[i];
            }
            auto beta = static_cast<float>(dd > 0.0 ? std::max(0.0, -1.5 * gd / dd) : 0.0);
            for (std::size_t i = 0; i < m; ++i) dir[i] = subgrad[i] + beta * dir[i];
        }
        for (std::size_t i = 0; i < m; ++i) {
            if ((mults[i] <= 0.0f && dir[i] < 0.0f) || (mults[i] >= caps[i] && dir[i] > 0.0f))
                dir[i] = 0.0f;
            norm += static_cast<double>(dir[i]) * dir[i];
        }
        bool stuck = norm <= 0.0 || ub - lb <= 1e-9 * std::max(1.0, std::fabs(ub));
        if (!stuck) {
            auto t = static_cast<float>(step * (ub - lb) / norm);
            for (std::size_t i = 0; i < m; ++i) mults[i] = std::clamp(mults[i] + t * dir[i], 0.0f, caps[i]);
        }
        ++result.iterations;

        if (k + 1 >= next_pricing || stuck) {
            double priced = price(inst, core_best, opts);
            double rel = (core_best_lb - priced) / std::max(1.0, std::fabs(priced));
            if (rel <= 1e-4)
                period = std::min(2 * period, max_period);
            else if (rel > 1e-2)
                period = 10;
            next_pricing = k + 1 + period;
            if (priced > best_lb) {
                best_lb = priced;
                result.mults.assign(core_best.begin(), core_best.end());
                exact = -inf;
                if (reached(best_lb)) {
                    result.end = BoundEnd::target;
                    break;
                }
            }
            // A core whose bound lies far above the priced one misses
            // columns that the steps keep driving negative: start again from
            // the best multipliers, on their core, with a shorter step.
            if (priced < best_lb && core_best_lb - priced > 0.5 * (ub - best_lb)) {
                mults.assign(result.mults.begin(), result.mults.end());
                price(inst, mults, opts);
                step *= opts.shrink;
                have_dir = false;
                period = 10;
                next_pricing = k + 1 + period;
            }
            say(opts.verbose, "BOUND> {:6}: priced {:.4f}  core {:.4f}  best {:.4f}  step {:.2e}\n", k, priced,
                core_best_lb, best_lb, step);
            core_best_lb = -inf;
            if (stuck && priced >= lb - 1e-9 * std::max(1.0, std::fabs(lb))) {
                result.end = BoundEnd::converged;
                break;
            }
            if (k + 1 >= check_at) {
                if (best_lb - check_lb < opts.converge_rel * std::max(1.0, std::fabs(best_lb))) {
                    result.end = BoundEnd::converged;
                    break;
                }
                check_lb = best_lb;
                check_at = k + 1 + opts.converge_iters;
            }
        }
    }
    result.bound = std::isfinite(exact) ? exact : lagrangian_bound(inst, result.mults);
    result.seconds = elapsed_secs(t0);
    say(opts.verbose, "BOUND> end after {} iterations, {} pricings, {:.3f}s: bound {:.6f}\n", result.iterations,
        result.pricings, result.seconds, result.bound);
    return result;
}

}  // namespace kov
