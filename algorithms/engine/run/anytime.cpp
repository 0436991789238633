#include "algorithms/engine/run/anytime.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <stdexcept>
#include <string>
#include <utility>

#include "algorithms/engine/bound/bound_engine.hpp"
#include "algorithms/engine/run/cover.hpp"
#include "algorithms/engine/local/improvement.hpp"
#include "algorithms/engine/bound/optimality.hpp"
#include "algorithms/search/refinement.hpp"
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

// Free searches: the engine a thread's policy does not favour takes its
// turn only while it has had less than this share of the thread's time.
inline constexpr double other_engine_share = 0.25;
inline constexpr double other_engine_least_slices = 3.0;

std::string cost_text(double cost) {
    return std::isfinite(cost) ? fmt::format("{:.2f}", cost) : std::string("none");
}

std::string bound_text(double bound) {
    return std::isfinite(bound) ? fmt::format("{:.2f}", bound) : std::string("none");
}

// `inst` once check_instance has passed it, `given` as check_given_costs
// checks it, and `init` (a cover or empty) and the options' bound and target
// with it, as the incumbent checks them, with faults named in the given
// order.
const Instance& checked(const Instance& inst, std::span<const double> given,
                        const Solution& init, const SolveOptions& options) {
    check_instance(inst);
    check_given_costs(inst, given);
    Incumbent(inst, given, init.idxs, options.lower_bound, options.target);
    return inst;
}

// The given costs in the order searched.
std::vector<double> ordered_given(const Ordering& order, const Instance& searched,
                                  std::span<const double> given) {
    if (given.empty()) return std::vector<double>(searched.costs.begin(), searched.costs.end());
    if (order.identity) return std::vector<double>(given.begin(), given.end());
    std::vector<double> out(given.size());
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = given[static_cast<std::size_t>(order.column_of[k])];
    return out;
}

}  // namespace

const char* status_name(AnytimeStatus status) {
    switch (status) {
        case AnytimeStatus::done: return "done";
        case AnytimeStatus::time_limit: return "time_limit";
        case AnytimeStatus::target: return "target";
        case AnytimeStatus::optimal: return "optimal";
        case AnytimeStatus::interrupted: return "interrupted";
    }
    return "unknown";
}

AnytimeSearch::AnytimeSearch(const Environment& env, const Instance& inst, const Solution& init,
                             SolveOptions options, std::span<const double> given)
    : env_(env),
      order_(options.reorder ? canonical_order(checked(inst, given, init, options))
                             : Ordering{}),
      inst_(order_.identity ? inst : order_.instance),
      given_(ordered_given(order_, order_.identity ? checked(inst, given, init, options) : inst_,
                           given)),
      options_(options),
      incumbent_(inst_, given_, to_ordered(order_, init.idxs), options.lower_bound,
                 options.target),
      policy_(Engine::portfolio, false, 1) {
    check_options(options_);
    engine_ = *engine_named(options_.engine);
    threads_ = options_.threads == 0 ? usable_cores() : static_cast<unsigned>(options_.threads);
    integer_costs_ = integer_costs(inst_.costs);
    unicost_ = is_unicost(inst_);
    policy_ = EnginePolicy(engine_, unicost_, threads_);
    // A cover cheaper than another is cheaper by a whole cost quantum; a
    // little less of it leaves room for no rounding.
    const double quantum = incumbent_.quantum();
    min_gain_ = std::isfinite(quantum) ? quantum - std::ldexp(quantum, -20) : 0.0;

    workers_.resize(threads_);
    for (auto& w : workers_) {
        w.env = env;
        w.env.verbose = 0;
        w.env.stop = &stop_;
        w.env.covers = nullptr;  // set for free threads only
    }
}

AnytimeSearch::~AnytimeSearch() {
    if (driver_.joinable()) {
        request_stop();
        driver_.join();
    }
}

void AnytimeSearch::start() {
    if (started_) throw std::logic_error("An anytime search starts only once.");
    started_ = true;
    driver_ = std::thread(&AnytimeSearch::drive, this);
}

bool AnytimeSearch::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return ended_cv_.wait_for(lock, timeout, [this] { return ended_; });
}

