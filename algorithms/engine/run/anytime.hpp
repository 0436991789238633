// The anytime search: the refinement search of `run`, repeated on several
// threads, each search starting from the best cover any thread has found,
// until a time limit, a target cost, a proof of optimality or a stop request.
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
#include <vector>

#include "core/environment.hpp"
#include "algorithms/engine/tree/branch_and_bound.hpp"
#include "algorithms/engine/run/incumbent.hpp"
#include "algorithms/engine/options.hpp"
#include "algorithms/engine/run/ordering.hpp"
#include "algorithms/engine/run/portfolio.hpp"
#include "algorithms/engine/run/search_settings.hpp"
#include "core/exact_sum.hpp"
#include "core/instance.hpp"
#include "core/records.hpp"
#include "core/types.hpp"

namespace kov {

// Why an anytime search ended.
enum class AnytimeStatus {
    done,         // every search of the run budget finished
    time_limit,   // the environment's time limit passed
    target,       // a cover reached the target cost
    optimal,      // the held lower bound proves the best cover optimal
    interrupted,  // request_stop() was called
};

// The status as Python and the log name it: "done", "time_limit", "target",
// "optimal" or "interrupted".
const char* status_name(AnytimeStatus status);

// A change of the best cost or of the held bound.
struct AnytimeEvent {
    double time;          // seconds since the environment's timer
    double cost;          // best cost from then on (exact, rounded to nearest); +infinity
                          // while there is none
    double bound;         // held lower bound from then on; -infinity while there is none
    int thread;           // thread whose search brought it; -1 for the initial cover, a
                          // raised bound or the tight bound
    std::uint64_t search; // number of that search within its thread
};

struct AnytimeResult {
    Solution sol;           // best cover, in columns of the instance, with its cost as a float
    double cost = std::numeric_limits<double>::infinity();  // its exact cost, rounded to the
                                                            // nearest double; +infinity for none
    double lower_bound = -std::numeric_limits<double>::infinity();  // best held bound
    AnytimeStatus status = AnytimeStatus::done;
    std::uint64_t searches = 0;  // searches run, on all threads, including cut-short ones
    double seconds = 0.0;        // seconds since the environment's timer at the end
    unsigned threads = 0;        // worker threads used
    std::vector<AnytimeEvent> history;  // every change of the best cost or bound, in order
    std::uint64_t nodes = 0;     // nodes the branch-and-bound bounded
};

class AnytimeSearch {
public:
    // Checks `inst` (as run does) and `init`, which is empty or a cover of
    // `inst`; its cost is recomputed from the instance. `given` holds each
    // column's cost as given, of which the instance's cost is the guide cost
    // (core/costs.hpp); empty: the instance's costs are the given ones.
    // Covers are costed, bounds compared and the status decided on the given
    // costs. Throws std::invalid_argument naming the fault. `env` gives the
    // settings of every search, the time limit and its clock; `env` and
    // `inst` must outlive the search.
    AnytimeSearch(const Environment& env, const Instance& inst, const Solution& init,
                  SolveOptions options, std::span<const double> given = {});
    ~AnytimeSearch();  // stops and joins the threads if they still run
    AnytimeSearch(const AnytimeSearch&) = delete;
    AnytimeSearch& operator=(const AnytimeSearch&) = delete;

    // Starts the threads and returns at once.
    void start();
    // Waits at most `timeout` for the search to end; true once it has.
    bool wait_for(std::chrono::milliseconds timeout);
    // Waits for the end, joins the threads and returns the result; rethrows
    // the first exception a search raised. Call once, after start().
    AnytimeResult finish();
    // start() then finish().
    AnytimeResult solve();

    // Appends the changes of the best cost or bound from number `from` on
    // (the history so far, in order) to `out`, and copies the best cover into
    // `cover`; returns the number of changes so far. From any thread, while
    // the search runs.
    std::size_t changes_since(std::size_t from, std::vector<AnytimeEvent>& out,
                              std::vector<cidx>& cover);

    // Ends the search soon, from any thread: every running search stops at its
    // next time-limit test. Status "interrupted" unless it ended otherwise first.
    void request_stop();
    // Raises the held lower bound to `bound` (from any thread, also before
    // start()); the search stops as soon as the bound proves the best cover
    // optimal. This is where a bound engine feeds its bounds in.
    void raise_bound(double bound);

private:
    // What a search's result offers: its cover's exact cost and its
    // multipliers' bound.
    struct Offer {
        ExactCost cost = Incumbent::no_cost;
        double bound = -std::numeric_limits<double>::infinity();
    };

    // Takes the covers of a free thread's running search as it finds them.
    struct Listener final : CoverListener {
        AnytimeSearch* search = nullptr;
        unsigned thread = 0;
        std::uint64_t run = 0;  // the thread's search number
        void found(const std::vector<cidx>& cols, float cost) override;
    };

    struct Worker {
        Environment env;  // settings copy with its own generator state and the stop flag
        Solution start;   // the cover its next search starts from
        double start_cost = std::numeric_limits<double>::infinity();  // its exact cost
        KovResult found;  // result of its search in the current round
        Offer offer;      // what `found` offers
        Engine engine = Engine::lagrangian;  // the engine of its current search
        Listener listener;
        LocalSlices local;          // its local search, kept from slice to slice
        std::vector<float> mults;   // the bound's multipliers, as its local search last took them
        double mults_bound = -std::numeric_limits<double>::infinity();
        double last_search_secs = 0.0;  // how long its last search of free searches took
        bool credited = false;          // its current search has earned its engine a credit
        double engine_secs[2] = {0.0, 0.0};  // seconds of free searches: Lagrangian, local
    };

