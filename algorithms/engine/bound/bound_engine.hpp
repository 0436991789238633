// A tight Lagrangian lower bound of a whole instance: subgradient optimisation
// of the row multipliers on a core that pricing refreshes, returning the bound
// of the best multipliers met, priced over every column in double precision.
//
// For multipliers u >= 0, one per row, the bound is
//     L(u) = sum_i u_i + sum_j min(0, c_j - sum_{i in j} u_i),
// a lower bound on the cost of every cover; its maximum over u is the optimum
// of the linear relaxation.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "algorithms/engine/bound/bound_options.hpp"
#include "algorithms/engine/bound/lazy_greedy.hpp"
#include "algorithms/search/greedy.hpp"
#include "algorithms/search/lagrangian_bound.hpp"
#include "algorithms/search/pricing.hpp"
#include "core/instance.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// The engine. It owns its buffers, so that calls on instances of the same or
// a smaller size allocate nothing once warm; one engine per thread.
// Inst: Instance, or WideInstance for more rows.
template <typename Inst>
class BasicBoundEngine {
public:
    // Optimises multipliers for `inst`, which must be complete: `rows` the
    // transpose of `cols`, every row covered, one finite cost of at least 0
    // per column (throws std::invalid_argument otherwise, as for starting
    // multipliers of the wrong number or not finite and at least 0). Returns
    // a view of the engine's result, valid until its next call.
    const BoundResult& operator()(const Inst& inst, const BoundOptions& opts);

    // A cover of `inst`, the instance of the last call, built by the greedy
    // heuristic from that call's multipliers: on the core priced for them,
    // with their reduced costs as score costs. With `rounds` above 1, the
    // multipliers then take up to rounds - 1 subgradient steps on the core
    // towards the best cover so far, the greedy building a cover from each,
    // and the cheapest is kept; the rounds end early when `stop` becomes
    // true. Column indices of `inst`; valid until the next call. Empty when
    // `inst` has no rows.
    // The rounds also end once they took `seconds`, when that is finite.
    const std::vector<cidx>& greedy_cover(const Inst& inst, std::uint64_t rounds = 1,
                                          const std::atomic<bool>* stop = nullptr,
                                          double seconds = std::numeric_limits<double>::infinity());

    // Step factor of greedy_cover's subgradient steps.
    float cover_step = 0.05f;

private:
    // The state of the iterations of one call.
    struct Progress {
        double ub = 0.0;                 // the cost the steps aim at
        double best_lb = -std::numeric_limits<double>::infinity();  // priced bound of result.mults
        double exact = -std::numeric_limits<double>::infinity();    // lagrangian_bound of them, once computed
        double step = 0.0;               // step factor
        double core_lb = 0.0;            // core bound of the last iteration
        double core_best_lb = -std::numeric_limits<double>::infinity();  // best since the last pricing
        double window_best = -std::numeric_limits<double>::infinity();   // best core bound of this window
        double prev_window_best = -std::numeric_limits<double>::infinity();  // ... of the last one
        double check_lb = 0.0;           // best_lb at the last convergence check
        std::uint64_t period = 10;       // iterations between pricings
        std::uint64_t max_period = 10;
        std::uint64_t next_pricing = 0;  // iteration count of the next pricing
        std::uint64_t next_window = 0;   // ... of the next step factor adjustment
        std::uint64_t check_at = 0;      // ... of the next convergence check
        bool first = true;               // the next direction starts afresh
    };

    void check_and_cap(const Inst& inst);
    void start_multipliers(const Inst& inst, const BoundOptions& opts);
    double price(const Inst& inst, const std::vector<float>& at);
    void begin(const Inst& inst, const BoundOptions& opts);
    bool reached(const Inst& inst, double target);
    // Gives opts.report the exact bound of the best multipliers, once its
    // period has passed (`first`: at once).
    void report(const Inst& inst, const BoundOptions& opts, bool first);
    void restart(const Inst& inst, double factor);
    bool iterate(std::uint64_t k, const BoundStepRule& rule);
    double core_iteration(const BoundStepRule& rule);
    double direction_norm(const BoundStepRule& rule, bool first);
    bool after_pricing(const Inst& inst, const BoundOptions& opts, std::uint64_t k, bool stuck);
    float build_cover(const std::vector<float>& at, const std::vector<float>& score_costs,
                      std::vector<cidx>& out, float cutoff);

    BoundResult result;
    Progress state;
    bool whole_ = false;          // the iterations run on the instance, not on a core
    std::chrono::steady_clock::time_point reported_;  // when report() last gave a bound
    double reported_bound_ = 0.0;                      // and which
    const Inst* work_ = nullptr;  // what they run on: &core.inst or the instance
    BasicCoreInstance<Inst> core;
    BasicPricer<Inst> pricer;
    BasicGreedy<Inst> greedy;
    LazyGreedy<Inst> lazy;
    std::vector<cidx> cover;         // the engine's own cover, core columns
    std::vector<cidx> cover_cols;    // greedy_cover's cover, columns of the instance
    std::vector<cidx> best_cover;    // greedy_cover's cheapest cover so far, core columns
    std::vector<float> caps;         // per row: least cost of a column covering it
    std::vector<float> mults;        // multipliers being iterated
    std::vector<float> core_best;    // best core multipliers since the last pricing
    std::vector<float> core_rc;      // per core column: reduced cost for `mults`
    std::vector<cidx> lagr_cols;     // core columns of negative reduced cost
    std::vector<std::uint32_t> row_cover;  // per row: counted Lagrangian columns
    std::vector<float> subgrad;      // per row: the subgradient
    std::vector<float> dir;          // per row: the step direction
};

using BoundEngine = BasicBoundEngine<Instance>;

}  // namespace kov