AnytimeResult AnytimeSearch::finish() {
    if (!driver_.joinable()) throw std::logic_error("finish() needs a started search.");
    driver_.join();
    std::lock_guard lock(mutex_);
    if (error_) std::rethrow_exception(error_);
    AnytimeResult result;
    result.sol.idxs = to_given(order_, incumbent_.cover());
    result.sol.cost = incumbent_.cost().rounded;
    result.cost = incumbent_.cost().nearest;
    result.lower_bound = incumbent_.bound();
    int status = status_.load();
    result.status = status < 0 ? AnytimeStatus::done : static_cast<AnytimeStatus>(status);
    result.searches = searches_;
    result.seconds = elapsed_secs(env_.timer);
    result.threads = threads_;
    result.history = std::move(history_);
    result.nodes = nodes_.load();
    return result;
}

AnytimeResult AnytimeSearch::solve() {
    start();
    return finish();
}

void AnytimeSearch::request_stop() { stop_with(AnytimeStatus::interrupted); }

std::size_t AnytimeSearch::changes_since(std::size_t from, std::vector<AnytimeEvent>& out,
                                         std::vector<cidx>& cover) {
    std::lock_guard lock(mutex_);
    for (std::size_t k = from; k < history_.size(); ++k) out.push_back(history_[k]);
    const auto& best = incumbent_.cover();
    if (order_.identity) {
        cover.assign(best.begin(), best.end());
    } else {
        cover.resize(best.size());
        for (std::size_t k = 0; k < best.size(); ++k)
            cover[k] = order_.column_of[static_cast<std::size_t>(best[k])];
    }
    return history_.size();
}

void AnytimeSearch::raise_bound(double bound) {
    if (std::isnan(bound)) throw std::invalid_argument("The lower bound is not a number.");
    std::lock_guard lock(mutex_);
    if (!incumbent_.offer_bound(bound)) return;
    record_locked(-1, 0);
    stop_due_locked();
}

void AnytimeSearch::polish() {
    std::vector<cidx> cover;
    {
        std::lock_guard lock(mutex_);
        if (error_ || !incumbent_.has_cover()) return;
        cover = incumbent_.cover();
    }
    if (!polish_cover(inst_, given_, cover)) return;
    Offer offer;
    offer.cost = cover_cost(cover);
    std::lock_guard lock(mutex_);
    if (take_locked(cover, offer)) record_locked(-1, 0, "given costs");
    if (incumbent_.end() == IncumbentEnd::optimal) {
        int status = status_.load();
        if (status == static_cast<int>(AnytimeStatus::done) ||
            status == static_cast<int>(AnytimeStatus::time_limit))
            status_.store(static_cast<int>(AnytimeStatus::optimal));
    }
    stop_due_locked();
}

void AnytimeSearch::stop_with(AnytimeStatus status) {
    int none = -1;
    status_.compare_exchange_strong(none, static_cast<int>(status));
    stop_.store(true);
}

bool AnytimeSearch::stop_due_locked() {
    auto end = incumbent_.end();
    if (!end) return false;
    stop_with(*end == IncumbentEnd::optimal ? AnytimeStatus::optimal : AnytimeStatus::target);
    return true;
}

Solution AnytimeSearch::best_solution_locked() const {
    return {incumbent_.cover(), incumbent_.cost().rounded};
}

void AnytimeSearch::record_locked(int t, std::uint64_t search, const char* source,
                                  const char* engine) {
    double now = elapsed_secs(env_.timer);
    double cost = incumbent_.cost().nearest, bound = incumbent_.bound();
    if (std::isfinite(cost) && (history_.empty() || cost < history_.back().cost))
        improved_at_.store(now);
    history_.push_back({now, cost, bound, t, search});
    if (source != nullptr)
        log(env_, 1, "ANYT> {:7.2f}s: best {}, lb {}, {}\n", now, cost_text(cost),
            bound_text(bound), source);
    else if (t < 0)
        log(env_, 1, "ANYT> {:7.2f}s: best {}, lb {}\n", now, cost_text(cost), bound_text(bound));
    else
        log(env_, 1, "ANYT> {:7.2f}s: best {}, lb {}, thread {}, search {}{}{}\n", now,
            cost_text(cost), bound_text(bound), t, search, engine != nullptr ? ", " : "",
            engine != nullptr ? engine : "");
}