    void drive();
    // Computes the tight bound and offers it, then the best greedy cover of
    // its multipliers and of small steps from them; only of its multipliers
    // when `improving` (the neighbourhood search follows) and a cover is held.
    void compute_bound(bool improving);
    // Improves the best cover window by window until the search stops.
    void improve_best();
    void run_free(unsigned t);
    // Whether thread `t` of free searches should turn to the tree now;
    // without `mutex_`.
    bool tree_due(unsigned t) const;
    // A slice of the branch-and-bound on thread `t`, started on the first
    // call; returns whether the tree closed.
    bool run_tree(unsigned t);
    void start_tree();
    void run_round(unsigned t, std::uint64_t round);
    // One search of the local search on thread `t`, its `run`-th: `steps`
    // steps, or `seconds` at most; with `share`, each cheaper cover goes to
    // the best as it is found, otherwise the slice's best goes to w.found.
    void run_local(unsigned t, std::uint64_t run, std::uint64_t steps, double seconds,
                   bool share);
    // Takes a search's offer and credits its engine when the best cost fell.
    // Needs `mutex_`.
    // Credits an engine once per search at most (the worker's `credited`): a
    // long search that streams many covers counts as one success, as a
    // short slice does. Needs `mutex_`.
    bool take_credited_locked(const std::vector<cidx>& idxs, Offer offer, Engine engine,
                              bool& credited);
    Offer evaluate(const KovResult& found) const;
    // The exact cost of `cols` from the instance; std::logic_error if no cover.
    ExactCost cover_cost(const std::vector<cidx>& cols) const;
    // Takes the cover `idxs` of search `search` of thread `t` when it is
    // cheaper, and the bound when it is higher; returns whether either
    // changed. Needs `mutex_`.
    bool take_locked(const std::vector<cidx>& idxs, Offer offer);
    // take_locked for a search's result, counted and recorded.
    void offer_locked(int t, std::uint64_t search, const std::vector<cidx>& idxs, Offer offer);
    // Records a change of the best cost or bound, and logs it: from `source`
    // when given, otherwise from search `search` of thread `t` (of `engine`,
    // when named).
    void record_locked(int t, std::uint64_t search, const char* source = nullptr,
                       const char* engine = nullptr);
    // The best cover as a Solution, its cost rounded to a float.
    Solution best_solution_locked() const;
    // The last step: the best cover made cheaper on the given costs
    // (cover.hpp), offered like a search's; a status of "done" or
    // "time_limit" becomes "optimal" when the bound then proves it.
    void polish();
    // Stops with `status` unless a stop came first.
    void stop_with(AnytimeStatus status);
    bool stop_due_locked();
    // Ends the search with `error` unless one came first. Needs `mutex_`.
    void fail_locked(std::exception_ptr error);
    void fail(std::exception_ptr error);

    const Environment& env_;
    // The threads search the instance in kov's own order (ordering.hpp):
    // order_.instance unless that is the order given. Covers enter and leave
    // in the given one.
    Ordering order_;
    const Instance& inst_;
    // Each column's given cost, in the searched order.
    std::vector<double> given_;
    SolveOptions options_;
    Engine engine_ = Engine::portfolio;  // options_.engine
    unsigned threads_ = 1;               // options_.threads, every core for 0
    bool integer_costs_ = false;
    std::vector<Worker> workers_;
    // The tight bound's multipliers, for the neighbourhood search, which
    // runs after the bound on the same thread.
    std::vector<float> bound_mults_;
    // The same for the local searches of the other threads, behind
    // `mutex_`, with the bound they give.
    std::vector<float> shared_mults_;
    double shared_bound_ = -std::numeric_limits<double>::infinity();
    bool unicost_ = false;
    double min_gain_ = 0.0;  // a cheaper cover is cheaper by at least this
    std::thread driver_;
    bool started_ = false;

    std::atomic<bool> stop_{false};
    std::atomic<int> status_{-1};  // the first stop's AnytimeStatus, -1 while none

    // Shared between threads, behind `mutex_`: the best cover and bound, the
    // history, the first error and whether the driver has ended.
    std::mutex mutex_;
    std::condition_variable ended_cv_;
    Incumbent incumbent_;
    EnginePolicy policy_;
    std::vector<AnytimeEvent> history_;
    std::uint64_t searches_ = 0;
    // Seconds since the timer at the last fall of the best cost (NaN while
    // there is no cover), and whether the tree has started: read without
    // `mutex_` by the slices of the local search, which end for the tree.
    std::atomic<double> improved_at_{std::numeric_limits<double>::quiet_NaN()};
    std::atomic<bool> tree_started_{false};
    std::atomic<bool> bound_ready_{false};
    std::atomic<std::uint64_t> nodes_{0};
    std::exception_ptr error_;
    bool ended_ = false;
    // The tree, kept between the slices of the last thread, and the
    // multipliers its root starts from.
    std::vector<float> tree_root_;
    std::unique_ptr<BranchAndBound<Instance>> tree_;
};

}  // namespace kov
