#include "algorithms/search/refinement.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "algorithms/search/reduction.hpp"
#include "algorithms/search/lagrangian_bound.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "algorithms/search/row_source.hpp"
#include "algorithms/search/three_phase.hpp"
#include "core/errors.hpp"
#include "core/exact_sum.hpp"
#include "core/limits.hpp"
#include "core/log.hpp"

namespace kov {

namespace {

// From here on a copy of the row lists costs more memory than its lookups
// cost time (4284 rows, 11 million nonzeros: 45 MB).
inline constexpr std::uint64_t shared_rows_min_nnz = std::uint64_t{1} << 22;

[[noreturn]] void invalid(const std::string& what) {
    throw InvalidInstance("Invalid instance: " + what);
}

void check_offsets(const SparseBinMat<ridx>& cols) {
    const auto& begs = cols.begs;
    bool ok = !begs.empty() && begs.front() == 0 && begs.back() == cols.idxs.size();
    for (std::size_t j = 1; ok && j < begs.size(); ++j) ok = begs[j - 1] <= begs[j];
    if (!ok)
        invalid(fmt::format(
            "the column offsets (cols.begs) must start at 0, never decrease and end at the "
            "number of row indices ({}).",
            cols.idxs.size()));
}

}  // namespace

// The gap contribution of column j of the cover: its positive reduced cost
// plus the share of its multipliers that other cover columns repeat.
float FixingSelector::gap_contribution(const Instance& inst, cidx j,
                                       const std::vector<float>& mults) const {
    auto col = inst.cols[static_cast<std::uint64_t>(j)];
    float reduced = inst.costs[static_cast<std::size_t>(j)];
    float shared = 0.0f;
    for (ridx i : col) {
        float u = mults[static_cast<std::size_t>(i)];
        auto k = static_cast<float>(cover[static_cast<std::size_t>(i)]);
        reduced -= u;
        shared += (k - 1.0f) * u / k;
    }
    return (reduced > 0.0f ? reduced : 0.0f) + shared;
}

const std::vector<cidx>& FixingSelector::operator()(const Instance& inst,
                                                    const std::vector<cidx>& sol,
                                                    const std::vector<float>& mults, ridx limit) {
    cover.assign(inst.rows.size(), 0);
    for (cidx j : sol)
        for (ridx i : inst.cols[static_cast<std::uint64_t>(j)]) ++cover[static_cast<std::size_t>(i)];
    scored.clear();
    for (cidx j : sol) scored.emplace_back(j, gap_contribution(inst, j, mults));
    std::sort(scored.begin(), scored.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });

    std::fill(cover.begin(), cover.end(), 0);
    selected.clear();
    ridx covered = 0;
    for (const auto& [j, score] : scored) {
        auto col = inst.cols[static_cast<std::uint64_t>(j)];
        auto fresh = static_cast<ridx>(std::count_if(
            col.begin(), col.end(), [&](ridx i) { return cover[static_cast<std::size_t>(i)] == 0; }));
        for (ridx i : col) ++cover[static_cast<std::size_t>(i)];
        covered = static_cast<ridx>(covered + fresh);
        if (covered > limit) break;
        selected.push_back(j);
    }
    return selected;
}

void check_instance(const Instance& inst) {
    check_offsets(inst.cols);
    std::size_t n = inst.cols.size();
    if (inst.costs.size() != n)
        invalid(fmt::format("{} costs for {} columns.", inst.costs.size(), n));
    if (n > max_columns) invalid(fmt::format("{} columns, more than {}.", n, max_columns));
    std::size_t m = inst.rows.size();
    if (m > max_rows) invalid(fmt::format("{} rows, more than {}.", m, max_rows));
    double total = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        if (!std::isfinite(inst.costs[j]))
            invalid(fmt::format("column {} has the cost {}, which is not finite.", j,
                                inst.costs[j]));
        total += std::fabs(static_cast<double>(inst.costs[j]));
    }
    // Multipliers, bounds and greedy scores are sums of costs in single
    // precision; below this total none of them can overflow.
    if (total > max_cost_total)
        invalid(fmt::format(
            "the costs add up to {:g}, more than the {:g} that the solver's single-precision "
            "sums can hold.",
            total, max_cost_total));

    // rows is the transpose of cols exactly when walking the columns in order
    // meets every row's list front to back.
    std::vector<std::size_t> seen(m, 0);
    for (std::size_t j = 0; j < n; ++j)
        for (ridx r : inst.cols[j]) {
            if (r < 0 || static_cast<std::size_t>(r) >= m)
                invalid(fmt::format("column {} holds the row index {}, outside 0 to {}.", j, r,
                                    static_cast<long>(m) - 1));
            auto i = static_cast<std::size_t>(r);
            const auto& row = inst.rows[i];
            if (seen[i] > 0 && seen[i] <= row.size() && row[seen[i] - 1] == static_cast<cidx>(j))
                invalid(fmt::format("column {} lists row {} twice.", j, i));
            if (seen[i] >= row.size() || row[seen[i]] != static_cast<cidx>(j))
                invalid(fmt::format(
                    "rows is not the transpose of cols (row {} does not list column {} in its "
                    "place); prepare() rebuilds it.",
                    i, j));
            ++seen[i];
        }
    for (std::size_t i = 0; i < m; ++i) {
        if (seen[i] != inst.rows[i].size())
            invalid(fmt::format(
                "rows is not the transpose of cols (row {} lists {} columns, cols put it in {}); "
                "prepare() rebuilds it.",
                i, inst.rows[i].size(), seen[i]));
        if (seen[i] == 0) invalid(fmt::format("row {} is not covered by any column.", i));
    }
}