ExactCost AnytimeSearch::cover_cost(const std::vector<cidx>& cols) const {
    try {
        return checked_cover(inst_, given_, cols);
    } catch (const std::invalid_argument& fault) {
        throw std::logic_error(
            fmt::format("A search returned columns that are no cover: {}", fault.what()));
    }
}

// Searches report a cover each time they store a better one of their own,
// which is often no better than the shared best: those are turned away before
// the cover is checked.
void AnytimeSearch::Listener::found(const std::vector<cidx>& cols, float cost) {
    {
        // A cover no cheaper in single precision may still be cheaper on
        // the given costs: only dearer ones are turned away unchecked.
        std::lock_guard lock(search->mutex_);
        if (cost > search->incumbent_.cost().rounded) return;
    }
    Offer offer;
    offer.cost = search->cover_cost(cols);
    std::lock_guard lock(search->mutex_);
    if (search->take_credited_locked(cols, offer, Engine::lagrangian,
                                     search->workers_[thread].credited))
        search->record_locked(static_cast<int>(thread), run);
    search->stop_due_locked();
}

bool AnytimeSearch::take_credited_locked(const std::vector<cidx>& idxs, Offer offer,
                                         Engine engine, bool& credited) {
    double before = incumbent_.cost().nearest;
    bool changed = take_locked(idxs, offer);
    // The first cover tells nothing of the engines: every search brings one.
    if (!credited && std::isfinite(before) && incumbent_.cost().nearest < before) {
        policy_.credit(engine);
        credited = true;
    }
    return changed;
}

AnytimeSearch::Offer AnytimeSearch::evaluate(const KovResult& found) const {
    Offer offer;
    if (!found.sol.idxs.empty()) offer.cost = cover_cost(found.sol.idxs);
    // The multipliers of a search's first subgradient phase belong to the
    // whole instance; their bound, recomputed in double precision, holds
    // without the rounding of the search's single-precision sums.
    if (found.dual.mults.size() == inst_.rows.size() && !inst_.rows.empty())
        offer.bound = lagrangian_bound(inst_, found.dual.mults);
    return offer;
}

bool AnytimeSearch::take_locked(const std::vector<cidx>& idxs, Offer offer) {
    bool changed = false;
    try {
        if (std::isfinite(offer.cost.nearest)) changed = incumbent_.offer_cover(idxs, offer.cost);
    } catch (const std::invalid_argument&) {
        // A cover cheaper than the bound given beforehand: that bound is false.
        fail_locked(std::current_exception());
        return false;
    }
    if (incumbent_.offer_bound(offer.bound)) changed = true;
    return changed;
}

void AnytimeSearch::offer_locked(int t, std::uint64_t search, const std::vector<cidx>& idxs,
                                 Offer offer) {
    ++searches_;
    Worker& w = workers_[static_cast<std::size_t>(t)];
    Engine engine = w.engine;
    if (take_credited_locked(idxs, offer, engine, w.credited))
        record_locked(t, search, nullptr, engine == Engine::local ? "local search" : nullptr);
}

void AnytimeSearch::compute_bound(bool improving) {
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
        BoundEngine engine;
        const BoundResult& found = engine(inst_, opts);
        bound_mults_ = found.mults;
        Offer bound_only;
        bound_only.bound = found.bound;
        bool have_cover;
        {
            // The bound first: it may prove the best cover optimal at once.
            std::lock_guard lock(mutex_);
            shared_mults_ = found.mults;
            shared_bound_ = found.bound;
            bound_ready_.store(true);
            if (take_locked({}, bound_only)) record_locked(-1, 0, "tight bound");
            stop_due_locked();
            have_cover = incumbent_.has_cover();
        }
        // A stopped search needs the cover only when it has none: it
        // promises one, and its rounds may not run at all.
        if (stop_.load() && have_cover) return;
        // The neighbourhood search that follows on this thread improves a
        // cover held already faster than the rounds' steps do.
        const auto& cover = engine.greedy_cover(
            inst_, improving && have_cover ? 1 : tight_bound_cover_rounds, &stop_);
        Offer offer;
        offer.cost = cover_cost(cover);
        std::lock_guard lock(mutex_);
        if (take_locked(cover, offer)) record_locked(-1, 0, "tight bound's cover");
        stop_due_locked();
    } catch (...) {
        fail(std::current_exception());
    }
}

