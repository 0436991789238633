// The solve run: one object that owns a solve's threads, its stop flag, its
// deadline (the environment's clock and time limit), its status, its history
// and its events, and schedules the methods as tasks on the threads as the
// portfolio policy says: the Lagrangian search (in windows of the best cover
// on an instance of more rows than it takes), the row-weighting local
// search, the tight bound, the neighbourhood search and its dive, and the
// branch-and-bound. Every cover any of them finds lands in one Incumbent,
// checked and costed exactly once. Written once for both row types.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "algorithms/engine/local/local_slices.hpp"
#include "algorithms/engine/options.hpp"
#include "algorithms/engine/run/incumbent.hpp"
#include "algorithms/engine/run/ordering.hpp"
#include "algorithms/engine/run/portfolio.hpp"
#include "algorithms/engine/run/run_result.hpp"
#include "algorithms/engine/reduce/reductions.hpp"
#include "algorithms/engine/run_link.hpp"
#include "algorithms/engine/tree/branch_and_bound.hpp"
#include "algorithms/engine/window/windows.hpp"
#include "core/environment.hpp"
#include "core/exact_sum.hpp"
#include "core/instance.hpp"
#include "core/records.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// Inst: Instance, or WideInstance for more rows.
template <typename Inst>
class SolveRun {
public:
    // Checks `inst` (as run does) and `init`, which is empty or a cover of
    // `inst`. `given` holds each column's cost as given, of which the
    // instance's cost is the guide cost (core/costs.hpp); empty: the
    // instance's own given costs (a WideInstance's), or its costs. Covers are
    // costed, bounds compared and the status decided on the given costs.
    // Throws std::invalid_argument naming the fault. `env` gives the settings
    // of every search, the time limit and its clock; `env`, `inst` and
    // `given` must outlive the run.
    SolveRun(const Environment& env, const Inst& inst, const std::vector<cidx>& init,
             SolveOptions options, std::span<const double> given = {});
    ~SolveRun();  // stops and joins the threads if they still run
    SolveRun(const SolveRun&) = delete;
    SolveRun& operator=(const SolveRun&) = delete;

    // Starts the threads and returns at once.
    void start();
    // Waits at most `timeout` for the run to end; true once it has.
    bool wait_for(std::chrono::milliseconds timeout);
    // Waits for the end, joins the threads and returns the result; rethrows
    // the first exception a task raised. Call once, after start().
    RunResult finish();
    // start() then finish().
    RunResult solve();

    // Appends the events from number `from` on (the history so far, in
    // order) to `out`, and copies the best cover into `cover`; returns the
    // number of events so far. From any thread, while the run goes on.
    std::size_t changes_since(std::size_t from, std::vector<RunEvent>& out,
                              std::vector<cidx>& cover);
    // The best multipliers held (one per row; none before the tight bound
    // or a peer's) and their bound.
    std::pair<std::vector<float>, double> multipliers();
    // Their bound alone, -infinity before there are any.
    double multipliers_bound();

    // Ends the run soon, from any thread: every task stops at its next look
    // at the stop flag. Status "interrupted" unless it ended otherwise first.
    void request_stop();
    // Raises the held lower bound to `bound` (from any thread, also before
    // start()); the run stops as soon as the bound proves the best cover
    // optimal.
    void raise_bound(double bound);
    // Offers a cover of the instance (columns in its numbering) from outside
    // the run, from any thread: another worker's, say. Checked and costed
    // like every other; std::invalid_argument when it is no cover.
    void offer_cover(const std::vector<cidx>& cover);
    // Takes multipliers from outside (one per row; ignored otherwise) for
    // the local searches' restriction and the tree's root, when their bound
    // `bound` beats the held ones'.
    void offer_multipliers(std::span<const float> mults, double bound);

private:
    using Row = row_index_t<Inst>;
    // Multipliers, one per row, held by every task that reads them: a new
    // bound's multipliers come in a new vector, and the old one goes with
    // its last reader, so that a million rows are not copied to each.
    using Multipliers = std::shared_ptr<const std::vector<float>>;
    static std::span<const float> values(const Multipliers& m) {
        return m ? std::span<const float>(*m) : std::span<const float>();
    }
    static constexpr bool wide = is_wide<Inst>;

    // What a search's result offers: its cover's exact cost and its
    // multipliers' bound.
    struct Offer {
        ExactCost cost = Incumbent::no_cost;
        double bound = -std::numeric_limits<double>::infinity();
    };

