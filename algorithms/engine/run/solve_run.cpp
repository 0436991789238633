// The solve run's face, its stop and its end; it is set up in run_setup.cpp,
// its one entry for covers and bounds is in run_entry.cpp, and its tasks are
// in run_tasks.cpp and run_bound.cpp.
#include "algorithms/engine/run/solve_run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "algorithms/engine/bound/lazy_greedy.hpp"
#include "algorithms/engine/bound/optimality.hpp"
#include "algorithms/engine/cover.hpp"
#include "algorithms/engine/search_settings.hpp"
#include "algorithms/search/lagrangian_bound.hpp"
#include "algorithms/search/refinement.hpp"
#include "core/clock.hpp"
#include "core/costs.hpp"
#include "core/log.hpp"
#include "core/memory.hpp"

namespace kov {

namespace {

// Gives the infinities that stand for no cover or no bound as "none"; a finite 617 becomes
// "617.00".
std::string number_text(double x) {
    return std::isfinite(x) ? fmt::format("{:.2f}", x) : std::string("none");
}

}  // namespace

const char* status_name(RunStatus status) {
    switch (status) {
        case RunStatus::done: return "done";
        case RunStatus::time_limit: return "time_limit";
        case RunStatus::target: return "target";
        case RunStatus::optimal: return "optimal";
        case RunStatus::interrupted: return "interrupted";
    }
    // Reached only by a value outside the enum. As the switch has no default, a compiler can warn
    // of an enumerator left without a name.
    return "unknown";
}

// Destroying a joinable std::thread ends the program, so a run dropped without finish() is stopped
// and waited for here. After finish() the driver is joined already and nothing is left to do.
template <typename Inst>
SolveRun<Inst>::~SolveRun() {
    if (driver_.joinable()) {
        request_stop();
        driver_.join();
    }
}

template <typename Inst>
void SolveRun<Inst>::start() {
    if (started_) throw std::logic_error("A solve run starts only once.");
    started_ = true;
    driver_ = std::thread(&SolveRun::drive, this);
}

template <typename Inst>
bool SolveRun<Inst>::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate covers both a run that ended before the call and a spurious wake-up. True also
    // means a run that failed: its error comes out of finish().
    return ended_cv_.wait_for(lock, timeout, [this] { return ended_; });
}

// Works once per started run: the join leaves the driver unjoinable, so a second call throws, and
// the history is moved into the result.
template <typename Inst>
RunResult SolveRun<Inst>::finish() {
    if (!driver_.joinable()) throw std::logic_error("finish() needs a started run.");
    driver_.join();
    std::lock_guard lock(mutex_);
    // The first error of the run's threads surfaces here, on the caller's thread, in place of a
    // result.
    if (error_) std::rethrow_exception(error_);
    RunResult result;
    result.sol.idxs = given_cover_locked();
    result.sol.cost = incumbent_.cost().rounded;
    result.cost = incumbent_.cost().nearest;
    // On a reduced instance the incumbent's cost leaves out the columns taken beforehand, so the
    // whole cover is costed anew on the given instance. With taken columns of cost 10, a best cost
    // of 90 is reported as 100, and a bound of 85 as 95.
    if (!reduction_.identity && incumbent_.has_cover()) {
        const ExactCost exact = given_cost(result.sol.idxs);
        result.sol.cost = exact.rounded;
        result.cost = exact.nearest;
    }
    result.lower_bound = unreduced_bound(reduction_, incumbent_.bound());
    int status = status_.load();
    result.status = status < 0 ? RunStatus::done : static_cast<RunStatus>(status);
    result.searches = searches_;
    result.seconds = elapsed_secs(env_.timer);
    result.threads = threads_;
    result.history = std::move(history_);
    result.nodes = nodes_.load();
    // The reduction was made on the reordered instance, so it is undone first and the order after
    // it; offer_multipliers() goes the opposite way.
    result.mults = to_given_rows(order_, to_unreduced_rows(reduction_, values(shared_mults_)));
    return result;
}

template <typename Inst>
RunResult SolveRun<Inst>::solve() {
    start();
    return finish();
}

template <typename Inst>
void SolveRun<Inst>::request_stop() {
    stop_with(RunStatus::interrupted);
}

