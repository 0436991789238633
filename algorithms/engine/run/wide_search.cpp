/*
 * Searches for cheap covers of a WideInstance, and for a lower bound on their cost, on one driver
 * thread that starts the others. The driver offers a greedy cover, runs either timed free threads
 * or counted rounds, and then polishes the best cover. Covers and bounds found by greedy,
 * subgradient, local and window searches pass through offer_locked and bound_locked, which update
 * the shared best, append to the history and raise the stop flag once the bound or target is met.
 * Methods ending in _locked need mutex_ held by the caller; searches and costing run outside it
 * where possible.
 */
#include "algorithms/engine/run/wide_search.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <queue>
#include <stdexcept>
#include <utility>

#include "algorithms/engine/run/cover.hpp"
#include "algorithms/engine/local/local_search.hpp"
#include "algorithms/engine/local/neighbourhood.hpp"
#include "algorithms/engine/bound/optimality.hpp"
#include "algorithms/engine/run/portfolio.hpp"
#include "algorithms/engine/run/search_settings.hpp"
#include "algorithms/engine/window/windows.hpp"
#include "core/clock.hpp"
#include "core/errors.hpp"
#include "core/log.hpp"

namespace kov {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// One step down to the next double, which outweighs the rounding of a single addition or
// subtraction, so that a lower bound stays one.
double below(double x) { return std::nextafter(x, -infinity); }

// The bound takes at most this share of the time limit on thread 0 (a
// second at least) before its local search.
constexpr double bound_time_share = 0.2;
constexpr double bound_least_seconds = 1.0;
// A window of the best cover (wide_windows.hpp): at most this many free rows,
// searched for at most this many seconds.
constexpr std::size_t window_rows = 16000;
constexpr double window_seconds = 5.0;
// On a weighted instance the local searches leave out the columns whose
// reduced cost for the bound's multipliers exceeds this share of their cost.
constexpr double local_core_share = 0.05;

// c - sum of u_i over `rows`, less an allowance for its rounding.
template <typename Rows>
double reduced_below(float cost, const Rows& rows, std::span<const float> mults) {
    // Negative multipliers count as zero: cost 10 with multipliers 2, 3 and -1 gives 5, less (10 +
    // 5) * 2^-52 * 5. As the result errs downwards, it can both enter the Lagrangian bound and
    // prove that a column is too dear.
    double sum = 0.0;
    for (wide_ridx r : rows) sum += std::max(0.0, static_cast<double>(mults[static_cast<std::size_t>(r)]));
    const double c = cost;
    return c - sum - (c + sum) * std::ldexp(1.0, -52) * static_cast<double>(rows.size() + 2);
}

std::string cost_text(double cost) {
    return std::isfinite(cost) ? fmt::format("{:.6g}", cost) : std::string("none");
}

}  // namespace