    // Takes the covers of a free thread's running Lagrangian search as it
    // finds them.
    struct Listener final : CoverListener {
        SolveRun* run = nullptr;
        unsigned thread = 0;
        std::uint64_t search = 0;  // the thread's search number
        void found(const std::vector<cidx>& cols, float cost) override;
    };

    // Where one thread's windows of the best cover stand (wide instances).
    struct WindowTurns {
        Windows<Inst> windows;
        std::uint64_t round = 0;
        std::size_t first = 0;        // the next window's first row, in row order
        std::size_t slack_first = 0;  // ... and its place in `order`
        double ordered_cost = std::numeric_limits<double>::infinity();  // cover `order` is of
        std::vector<Row> order;       // rows by falling slack for the cover
        double local_owed = 0.0;      // seconds of local search owed after a fruitless window
    };

    struct Worker {
        Environment env;  // settings copy with its own generator state and the stop flag
        Solution start;   // the cover its next search starts from
        double start_cost = std::numeric_limits<double>::infinity();  // its exact cost
        KovResult found;  // result of its search in the current round
        Offer offer;      // what `found` offers
        Engine engine = Engine::lagrangian;  // the engine of its current search
        Listener listener;
        LocalSlices<Inst> local;    // its local search, kept from slice to slice
        Multipliers mults;          // the bound's multipliers, as its local search last took them
        double mults_bound = -std::numeric_limits<double>::infinity();
        double last_search_secs = 0.0;  // how long its last search of free searches took
        bool credited = false;          // its current search has earned its engine a credit
        double engine_secs[2] = {0.0, 0.0};  // seconds of free searches: Lagrangian, local
        std::unique_ptr<WindowTurns> turns;  // its windows, on a wide instance
    };

    // The tasks (run_tasks.cpp, run_bound.cpp).
    void drive();
    // A first cover by the lazy greedy, on 32-bit rows without one.
    void first_cover();
    void drive_free();
    void drive_rounds();
    // The engine of search `search` of thread `t`; a wide instance's rounds
    // run the local search alone (windows are timed, rounds repeat exactly).
    Engine pick_locked(unsigned t, std::uint64_t search, bool rounds) const;
    // Whether threads of free searches search windows of the best cover
    // (wide instances).
    bool windows_run() const;
    // Computes the tight bound and offers it, then the best greedy cover of
    // its multipliers and of small steps from them; only of its multipliers
    // when `improving` (the neighbourhood search follows) and a cover is held.
    void compute_bound(bool improving);
    // Improves the best cover by the neighbourhood search and its dive until
    // the run stops.
    void improve_best();
    void run_free(unsigned t);
    void run_round(unsigned t, std::uint64_t round);
    // One Lagrangian search on thread `t` from w.start; its result goes to
    // w.found (on a wide instance, a window of the best cover instead,
    // offered at once).
    void run_lagrangian(unsigned t, std::uint64_t search, bool rounds);
    // One search of the local search on thread `t`, its `search`-th:
    // `steps` steps, or `seconds` at most; with `share`, each cheaper cover
    // goes to the incumbent as it is found, otherwise the slice's best goes
    // to w.found.
    void run_local(unsigned t, std::uint64_t search, std::uint64_t steps, double seconds,
                   bool share);
    // The next window of the best cover on thread `t`, every other one in
    // the order of the rows' slack; returns whether the best cover fell.
    bool window_step(unsigned t);
    void slack_order(const std::vector<cidx>& cover, WindowTurns& turns);
    // Whether thread `t` of free searches should turn to the tree now;
    // without `mutex_`.
    bool tree_due(unsigned t) const;
    // A slice of the branch-and-bound on thread `t`, started on the first
    // call; returns whether the tree closed.
    bool run_tree(unsigned t);
    void start_tree();