void AnytimeSearch::improve_best() {
    try {
        ImprovementLink link;
        link.best = [this](std::vector<cidx>& cover) {
            std::lock_guard lock(mutex_);
            const auto& best = incumbent_.cover();
            cover.assign(best.begin(), best.end());
            return incumbent_.cost();
        };
        link.offer = [this](const std::vector<cidx>& cover, double bound, std::uint64_t step,
                            const char* source) {
            Offer offer;
            if (!cover.empty()) offer.cost = cover_cost(cover);
            offer.bound = bound;
            std::lock_guard lock(mutex_);
            if (take_locked(cover, offer)) record_locked(-1, step, source);
            stop_due_locked();
        };
        ImprovementOptions opts;
        opts.seed = options_.seed;
        // Positions and settings from a stream of their own, apart from every search's.
        opts.stream = threads_;
        opts.quantum = incumbent_.quantum();
        opts.integer_costs = integer_costs_;
        improve(env_, inst_, bound_mults_, stop_, opts, link);
    } catch (...) {
        fail(std::current_exception());
    }
}

void AnytimeSearch::fail(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    fail_locked(error);
}

void AnytimeSearch::fail_locked(std::exception_ptr error) {
    if (!error_) error_ = error;
    stop_with(AnytimeStatus::interrupted);
}

void AnytimeSearch::run_free(unsigned t) {
    Worker& w = workers_[t];
    try {
        for (std::uint64_t r = 0;; ++r) {
            if (stop_.load()) return;
            // Every thread runs one search even when the limit has passed
            // already, as run does, so that there is a cover to return.
            if (r > 0 && time_limit_passed(w.env)) {
                stop_with(AnytimeStatus::time_limit);
                return;
            }
            // Once the searches stall, the last thread takes turns: a slice
            // of the tree, then one search, so that a long proof does not
            // end the search for better covers there.
            if (t + 1 == threads_ && (tree_ || tree_due(t))) {
                if (run_tree(t)) return;
            }
            {
                std::lock_guard lock(mutex_);
                w.start = best_solution_locked();
                w.start_cost = incumbent_.cost().nearest;
                w.engine = policy_.pick(t, r);
                // The other engine's turn comes only while it has had less
                // than its share of the thread's time: on an instance where
                // one Lagrangian search lasts as long as twenty slices of
                // the local search, every fourth search would otherwise
                // give it most of the thread.
                const Engine favoured = policy_.pick(t, 0);
                const double spent = w.engine_secs[0] + w.engine_secs[1];
                if (w.engine != favoured &&
                    w.engine_secs[static_cast<std::size_t>(w.engine == Engine::local)] >
                        other_engine_share * spent)
                    w.engine = favoured;
                w.credited = false;
            }
            const auto search_start = std::chrono::steady_clock::now();
            if (w.engine == Engine::local) {
                run_local(t, r, std::numeric_limits<std::uint64_t>::max(),
                          options_.local_seconds, true);
                w.last_search_secs = elapsed_secs(search_start);
                w.engine_secs[1] += w.last_search_secs;
                std::lock_guard lock(mutex_);
                ++searches_;
                stop_due_locked();
                continue;
            }
            set_search_settings(w.env, env_, options_.seed, t, r, options_.vary_fixing);
            // Free threads share covers as they come; rounds only at their
            // ends, in thread order, so that ties go the same way every time.
            w.listener.search = this;
            w.listener.thread = t;
            w.listener.run = r;
            w.env.covers = &w.listener;
            // A Lagrangian search in the local search's place keeps to its
            // share of the thread's time so far, a few slices at least.
            if (w.engine != policy_.pick(t, 0))
                w.env.time_limit = std::min(
                    env_.time_limit,
                    elapsed_secs(env_.timer) +
                        std::max(other_engine_least_slices * options_.local_seconds,
                                 other_engine_share * elapsed_secs(env_.timer)));
            KovResult found = run(w.env, inst_, w.start);
            w.env.time_limit = env_.time_limit;
            w.last_search_secs = elapsed_secs(search_start);
            w.engine_secs[0] += w.last_search_secs;
            Offer offer = evaluate(found);
            std::lock_guard lock(mutex_);
            ++searches_;
            if (take_credited_locked(found.sol.idxs, offer, Engine::lagrangian, w.credited))
                record_locked(static_cast<int>(t), r);
            stop_due_locked();
        }
    } catch (...) {
        fail(std::current_exception());
    }
}