// Appends the events from number `from` on and returns the count to pass next time: with 5 events
// and from = 3, events 3 and 4 are added and 5 is returned. The cover is replaced even when no
// event is new; one lock keeps it in step with the history.
template <typename Inst>
std::size_t SolveRun<Inst>::changes_since(std::size_t from, std::vector<RunEvent>& out,
                                          std::vector<cidx>& cover) {
    std::lock_guard lock(mutex_);
    for (std::size_t k = from; k < history_.size(); ++k) out.push_back(history_[k]);
    cover = given_cover_locked();
    return history_.size();
}

// Both are read under one lock, so that the bound belongs to the multipliers returned with it.
template <typename Inst>
std::pair<std::vector<float>, double> SolveRun<Inst>::multipliers() {
    std::lock_guard lock(mutex_);
    return {to_given_rows(order_, to_unreduced_rows(reduction_, values(shared_mults_))),
            unreduced_bound(reduction_, shared_bound_)};
}

template <typename Inst>
double SolveRun<Inst>::multipliers_bound() {
    std::lock_guard lock(mutex_);
    return unreduced_bound(reduction_, shared_bound_);
}

template <typename Inst>
void SolveRun<Inst>::raise_bound(double bound) {
    // A NaN compares false with everything, so it is turned away before it meets the held bound.
    if (std::isnan(bound)) throw std::invalid_argument("The lower bound is not a number.");
    land({}, reduced_bound(reduction_, bound), -1, 0, nullptr);
}

template <typename Inst>
void SolveRun<Inst>::offer_cover(const std::vector<cidx>& cover) {
    // Called only for its check, against the given instance, before the cover is translated to the
    // searched columns.
    if (!reduction_.identity) given_cost(cover);  // std::invalid_argument for no cover
    const std::vector<cidx> ordered = searched_cover(cover);
    Offer offer;
    offer.cost = incumbent_.cost_of(ordered);  // std::invalid_argument for no cover
    land_costed(ordered, offer, -1, 0, "shared cover", Engine::portfolio, nullptr);
}

template <typename Inst>
ExactCost SolveRun<Inst>::given_cost(const std::vector<cidx>& cover) const {
    if constexpr (wide) {
        return checked_cover(given_inst_, given_inst_.given_costs, cover);
    } else {
        if (!given_in_.empty()) return checked_cover(given_inst_, given_in_, cover);
        const std::vector<double> own(given_inst_.costs.begin(), given_inst_.costs.end());
        return checked_cover(given_inst_, own, cover);
    }
}

template <typename Inst>
void SolveRun<Inst>::offer_multipliers(std::span<const float> given_mults, double bound) {
    // An offer that does not fit is ignored without an error. The negated comparison also catches
    // a NaN bound, which a plain test for -infinity would let through.
    if (given_mults.size() != given_inst_.rows.size() ||
        !(bound > -std::numeric_limits<double>::infinity()))
        return;
    std::vector<float> ordered =
        to_reduced_rows(reduction_, to_ordered_rows(order_, given_mults));
    // The multipliers' bound, computed here: a peer's word is no proof.
    const double safe = lagrangian_bound(inst_, ordered);
    std::lock_guard lock(mutex_);
    // Only a strictly better bound replaces the pair. The multipliers go into a new vector instead
    // of over the old one, because searches hold the old pointer and read it without the lock.
    if (!(safe > shared_bound_)) return;
    shared_mults_ = std::make_shared<const std::vector<float>>(std::move(ordered));
    shared_bound_ = safe;
    if (take_locked({}, Offer{Incumbent::no_cost, safe})) record_locked(-1, 0, "shared bound");
    stop_due_locked();
}

// The first reason wins: the exchange succeeds only while the status is still -1. When a round
// reaches the target, the closing stop_with(done) of drive_rounds() therefore leaves "target"
// standing. The status is set before the flag, so whoever sees the flag finds a reason.
template <typename Inst>
void SolveRun<Inst>::stop_with(RunStatus status) {
    int none = -1;
    status_.compare_exchange_strong(none, static_cast<int>(status));
    stop_.store(true);
}

// The caller holds mutex_, as the incumbent is read here. Called after changes to the cover or
// bound, since either can complete the proof.
template <typename Inst>
bool SolveRun<Inst>::stop_due_locked() {
    auto end = incumbent_.end();
    if (!end) return false;
    stop_with(*end == IncumbentEnd::optimal ? RunStatus::optimal : RunStatus::target);
    return true;
}

template <typename Inst>
void SolveRun<Inst>::fail(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    fail_locked(error);
}

