// The solve run's searches: free searches until a time limit, each thread's
// engine as the portfolio policy says, or rounds that repeat exactly; the
// Lagrangian search, its windows on an instance of more rows than it takes,
// and the slices of the local search. Members of SolveRun (solve_run.hpp).
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "algorithms/engine/local/neighbourhood.hpp"
#include "algorithms/engine/search_settings.hpp"
#include "algorithms/engine/run/solve_run.hpp"
#include "algorithms/search/refinement.hpp"
#include "core/clock.hpp"
#include "core/memory.hpp"
#include "core/log.hpp"

namespace kov {

namespace {

// Free searches: the engine a thread's policy does not favour takes its
// turn only while it has had less than this share of the thread's time.
inline constexpr double other_engine_share = 0.25;
inline constexpr double other_engine_least_slices = 3.0;
// A window of the best cover of a wide instance: at most this many free
// rows, searched for at most this many seconds.
inline constexpr std::size_t window_rows = 16000;
inline constexpr double window_seconds = 5.0;
// How often a window's search looks at the run's stop flag.
inline constexpr std::chrono::milliseconds window_stop_poll{20};
// On a weighted wide instance the local searches leave out the columns whose
// reduced cost for the bound's multipliers exceeds this share of their cost.
inline constexpr double wide_local_core_share = 0.05;

// Runs f(0) .. f(count - 1) on threads of their own and joins them all, also
// when starting one fails (after `stop` has asked the others to end).
template <typename F, typename Stop>
void run_threads(unsigned count, F f, Stop stop) {
    std::vector<std::thread> threads;
    threads.reserve(count);
    try {
        for (unsigned t = 0; t < count; ++t) threads.emplace_back(f, t);
    } catch (...) {
        stop();
        for (auto& th : threads) th.join();
        throw;
    }
    for (auto& th : threads) th.join();
}

}  // namespace

template <typename Inst>
bool SolveRun<Inst>::windows_run() const {
    // Windows on a weighted instance only, and only with a thread to spare
    // for them, unless they are all that was asked for.
    return wide && engine_ != Engine::local &&
           (engine_ == Engine::lagrangian || (options_.windows && !unicost_ && team_ >= 2));
}

template <typename Inst>
Engine SolveRun<Inst>::pick_locked(unsigned t, std::uint64_t search, bool rounds) const {
    if constexpr (wide) {
        if (rounds || !windows_run()) return Engine::local;
        // Beside free searches, windows wait for the bound's multipliers and
        // cover, and for its buffers to be gone: until then the threads
        // search locally.
        if (engine_ == Engine::portfolio && options_.tight_bound && !bound_done_.load())
            return Engine::local;
    }
    return policy_.pick(base_ + t, search);
}

template <typename Inst>
void SolveRun<Inst>::drive_free() {
    auto stop_all = [this] { stop_with(RunStatus::interrupted); };
    // The bound takes a fraction of one search's time; beside the searches
    // it proves a cover as soon as one is found.
    const bool bound = options_.tight_bound && !inst_.rows.empty() && !stop_.load();
    // Where windows of the best cover run, they are the neighbourhood
    // search of the wide instance: a second one would keep a second set of
    // row-size buffers for the same work, and the bound's cover takes its
    // rounds instead.
    const bool improve = options_.improve && !inst_.rows.empty() && !windows_run();
    if (!bound) bound_done_.store(true);
    std::thread bounder;
    if (bound || improve)
        bounder = std::thread([this, bound, improve] {
            if (bound) compute_bound(improve);
            if constexpr (wide) release_free_memory();  // the bound engine's buffers
            bound_done_.store(true);
            if (improve) improve_best();
        });
    try {
        run_threads(threads_, [this](unsigned t) { run_free(t); }, stop_all);
    } catch (...) {
        stop_all();
        if (bounder.joinable()) bounder.join();
        throw;
    }
    if (bounder.joinable()) bounder.join();
}

template <typename Inst>
void SolveRun<Inst>::drive_rounds() {
    auto stop_all = [this] { stop_with(RunStatus::interrupted); };
    // Before the first round, so that rounds repeat exactly.
    if (options_.tight_bound && !inst_.rows.empty() && !stop_.load()) compute_bound(false);
    std::uint64_t rounds = options_.runs == 0 ? 1 : options_.runs;
    for (std::uint64_t r = 0; r < rounds && !stop_.load(); ++r) {
        if (r > 0 && time_limit_passed(env_)) {
            stop_with(RunStatus::time_limit);
            break;
        }
        {
            std::lock_guard lock(mutex_);
            for (unsigned t = 0; t < threads_; ++t) {
                Worker& w = workers_[t];
                w.start = best_solution_locked();
                w.start_cost = incumbent_.cost().nearest;
                w.engine = pick_locked(t, r, true);
                w.found = KovResult{};
                w.offer = Offer{};
            }
        }
        run_threads(threads_, [this, r](unsigned t) { run_round(t, r); }, stop_all);
        {
            std::lock_guard lock(mutex_);
            if (error_) break;
            searches_ += threads_;
        }
        // In thread order, so that ties go the same way every time.
        for (unsigned t = 0; t < threads_; ++t) {
            Worker& w = workers_[t];
            land_costed(w.found.sol.idxs, w.offer, static_cast<int>(t), r, nullptr, w.engine,
                        &w.credited);
        }
    }
    if (!stop_.load() && options_.runs > 0 && time_limit_passed(env_))
        stop_with(RunStatus::time_limit);
    stop_with(RunStatus::done);
}

template <typename Inst>
void SolveRun<Inst>::run_free(unsigned t) {
    Worker& w = workers_[t];
    try {
        for (std::uint64_t r = 0;; ++r) {
            if (stop_.load()) return;
            // Every thread runs one search even when the limit has passed
            // already, as run does, so that there is a cover to return.
            if (r > 0 && time_limit_passed(w.env)) {
                stop_with(RunStatus::time_limit);
                return;
            }
            // Once the searches stall, the last thread takes turns: a slice
            // of the tree, then one search, so that a long proof does not
            // end the search for better covers there.
            if (base_ + t + 1 == team_ && (tree_ || tree_due(t))) {
                if (run_tree(t)) return;
            }
            {
                std::lock_guard lock(mutex_);
                w.start = best_solution_locked();
                w.start_cost = incumbent_.cost().nearest;
                w.engine = pick_locked(t, r, false);
                // The other engine's turn comes only while it has had less
                // than its share of the thread's time: on an instance where
                // one Lagrangian search lasts as long as twenty slices of
                // the local search, every fourth search would otherwise
                // give it most of the thread.
                const Engine favoured = pick_locked(t, 0, false);
                const double spent = w.engine_secs[0] + w.engine_secs[1];
                if (w.engine != favoured &&
                    w.engine_secs[static_cast<std::size_t>(w.engine == Engine::local)] >
                        other_engine_share * spent)
                    w.engine = favoured;
                // A window that brought nothing is followed by as long a
                // local search.
                if (w.turns && w.turns->local_owed > 0.0) w.engine = Engine::local;
                w.credited = false;
            }
            const auto search_start = std::chrono::steady_clock::now();
            if (w.engine == Engine::local) {
                run_local(t, r, std::numeric_limits<std::uint64_t>::max(),
                          options_.local_seconds, true);
                w.last_search_secs = elapsed_secs(search_start);
                w.engine_secs[1] += w.last_search_secs;
                if (w.turns) w.turns->local_owed -= w.last_search_secs;
            } else {
                run_lagrangian(t, r, false);
                w.last_search_secs = elapsed_secs(search_start);
                w.engine_secs[0] += w.last_search_secs;
                if (!wide)
                    land_costed(w.found.sol.idxs, w.offer, static_cast<int>(t), r, nullptr,
                                Engine::lagrangian, &w.credited);
            }
            std::lock_guard lock(mutex_);
            ++searches_;
            stop_due_locked();
        }
    } catch (...) {
        fail(std::current_exception());
    }
}

template <typename Inst>
void SolveRun<Inst>::run_round(unsigned t, std::uint64_t round) {
    Worker& w = workers_[t];
    {
        std::lock_guard lock(mutex_);
        w.credited = false;
    }
    try {
        if (w.engine == Engine::local) {
            w.found = KovResult{};
            run_local(t, round, options_.local_steps, std::numeric_limits<double>::infinity(),
                      options_.share_early);
            w.offer = evaluate(w.found);
            return;
        }
        run_lagrangian(t, round, true);
    } catch (...) {
        fail(std::current_exception());
    }
}

template <typename Inst>
void SolveRun<Inst>::run_lagrangian(unsigned t, std::uint64_t search, bool rounds) {
    Worker& w = workers_[t];
    if constexpr (wide) {
        (void)rounds;
        const auto window_start = std::chrono::steady_clock::now();
        if (!window_step(t)) w.turns->local_owed = elapsed_secs(window_start);
    } else {
        set_search_settings(w.env, env_, options_.seed, base_ + t, search, options_.vary_fixing);
        // Free threads share covers as they come; rounds only at their ends,
        // in thread order, so that ties go the same way every time.
        w.env.covers = nullptr;
        if (!rounds || options_.share_early) {
            w.listener.run = this;
            w.listener.thread = t;
            w.listener.search = search;
            w.env.covers = &w.listener;
        }
        // A Lagrangian search in the local search's place keeps to its share
        // of the thread's time so far, a few slices at least.
        if (!rounds && w.engine != pick_locked(t, 0, false))
            w.env.time_limit = std::min(
                env_.time_limit,
                elapsed_secs(env_.timer) +
                    std::max(other_engine_least_slices * options_.local_seconds,
                             other_engine_share * elapsed_secs(env_.timer)));
        w.found = run(w.env, inst_, w.start);
        w.env.time_limit = env_.time_limit;
        w.offer = evaluate(w.found);
    }
}

template <typename Inst>
void SolveRun<Inst>::run_local(unsigned t, std::uint64_t search, std::uint64_t steps,
                               double seconds, bool share) {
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
        land(cover, -std::numeric_limits<double>::infinity(), static_cast<int>(t), search,
             nullptr, Engine::local, &w.credited);
    };
    const double core_share =
        wide && !unicost_ ? wide_local_core_share : std::numeric_limits<double>::infinity();
    w.local.run(inst_, search_state(options_.seed, base_ + t, search), {&w.start.idxs, w.start_cost},
                {values(w.mults), w.mults_bound}, min_gain_, steps, stop, found, core_share);
}

