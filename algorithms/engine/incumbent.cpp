/*
 * Keeps the cheapest cover offered so far and the highest lower bound, and decides from the two
 * whether a solve may end. The public constructors pass exactly one instance pointer to the
 * private one, and later calls choose by which is set. Offers move the cost only down and the
 * bound only up, so an end once reached stays reached.
 */
#include "algorithms/engine/incumbent.hpp"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

#include "algorithms/engine/cover.hpp"
#include "algorithms/engine/optimality.hpp"

namespace kov {

// Without given costs, the instance's floats are widened into a vector the object owns; otherwise
// the caller's array is only viewed and must outlive the object.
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

// The cost view may refer to the owned vector and the quantum is computed from the view, so the
// members must be declared in that order.
Incumbent::Incumbent(const Instance* inst, const WideInstance* wide, std::vector<double> own,
                     std::span<const double> costs, std::size_t rows,
                     const std::vector<cidx>& init, double given_bound, double target)
    : inst_(inst),
      wide_(wide),
      own_(std::move(own)),
      costs_(costs.empty() ? std::span<const double>(own_) : costs),
      quantum_(cost_quantum(costs_)),
      given_bound_(given_bound),
      target_(target),
      bound_(given_bound) {
    const std::size_t n = inst != nullptr ? inst->cols.size() : wide->cols.size();
    if (costs_.size() != n)
        throw std::invalid_argument(
            fmt::format("{} given costs for {} columns.", costs_.size(), n));
    // A NaN has to be refused here: every later comparison with it would be false, and no offered
    // bound could replace it.
    if (std::isnan(given_bound)) throw std::invalid_argument("The lower bound is not a number.");
    if (std::isnan(target)) throw std::invalid_argument("The target cost is not a number.");
    if (rows == 0) {
        // Nothing to cover: the empty cover is optimal.
        cost_ = ExactCost{};
        bound_ = std::max(bound_, 0.0);
    } else if (!init.empty()) {
        cost_ = inst_ != nullptr ? checked_cover(*inst_, costs_, init, "initial solution")
                                 : checked_cover(*wide_, costs_, init, "initial solution");
        cover_ = init;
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

// Neither the columns nor the cost are checked here; cost_of does that and gives the cost to pass
// along. A contradiction with the given bound throws before anything is changed.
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
    // Written as a negation so that a NaN is refused along with bounds that are no better.
    if (!(bound > bound_)) return false;
    bound_ = bound;
    return true;
}

std::optional<IncumbentEnd> Incumbent::end() const {
    if (!has_cover()) return std::nullopt;
    // Optimality is tested before the target, so a cover meeting both ends as optimal. At cost 10
    // and quantum 1, a bound of 9.5 proves it, while 9 does not.
    if (proves_optimal(cost_.upper, bound_, quantum_)) return IncumbentEnd::optimal;
    if (cost_.upper <= target_) return IncumbentEnd::target;
    return std::nullopt;
}

// The call is qualified because this member's name hides the free function. Without a cover,
// infinity means that no finite bound suffices.
double Incumbent::proof_target() const {
    return has_cover() ? kov::proof_target(cost_.upper, quantum_)
                       : std::numeric_limits<double>::infinity();
}

}  // namespace kov