// Lazy greedy: columns wait in a heap under scores that may be out of date, and only the one on
// top is rescored. Multipliers whose number differs from the rows' are ignored, and the plain
// costs are then used. Redundant columns are dropped at the end.
std::vector<cidx> wide_greedy_cover(const WideInstance& inst, std::span<const float> mults) {
    const std::size_t m = inst.rows.size(), n = inst.cols.size();
    const bool lagrangian = mults.size() == m && m > 0;
    std::vector<std::uint8_t> covered(m, 0);
    std::vector<cidx> cover;
    std::size_t left = m;
    auto take = [&](std::size_t j) {
        cover.push_back(static_cast<cidx>(j));
        for (wide_ridx r : inst.cols[j]) {
            auto& c = covered[static_cast<std::size_t>(r)];
            // Counts a row only when it is first covered, so `left` reaches zero exactly when
            // every row is covered.
            if (!c) c = 1, --left;
        }
    };
    auto fresh = [&](std::size_t j) {
        std::size_t k = 0;
        for (wide_ridx r : inst.cols[j]) k += covered[static_cast<std::size_t>(r)] == 0;
        return k;
    };
    // The score cost of each column: its cost, or its reduced cost.
    auto score_cost = [&](std::size_t j) {
        double c = inst.costs[j];
        if (lagrangian)
            for (wide_ridx r : inst.cols[j]) c -= std::max(0.0f, mults[static_cast<std::size_t>(r)]);
        return c;
    };
    // The score falls no lower as a column's new rows fall: an entry is
    // checked when it comes up, and put back with its current score when
    // that has risen above the next one's.
    auto score = [](double c, std::size_t k) {
        // Cost 6 scores 2 with three new rows and 3 with two; reduced cost -6 scores -18 and then
        // -12. Either way the score only rises as rows get covered, so an old score in the heap is
        // a lower limit on the current one. Both are narrowed to float, so an unchanged score
        // compares equal.
        return static_cast<float>(c > 0.0 ? c / static_cast<double>(k) : c * static_cast<double>(k));
    };
    using Entry = std::pair<float, cidx>;   // 8 bytes: the heap holds every column
    std::vector<Entry> heap;
    heap.reserve(n);
    for (std::size_t j = 0; j < n && left > 0; ++j) {
        // An empty column covers nothing, and its row count of zero would be a divisor in the
        // score.
        if (inst.cols[j].empty()) continue;
        // Free columns are taken at once if they bring a new row, whatever their reduced cost, and
        // never enter the heap.
        if (inst.costs[j] == 0.0f) {
            if (fresh(j) > 0) take(j);
            continue;
        }
        // Scored with all its rows, although free columns may have covered some already; the check
        // on popping corrects that.
        heap.emplace_back(score(score_cost(j), inst.cols[j].size()), static_cast<cidx>(j));
    }
    // std::greater puts the lowest score on top and, among equal scores, the lowest column number,
    // which keeps the choice repeatable.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue(std::greater<>{},
                                                                         std::move(heap));
    while (left > 0 && !queue.empty()) {
        auto [was, j] = queue.top();
        queue.pop();
        const auto sj = static_cast<std::size_t>(j);
        const std::size_t k = fresh(sj);
        // Every row of this column is covered by now, and none becomes uncovered again here, so
        // the entry is dropped for good.
        if (k == 0) continue;
        const float now = score(score_cost(sj), k);
        // Put back only if another entry now beats it. If its score is unchanged, or still no
        // higher than the next one's old score, no other column can score lower and it is taken.
        if (now > was && !queue.empty() && now > queue.top().first) {
            queue.emplace(now, j);
            continue;
        }
        take(sj);
    }
    std::vector<std::uint32_t> count;
    drop_redundant_columns(inst, cover, count);
    return cover;
}

// Drops columns whose rows are all covered by others too, dearest first. With costs 5, 3 and 2 for
// rows {1,2}, {1} and {2}, the column of cost 5 goes and the other two stay. `count` is the
// caller's buffer; it ends as the number of kept columns on each row.
void drop_redundant_columns(const WideInstance& inst, std::vector<cidx>& cover,
                            std::vector<std::uint32_t>& count) {
    count.assign(inst.rows.size(), 0);
    for (cidx j : cover)
        for (wide_ridx r : inst.cols[static_cast<std::size_t>(j)]) ++count[static_cast<std::size_t>(r)];
    // Order matters, since each drop can make a later column needed. The stable sort keeps equal
    // costs in their order in `cover`, so the result is repeatable.
    std::stable_sort(cover.begin(), cover.end(), [&](cidx a, cidx b) {
        return inst.costs[static_cast<std::size_t>(a)] > inst.costs[static_cast<std::size_t>(b)];
    });
    std::size_t kept = 0;
    for (cidx j : cover) {
        auto rows = inst.cols[static_cast<std::size_t>(j)];
        bool needed = false;
        for (wide_ridx r : rows) needed = needed || count[static_cast<std::size_t>(r)] == 1;
        if (needed) {
            // Compacts in place: `kept` never passes the read position, so no unread column is
            // overwritten.
            cover[kept++] = j;
        } else {
            // Counts must fall at once, so that the columns still to come see this one as gone.
            for (wide_ridx r : rows) --count[static_cast<std::size_t>(r)];
        }
    }
    cover.resize(kept);
}