// A stated cost is never trusted: the cost reported is always that of the
// columns, summed exactly and rounded once. A column listed twice is refused
// rather than counted once, since no cover the solver writes repeats a column
// and the stated cost of such a list cannot say which reading was meant.
ExactCost checked_cover_cost(const std::vector<cidx>& cols, const Instance& inst,
                             const char* what) {
    auto n = inst.cols.size();
    std::vector<bool> listed(n, false);
    std::vector<bool> covered(inst.rows.size(), false);
    for (cidx j : cols) {
        if (j < 0 || static_cast<std::size_t>(j) >= n)
            throw InvalidCover(fmt::format(
                "Invalid {}: column index {} is outside 0 to {}.", what, j,
                static_cast<long>(n) - 1));
        auto k = static_cast<std::size_t>(j);
        if (listed[k])
            throw InvalidCover(
                fmt::format("Invalid {}: column {} is listed twice.", what, j));
        listed[k] = true;
        for (ridx i : inst.cols[k]) covered[static_cast<std::size_t>(i)] = true;
    }
    auto uncovered = std::find(covered.begin(), covered.end(), false);
    if (uncovered != covered.end())
        throw InvalidCover(fmt::format("Invalid {}: row {} is not covered by its columns.",
                                                what, uncovered - covered.begin()));
    return exact_cost(inst.costs, cols);
}

float initial_solution_cost(const Solution& sol, const Instance& inst) {
    return checked_cover_cost(sol.idxs, inst).rounded;
}

namespace {

// The fixing limit: the number of rows that `fraction` (within [0, 1]) of m
// allows, truncated toward zero.
ridx fixing_limit(ridx m, float fraction) {
    return static_cast<ridx>(static_cast<float>(m) * fraction);
}

// The share of rows fixed after an improvement, within [0, 1].
float clamped_min_fixing(float min_fixing) {
    return min_fixing > 0.0f ? std::min(min_fixing, 1.0f) : 0.0f;
}

// The next share of rows to fix while the best cost does not improve. It
// grows by `alpha`; where that would not make it grow (alpha <= 1, a zero
// share), it grows by one row instead, so that the loop always ends.
float grown_fraction(float fraction, float alpha, ridx m) {
    float grown = fraction * alpha;
    if (!(grown > fraction)) grown = fraction + 1.0f / static_cast<float>(m);
    return std::min(1.0f, grown);
}

// State of one run call; every buffer is allocated once and refilled in place.
class Refinement {
public:
    // `init_cost` is the cost of `init_sol`'s columns (unused when it is empty).
    Refinement(const Environment& env, const Instance& inst, const Solution& init_sol,
               float init_cost, bool shared_rows)
        : env_(env), input_(inst), shared_rows_(shared_rows) {
        n_ = static_cast<cidx>(inst.cols.size());
        m_ = static_cast<ridx>(inst.rows.size());
        if (!init_sol.idxs.empty()) best_ = {init_sol.idxs, init_cost};
        else best_.cost = float_max;
        // A cover the search stores has at most one column per row (each of
        // its columns, fixed ones included, is the only one for some row):
        // room for it once, not in the loop.
        best_.idxs.reserve(std::max(best_.idxs.size(), static_cast<std::size_t>(m_)));
        found_.reserve(best_.idxs.capacity());
        fixing_.reset(n_, m_);
        engine_.outer = &fixing_;
        if (shared_rows_) engine_.source = &source_;
        load_work();
    }

