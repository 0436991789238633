// The last thread's turns between its searches and the branch-and-bound,
// and the slices of the local search: members of AnytimeSearch (anytime.hpp).
#include <algorithm>
#include <limits>
#include <vector>

#include "algorithms/engine/run/anytime.hpp"
#include "algorithms/engine/tree/branch_and_bound.hpp"
#include "algorithms/engine/run/search_settings.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"

namespace kov {

namespace {

// The searches have stalled when the best cost has not fallen for this share
// of the time so far, and at least this many seconds.
inline constexpr double tree_stall_share = 0.2;
inline constexpr double tree_stall_least = 0.1;
// The least slice of the tree between two searches of the last thread.
inline constexpr double tree_slice_least = 1.0;
inline constexpr double tree_stall_slice_share = 1.0;

}  // namespace

bool AnytimeSearch::tree_due(unsigned t) const {
    if (!options_.prove || t + 1 != threads_ || inst_.rows.empty()) return false;
    // The tree starts from the tight bound's multipliers once they are there.
    if (tree_started_.load() || (options_.tight_bound && !bound_ready_.load())) return false;
    double now = elapsed_secs(env_.timer), improved = improved_at_.load();
    // False while there is no cover (NaN).
    return now - improved >= std::max(tree_stall_least, tree_stall_share * now);
}

bool AnytimeSearch::run_tree(unsigned t) {
    KernelScope kernels(env_.kernels);
    if (!tree_) start_tree();
    Worker& w = workers_[t];
    // The tree's slice is as long as the search before it, a second at
    // least, and as long as the best cover has not fallen: the longer
    // the searches stall, the more of the thread the tree takes.
    const double stalled = elapsed_secs(env_.timer) - improved_at_.load();
    const double slice = std::max({tree_slice_least, w.last_search_secs,
                                   tree_stall_slice_share * stalled});
    TreeResult found = tree_->run(slice);
    nodes_.store(found.nodes);
    if (!found.closed) return false;
    std::lock_guard lock(mutex_);
    // Every node closed: no cover is cheaper than the best.
    if (incumbent_.has_cover() && !stop_due_locked()) stop_with(AnytimeStatus::optimal);
    return true;
}

void AnytimeSearch::start_tree() {
    RunLink link;
    link.best_cost = [this] {
        std::lock_guard lock(mutex_);
        return incumbent_.cost();
    };
    link.offer = [this](const std::vector<cidx>& cover, double bound, const char* source) {
        Offer offer;
        if (!cover.empty()) offer.cost = cover_cost(cover);
        offer.bound = bound;
        std::lock_guard lock(mutex_);
        if (take_locked(cover, offer)) record_locked(-1, 0, source);
        stop_due_locked();
    };
    TreeOptions options;
    {
        std::lock_guard lock(mutex_);
        options.quantum = incumbent_.quantum();
        tree_root_ = shared_mults_;
    }
    options.root_mults = tree_root_;
    log(env_, 1, "ANYT> {:7.2f}s: the searches stalled; branch-and-bound on the last thread\n",
        elapsed_secs(env_.timer));
    tree_ = std::make_unique<BranchAndBound<Instance>>(env_, inst_, stop_, options, std::move(link));
    tree_started_.store(true);
}

void AnytimeSearch::run_local(unsigned t, std::uint64_t run, std::uint64_t steps, double seconds,
                              bool share) {
    Worker& w = workers_[t];
    {
        std::lock_guard lock(mutex_);
        if (shared_bound_ > w.mults_bound) {
            w.mults = shared_mults_;
            w.mults_bound = shared_bound_;
        }
    }
    auto slice_start = std::chrono::steady_clock::now();
    // A free slice on the last thread also ends when the tree is due there.
    const bool free = std::isfinite(seconds);
    auto stop = [&] {
        return stop_.load(std::memory_order_relaxed) || time_limit_passed(env_) ||
               elapsed_secs(slice_start) > seconds || (free && tree_due(t));
    };
    auto found = [&](const std::vector<cidx>& cover, double) {
        if (!share) {
            w.found.sol.idxs.assign(cover.begin(), cover.end());
            return;
        }
        Offer offer;
        offer.cost = cover_cost(cover);
        std::lock_guard lock(mutex_);
        if (take_credited_locked(cover, offer, Engine::local, w.credited))
            record_locked(static_cast<int>(t), run, nullptr, "local search");
        stop_due_locked();
    };
    w.local.run(inst_, search_state(options_.seed, t, run), {&w.start.idxs, w.start_cost},
                {w.mults, w.mults_bound}, min_gain_, steps, stop, found);
}

}  // namespace kov
