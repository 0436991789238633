// What a computation of the tight bound (bound_engine.hpp) takes and gives:
// its step rule, its settings and its result.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

namespace kov {

// How the step direction is formed from the subgradients met.
enum class BoundDirection : std::uint8_t {
    plain,    // the last subgradient
    average,  // an exponential average of the subgradients
    deflect,  // the subgradient plus a share of the last direction when the two disagree
};

// The step rule. A step moves the multipliers along the direction d by
// factor * (upper bound - core bound) / |d|^2; every `window` iterations the
// factor grows when the best core bound of the window beat that of the
// window before by `progress` (relative), and shrinks otherwise.
struct BoundStepRule {
    BoundDirection direction = BoundDirection::average;
    double weight = 0.3;       // weight of the newest subgradient in `average`
    double factor = 0.1;       // starting step factor
    std::uint64_t window = 20; // iterations between adjustments of the factor
    double grow = 1.1;         // factor growth after a window of progress
    double shrink = 0.8;       // factor cut after a window without progress
    double progress = 1e-5;    // relative rise that counts as progress
    // Subgradient from the Lagrangian columns taken cheapest first, skipping
    // a column whose rows are all covered already; otherwise from all of them.
    bool skip_redundant = true;
};

// Settings of one bound computation.
struct BoundOptions {
    double time_limit = std::numeric_limits<double>::infinity();  // seconds from the call
    double target = std::numeric_limits<double>::infinity();      // stop once the bound reaches it
    // Cost of a known cover, towards which the steps aim; when it is not
    // finite the engine builds a cover of its own with the greedy on the core.
    double upper_bound = std::numeric_limits<double>::infinity();
    std::uint64_t max_iters = std::numeric_limits<std::uint64_t>::max();  // iteration cap
    std::span<const float> start_mults;       // one per row; empty: min c_j / |j| over each row
    const std::atomic<bool>* stop = nullptr;  // ends the call soon after it becomes true
    std::uint64_t verbose = 0;                // progress lines "BOUND> " when above 0
    // Convergence: the call ends when the best priced bound rose by less than
    // `converge_rel` (relative, at least 1 absolute) over `converge_iters`
    // iterations.
    double converge_rel = 1e-5;
    std::uint64_t converge_iters = 300;
    BoundStepRule rule;
    // Given each true lower bound (the exact L of the best multipliers) as it
    // rises, so that a caller holds one long before the end: at the start,
    // then at most once every `report_period` seconds. None when empty.
    std::function<void(double bound)> report;
    double report_period = 2.0;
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
    std::vector<float> mults;  // the best multipliers met, one per row
    double bound = -std::numeric_limits<double>::infinity();  // L(mults): a true lower bound
    double upper_bound = std::numeric_limits<double>::infinity();  // cost the steps aimed at
    double seconds = 0.0;          // time of the call
    std::uint64_t iterations = 0;  // subgradient iterations on the core
    std::uint64_t pricings = 0;    // passes over the whole instance
    BoundEnd end = BoundEnd::converged;
};

}  // namespace kov
