/*
 * Keeps the best cover and lower bound of a solve, starting from an optional initial cover and
 * bound. Searches have a cover costed by `cost_of`, pass cover and cost to `offer_cover` and
 * bounds to `offer_bound`, then ask `end` whether the solve may stop. An accepted cover only
 * lowers the cost and an accepted bound only raises the bound. There is no locking here:
 * AnytimeSearch reaches its shared instance under its own mutex.
 */
#include "algorithms/engine/run/incumbent.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "algorithms/engine/cover.hpp"
#include "algorithms/engine/bound/optimality.hpp"

namespace kov {

namespace {

// The cost quantum of the columns that cover a row: no cover the incumbent
// holds has one that covers none (it drops them), so every cover it holds,
// and every cheaper one once they are dropped, costs a multiple of it.
template <typename Inst>
double used_quantum(const Inst& inst, std::span<const double> costs) {
    // With costs 4 and 6 on columns that cover rows and 3 on an empty column, only 4 and 6 reach
    // `cost_quantum`, so the 3 cannot make the grid finer.
    std::vector<double> used;
    used.reserve(costs.size());
    for (std::size_t j = 0; j < costs.size(); ++j)
        if (!inst.cols[j].empty()) used.push_back(costs[j]);
    return cost_quantum(used);
}

}  // namespace

Incumbent::Incumbent(const Instance& inst, std::span<const double> costs,
                     const std::vector<cidx>& init, double given_bound, double target)
    : Incumbent(&inst, nullptr,
                costs.empty() ? std::vector<double>(inst.costs.begin(), inst.costs.end())
                              : std::vector<double>{},
                costs, inst.rows.size(), init, given_bound, target) {}

Incumbent::Incumbent(const WideInstance& inst, const std::vector<cidx>& init, double given_bound,
                     double target)
    : Incumbent(nullptr, &inst, {}, inst.given_costs, inst.rows.size(), init, given_bound,
                target) {}

// The initialisers rely on the order of the members: `own_` must exist before `costs_` may view
// it, and `costs_` before the quantum is taken from it. Moving an Incumbent keeps the view valid,
// because the vector's buffer moves along with it.
Incumbent::Incumbent(const Instance* inst, const WideInstance* wide, std::vector<double> own,
                     std::span<const double> costs, std::size_t rows,
                     const std::vector<cidx>& init, double given_bound, double target)
    : inst_(inst),
      wide_(wide),
      own_(std::move(own)),
      costs_(costs.empty() ? std::span<const double>(own_) : costs),
      quantum_(inst != nullptr ? used_quantum(*inst, costs_) : used_quantum(*wide, costs_)),
      given_bound_(given_bound),
      target_(target),
      bound_(given_bound) {
    const std::size_t n = inst != nullptr ? inst->cols.size() : wide->cols.size();
    if (costs_.size() != n)
        throw std::invalid_argument(
            fmt::format("{} given costs for {} columns.", costs_.size(), n));
    if (std::isnan(given_bound)) throw std::invalid_argument("The lower bound is not a number.");
    if (std::isnan(target)) throw std::invalid_argument("The target cost is not a number.");
    // In this case `init` is not examined and the held cover stays empty.
    if (rows == 0) {
        // Nothing to cover: the empty cover is optimal.
        cost_ = ExactCost{};
        bound_ = std::max(bound_, 0.0);
    } else if (!init.empty()) {
        cost_ = inst_ != nullptr ? checked_cover(*inst_, costs_, init, "initial solution")
                                 : checked_cover(*wide_, costs_, init, "initial solution");
        cover_ = init;
        drop_empty_columns(cover_, cost_);
    }
    if (given_bound > cost_.upper)
        throw std::invalid_argument(fmt::format(
            "The lower bound {} exceeds the cost {} of the initial cover: it is no lower bound.",
            given_bound, cost_.nearest));
}

ExactCost Incumbent::cost_of(const std::vector<cidx>& cols) const {
    return inst_ != nullptr ? checked_cover(*inst_, costs_, cols)
                            : checked_cover(*wide_, costs_, cols);
}

// Does not check that `cols` is a cover or that `cost` belongs to it, so the caller must have
// established both, as `cost_of` does. The test uses the bound given at construction, not
// `bound_`, which later offers may have raised. It throws before any member changes.
bool Incumbent::offer_cover(const std::vector<cidx>& cols, const ExactCost& cost) {
    if (cost.upper < given_bound_)
        throw std::invalid_argument(fmt::format(
            "The lower bound {} exceeds the cost {} of a cover found: it is no lower bound.",
            given_bound_, cost.nearest));
    std::vector<cidx> kept(cols.begin(), cols.end());
    ExactCost kept_cost = cost;
    drop_empty_columns(kept, kept_cost);
    // Ties keep the older cover.
    if (!(kept_cost.nearest < cost_.nearest)) return false;
    cover_ = std::move(kept);
    cost_ = kept_cost;
    return true;
}

void Incumbent::drop_empty_columns(std::vector<cidx>& cover, ExactCost& cost) const {
    auto empty = [this](cidx j) {
        const auto k = static_cast<std::size_t>(j);
        return inst_ != nullptr ? inst_->cols[k].empty() : wide_->cols[k].empty();
    };
    if (std::none_of(cover.begin(), cover.end(), empty)) return;
    cover.erase(std::remove_if(cover.begin(), cover.end(), empty), cover.end());
    // Summed afresh over what is left: if column 5 of the cover {2, 5, 7} is empty, the cost
    // becomes that of {2, 7}.
    cost = exact_cost(costs_, cover);
}

bool Incumbent::offer_bound(double bound) {
    bound = bound_on_grid(bound, quantum_);
    // Compared after the grid step, so a raw bound that lands on the held value counts as no
    // change. The negated test also turns away a NaN.
    if (!(bound > bound_)) return false;
    bound_ = bound;
    return true;
}

std::optional<IncumbentEnd> Incumbent::end() const {
    if (!has_cover()) return std::nullopt;
    // Tested before the target, so a cover that meets both ends as optimal. At cost 10, target 12
    // and quantum 1, a bound of 7 gives `target`, a bound of 10 `optimal`.
    if (proves_optimal(cost_.upper, bound_, quantum_)) return IncumbentEnd::optimal;
    if (cost_.upper <= target_) return IncumbentEnd::target;
    return std::nullopt;
}

double Incumbent::proof_target() const {
    // The `kov::` is needed: unqualified, the name would find this member function instead of the
    // free one.
    return has_cover() ? kov::proof_target(cost_.upper, quantum_)
                       : std::numeric_limits<double>::infinity();
}

}  // namespace kov