// The bound is the sum of the multipliers plus every negative reduced cost. Each part is rounded
// downwards, so the result holds despite floating-point error for any multipliers of the right
// number, not just optimised ones.
double wide_lagrangian_bound(const WideInstance& inst, std::span<const float> mults) {
    if (mults.size() != inst.rows.size())
        throw std::invalid_argument(fmt::format("{} multipliers for {} rows.", mults.size(),
                                                inst.rows.size()));
    double total = 0.0;
    for (float u : mults) total += std::max(0.0, static_cast<double>(u));
    total -= total * std::ldexp(1.0, -52) * static_cast<double>(mults.size() + 2);
    double negative = 0.0;   // the sum of min(0, reduced cost), each rounded down
    std::size_t terms = 0;
    for (std::size_t j = 0; j < inst.cols.size(); ++j) {
        const double low = reduced_below(inst.costs[j], inst.cols[j], mults);
        if (low < 0.0) negative += low, ++terms;
    }
    // `negative` is at most zero, so adding a small share of itself moves it further down, against
    // the rounding of the sum.
    negative += negative * std::ldexp(1.0, -52) * static_cast<double>(terms + 2);
    return below(below(total) + negative);
}

// Subgradient ascent on the row multipliers. Returns the best bound, with the multipliers that
// gave it in `mults`, or -infinity and zeros when no iteration ran. `upper` must be finite, as the
// step grows with its distance from the current value. `improved` gets each better bound, and
// `heuristic` returns a cost that may lower `upper`.
double wide_subgradient(const WideInstance& inst, double upper, double seconds,
                        const std::atomic<bool>& stop, std::vector<float>& mults,
                        const std::function<void(double)>& improved,
                        const std::function<double(std::span<const float>)>& heuristic,
                        bool paced) {
    const std::size_t m = inst.rows.size(), n = inst.cols.size();
    const auto start = std::chrono::steady_clock::now();
    std::vector<double> u(m), g(m);
    // Start: each row's cheapest cost per row of a column covering it.
    for (std::size_t i = 0; i < m; ++i) {
        double least = infinity;
        for (cidx j : inst.rows[i])
            least = std::min(least, static_cast<double>(inst.costs[static_cast<std::size_t>(j)]) /
                                        static_cast<double>(inst.cols[static_cast<std::size_t>(j)].size()));
        // A column of cost 6 and three rows allows each of them at most 2, so its multipliers sum
        // to no more than 6. Up to rounding, no reduced cost starts negative and the first value
        // is simply the sum of the multipliers.
        u[i] = least;
    }
    mults.assign(m, 0.0f);
    std::vector<float> current(m);
    double best = -infinity, factor = 0.1;
    int since = 0;
    // After 20 iterations in a row without progress the step factor halves. From 0.1, ten halvings
    // bring it below 1e-4, which ends the loop even without a time limit.
    constexpr int patience = 20;
    constexpr double least_factor = 1e-4;
    constexpr std::uint64_t heuristic_period = 10;
    double heuristic_secs = 0.0;
    for (std::uint64_t iteration = 1; !stop.load(std::memory_order_relaxed) && elapsed_secs(start) < seconds &&
           factor > least_factor; ++iteration) {
        // When paced, the heuristic runs only while it has used less than half of the elapsed
        // time: after 3 s of which 1.5 s went to it, it is skipped. Unpaced, it runs at every
        // tenth iteration, independent of the clock.
        if (heuristic && iteration % heuristic_period == 0 &&
            (!paced || heuristic_secs < elapsed_secs(start) - heuristic_secs)) {
            const auto at = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < m; ++i) current[i] = static_cast<float>(u[i]);
            upper = std::min(upper, heuristic(current));
            heuristic_secs += elapsed_secs(at);
        }
        double value = 0.0;
        // g is the subgradient: one minus the number of chosen columns on the row. It is 1 for an
        // uncovered row and -2 for one covered three times.
        for (std::size_t i = 0; i < m; ++i) value += u[i], g[i] = 1.0;
        for (std::size_t j = 0; j < n; ++j) {
            double rc = inst.costs[j];
            for (wide_ridx r : inst.cols[j]) rc -= u[static_cast<std::size_t>(r)];
            if (rc < 0.0) {
                value += rc;
                for (wide_ridx r : inst.cols[j]) g[static_cast<std::size_t>(r)] -= 1.0;
            }
        }
        if (!std::isfinite(best) || value > best + 1e-9 * std::max(1.0, std::abs(best))) {
            for (std::size_t i = 0; i < m; ++i) current[i] = static_cast<float>(u[i]);
            // The bound is computed afresh for the float multipliers, because those are what is
            // kept. `value` belongs to the double ones and carries no allowance for rounding, so
            // it only signals progress.
            const double safe = wide_lagrangian_bound(inst, current);
            if (safe > best) {
                best = safe;
                mults = current;
                improved(best);
            }
            since = 0;
        } else if (++since >= patience) {
            factor /= 2.0;
            since = 0;
        }
        // A row at multiplier zero with a negative subgradient is left out: its step would be
        // clamped back to zero, and counting it would only shorten the other rows' steps.
        double norm = 0.0;
        for (std::size_t i = 0; i < m; ++i)
            if (!(u[i] <= 0.0 && g[i] < 0.0)) norm += g[i] * g[i];
        if (norm == 0.0) break;   // the Lagrangian columns cover each row once: optimal
        // With factor 0.1, upper 110, value 100 and norm 4 the step is 0.25: an uncovered row
        // gains 0.25, one covered three times loses 0.5. The small floor keeps the step positive
        // when the value reaches `upper`.
        const double step = factor * std::max(upper - value, 1e-9 * std::max(1.0, upper)) / norm;
        for (std::size_t i = 0; i < m; ++i) u[i] = std::max(0.0, u[i] + step * g[i]);
    }
    return best;
}

