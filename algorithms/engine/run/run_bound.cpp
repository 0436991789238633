// The solve run's tasks beside the searches: the tight bound with its greedy
// cover, the neighbourhood search with its dive, and the last thread's turns
// at the branch-and-bound once the searches stall. Members of SolveRun
// (solve_run.hpp).
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "algorithms/engine/bound/bound_engine.hpp"
#include "algorithms/engine/local/improvement.hpp"
#include "algorithms/engine/run/solve_run.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"

namespace kov {

namespace {

// The tight bound's cover: the greedy at the bound's multipliers, then at
// multipliers that take this many small subgradient steps towards the best
// cover. On a million columns the first searches end only after minutes, so
// this cover is what the caller holds until then; the rounds take a fraction
// of the bound's own time and save 2-10 % of the cover's cost.
inline constexpr std::uint64_t tight_bound_cover_rounds = 200;
inline constexpr double tight_bound_rounds_least = 1.0;
// On 32-bit rows beside free searches, the bound takes at most this share of
// the time left, and at least this many seconds.
inline constexpr double wide_bound_share = 0.2;
inline constexpr double wide_bound_least = 1.0;
// The searches have stalled when the best cost has not fallen for this share
// of the time so far, and at least this many seconds.
inline constexpr double tree_stall_share = 0.2;
inline constexpr double tree_stall_least = 0.1;
// The least slice of the tree between two searches of the last thread.
inline constexpr double tree_slice_least = 1.0;
inline constexpr double tree_stall_slice_share = 1.0;
// On 32-bit rows the open nodes take at most this fraction of the instance's size.
inline constexpr std::size_t tree_memory_share = 4;

}  // namespace

template <typename Inst>
void SolveRun<Inst>::compute_bound(bool improving) {
    try {
        KernelScope kernels(env_.kernels);
        BoundOptions opts;
        opts.stop = &stop_;
        {
            std::lock_guard lock(mutex_);
            if (incumbent_.has_cover()) {
                opts.upper_bound = incumbent_.cost().nearest;
                opts.target = incumbent_.proof_target();
            }
        }
        if (std::isfinite(env_.time_limit))
            opts.time_limit = std::max(0.0, env_.time_limit - elapsed_secs(env_.timer));
        if (wide && options_.runs == 0)
            // On 32-bit rows the bound may take as long as the time limit:
            // the local searches want its multipliers well before.
            opts.time_limit = std::min(opts.time_limit,
                                       std::max(wide_bound_least, wide_bound_share * opts.time_limit));
        // The bound so far, while the engine goes on: on a million columns
        // its end comes after a minute.
        opts.report = [this](double bound) {
            std::lock_guard lock(mutex_);
            if (take_locked({}, Offer{Incumbent::no_cost, bound}))
                record_locked(-1, 0, "tight bound so far");
            stop_due_locked();
        };
        BasicBoundEngine<Inst> engine;
        const BoundResult& found = engine(inst_, opts);
        bound_mults_ = std::make_shared<const std::vector<float>>(found.mults);
        bool have_cover;
        {
            // The bound first: it may prove the best cover optimal at once.
            std::lock_guard lock(mutex_);
            if (found.bound > shared_bound_) {
                shared_mults_ = bound_mults_;
                shared_bound_ = found.bound;
            }
            bound_ready_.store(true);
            if (take_locked({}, Offer{Incumbent::no_cost, found.bound}))
                record_locked(-1, 0, "tight bound");
            stop_due_locked();
            have_cover = incumbent_.has_cover();
        }
        // A stopped run needs the cover only when it has none: it promises
        // one, and the rounds may not run at all.
        // Nor one past the time limit: the searches are ending then, and on
        // a million columns one greedy cover takes seconds.
        if (have_cover && (stop_.load() || time_limit_passed(env_))) return;
        // The neighbourhood search that follows on this thread improves a
        // cover held already faster than the rounds' steps do.
        // Beside free searches the rounds take no longer than the bound did:
        // on an instance that is its own core, each is a pass over it all.
        const double rounds_seconds =
            options_.runs == 0 && std::isfinite(env_.time_limit)
                ? std::min(std::max(tight_bound_rounds_least, found.seconds), seconds_left(env_))
                : std::numeric_limits<double>::infinity();
        const auto& cover = engine.greedy_cover(
            inst_, improving && have_cover ? 1 : tight_bound_cover_rounds, &stop_,
            rounds_seconds);
        land(cover, -std::numeric_limits<double>::infinity(), -1, 0, "tight bound's cover");
    } catch (...) {
        fail(std::current_exception());
    }
}

template <typename Inst>
void SolveRun<Inst>::improve_best() {
    try {
        ImprovementOptions opts;
        opts.seed = options_.seed;
        // Positions and settings from a stream of their own, apart from every search's.
        opts.stream = team_ + base_;
        opts.quantum = incumbent_.quantum();
        opts.integer_costs = integer_costs_;
        improve(env_, inst_, values(bound_mults_), stop_, opts, link("neighbourhood"));
    } catch (...) {
        fail(std::current_exception());
    }
}

template <typename Inst>
bool SolveRun<Inst>::tree_due(unsigned t) const {
    if (!options_.prove || base_ + t + 1 != team_ || inst_.rows.empty()) return false;
    // The tree starts from the tight bound's multipliers once they are there.
    if (tree_started_.load() || (options_.tight_bound && !bound_ready_.load())) return false;
    // On 32-bit rows a node may free millions of them: the tree waits for a
    // gap it can close.
    if (wide && !gap_closable_.load()) return false;
    double now = elapsed_secs(env_.timer), improved = improved_at_.load();
    // False while there is no cover (NaN).
    return now - improved >= std::max(tree_stall_least, tree_stall_share * now);
}

template <typename Inst>
bool SolveRun<Inst>::run_tree(unsigned t) {
    KernelScope kernels(env_.kernels);
    if (!tree_) start_tree();
    Worker& w = workers_[t];
    // The tree's slice is as long as the search before it, a second at
    // least, and as long as the best cover has not fallen: the longer the
    // searches stall, the more of the thread the tree takes. On a solve of
    // one thread, no thread searches meanwhile: the tree takes half of it
    // at most (a local search that stalls for a few seconds on a large
    // unicost instance still finds better covers, where such a tree seldom
    // closes).
    const double stalled = elapsed_secs(env_.timer) - improved_at_.load();
    const double slice =
        team_ == 1 ? std::max(tree_slice_least, w.last_search_secs)
                   : std::max({tree_slice_least, w.last_search_secs,
                               tree_stall_slice_share * stalled});
    TreeResult found = tree_->run(slice);
    nodes_.store(found.nodes);
    if (!found.closed) return false;
    std::lock_guard lock(mutex_);
    // Every node closed: no cover is cheaper than the best.
    if (incumbent_.has_cover() && !stop_due_locked()) stop_with(RunStatus::optimal);
    return true;
}

template <typename Inst>
void SolveRun<Inst>::start_tree() {
    TreeOptions options;
    {
        std::lock_guard lock(mutex_);
        options.quantum = incumbent_.quantum();
        tree_root_ = shared_mults_;
    }
    options.root_mults = values(tree_root_);
    if constexpr (wide) {
        // Open nodes keep multipliers of every row: on 32-bit rows they keep
        // to a share of the instance's own size.
        const std::size_t footprint =
            inst_.cols.idxs.size() * (sizeof(Row) + sizeof(cidx)) + inst_.cols.size() * 28;
        options.memory_budget = std::min(options.memory_budget, footprint / tree_memory_share);
    }
    log(env_, 1, "ANYT> {:7.2f}s: the searches stalled; branch-and-bound on the last thread\n",
        elapsed_secs(env_.timer));
    tree_ = std::make_unique<BranchAndBound<Inst>>(env_, inst_, stop_, options, link("tree"));
    tree_started_.store(true);
}

#define KOV_RUN_BOUND(Inst)                                  \
    template void SolveRun<Inst>::compute_bound(bool);       \
    template void SolveRun<Inst>::improve_best();            \
    template bool SolveRun<Inst>::tree_due(unsigned) const;  \
    template bool SolveRun<Inst>::run_tree(unsigned);        \
    template void SolveRun<Inst>::start_tree();
KOV_RUN_BOUND(Instance)
KOV_RUN_BOUND(WideInstance)
#undef KOV_RUN_BOUND

}  // namespace kov
