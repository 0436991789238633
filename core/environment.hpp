// The one settings record of the solver, with the two pieces of run-time state
// that travel with it: the clock origin of every time limit and the state of
// the pseudo-random generator.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/kernel_path.hpp"
#include "core/random.hpp"
#include "core/types.hpp"

namespace kov {

// Receives the covers a search finds while it runs (Environment::covers).
class CoverListener {
public:
    // `cols` covers the instance the search was given, in its column indices,
    // and `cost` is their cost as the search summed it. Called on the
    // search's thread; may throw, which ends the search with that exception.
    virtual void found(const std::vector<cidx>& cols, float cost) = 0;

protected:
    ~CoverListener() = default;
};

struct Environment {
    std::string inst_path;       // instance file
    std::string sol_path;        // solution file, kept for the caller
    std::string initsol_path;    // initial-solution file; empty for none
    std::string parser = "RAIL"; // instance format: SCP, RAIL, CVRP or MPS
    std::uint64_t seed = 0;      // shown only; the generator does not use it
    double time_limit = std::numeric_limits<double>::infinity();  // seconds since `timer`
    std::uint64_t verbose = 4;   // a message prints when verbose exceeds its threshold
    float epsilon = 0.999f;      // slack of the improvement and stopping tests
    std::uint64_t heur_iters = 250;   // iteration limit of the heuristic phase
    float alpha = 1.1f;          // growth of the refinement's fixing fraction
    float beta = 1.0f;           // factor on the lower bound in the refinement's stop test
    float abs_subgrad_exit = 1.0f;    // absolute slow-progress threshold of the subgradient
    float rel_subgrad_exit = 0.001f;  // relative slow-progress threshold of the subgradient
    bool use_unit_costs = false; // readers replace every cost by 1
    std::chrono::steady_clock::time_point timer = std::chrono::steady_clock::now();  // time origin
    mutable Xoshiro128Plus rnd;  // advanced by every solve, even through a const reference
    float min_fixing = 0.3f;     // fraction of rows the refinement fixes after an improvement
    // Run-time state, not a setting: a flag through which a search running
    // searches on several threads ends them early. The time-limit test treats
    // it as a limit already passed. Null unless such a search set it; Python
    // and the text form never see it.
    const std::atomic<bool>* stop = nullptr;
    // Run-time state, not a setting: where a search reports each cover it
    // stores as its best, as soon as it stores it, so that a caller running
    // long searches holds their covers before they end. Reporting changes
    // nothing in the search. Null unless such a caller set it; Python and the
    // text form never see it.
    CoverListener* covers = nullptr;
    // Run-time state, not a setting: the vector kernels the searches of this
    // environment take (core/kernel_path.hpp), the widest the processor runs
    // unless a test or a benchmark asks for another; the results are the
    // same on every path. Python and the text form never see it.
    KernelPath kernels = widest_kernel_path();
};

}  // namespace kov