WideSearch::WideSearch(const Environment& env, const WideInstance& inst,
                       const std::vector<cidx>& init, SolveOptions options)
    : env_(env), inst_(inst), options_(options) {
    if (std::isnan(options_.target)) throw std::invalid_argument("The target cost is not a number.");
    if (std::isnan(options_.lower_bound))
        throw std::invalid_argument("The lower bound is not a number.");
    if (inst.rows.size() == 0 && inst.cols.size() > 0 && inst.cols.idxs.size() > 0)
        throw std::invalid_argument("The instance is not prepared.");
    check_options(options_);
    threads_ = options_.threads == 0 ? usable_cores() : static_cast<unsigned>(options_.threads);
    quantum_ = cost_quantum(inst.given_costs);
    // Slightly less than one quantum, so that a gain of exactly one quantum still clears it: for a
    // quantum of 1 it is 1 - 2^-20. Without a finite quantum, any gain counts.
    min_gain_ = std::isfinite(quantum_) ? quantum_ - std::ldexp(quantum_, -20) : 0.0;
    bound_ = options_.lower_bound;
    // With no rows the empty cover is complete, so best_ stays empty; polish() and run_rounds()
    // take an empty best_ to mean that there is nothing to do.
    if (inst.rows.size() == 0) {
        best_cost_ = ExactCost{};
        bound_ = std::max(bound_, 0.0);
    } else if (!init.empty()) {
        best_cost_ = checked_cover(inst, inst.given_costs, init, "initial solution");
        best_ = init;
    }
    if (bound_ > best_cost_.upper)
        throw std::invalid_argument(fmt::format(
            "The lower bound {} exceeds the cost {} of the initial cover: it is no lower bound.",
            bound_, best_cost_.nearest));
}

// A std::thread destroyed while joinable terminates the program, so a search never finished is
// stopped and joined here. After finish() there is nothing left to join.
WideSearch::~WideSearch() {
    if (driver_.joinable()) {
        request_stop();
        driver_.join();
    }
}

void WideSearch::start() {
    if (started_) throw std::logic_error("A search starts only once.");
    started_ = true;
    driver_ = std::thread(&WideSearch::drive, this);
}

bool WideSearch::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is checked under the mutex before waiting, so an end that came before this
    // call is not missed and a spurious wake-up does not count.
    return ended_cv_.wait_for(lock, timeout, [this] { return ended_; });
}

// Joins before reading anything, so that the polished cover and final status are in place. An
// error from any thread is rethrown instead of a result. The history is moved out, and a second
// call throws because the driver is no longer joinable.
AnytimeResult WideSearch::finish() {
    if (!driver_.joinable()) throw std::logic_error("finish() needs a started search.");
    driver_.join();
    std::lock_guard lock(mutex_);
    if (error_) std::rethrow_exception(error_);
    AnytimeResult result;
    result.sol.idxs = best_;
    result.sol.cost = best_cost_.rounded;
    result.cost = best_cost_.nearest;
    result.lower_bound = bound_;
    int status = status_.load();
    result.status = status < 0 ? AnytimeStatus::done : static_cast<AnytimeStatus>(status);
    result.searches = searches_;
    result.seconds = elapsed_secs(env_.timer);
    result.threads = threads_;
    result.history = std::move(history_);
    return result;
}

