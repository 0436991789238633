// The best cover and the best lower bound of a solve, and when they end it:
// the one place where covers offered by any search are checked, costed
// exactly and compared, and where a bound proves the best cover optimal.
#pragma once

#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "algorithms/engine/run_link.hpp"
#include "core/exact_sum.hpp"
#include "core/instance.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// Why the incumbent says a solve may end.
enum class IncumbentEnd {
    optimal,  // the bound proves the best cover optimal
    target,   // the best cover costs at most the target
};

class Incumbent {
public:
    // For `inst` (which passed check_instance) of the given costs `costs`
    // (one per column, each of which the instance's cost is the guide cost
    // of, core/costs.hpp; empty: the instance's costs are the given ones),
    // starting from the cover `init` (empty for none; std::invalid_argument
    // naming the fault if it is no cover), a lower bound known beforehand
    // and a target cost. std::invalid_argument when `given_bound` exceeds
    // the cost of `init`, or is not a number. Covers are costed, and the
    // best one proven optimal, on the given costs; `inst` and `costs` must
    // outlive it.
    Incumbent(const Instance& inst, std::span<const double> costs, const std::vector<cidx>& init,
              double given_bound = -std::numeric_limits<double>::infinity(),
              double target = -std::numeric_limits<double>::infinity());
    // The same for an instance of any size (prepared), of its given costs.
    Incumbent(const WideInstance& inst, const std::vector<cidx>& init,
              double given_bound = -std::numeric_limits<double>::infinity(),
              double target = -std::numeric_limits<double>::infinity());
    Incumbent(Incumbent&&) = default;
    Incumbent& operator=(Incumbent&&) = default;
    Incumbent(const Incumbent&) = delete;
    Incumbent& operator=(const Incumbent&) = delete;

    // The exact cost of `cols`; std::invalid_argument naming the fault
    // ("Invalid cover: ...") when it is no cover of the instance.
    ExactCost cost_of(const std::vector<cidx>& cols) const;

    // Takes `cols`, of exact cost `cost`, when it is cheaper than the best
    // cover; returns whether it did. std::invalid_argument when it is cheaper
    // than the bound given beforehand, which it shows false.
    bool offer_cover(const std::vector<cidx>& cols, const ExactCost& cost);
    // Takes `bound` when it is higher; returns whether it did.
    bool offer_bound(double bound);

    // Whether the solve may end, and why.
    std::optional<IncumbentEnd> end() const;
    // The least bound that would prove the best cover optimal; +infinity
    // without a cover.
    double proof_target() const;

    bool has_cover() const { return cost_.nearest != no_cost.nearest; }
    // The cover the incumbent holds never has a column that covers no row:
    // such columns leave every cover offered.
    const ExactCost& cost() const { return cost_; }
    const std::vector<cidx>& cover() const { return cover_; }
    // The given cost of each column.
    std::span<const double> costs() const { return costs_; }
    double bound() const { return bound_; }
    // Every cover the incumbent holds, and every cheaper one once its
    // columns that cover nothing are dropped, costs a whole multiple of this
    // (core/exact_sum.hpp, of the columns that cover a row).
    double quantum() const { return quantum_; }

    static constexpr ExactCost no_cost = no_cover_cost;

private:
    // Drops the columns of `cover` that cover no row, and costs it again.
    void drop_empty_columns(std::vector<cidx>& cover, ExactCost& cost) const;
    Incumbent(const Instance* inst, const WideInstance* wide, std::vector<double> own,
              std::span<const double> costs, std::size_t rows, const std::vector<cidx>& init,
              double given_bound, double target);

    const Instance* inst_;      // the instance, or
    const WideInstance* wide_;  // the instance of any size
    std::vector<double> own_;   // the given costs when the instance's are they
    std::span<const double> costs_;
    double quantum_;
    double given_bound_;
    double target_;
    std::vector<cidx> cover_;
    ExactCost cost_ = no_cost;
    double bound_;
};

}  // namespace kov
