#include "algorithms/engine/bound/bound_engine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "algorithms/engine/bound/optimality.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "algorithms/search/subgradient.hpp"
#include "core/sparse_bin_mat.hpp"

namespace kov {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Prints a progress line when `verbose` is above 0.
template <typename... Args>
void say(std::uint64_t verbose, fmt::format_string<Args...> format, Args&&... args) {
    if (verbose == 0) return;
    fmt::print(format, std::forward<Args>(args)...);
    std::fflush(stdout);
}

// At most this many columns per row make an instance of 32-bit rows its own core.
constexpr std::uint64_t whole_columns_per_row = 10;

// A step factor above this when the bound stalls means overshooting steps.
constexpr double long_step = 0.01;

// max(1, |x|): the scale of relative tests, which stay absolute near 0.
double scale(double x) { return std::max(1.0, std::fabs(x)); }

}  // namespace

// Checks what the iterations rely on and sets each row's cap: a multiplier
// above the cost of a column covering its row makes that column's reduced
// cost negative whatever the other rows hold, so lowering it to the cost
// never lowers the bound, and the best multipliers lie below the caps.
template <typename Inst>
void BasicBoundEngine<Inst>::check_and_cap(const Inst& inst) {
    auto m = inst.rows.size();
    auto n = inst.cols.size();
    if (inst.costs.size() != n)
        throw std::invalid_argument(
            fmt::format("The instance has {} costs for {} columns.", inst.costs.size(), n));
    caps.assign(m, float_max);
    for (std::uint64_t j = 0; j < n; ++j) {
        float c = inst.costs[j];
        if (!(c >= 0.0f && c < float_max))
            throw std::invalid_argument(fmt::format(
                "Column {} costs {}; a bound needs finite costs of at least 0.", j, c));
        for (auto i : inst.cols[j]) {
            if (i < 0 || static_cast<std::size_t>(i) >= m)
                throw std::invalid_argument(fmt::format(
                    "Column {} lists row {}, but the instance has {} rows.", j, i, m));
            caps[static_cast<std::size_t>(i)] = std::min(caps[static_cast<std::size_t>(i)], c);
        }
    }
    for (std::size_t i = 0; i < m; ++i)
        if (caps[i] == float_max)
            throw std::invalid_argument(fmt::format("Row {} is covered by no column.", i));
}

template <typename Inst>
void BasicBoundEngine<Inst>::start_multipliers(const Inst& inst, const BoundOptions& opts) {
    auto m = inst.rows.size();
    if (!opts.start_mults.empty()) {
        if (opts.start_mults.size() != m)
            throw std::invalid_argument(fmt::format(
                "There are {} starting multipliers for {} rows.", opts.start_mults.size(), m));
        mults.resize(m);
        for (std::size_t i = 0; i < m; ++i) {
            float x = opts.start_mults[i];
            if (!(x >= 0.0f && x < float_max))
                throw std::invalid_argument(fmt::format(
                    "The starting multiplier of row {} is {}; multipliers must be finite and at "
                    "least 0.",
                    i, x));
            mults[i] = std::min(x, caps[i]);
        }
        return;
    }
    // Each row starts at the least cost per row of the columns covering it.
    mults.assign(m, float_max);
    for (std::uint64_t j = 0; j < inst.cols.size(); ++j) {
        auto col = inst.cols[j];
        if (col.empty()) continue;
        float share = inst.costs[j] / static_cast<float>(col.size());
        for (auto i : col) {
            float& u = mults[static_cast<std::size_t>(i)];
            u = std::min(u, share);
        }
    }
}

// Prices `inst` at `at`, which rebuilds the core for those multipliers; on
// the whole instance, its Lagrangian bound alone.
template <typename Inst>
double BasicBoundEngine<Inst>::price(const Inst& inst, const std::vector<float>& at) {
    ++result.pricings;
    if (whole_) return lagrangian_solution(inst, at, core_rc, lagr_cols);
    return pricer.price(inst, at, core);
}

// The Lagrangian solution of the core for `mults`: reduced costs, columns of
// negative reduced cost and the subgradient, whose entries are cut to 0 where
// they would push a multiplier beyond 0 or its cap. Returns the core bound.
template <typename Inst>
double BasicBoundEngine<Inst>::core_iteration(const BoundStepRule& rule) {
    const Inst& c = *work_;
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
    if (rule.skip_redundant) {
        row_cover.assign(m, 0);
        const float* rc = core_rc.data();
        std::sort(lagr_cols.begin(), lagr_cols.end(), [rc](cidx a, cidx b) { return rc[a] < rc[b]; });
        for (cidx j : lagr_cols) {
            auto col = c.cols[static_cast<std::uint64_t>(j)];
            bool fresh = false;
            for (auto i : col) fresh |= row_cover[static_cast<std::size_t>(i)] == 0;
            if (!fresh) continue;
            for (auto i : col) ++row_cover[static_cast<std::size_t>(i)];
        }
    } else {
        count_columns(c, lagr_cols, row_cover);
    }
    subgrad.resize(m);
    for (std::size_t i = 0; i < m; ++i) {
        float g = 1.0f - static_cast<float>(row_cover[i]);
        bool blocked = (g < 0.0f && mults[i] <= 0.0f) || (g > 0.0f && mults[i] >= caps[i]);
        subgrad[i] = blocked ? 0.0f : g;
    }
    return lb;
}