AnytimeResult WideSearch::solve() {
    start();
    return finish();
}

// Pass the returned count as the next `from` to get each event once. Events and cover are copied
// under one lock, so the cover is the one the last event describes.
std::size_t WideSearch::changes_since(std::size_t from, std::vector<AnytimeEvent>& out,
                                      std::vector<cidx>& cover) {
    std::lock_guard lock(mutex_);
    for (std::size_t k = from; k < history_.size(); ++k) out.push_back(history_[k]);
    cover.assign(best_.begin(), best_.end());
    return history_.size();
}

void WideSearch::request_stop() { stop_with(AnytimeStatus::interrupted); }

void WideSearch::stop_with(AnytimeStatus status) {
    int none = -1;
    // Only the first reason to stop is kept, since the exchange succeeds only from -1. The status
    // is set before the flag is raised.
    status_.compare_exchange_strong(none, static_cast<int>(status));
    stop_.store(true);
}

// Optimality is tested before the target, so a cover that meets both ends the search as optimal.
// Needs mutex_.
bool WideSearch::stop_due_locked() {
    if (!std::isfinite(best_cost_.nearest)) return false;
    if (proves_optimal(best_cost_.upper, bound_, quantum_)) {
        stop_with(AnytimeStatus::optimal);
        return true;
    }
    if (best_cost_.upper <= options_.target) {
        stop_with(AnytimeStatus::target);
        return true;
    }
    return false;
}

// Adds an event from the current best cost and bound, so callers update those first. Thread -1
// stands for the driver's own covers and for the bound, whichever thread computed it. Needs
// mutex_.
void WideSearch::record_locked(int thread) {
    const double now = elapsed_secs(env_.timer);
    history_.push_back({now, best_cost_.nearest, bound_, thread, 0});
    if (thread < 0)
        log(env_, 1, "WIDE> {:7.2f}s: best {}, lb {}\n", now, cost_text(best_cost_.nearest),
            std::isfinite(bound_) ? fmt::format("{:.6g}", bound_) : std::string("none"));
    else
        log(env_, 1, "WIDE> {:7.2f}s: best {}, lb {}, thread {}\n", now,
            cost_text(best_cost_.nearest),
            std::isfinite(bound_) ? fmt::format("{:.6g}", bound_) : std::string("none"), thread);
}

// Takes a cover only if strictly cheaper, so the first of equal covers stays. The cover itself is
// not checked here; callers must pass a true cover and its cost on the given costs. A cover below
// the caller's lower bound contradicts that bound and raises an error. Needs mutex_.
void WideSearch::offer_locked(const std::vector<cidx>& cover, const ExactCost& cost, int thread) {
    if (cost.upper < options_.lower_bound)
        throw std::invalid_argument(fmt::format(
            "The lower bound {} exceeds the cost {} of a cover found: it is no lower bound.",
            options_.lower_bound, cost.nearest));
    if (!(cost.nearest < best_cost_.nearest)) return;
    best_.assign(cover.begin(), cover.end());
    best_cost_ = cost;
    record_locked(thread);
    stop_due_locked();
}

void WideSearch::bound_locked(double bound, int thread) {
    bound = bound_on_grid(bound, quantum_);
    // The held bound only rises; a lower, equal or NaN bound leaves no event.
    if (!(bound > bound_)) return;
    bound_ = bound;
    record_locked(thread);
    stop_due_locked();
}

