#include "algorithms/engine/incumbent.hpp"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

#include "algorithms/engine/optimality.hpp"
#include "algorithms/engine/wide_search.hpp"
#include "algorithms/search/refinement.hpp"

namespace kov {

Incumbent::Incumbent(const Instance& inst, const std::vector<cidx>& init, double given_bound,
                     double target)
    : Incumbent(&inst, nullptr, inst.costs, inst.rows.size(), init, given_bound, target) {}

Incumbent::Incumbent(const WideInstance& inst, const std::vector<cidx>& init, double given_bound,
                     double target)
    : Incumbent(nullptr, &inst, inst.costs, inst.rows.size(), init, given_bound, target) {}

Incumbent::Incumbent(const Instance* inst, const WideInstance* wide,
                     const std::vector<float>& costs, std::size_t rows,
                     const std::vector<cidx>& init, double given_bound, double target)
    : inst_(inst),
      wide_(wide),
      quantum_(cost_quantum(costs)),
      given_bound_(given_bound),
      target_(target),
      bound_(given_bound) {
    if (std::isnan(given_bound)) throw std::invalid_argument("The lower bound is not a number.");
    if (std::isnan(target)) throw std::invalid_argument("The target cost is not a number.");
    if (rows == 0) {
        // Nothing to cover: the empty cover is optimal.
        cost_ = ExactCost{};
        bound_ = std::max(bound_, 0.0);
    } else if (!init.empty()) {
        cost_ = inst_ != nullptr ? checked_cover_cost(init, *inst_)
                                 : checked_wide_cover_cost(init, *wide_);
        cover_ = init;
    }
    if (given_bound > cost_.upper)
        throw std::invalid_argument(fmt::format(
            "The lower bound {} exceeds the cost {} of the initial cover: it is no lower bound.",
            given_bound, cost_.nearest));
}

ExactCost Incumbent::cost_of(const std::vector<cidx>& cols) const {
    return inst_ != nullptr ? checked_cover_cost(cols, *inst_, "cover")
                            : checked_wide_cover_cost(cols, *wide_);
}

bool Incumbent::offer_cover(const std::vector<cidx>& cols, const ExactCost& cost) {
    if (cost.upper < given_bound_)
        throw std::invalid_argument(fmt::format(
            "The lower bound {} exceeds the cost {} of a cover found: it is no lower bound.",
            given_bound_, cost.nearest));
    // Ties keep the older cover.
    if (!(cost.nearest < cost_.nearest)) return false;
    cover_.assign(cols.begin(), cols.end());
    cost_ = cost;
    return true;
}

bool Incumbent::offer_bound(double bound) {
    if (!(bound > bound_)) return false;
    bound_ = bound;
    return true;
}

std::optional<IncumbentEnd> Incumbent::end() const {
    if (!has_cover()) return std::nullopt;
    if (proves_optimal(cost_.upper, bound_, quantum_)) return IncumbentEnd::optimal;
    if (cost_.upper <= target_) return IncumbentEnd::target;
    return std::nullopt;
}

double Incumbent::proof_target() const {
    return has_cover() ? kov::proof_target(cost_.upper, quantum_)
                       : std::numeric_limits<double>::infinity();
}

}  // namespace kov
