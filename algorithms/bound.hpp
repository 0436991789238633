// A tight Lagrangian lower bound of a whole instance: subgradient optimisation
// of the row multipliers on a core that pricing refreshes, returning the bound
// of the best multipliers priced over every column in double precision.
//
// For multipliers u >= 0 (one per row) the bound is
//     L(u) = sum_i u_i + sum_j min(0, c_j - sum_{i in j} u_i),
// a lower bound on the cost of every cover; its maximum is the optimum of the
// linear relaxation.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "algorithms/greedy.hpp"
#include "algorithms/pricing.hpp"
#include "core/instance.hpp"
#include "core/types.hpp"

namespace kov {

// How the step direction is formed from the subgradients met.
enum class BoundDirection : std::uint8_t {
    plain,     // the last subgradient
    average,   // an exponential average of the subgradients
    deflect,   // the subgradient plus a share of the last direction when they disagree
};

// Settings of one bound computation.
struct BoundOptions {
    double time_limit = std::numeric_limits<double>::infinity();  // seconds from the call
    double target = std::numeric_limits<double>::infinity();      // stop once the bound reaches it
    // Cost of a known cover, towards which steps aim; when not finite the
    // engine builds a cover of its own with the greedy on the core.
    double upper_bound = std::numeric_limits<double>::infinity();
    std::uint64_t max_iters = std::numeric_limits<std::uint64_t>::max();  // iteration cap
    std::span<const float> start_mults;        // one per row; empty: min c_j / |j| over each row
    const std::atomic<bool>* stop = nullptr;   // ends the call soon after it becomes true
    std::uint64_t verbose = 0;                 // progress lines "BOUND> " when above 0

    // Step rule.
    BoundDirection direction = BoundDirection::average;
    double average_weight = 0.5;   // weight of the new subgradient in `average`
    double step = 0.1;             // starting step factor
    std::uint64_t window = 20;     // iterations between step adjustments
    double grow = 1.5;             // step factor growth after a window of progress
    double shrink = 0.5;           // step factor cut after a window without progress
    double progress = 1e-3;        // relative rise of the best core bound that counts as progress
    double core_fill = 0.0;        // core widened to this many columns per row, by reduced cost
    bool skip_redundant = false;   // subgradient from the Lagrangian columns minus redundant ones
    // Convergence: the call ends when the best priced bound rose by less than
    // this share over `converge_iters` iterations.
    double converge_rel = 1e-4;
    std::uint64_t converge_iters = 300;
};

// Why a bound computation ended.
enum class BoundEnd : std::uint8_t {
    target,      // the bound reached the target
    converged,   // the bound stopped rising
    iterations,  // the iteration cap
    time_limit,  // the time limit
    stopped,     // the stop flag
};

// The outcome of one bound computation.
struct BoundResult {
    std::vector<float> mults;   // the best multipliers met, one per row
    double bound = -std::numeric_limits<double>::infinity();  // L(mults), a lower bound
    double upper_bound = std::numeric_limits<double>::infinity();  // cost that steps aimed at
    double seconds = 0.0;       // time of the call
    std::uint64_t iterations = 0;  // subgradient iterations
    std::uint64_t pricings = 0;    // passes over the whole instance
    BoundEnd end = BoundEnd::converged;
};

// The least bound that proves a cover of cost `cost` optimal (see optimality.hpp).
double proof_target(double cost, bool integer);

// L(mults) of the whole instance in double precision, minus an allowance for
// rounding, so that it never exceeds the exact value for these multipliers.
double lagrangian_bound(const Instance& inst, std::span<const float> mults);

// The engine: owns every buffer, so that calls on instances of the same or a
// smaller size allocate nothing; one engine per thread.
class BoundEngine {
public:
    // Optimises multipliers for `inst`, which must be complete (every row
    // covered, `rows` the transpose of `cols`, finite costs). Returns a view of
    // the engine's result, valid until its next call.
    const BoundResult& operator()(const Instance& inst, const BoundOptions& opts);

private:
    void start_multipliers(const Instance& inst, const BoundOptions& opts);
    double core_iteration(const BoundOptions& opts);
    double own_cover(const BoundOptions& opts);
    double price(const Instance& inst, const std::vector<float>& at, const BoundOptions& opts);

    BoundResult result;
    CoreInstance core;
    Pricer pricer;
    Greedy greedy;
    std::vector<cidx> cover;         // the engine's own cover, core columns
    std::vector<float> mults;        // multipliers being iterated
    std::vector<float> caps;         // per row: the least cost of a column covering it
    std::vector<float> core_best;    // best core multipliers since the last pricing
    std::vector<float> core_rc;      // per core column, for `mults`
    std::vector<cidx> lagr_cols;     // core columns of negative reduced cost
    std::vector<float> subgrad;      // per row: 1 - columns of the Lagrangian solution covering it
    std::vector<float> dir;          // per row: the step direction
    std::vector<std::uint32_t> row_cover;  // per row: counted Lagrangian columns
    std::vector<char> in_core;       // per column of the instance: in the core
    std::vector<cidx> outside;       // columns of the instance outside the core
};

}  // namespace kov