// The driver thread's whole life. Exceptions are caught here because one leaving a std::thread
// would terminate the program; the first is kept for finish(). ended_ is set on every path, so
// wait_for() wakes after a failure too.
void WideSearch::drive() {
    try {
        {
            std::lock_guard lock(mutex_);
            if (std::isfinite(best_cost_.nearest)) {
                record_locked(-1);
                stop_due_locked();
            }
        }
        if (!stop_.load() && inst_.rows.size() > 0) {
            std::vector<cidx> cover = wide_greedy_cover(inst_);
            std::lock_guard lock(mutex_);
            // The greedy follows inst.costs, while covers are compared on the given costs, hence
            // the separate costing.
            offer_locked(cover, exact_cost(inst_.given_costs, cover), -1);
        }
        if (!stop_.load()) {
            // Free threads end only by the clock or the stop flag, so without a finite time limit
            // the search runs in rounds, whose number is fixed.
            if (options_.runs > 0 || !std::isfinite(env_.time_limit))
                run_rounds();
            else
                run_free();
        }
        if (time_limit_passed(env_)) stop_with(AnytimeStatus::time_limit);
        polish();
    } catch (...) {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = std::current_exception();
        stop_with(AnytimeStatus::interrupted);
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    ended_cv_.notify_all();
}

// Runs after the search threads have been joined. It works on a copy outside the lock, so that
// changes_since() is not held up.
void WideSearch::polish() {
    std::vector<cidx> cover;
    {
        std::lock_guard lock(mutex_);
        if (best_.empty()) return;
        cover = best_;
    }
    if (!polish_cover(inst_, inst_.given_costs, cover)) return;
    ExactCost cost = checked_cover(inst_, inst_.given_costs, cover);
    std::lock_guard lock(mutex_);
    offer_locked(cover, cost, -1);
    const int status = status_.load();
    // offer_locked cannot replace a status already set, so a time-limited search that the polished
    // cover proves optimal is changed here. "interrupted" and "target" stay as they are.
    if ((status < 0 || status == static_cast<int>(AnytimeStatus::time_limit)) &&
        proves_optimal(best_cost_.upper, bound_, quantum_))
        status_.store(static_cast<int>(AnytimeStatus::optimal));
}

void WideSearch::compute_bound(double seconds, bool paced) {
    double upper;
    {
        std::lock_guard lock(mutex_);
        upper = best_cost_.nearest;
    }
    std::vector<float> mults;
    auto improved = [&](double bound) {
        std::lock_guard lock(mutex_);
        bound_locked(bound, -1);
    };
    // Greedy covers of the multipliers' reduced costs join the covers found.
    auto lagrangian_greedy = [&](std::span<const float> at) {
        std::vector<cidx> cover = wide_greedy_cover(inst_, at);
        ExactCost cost = exact_cost(inst_.given_costs, cover);
        std::lock_guard lock(mutex_);
        offer_locked(cover, cost, -1);
        // Returns the best cost of all threads, so the subgradient steps also profit from covers
        // found elsewhere.
        return best_cost_.nearest;
    };
    const double bound =
        wide_subgradient(inst_, upper, seconds, stop_, mults, improved, lagrangian_greedy, paced);
    // Columns that no cheaper cover can hold stay out of the local searches;
    // on a weighted instance so do those whose reduced cost is more than a
    // small share of their cost, which good covers seldom hold (a row left
    // with no column allowed still takes any).
    const bool weighted = !is_unicost(inst_.costs);
    std::lock_guard lock(mutex_);
    if (std::isfinite(bound) && std::isfinite(best_cost_.upper)) {
        allowed_.assign(inst_.cols.size(), 1);
        for (std::size_t j = 0; j < inst_.cols.size(); ++j) {
            const double low = reduced_below(inst_.costs[j], inst_.cols[j], mults);
            // A cover holding this column costs at least bound + low. With best cost 100, bound 97
            // and low 3.5 that is 100.5, so the column cannot be in a cheaper one. This needs
            // `mults` to be the very multipliers of `bound`.
            if (low > 0.0 && proves_optimal(best_cost_.upper, below(bound + low), quantum_))
                allowed_[j] = 0;
            // A choice, not a proof: at cost 100 a reduced cost of 5.5 exceeds the limit of 5 and
            // bars the column, though a cheaper cover might hold it. So allowed_ may steer the
            // local searches but prove nothing.
            if (weighted && low > local_core_share * inst_.costs[j]) allowed_[j] = 0;
        }
        // Running threads compare this number between slices and then take the new allowed_.
        ++allowed_version_;
    }
    mults_ = std::move(mults);
}

void WideSearch::run_free() {
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < threads_; ++t)
        threads.emplace_back(&WideSearch::run_thread, this, t);
    for (auto& th : threads) th.join();
}