    KovResult solve() {
        float threshold = float_max;
        float fraction = 0.0f;
        float prev_best = float_max;
        for (std::uint64_t iter = 0;; ++iter) {
            SearchResult found = engine_(env_, work_);
            // The search's cost is a single-precision sum, which on large
            // costs can be off by more than a rounding: the cover found is
            // costed from its columns, exactly, and rounded once.
            // A cost of float_max says the search found no cover.
            float total = float_max;
            if (found.sol.cost != float_max) {
                found_.assign(fixing_.fixed_cols.begin(), fixing_.fixed_cols.end());
                for (cidx j : found.sol.idxs)
                    found_.push_back(fixing_.col_map[static_cast<std::size_t>(j)]);
                total = exact_cost(input_.costs, found_).rounded;
            }
            if (best_.cost > total) {
                best_.cost = total;
                best_.idxs.swap(found_);
            }
            if (iter == 0) {
                dual_ = found.dual;
                // The search's bound is a single-precision sum too; it never
                // exceeds the bound of its multipliers computed with an
                // allowance for rounding. The first search works on the
                // whole input, so the multipliers are the input's.
                if (dual_.mults.size() == input_.rows.size())
                    dual_.lb = std::min(dual_.lb,
                                        float_at_or_below(lagrangian_bound(input_, dual_.mults)));
                threshold = dual_.lb * env_.beta + env_.epsilon;
            }
            if (threshold >= best_.cost) break;
            if (time_limit_passed(env_)) break;

            load_work();
            fraction = grown_fraction(fraction, env_.alpha, m_);
            if (prev_best > best_.cost) fraction = clamped_min_fixing(env_.min_fixing);
            prev_best = best_.cost;
            const auto& selected =
                selector_(input_, best_.idxs, dual_.mults, fixing_limit(m_, fraction));
            fixing_.reset(n_, m_);
            if (!selected.empty())
                engine_.fix(selected, work_, fixing_, shared_rows_ ? &source_ : nullptr);

            float gap = (best_.cost - dual_.lb) * 100.0f / best_.cost;
            log(env_, 1, "REFN> {:2}: Best solution {:.2f}, lb {:.2f}, gap {:.2f}%\n", iter,
                best_.cost, dual_.lb, gap);
            float free_rows = static_cast<float>(static_cast<ridx>(work_.rows.size())) * 100.0f /
                              static_cast<float>(m_);
            log(env_, 1, "REFN> {:2}: Fixed cost {:.2f}, free rows {:.0f}%, time {:.2f}s\n\n", iter,
                fixing_.fixed_cost, free_rows, elapsed_secs(env_.timer));
            if (work_.rows.empty() || time_limit_passed(env_)) break;
        }
        return {std::move(best_), std::move(dual_)};
    }

private:
    // Refills the working copy with the whole input, in place.
    void load_work() {
        if (!shared_rows_) {
            work_ = input_;
            return;
        }
        work_.cols = input_.cols;
        work_.costs = input_.costs;
        // Empty lists take no storage; the rows are read through source_.
        work_.rows.clear();
        work_.rows.resize(input_.rows.size());
        source_.reset(input_);
    }

    const Environment& env_;
    const Instance& input_;
    bool shared_rows_ = false;
    Instance work_;
    RowSource source_;
    cidx n_ = 0;
    ridx m_ = 0;
    Solution best_;
    std::vector<cidx> found_;  // the search's last cover, in columns of the input
    DualState dual_;
    ThreePhase engine_;
    FixingData fixing_;
    FixingSelector selector_;
};

}  // namespace

KovResult run(const Environment& env, const Instance& inst, const Solution& init_sol) {
    return run_with_rows(env, inst, init_sol, WorkRows::automatic);
}

KovResult run_with_rows(const Environment& env, const Instance& inst, const Solution& init_sol,
                        WorkRows rows) {
    KernelScope kernels(env.kernels);
    check_instance(inst);
    float init_cost = init_sol.idxs.empty() ? 0.0f : initial_solution_cost(init_sol, inst);
    bool shared = rows == WorkRows::shared ||
                  (rows == WorkRows::automatic && inst.cols.idxs.size() > shared_rows_min_nnz);
    return Refinement(env, inst, init_sol, init_cost, shared).solve();
}

}  // namespace kov