void AnytimeSearch::run_round(unsigned t, std::uint64_t round) {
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
        set_search_settings(w.env, env_, options_.seed, t, round, options_.vary_fixing);
        if (options_.share_early) {
            w.listener.search = this;
            w.listener.thread = t;
            w.listener.run = round;
            w.env.covers = &w.listener;
        }
        w.found = run(w.env, inst_, w.start);
        w.offer = evaluate(w.found);
    } catch (...) {
        fail(std::current_exception());
    }
}

namespace {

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

void AnytimeSearch::drive() {
    auto stop_all = [this] { stop_with(AnytimeStatus::interrupted); };
    try {
        log(env_, 1, "ANYT> Searching on {} thread{}, seed {}{}\n", threads_,
            threads_ == 1 ? "" : "s", options_.seed,
            options_.runs > 0 ? fmt::format(", {} searches per thread", options_.runs) : "");
        {
            std::lock_guard lock(mutex_);
            if (incumbent_.has_cover() || std::isfinite(incumbent_.bound())) record_locked(-1, 0);
            stop_due_locked();
        }
        bool bound = options_.tight_bound && !inst_.rows.empty() && !stop_.load();
        if (options_.runs == 0 && std::isfinite(env_.time_limit)) {
            // The bound takes a fraction of one search's time; beside the
            // searches it proves a cover as soon as one is found.
            bool improve = options_.improve && !inst_.rows.empty();
            std::thread bounder;
            if (bound || improve)
                bounder = std::thread([this, bound, improve] {
                    if (bound) compute_bound(improve);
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
        } else {
            // Before the first round, so that rounds repeat exactly.
            if (bound) compute_bound(false);
            std::uint64_t rounds = options_.runs == 0 ? 1 : options_.runs;
            for (std::uint64_t r = 0; r < rounds && !stop_.load(); ++r) {
                if (r > 0 && time_limit_passed(env_)) {
                    stop_with(AnytimeStatus::time_limit);
                    break;
                }
                {
                    std::lock_guard lock(mutex_);
                    for (unsigned t = 0; t < threads_; ++t) {
                        Worker& w = workers_[t];
                        w.start = best_solution_locked();
                        w.start_cost = incumbent_.cost().nearest;
                        w.engine = policy_.pick(t, r);
                        w.found = KovResult{};
                        w.offer = Offer{};
                    }
                }
                run_threads(threads_, [this, r](unsigned t) { run_round(t, r); },
                            stop_all);
                std::lock_guard lock(mutex_);
                if (error_) break;
                // In thread order, so that ties go the same way every time.
                for (unsigned t = 0; t < threads_; ++t)
                    offer_locked(static_cast<int>(t), r, workers_[t].found.sol.idxs,
                                 workers_[t].offer);
                stop_due_locked();
            }
            if (!stop_.load() && options_.runs > 0 && time_limit_passed(env_))
                stop_with(AnytimeStatus::time_limit);
            stop_with(AnytimeStatus::done);
        }
        polish();
    } catch (...) {
        fail(std::current_exception());
    }
    {
        std::lock_guard lock(mutex_);
        int status = status_.load();
        log(env_, 1, "ANYT> Ended ({}): best {}, lb {}, {} searches, {:.2f}s\n\n",
            status_name(status < 0 ? AnytimeStatus::done : static_cast<AnytimeStatus>(status)),
            cost_text(incumbent_.cost().nearest), bound_text(incumbent_.bound()), searches_,
            elapsed_secs(env_.timer));
        ended_ = true;
    }
    ended_cv_.notify_all();
}

}  // namespace kov