// Rounds of equal step counts: every thread searches on its own, and covers are shared only after
// all have joined. Unless a time limit or stop cuts in, the outcome does not depend on thread
// timing.
void WideSearch::run_rounds() {
    const bool timed = std::isfinite(env_.time_limit);
    auto stopped = [&] {
        return stop_.load(std::memory_order_relaxed) || (timed && time_limit_passed(env_));
    };
    if (options_.tight_bound && inst_.rows.size() > 0 && !stopped())
        compute_bound(timed ? std::max(0.0, seconds_left(env_)) : infinity, false);
    const unsigned n = threads_;
    std::vector<WideLocalSearch> locals(n);
    std::vector<std::vector<cidx>> own(n);
    const std::uint64_t rounds = std::max<std::uint64_t>(1, options_.runs);
    for (std::uint64_t round = 0; round < rounds && !stopped(); ++round) {
        std::vector<cidx> start;
        double start_cost;
        {
            std::lock_guard lock(mutex_);
            start = best_;
            start_cost = best_cost_.nearest;
        }
        if (start.empty()) return;   // nothing to cover
        auto search = [&](unsigned t) {
            try {
                WideLocalSearch& local = locals[t];
                if (round == 0) {
                    local.reset(inst_, search_state(options_.seed, t, 1));
                    // Read without the lock: compute_bound() has returned before the round's
                    // threads start, and nothing writes allowed_ during rounds.
                    if (!allowed_.empty()) local.allow(allowed_);
                }
                // A thread goes back to the shared best only when that is cheaper than its own;
                // otherwise it continues from where its last round ended.
                if (round == 0 || start_cost < local.best_cost())
                    local.start(start);
                local.run(options_.local_steps, stopped, {}, min_gain_);
                // Each thread writes only its own slot, and the slots are read after the join, so
                // no lock is needed.
                own[t] = local.best();
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!error_) error_ = std::current_exception();
                stop_with(AnytimeStatus::interrupted);
            }
        };
        std::vector<std::thread> threads;
        for (unsigned t = 1; t < n; ++t) threads.emplace_back(search, t);
        search(0);
        for (auto& th : threads) th.join();
        std::lock_guard lock(mutex_);
        if (error_) return;
        searches_ += n;
        // Each thread's best in thread order, so that ties go the same way.
        for (unsigned t = 0; t < n; ++t)
            if (!own[t].empty()) offer_locked(own[t], exact_cost(inst_.given_costs, own[t]),
                                              static_cast<int>(t));
    }
}

void WideSearch::slack_order(const std::vector<cidx>& cover, WindowTurns& turns) {
    const std::size_t m = inst_.rows.size();
    {
        std::lock_guard lock(mutex_);
        turns.mults = mults_;
    }
    turns.order.clear();
    // No multipliers are held without the tight bound; the order then stays empty and
    // window_step() falls back to plain row order.
    if (turns.mults.size() != m) return;
    row_slack(inst_, cover, turns.mults, turns.slack);
    turns.order.resize(m);
    for (std::size_t i = 0; i < m; ++i) turns.order[i] = static_cast<wide_ridx>(i);
    std::stable_sort(turns.order.begin(), turns.order.end(), [&](wide_ridx a, wide_ridx b) {
        return turns.slack[static_cast<std::size_t>(a)] > turns.slack[static_cast<std::size_t>(b)];
    });
}