// Updates the step direction from the subgradient and returns its squared
// norm, with entries that would push a multiplier beyond its bounds cut to 0.
template <typename Inst>
double BasicBoundEngine<Inst>::direction_norm(const BoundStepRule& rule, bool first) {
    std::size_t m = subgrad.size();
    if (first || rule.direction == BoundDirection::plain) {
        dir.assign(subgrad.begin(), subgrad.end());
    } else if (rule.direction == BoundDirection::average) {
        auto a = static_cast<float>(rule.weight);
        for (std::size_t i = 0; i < m; ++i) dir[i] = a * subgrad[i] + (1.0f - a) * dir[i];
    } else {
        double gd = 0.0;
        double dd = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            gd += static_cast<double>(subgrad[i]) * dir[i];
            dd += static_cast<double>(dir[i]) * dir[i];
        }
        // Only an obtuse angle, a zigzag, earns a share of the last direction.
        auto beta = static_cast<float>(dd > 0.0 ? std::max(0.0, -1.5 * gd / dd) : 0.0);
        for (std::size_t i = 0; i < m; ++i) dir[i] = subgrad[i] + beta * dir[i];
    }
    double norm = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        if ((dir[i] < 0.0f && mults[i] <= 0.0f) || (dir[i] > 0.0f && mults[i] >= caps[i]))
            dir[i] = 0.0f;
        norm += static_cast<double>(dir[i]) * dir[i];
    }
    return norm;
}

// Prices `inst` at the starting multipliers, settles the cost the steps aim
// at (building a cover with the greedy on the core when none is given) and
// sets the iterations' state.
template <typename Inst>
void BasicBoundEngine<Inst>::begin(const Inst& inst, const BoundOptions& opts) {
    state = Progress{};
    state.best_lb = price(inst, mults);
    result.mults.assign(mults.begin(), mults.end());
    state.ub = opts.upper_bound;
    if (!std::isfinite(state.ub)) {
        cover.clear();
        state.ub = build_cover(mults, work_->costs, cover, float_max);
    }
    result.upper_bound = state.ub;
    state.step = opts.rule.factor;
    state.max_period = std::max<std::uint64_t>(10, opts.converge_iters / 3);
    state.next_pricing = state.period;
    state.next_window = opts.rule.window;
    state.check_at = opts.converge_iters;
    state.check_lb = state.best_lb;
    say(opts.verbose, "BOUND> start: bound {:.4f}, upper bound {:.4f}, core {} columns\n",
        state.best_lb, state.ub, work_->cols.size());
    report(inst, opts, true);
}

template <typename Inst>
void BasicBoundEngine<Inst>::report(const Inst& inst, const BoundOptions& opts, bool first) {
    if (!opts.report) return;
    const auto now = std::chrono::steady_clock::now();
    if (!first && std::chrono::duration<double>(now - reported_).count() < opts.report_period)
        return;
    reported_ = now;
    // The exact bound of multipliers whose priced bound rose may still be a
    // rounding below the last one given.
    const double bound = lagrangian_bound(inst, result.mults);
    if (!first && bound <= reported_bound_) return;
    reported_bound_ = bound;
    opts.report(bound);
}

// Whether the best multipliers reach `target`. The float bound of pricing
// only tells when the exact one is worth computing.
template <typename Inst>
bool BasicBoundEngine<Inst>::reached(const Inst& inst, double target) {
    if (!(state.best_lb >= target - 1e-4 * scale(target))) return false;
    state.exact = lagrangian_bound(inst, result.mults);
    return state.exact >= target;
}

// Back to the best multipliers, on their core, with step factor `factor`.
template <typename Inst>
void BasicBoundEngine<Inst>::restart(const Inst& inst, double factor) {
    mults.assign(result.mults.begin(), result.mults.end());
    price(inst, mults);
    state.step = factor;
    state.first = true;
    state.period = 10;
}