    // The one entry of covers and bounds: `cover` (empty for none) is
    // checked and costed here, then offered with `bound` to the incumbent;
    // a change is recorded from `source`, or from search `search` of thread
    // `t` of `engine`. Credits the engine when the best cost fell and
    // `credited` is given. Returns whether the best cost fell.
    bool land(const std::vector<cidx>& cover, double bound, int t, std::uint64_t search,
              const char* source, Engine engine = Engine::portfolio, bool* credited = nullptr);
    // land() for a cover costed already.
    bool land_costed(const std::vector<cidx>& cover, Offer offer, int t, std::uint64_t search,
                     const char* source, Engine engine, bool* credited);
    Offer evaluate(const KovResult& found) const;
    // The exact cost of `cols` on the given costs; std::logic_error if no cover.
    ExactCost cover_cost(const std::vector<cidx>& cols) const;
    // Takes `idxs` when cheaper, the bound when higher; returns whether
    // either changed. Needs `mutex_`.
    bool take_locked(const std::vector<cidx>& idxs, Offer offer);
    void record_locked(int t, std::uint64_t search, const char* source = nullptr,
                       const char* engine = nullptr);
    Solution best_solution_locked() const;
    // The best cover in the given instance's columns, and a cover of it in
    // the searched one's (in kov's order, reduced).
    std::vector<cidx> given_cover_locked() const;
    std::vector<cidx> searched_cover(const std::vector<cidx>& given_cover) const;
    // The exact cost of a cover of the given instance; std::invalid_argument
    // when it is none.
    ExactCost given_cost(const std::vector<cidx>& cover) const;
    void log_reductions() const;
    // The link through which a method of this run reaches it.
    RunLink link(const char* source_of_covers);
    // The last step: the best cover made cheaper on the given costs
    // (cover.hpp); a status of "done" or "time_limit" becomes "optimal" when
    // the bound then proves it.
    void polish();
    void stop_with(RunStatus status);
    bool stop_due_locked();
    void fail_locked(std::exception_ptr error);
    void fail(std::exception_ptr error);

    const Environment& env_;
    // The instance as given, and its given costs (none: its own).
    const Inst& given_inst_;
    std::span<const double> given_in_;
    // The instance in kov's own order (ordering.hpp) on 16-bit rows:
    // order_.instance unless that is the order given; and each column's
    // given cost in that order (none kept when they are the instance's own
    // or in its order already).
    Ordering order_;
    std::vector<double> given_store_;
    // That instance reduced (reductions.hpp), unless nothing was removed.
    // The threads and the incumbent see what is left: covers, costs and
    // bounds enter and leave as the given instance's, in its order.
    Reduction<Inst> reduction_;
    const Inst& inst_;
    // Each column's given cost, in the searched instance.
    std::span<const double> given_;
    SolveOptions options_;
    Engine engine_ = Engine::portfolio;  // options_.engine
    unsigned threads_ = 1;               // options_.threads, every core for 0
    // This run's threads are threads base_ .. base_ + threads_ - 1 of a solve
    // of team_ threads (several runs of one solve: a cluster's workers).
    unsigned base_ = 0;
    unsigned team_ = 1;
    bool integer_costs_ = false;
    bool unicost_ = false;
    double min_gain_ = 0.0;  // a cheaper cover is cheaper by at least this
    std::vector<Worker> workers_;
    // The tight bound's multipliers, for the neighbourhood search, which
    // runs after the bound on the same thread.
    Multipliers bound_mults_;
    // The best multipliers known, behind `mutex_`, with their bound: the
    // local searches' restriction and the tree's root.
    Multipliers shared_mults_;
    double shared_bound_ = -std::numeric_limits<double>::infinity();
    std::thread driver_;
    bool started_ = false;

    std::atomic<bool> stop_{false};
    std::atomic<int> status_{-1};  // the first stop's RunStatus, -1 while none

    // Shared between threads, behind `mutex_`: the best cover and bound, the
    // history, the first error and whether the driver has ended.
    std::mutex mutex_;
    std::condition_variable ended_cv_;
    Incumbent incumbent_;
    EnginePolicy policy_;
    std::vector<RunEvent> history_;
    std::uint64_t searches_ = 0;
    // Seconds since the timer at the last fall of the best cost (NaN while
    // there is no cover), and whether the tree has started: read without
    // `mutex_` by the slices of the local search, which end for the tree.
    std::atomic<double> improved_at_{std::numeric_limits<double>::quiet_NaN()};
    std::atomic<bool> tree_started_{false};
    std::atomic<bool> bound_ready_{false};
    // The bound's thread is done with the bound and its cover (or has none).
    std::atomic<bool> bound_done_{false};
    // The gap between the best cost and the bound is one the tree can hope
    // to close (tree_gap_share of the cost, or tree_gap_quanta quanta).
    std::atomic<bool> gap_closable_{false};
    std::atomic<std::uint64_t> nodes_{0};
    std::exception_ptr error_;
    bool ended_ = false;
    // The tree, kept between the slices of the last thread, and the
    // multipliers its root starts from.
    Multipliers tree_root_;
    std::unique_ptr<BranchAndBound<Inst>> tree_;
};

}  // namespace kov