// Searches one window of the best cover and moves that order's starting row on. Slack order and
// row order each keep their own position in `turns`.
bool WideSearch::window_step(unsigned t, WindowTurns& turns) {
    const std::size_t m = inst_.rows.size();
    std::vector<cidx> start;
    double start_cost;
    {
        std::lock_guard lock(mutex_);
        start = best_;
        start_cost = best_cost_.nearest;
    }
    ++turns.round;
    // Every other window takes the rows where the cover gives most away over
    // the bound first, once the bound's multipliers are known: on an
    // instance whose row order means nothing, rows in order make windows of
    // unrelated rows.
    const bool by_slack = turns.round % 2 == 0;
    // The best cover changes only when its cost falls, so an equal cost means the same cover and
    // the sorted order can be kept.
    if (by_slack && start_cost != turns.ordered_cost) {
        slack_order(start, turns);
        turns.ordered_cost = start_cost;
        turns.slack_first = 0;
    }
    const bool ordered = by_slack && !turns.order.empty();
    std::size_t& first = ordered ? turns.slack_first : turns.first;
    // The window gets its own settings: silent, with its own timer, and limited to 5 s or the time
    // left if less. It shares only the stop flag, so a stop also reaches a running window.
    Environment window = env_;
    window.verbose = 0;
    window.covers = nullptr;
    window.stop = &stop_;
    window.timer = std::chrono::steady_clock::now();
    window.time_limit = std::min(window_seconds, seconds_left(env_));
    window.rnd = search_state(options_.seed, t, turns.round);
    const WideWindowStep& step =
        turns.windows(window, inst_, start, first, window_rows,
                      ordered ? std::span<const wide_ridx>(turns.order) : std::span<const wide_ridx>());
    // The next window takes the second half of this one again, so that no
    // boundary between windows stays where it was.
    const std::size_t advanced = (step.next + m - first) % m;
    // Both steps wrap round the m rows: with m = 100, first = 90 and next = 10 the window advanced
    // 20 rows, and the next starts at row 0. If it came full circle, `advanced` is 0 and the start
    // still moves by one.
    first = (first + std::max<std::size_t>(1, advanced / 2)) % m;
    if (!step.improved()) return false;
    ExactCost cost = checked_cover(inst_, inst_.given_costs, turns.windows.cover());
    std::lock_guard lock(mutex_);
    const double before = best_cost_.nearest;
    offer_locked(turns.windows.cover(), cost, static_cast<int>(t));
    // Compared under the lock, because another thread may have found something cheaper meanwhile,
    // or the window's gain may not be one on the given costs.
    return best_cost_.nearest < before;
}

void WideSearch::run_thread(unsigned t) {
    try {
        // With 60 s left the bound gets 12 s, with 3 s left it gets 1 s, and with 0.5 s left just
        // that. The other threads search meanwhile.
        if (t == 0 && options_.tight_bound)
            compute_bound(std::min(std::max(bound_least_seconds, bound_time_share * seconds_left(env_)),
                                   std::max(0.0, seconds_left(env_))),
                          true);
        if (stop_.load()) return;
        // Thread 0 of a weighted instance searches windows; after one that
        // brought no cheaper cover, it runs the local search for as long, so
        // that on an instance where windows gain little the thread still
        // searches.
        const bool windowed =
            t == 0 && options_.windows && threads_ > 1 && !is_unicost(inst_.costs);
        WindowTurns turns;
        double local_owed = 0.0;
        WideLocalSearch local;
        local.reset(inst_, search_state(options_.seed, t, 1));
        std::uint64_t allowed_seen = 0;
        std::vector<cidx> start;
        {
            std::lock_guard lock(mutex_);
            start = best_;
        }
        local.start(start);
        auto found = [&](const std::vector<cidx>& cover, double) {
            ExactCost cost = exact_cost(inst_.given_costs, cover);
            std::lock_guard lock(mutex_);
            offer_locked(cover, cost, static_cast<int>(t));
        };
        for (;;) {
            if (stop_.load() || time_limit_passed(env_)) return;
            if (windowed && local_owed <= 0.0) {
                const auto window_start = std::chrono::steady_clock::now();
                const bool improved = window_step(t, turns);
                // A fruitless window of 4 s makes the thread owe 4 s of local search. Each slice
                // pays off its length, and windows resume once nothing is owed; a window that
                // lowered the best cost is followed directly by another.
                if (!improved) local_owed = elapsed_secs(window_start);
                std::lock_guard lock(mutex_);
                ++searches_;
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                if (allowed_version_ != allowed_seen) {
                    allowed_seen = allowed_version_;
                    local.allow(allowed_);
                }
                // Restarts only when another search found a cheaper cover; otherwise the local
                // search goes on from its own state.
                if (best_cost_.nearest < local.best_cost()) {
                    start = best_;
                    local.start(start);
                }
            }
            const auto slice_start = std::chrono::steady_clock::now();
            // The step count is no limit here: a slice ends by the stop flag, the time limit or
            // local_seconds. Ending slices regularly lets the thread pick up new columns allowed
            // and a cheaper best cover.
            local.run(std::numeric_limits<std::uint64_t>::max(),
                      [&] {
                          return stop_.load(std::memory_order_relaxed) || time_limit_passed(env_) ||
                                 elapsed_secs(slice_start) > options_.local_seconds;
                      },
                      found, min_gain_);
            local_owed -= elapsed_secs(slice_start);
            std::lock_guard lock(mutex_);
            ++searches_;
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = std::current_exception();
        stop_with(AnytimeStatus::interrupted);
    }
}

}  // namespace kov
