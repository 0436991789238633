// kov's anytime search of an instance of any size (WideInstance, 32-bit
// rows): a greedy first cover, a Lagrangian lower bound by subgradient
// steps over the whole instance, and the row-weighting local search on every
// thread, sharing the best cover; on a weighted instance, thread 0 searches
// windows of the best cover with the search of at most 32767 rows instead
// (wide_windows.hpp). Its face is AnytimeSearch's, so that the same driver
// serves both.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "algorithms/engine/run/anytime.hpp"
#include "algorithms/engine/options.hpp"
#include "algorithms/engine/window/windows.hpp"
#include "core/environment.hpp"
#include "core/exact_sum.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// A greedy cover of `inst`: columns of least cost per row they newly cover,
// zero-cost ones first; then its redundant columns leave, dearest first.
// With `mults` (one per row), the cost is the Lagrangian reduced cost
// c_j - sum of u_i: a column of positive reduced cost r and k new rows
// scores r / k, one of r <= 0 scores r * k, least first.
std::vector<cidx> wide_greedy_cover(const WideInstance& inst, std::span<const float> mults = {});

// Drops the columns of `cover` whose rows the others cover, dearest first;
// the rest stay, dearest first. `count` is scratch (per row).
void drop_redundant_columns(const WideInstance& inst, std::vector<cidx>& cover,
                            std::vector<std::uint32_t>& count);

// L(mults) of the whole instance, less an allowance for its rounding: a
// bound that holds for these multipliers (a negative one counts as 0).
double wide_lagrangian_bound(const WideInstance& inst, std::span<const float> mults);

// Subgradient steps on the multipliers of `inst` towards `upper` (the cost
// of a cover), until the step has shrunk away, `stop` becomes true or
// `seconds` have passed; `improved` is called with each higher bound, and
// `heuristic` (when given) with the multipliers every few steps, while it
// has taken less time than the steps (with `paced`; without, every few steps
// whatever their time, so that the outcome depends on the input alone); it
// returns the best cost known, which the steps then aim at. The best
// multipliers met go to `mults`; returns their bound (wide_lagrangian_bound).
double wide_subgradient(const WideInstance& inst, double upper, double seconds,
                        const std::atomic<bool>& stop, std::vector<float>& mults,
                        const std::function<void(double)>& improved,
                        const std::function<double(std::span<const float>)>& heuristic = {},
                        bool paced = true);

class WideSearch {
public:
    // `init` is empty or a cover of `inst` (std::invalid_argument
    // otherwise). `env` gives the time limit, its clock and the verbosity;
    // `env` and `inst` must outlive the search.
    WideSearch(const Environment& env, const WideInstance& inst, const std::vector<cidx>& init,
               SolveOptions options);
    ~WideSearch();
    WideSearch(const WideSearch&) = delete;
    WideSearch& operator=(const WideSearch&) = delete;

    void start();
    // Whether the search ended within `timeout`.
    bool wait_for(std::chrono::milliseconds timeout);
    // Waits for the end, joins the threads and returns the result (sol's
    // columns in the instance); rethrows the first exception a thread raised.
    AnytimeResult finish();
    AnytimeResult solve();
    // As AnytimeSearch::changes_since.
    std::size_t changes_since(std::size_t from, std::vector<AnytimeEvent>& out,
                              std::vector<cidx>& cover);
    void request_stop();

private:
    void drive();
    // Searches until the time limit, each thread in slices sharing covers.
    void run_free();
    void run_thread(unsigned t);
    // options_.runs rounds (one at least) of a local search per thread.
    void run_rounds();
    // The Lagrangian bound, its greedy covers and the columns it excludes,
    // for `seconds` at most.
    void compute_bound(double seconds, bool paced);
    // Where thread 0's windows stand.
    struct WindowTurns {
        WideWindows windows;
        std::uint64_t round = 0;
        std::size_t first = 0;        // the next window's first row, in row order
        std::size_t slack_first = 0;  // ... and its place in `order`
        double ordered_cost = std::numeric_limits<double>::infinity();  // cover `order` is of
        std::vector<wide_ridx> order;  // rows by falling slack for the cover
        std::vector<float> mults;
        std::vector<double> slack;
    };
    // `turns.order`: the rows by what `cover` gives away on each over the
    // bound's multipliers (row_slack, neighbourhood.hpp), most first; empty
    // before the bound is known.
    void slack_order(const std::vector<cidx>& cover, WindowTurns& turns);
    // Searches the next window of the best cover on thread `t`, every other
    // one in the order of slack_order, and offers a cheaper cover; returns
    // whether the best cover fell.
    bool window_step(unsigned t, WindowTurns& turns);
    // Takes a cover (exact cost `cost`) or a bound when it is better, and
    // records it; needs `mutex_`.
    void offer_locked(const std::vector<cidx>& cover, const ExactCost& cost, int thread);
    void bound_locked(double bound, int thread);
    // The best cover made cheaper on the given costs (cover.hpp); a status
    // of "done" or "time_limit" becomes "optimal" when the bound then
    // proves it.
    void polish();
    void stop_with(AnytimeStatus status);
    bool stop_due_locked();
    void record_locked(int thread);

    const Environment& env_;
    const WideInstance& inst_;
    SolveOptions options_;
    unsigned threads_ = 1;  // options_.threads, every core for 0
    double quantum_ = 0.0;
    double min_gain_ = 0.0;

    std::thread driver_;
    bool started_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> status_{-1};

    std::mutex mutex_;
    std::condition_variable ended_cv_;
    bool ended_ = false;
    std::vector<cidx> best_;
    ExactCost best_cost_{std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::infinity(), float_max};
    double bound_ = -std::numeric_limits<double>::infinity();
    std::vector<float> mults_;                // the bound's multipliers, once computed
    std::vector<std::uint8_t> allowed_;       // columns the local searches may take
    std::uint64_t allowed_version_ = 0;
    std::vector<AnytimeEvent> history_;
    std::uint64_t searches_ = 0;
    std::exception_ptr error_;
};

}  // namespace kov