template <typename Inst>
void SolveRun<Inst>::slack_order(const std::vector<cidx>& cover, WindowTurns& turns) {
    const std::size_t m = inst_.rows.size();
    Multipliers mults;
    {
        std::lock_guard lock(mutex_);
        mults = shared_mults_;
    }
    turns.order.clear();
    if (values(mults).size() != m) return;
    // The slack lives only while the rows are sorted by it: a row's slack
    // would stay with the thread all run.
    std::vector<slack_t<Inst>> slack;
    row_slack(inst_, cover, values(mults), slack);
    mults.reset();
    turns.order.resize(m);
    for (std::size_t i = 0; i < m; ++i) turns.order[i] = static_cast<Row>(i);
    std::stable_sort(turns.order.begin(), turns.order.end(), [&](Row a, Row b) {
        return slack[static_cast<std::size_t>(a)] > slack[static_cast<std::size_t>(b)];
    });
}

template <typename Inst>
bool SolveRun<Inst>::window_step(unsigned t) {
    Worker& w = workers_[t];
    if (!w.turns) {
        w.turns = std::make_unique<WindowTurns>();
        // Threads that all search windows start them apart.
        w.turns->first = inst_.rows.size() * (base_ + t) / team_;
    }
    WindowTurns& turns = *w.turns;
    const std::size_t m = inst_.rows.size();
    const std::vector<cidx>& start = w.start.idxs;
    if (start.empty() || m == 0) return false;
    ++turns.round;
    // Every other window takes the rows where the cover gives most away over
    // the bound first, once the bound's multipliers are known: on an
    // instance whose row order means nothing, rows in order make windows of
    // unrelated rows.
    const bool by_slack = turns.round % 2 == 0;
    if (by_slack && w.start_cost != turns.ordered_cost) {
        slack_order(start, turns);
        turns.ordered_cost = w.start_cost;
        turns.slack_first = 0;
    }
    const bool ordered = by_slack && !turns.order.empty();
    std::size_t& first = ordered ? turns.slack_first : turns.first;
    const bool opened = turns.windows.open(
        inst_, given_, start, first, window_rows,
        ordered ? std::span<const Row>(turns.order) : std::span<const Row>());
    if (!opened) return false;
    // The next window takes the second half of this one again, so that no
    // boundary between windows stays where it was.
    const std::size_t advanced = (turns.windows.step().next + m - first) % m;
    first = (first + std::max<std::size_t>(1, advanced / 2)) % m;

    Environment window = env_;
    window.verbose = 0;
    window.covers = nullptr;
    window.stop = &stop_;
    window.timer = std::chrono::steady_clock::now();
    window.time_limit = std::min(window_seconds, seconds_left(env_));
    SolveOptions options;
    options.threads = 1;
    options.seed = search_state(options_.seed, base_ + t, turns.round).next();
    // A window's run is the Lagrangian search and the local search on this
    // thread alone: its tree would rarely close in its time, and its own
    // bound, neighbourhood search and reordered copy would take another
    // core and tens of megabytes a window, which made no window cheaper.
    options.prove = false;
    options.improve = false;
    options.tight_bound = false;
    options.reorder = false;
    SolveRun<Instance> search(window, turns.windows.sub(),
                              turns.windows.start(), options, turns.windows.sub_given());
    search.start();
    while (!search.wait_for(window_stop_poll))
        if (stop_.load(std::memory_order_relaxed)) search.request_stop();
    RunResult found = search.finish();
    // The window's run leaves its threads' arenas behind: every window would
    // otherwise hold on to what the last one freed.
    release_free_memory();
    const WindowStep& step = turns.windows.close(inst_, given_, found.sol.idxs);
    if (!step.improved()) return false;
    return land(turns.windows.cover(), -std::numeric_limits<double>::infinity(),
                static_cast<int>(t), turns.round, nullptr, Engine::lagrangian, &w.credited);
}

#define KOV_RUN_TASKS(Inst)                                                                    \
    template bool SolveRun<Inst>::windows_run() const;                                           \
    template Engine SolveRun<Inst>::pick_locked(unsigned, std::uint64_t, bool) const;            \
    template void SolveRun<Inst>::drive_free();                                                  \
    template void SolveRun<Inst>::drive_rounds();                                                \
    template void SolveRun<Inst>::run_free(unsigned);                                            \
    template void SolveRun<Inst>::run_round(unsigned, std::uint64_t);                            \
    template void SolveRun<Inst>::run_lagrangian(unsigned, std::uint64_t, bool);                 \
    template void SolveRun<Inst>::run_local(unsigned, std::uint64_t, std::uint64_t, double, bool); \
    template void SolveRun<Inst>::slack_order(const std::vector<cidx>&, WindowTurns&);          \
    template bool SolveRun<Inst>::window_step(unsigned);
KOV_RUN_TASKS(Instance)
KOV_RUN_TASKS(WideInstance)
#undef KOV_RUN_TASKS

}  // namespace kov