template <typename Inst>
void SolveRun<Inst>::fail_locked(std::exception_ptr error) {
    if (!error_) error_ = error;
    stop_with(RunStatus::interrupted);
}

template <typename Inst>
void SolveRun<Inst>::first_cover() {
    if constexpr (wide) {
        {
            std::lock_guard lock(mutex_);
            if (incumbent_.has_cover() || inst_.rows.empty() || stop_.load()) return;
        }
        // On 32-bit rows a search's first cover may be minutes away: the
        // lazy greedy gives every thread one to start from in a second or so.
        // Not where every cost is 1: there the local search covers as fast,
        // and threads that start from covers of their own stay apart (on
        // sts729, from one greedy cover, 633 against 617 at 60 s).
        if (unicost_) return;
        std::vector<cidx> cover;
        {
            // The scope destroys the greedy before release_free_memory(), which could not return
            // buffers still in use.
            LazyGreedy<Inst> greedy;
            const std::vector<float> none(inst_.rows.size(), 0.0f);
            greedy(inst_, none, inst_.costs, cover);
        }
        release_free_memory();  // the greedy's heap and counts
        land(cover, -std::numeric_limits<double>::infinity(), -1, 0, "greedy");
    }
}

// Body of the driver thread. An exception leaving it would end the program, so it is kept for
// finish().
template <typename Inst>
void SolveRun<Inst>::drive() {
    try {
        if (options_.reduce) log_reductions();
        log(env_, 1, "ANYT> Searching on {} thread{}, seed {}{}\n", threads_,
            threads_ == 1 ? "" : "s", options_.seed,
            options_.runs > 0 ? fmt::format(", {} searches per thread", options_.runs) : "");
        {
            std::lock_guard lock(mutex_);
            // The cover and bound the run was set up with make the first event. They can also end
            // it here: once the flag is set, neither drive function begins a search.
            if (incumbent_.has_cover() || std::isfinite(incumbent_.bound())) record_locked(-1, 0);
            stop_due_locked();
        }
        first_cover();
        // Free searches need a time limit to end them. Without one, and with runs at 0,
        // drive_rounds() does a single round.
        if (options_.runs == 0 && std::isfinite(env_.time_limit))
            drive_free();
        else
            drive_rounds();
        // Both drive functions have joined their threads by now, so no search is running beside
        // this.
        polish();
    } catch (...) {
        fail(std::current_exception());
    }
    {
        std::lock_guard lock(mutex_);
        int status = status_.load();
        log(env_, 1, "ANYT> Ended ({}): best {}, lb {}, {} searches, {:.2f}s\n\n",
            status_name(status < 0 ? RunStatus::done : static_cast<RunStatus>(status)),
            number_text(unreduced_cost(reduction_, incumbent_.cost().nearest)),
            number_text(unreduced_bound(reduction_, incumbent_.bound())), searches_,
            elapsed_secs(env_.timer));
        // Set after a failure too, or wait_for() would never return true. Setting it under the
        // mutex keeps a waiter from missing it between its check and its sleep.
        ended_ = true;
    }
    ended_cv_.notify_all();
}

template <typename Inst>
void SolveRun<Inst>::log_reductions() const {
    const auto& red = reduction_;
    // Identity means that the instance is searched whole, either because nothing could go or, in
    // the next case, because too little would.
    if (red.identity && red.removed_rows + red.removed_columns == 0) {
        log(env_, 1, "REDU> Nothing removed, {:.2f}s\n", red.seconds);
        return;
    }
    if (red.identity) {
        log(env_, 1,
            "REDU> {} of {} rows and {} of {} columns would go, under a quarter of the entries: "
            "searched whole, {:.2f}s\n",
            red.removed_rows, red.rows, red.removed_columns, given_inst_.cols.size(),
            red.seconds);
        return;
    }
    log(env_, 1,
        "REDU> Removed {} of {} rows and {} of {} columns ({} taken, cost {}){}, {:.2f}s\n",
        red.removed_rows, red.rows, red.removed_columns, given_inst_.cols.size(),
        red.taken.size(), red.taken_cost.nearest(),
        red.components > 1 ? fmt::format("; {} of {} components solved apart",
                                         red.solved_components, red.components)
                           : std::string(),
        red.seconds);
}

// These instantiate only the members defined in this file. Those in run_tasks.cpp are listed in
// its KOV_RUN_TASKS macro, where a new one must be added to link.
template class SolveRun<Instance>;
template class SolveRun<WideInstance>;

}  // namespace kov