// One iteration on the core: the Lagrangian solution, the step factor's
// adjustment at the end of a window, and the step. Returns true when no step
// could be taken: no direction is left, or the core bound reached the cost
// aimed at; only pricing can tell then whether the core misses columns.
template <typename Inst>
bool BasicBoundEngine<Inst>::iterate(std::uint64_t k, const BoundStepRule& rule) {
    Progress& s = state;
    s.core_lb = core_iteration(rule);
    if (s.core_lb > s.core_best_lb) {
        s.core_best_lb = s.core_lb;
        core_best.assign(mults.begin(), mults.end());
    }
    s.window_best = std::max(s.window_best, s.core_lb);
    if (k + 1 == s.next_window) {
        s.next_window += rule.window;
        bool rose = s.window_best - s.prev_window_best > rule.progress * scale(s.window_best);
        s.step = std::clamp(s.step * (rose ? rule.grow : rule.shrink), 1e-6, 10.0);
        s.prev_window_best = s.window_best;
        s.window_best = -inf;
    }
    double norm = direction_norm(rule, s.first);
    s.first = false;
    if (!(norm > 0.0) || s.ub - s.core_lb <= 1e-9 * scale(s.ub)) return true;
    auto t = static_cast<float>(s.step * (s.ub - s.core_lb) / norm);
    for (std::size_t i = 0; i < mults.size(); ++i)
        mults[i] = std::clamp(mults[i] + t * dir[i], 0.0f, caps[i]);
    return false;
}

// Prices the best core multipliers since the last pricing, keeps them when
// they beat the best, and decides what comes next. Returns true when the
// computation ends: at the target (result.end says so) or converged.
template <typename Inst>
bool BasicBoundEngine<Inst>::after_pricing(const Inst& inst, const BoundOptions& opts, std::uint64_t k,
                                bool stuck) {
    Progress& s = state;
    double priced = price(inst, core_best);
    // The core's bound tells how well it stands for the instance: the
    // closer, the longer until the next pricing.
    double rel = (s.core_best_lb - priced) / scale(priced);
    if (rel <= 1e-4)
        s.period = std::min(2 * s.period, s.max_period);
    else if (rel > 1e-2)
        s.period = 10;
    s.next_pricing = k + 1 + s.period;
    if (priced > s.best_lb) {
        s.best_lb = priced;
        result.mults.assign(core_best.begin(), core_best.end());
        s.exact = -inf;
        if (reached(inst, opts.target)) {
            result.end = BoundEnd::target;
            return true;
        }
        report(inst, opts, false);
    } else if (s.core_best_lb - priced > 0.5 * (s.ub - s.best_lb)) {
        // A core bound far above the priced one: the core misses columns
        // that the steps keep driving negative. Start again from the best
        // multipliers, on their core, with a shorter step.
        restart(inst, s.step * opts.rule.shrink);
        s.next_pricing = k + 1 + s.period;
    }
    say(opts.verbose, "BOUND> {:6}: priced {:.4f}  core {:.4f}  best {:.4f}  step {:.2e}\n", k,
        priced, s.core_best_lb, s.best_lb, s.step);
    s.core_best_lb = -inf;
    if (stuck && priced >= s.core_lb - 1e-9 * scale(s.core_lb)) return true;
    if (k + 1 >= s.check_at) {
        if (s.best_lb - s.check_lb < opts.converge_rel * scale(s.best_lb)) {
            // A stall with long steps comes from steps that overshoot, not
            // from convergence: start again, ten times shorter.
            if (s.step <= long_step) return true;
            restart(inst, s.step * 0.1);
            s.next_pricing = k + 1 + s.period;
        }
        s.check_lb = s.best_lb;
        s.check_at = k + 1 + opts.converge_iters;
    }
    return false;
}

template <typename Inst>
const BoundResult& BasicBoundEngine<Inst>::operator()(const Inst& inst, const BoundOptions& opts) {
    auto t0 = std::chrono::steady_clock::now();
    check_and_cap(inst);
    // A core holds up to ten columns per row: on an instance of 32-bit rows
    // with no more, it would copy the instance, and the iterations run on
    // the instance itself.
    whole_ = is_wide<Inst> && inst.cols.size() <= whole_columns_per_row * inst.rows.size();
    work_ = whole_ ? &inst : &core.inst;
    start_multipliers(inst, opts);
    result.iterations = 0;
    result.pricings = 0;
    result.end = BoundEnd::converged;
    if (inst.rows.empty()) {
        result.mults.clear();
        result.upper_bound = 0.0;
        result.bound = lagrangian_bound(inst, result.mults);
        if (result.bound >= opts.target) result.end = BoundEnd::target;
        result.seconds = elapsed_secs(t0);
        return result;
    }
    begin(inst, opts);
    if (reached(inst, opts.target)) result.end = BoundEnd::target;
    for (std::uint64_t k = 0; result.end != BoundEnd::target; ++k) {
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
        bool stuck = iterate(k, opts.rule);
        ++result.iterations;
        if ((k + 1 >= state.next_pricing || stuck) && after_pricing(inst, opts, k, stuck)) break;
    }
    result.bound = std::isfinite(state.exact) ? state.exact : lagrangian_bound(inst, result.mults);
    result.seconds = elapsed_secs(t0);
    say(opts.verbose, "BOUND> end after {} iterations, {} pricings, {:.3f}s: bound {:.6f}\n",
        result.iterations, result.pricings, result.seconds, result.bound);
    return result;
}

template class BasicBoundEngine<Instance>;
template class BasicBoundEngine<WideInstance>;

}  // namespace kov
