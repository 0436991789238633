#include "algorithms/anytime.hpp"

#include <fmt/format.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <stdexcept>
#include <string>
#include <utility>

#include "algorithms/bound.hpp"
#include "algorithms/neighbourhood.hpp"
#include "algorithms/optimality.hpp"
#include "algorithms/random_and_time.hpp"
#include "algorithms/refinement.hpp"
#include "core/log.hpp"

namespace kov {

namespace {

// More threads than this is a mistake in the call, not a machine.
inline constexpr unsigned max_threads = 1024;

// The tight bound's cover: the greedy at the bound's multipliers, then at
// multipliers that take this many small subgradient steps towards the best
// cover. On a million columns the first searches end only after minutes, so
// this cover is what the caller holds until then; the rounds take a fraction
// of the bound's own time and save 2-10 % of the cover's cost.
inline constexpr std::uint64_t tight_bound_cover_rounds = 200;

// The neighbourhood search's windows: the most rows of the first ones, and
// the time limit of the first sub-searches and the most. The rows grow while
// windows are settled early, time limits while sub-searches run out of time,
// both without a better cover, by `window_growth`.
inline constexpr double first_window_rows = 400.0;
inline constexpr double window_growth = 1.15;
inline constexpr double first_window_seconds = 1.0;
inline constexpr double most_window_seconds = 10.0;
inline constexpr double window_full = 0.9;
// The slack, under the bound's multipliers, of the rows of the first window
// tried around a centre; the next ones have `window_growth` times more.
inline constexpr double first_window_slack = 1.1;
// The weight left to the rows of a window searched in vain.
inline constexpr double tried_window_weight = 0.3;
// Each new best cover is first offered to a dive over the whole instance,
// which gives up after this many branchings or seconds: on instances whose
// columns cover runs of nearby rows it reaches a cover near the bound at
// once, and elsewhere it gives up soon.
inline constexpr std::uint64_t dive_nodes = 200000;
inline constexpr double dive_seconds = 1.0;

// A row drawn with probability proportional to `weight`; uniform when every
// weight is 0.
std::size_t slack_centre(const std::vector<double>& weight, Xoshiro128Plus& rnd) {
    double total = 0.0;
    for (double w : weight) total += w;
    auto m = weight.size();
    if (!(total > 0.0))
        return std::min(m - 1, static_cast<std::size_t>(rnd_real(rnd, 0.0f, 1.0f) *
                                                        static_cast<float>(m)));
    double at = rnd_real(rnd, 0.0f, 1.0f) * total;
    std::size_t centre = 0;
    for (; centre + 1 < m && at >= weight[centre]; ++centre) at -= weight[centre];
    return centre;
}

// The window around `centre` grown a row at a time on alternate sides until
// its rows' `slack` adds up to `target` or it holds `most` rows. Returns its
// first row and its number of rows.
std::pair<double, double> slack_window(const std::vector<double>& slack, std::size_t centre,
                                       double target, double most) {
    auto m = slack.size();
    std::size_t lo = centre, hi = centre + 1;
    double sum = slack[centre];
    for (bool left = true; sum < target && static_cast<double>(hi - lo) < most && hi - lo < m;
         left = !left) {
        if ((left && lo > 0) || hi == m) sum += slack[--lo];
        else sum += slack[hi++];
    }
    return {static_cast<double>(lo), static_cast<double>(hi - lo)};
}

std::string cost_text(double cost) {
    return std::isfinite(cost) ? fmt::format("{:.2f}", cost) : std::string("none");
}

std::string bound_text(double bound) {
    return std::isfinite(bound) ? fmt::format("{:.2f}", bound) : std::string("none");
}

// `inst` once check_instance has passed it.
const Instance& checked(const Instance& inst) {
    check_instance(inst);
    return inst;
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

namespace {

std::uint64_t search_start(std::uint64_t seed, std::uint64_t thread, std::uint64_t run) {
    return seed ^ splitmix64_mix((thread << 32) | (run & 0xffffffffu));
}

// A float in [low, high] from output k (counted from 1) of the SplitMix64
// sequence started at `start`.
float splitmix64_draw(std::uint64_t start, std::uint64_t k, float low, float high) {
    auto bits = splitmix64_mix(start + k * 0x9e3779b97f4a7c15u) >> 40;
    return low + static_cast<float>(bits) * 5.9604645e-8f * (high - low);
}

}  // namespace

Xoshiro128Plus search_state(std::uint64_t seed, std::uint64_t thread, std::uint64_t run) {
    return splitmix64_state(search_start(seed, thread, run));
}

void set_search_settings(Environment& env, const Environment& base, std::uint64_t seed,
                         std::uint64_t thread, std::uint64_t run, bool vary) {
    auto start = search_start(seed, thread, run);
    env.rnd = splitmix64_state(start);
    env.min_fixing = base.min_fixing;
    env.alpha = base.alpha;
    if (vary && (thread > 0 || run > 0)) {
        env.min_fixing = splitmix64_draw(start, 5, min_fixing_low, min_fixing_high);
        env.alpha = splitmix64_draw(start, 6, alpha_low, alpha_high);
    }
}

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

AnytimeSearch::AnytimeSearch(const Environment& env, const Instance& inst, const Solution& init,
                             AnytimeOptions options)
    : env_(env),
      inst_(inst),
      options_(options),
      incumbent_(checked(inst), init.idxs, options.lower_bound, options.target) {
    if (options_.threads == 0) options_.threads = usable_cores();
    if (options_.threads > max_threads)
        throw std::invalid_argument(
            fmt::format("{} threads asked for, more than {}.", options_.threads, max_threads));
    integer_costs_ = integer_costs(inst.costs);

    workers_.resize(options_.threads);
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
    result.sol.idxs = incumbent_.cover();
    result.sol.cost = incumbent_.cost().rounded;
    result.cost = incumbent_.cost().nearest;
    result.lower_bound = incumbent_.bound();
    int status = status_.load();
    result.status = status < 0 ? AnytimeStatus::done : static_cast<AnytimeStatus>(status);
    result.searches = searches_;
    result.seconds = elapsed_secs(env_.timer);
    result.threads = options_.threads;
    result.history = std::move(history_);
    return result;
}

AnytimeResult AnytimeSearch::solve() {
    start();
    return finish();
}

void AnytimeSearch::request_stop() { stop_with(AnytimeStatus::interrupted); }

void AnytimeSearch::raise_bound(double bound) {
    if (std::isnan(bound)) throw std::invalid_argument("The lower bound is not a number.");
    std::lock_guard lock(mutex_);
    if (!incumbent_.offer_bound(bound)) return;
    record_locked(-1, 0);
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

void AnytimeSearch::record_locked(int t, std::uint64_t search, const char* source) {
    double now = elapsed_secs(env_.timer);
    double cost = incumbent_.cost().nearest, bound = incumbent_.bound();
    history_.push_back({now, cost, bound, t, search});
    if (source != nullptr)
        log(env_, 1, "ANYT> {:7.2f}s: best {}, lb {}, {}\n", now, cost_text(cost),
            bound_text(bound), source);
    else if (t < 0)
        log(env_, 1, "ANYT> {:7.2f}s: best {}, lb {}\n", now, cost_text(cost), bound_text(bound));
    else
        log(env_, 1, "ANYT> {:7.2f}s: best {}, lb {}, thread {}, search {}\n", now,
            cost_text(cost), bound_text(bound), t, search);
}

ExactCost AnytimeSearch::cover_cost(const std::vector<cidx>& cols) const {
    try {
        return checked_cover_cost(cols, inst_, "cover");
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
        std::lock_guard lock(search->mutex_);
        if (!(cost < search->incumbent_.cost().rounded)) return;
    }
    Offer offer;
    offer.cost = search->cover_cost(cols);
    std::lock_guard lock(search->mutex_);
    if (search->take_locked(cols, offer)) search->record_locked(static_cast<int>(thread), run);
    search->stop_due_locked();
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
    if (take_locked(idxs, offer)) record_locked(t, search);
}

void AnytimeSearch::compute_bound(bool improving) {
    try {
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
        Neighbourhood neighbourhood;
        Environment env = env_;
        env.verbose = 0;
        env.stop = &stop_;
        env.covers = nullptr;
        const auto m = static_cast<double>(inst_.rows.size());
        double size = std::min(m, first_window_rows);
        // Positions from a stream of their own, apart from every search's.
        Xoshiro128Plus rnd = search_state(options_.seed, options_.threads, 0);
        const bool guided = bound_mults_.size() == inst_.rows.size();
        // Offers a cover of the neighbourhood search (`cols`) or a bound.
        auto offer_found = [&](const std::vector<cidx>& cols, const Offer& offer,
                               std::uint64_t step, const char* source) {
            std::lock_guard lock(mutex_);
            if (take_locked(cols, offer)) record_locked(-1, step, source);
            stop_due_locked();
        };
        auto offer_improved = [&](std::uint64_t step, const char* source) {
            Offer offer;
            offer.cost = cover_cost(neighbourhood.cover());
            offer_found(neighbourhood.cover(), offer, step, source);
        };
        const double min_gain = integer_costs_ ? 1.0 - 1e-6 : 0.0;
        // A cover cheaper than the best costs at most cost - quantum: the dive
        // looks below cost - quantum (1 - 2^-20), which leaves room for no
        // other cover and keeps the target on the dive's grid.
        const double quantum = incumbent_.quantum();
        const double dive_gain = quantum - std::ldexp(quantum, -20);
        std::vector<cidx> cover;
        ExactCost cover_cost_seen = Incumbent::no_cost;
        double dived_from = std::numeric_limits<double>::infinity();  // best cost at the last dive
        std::vector<double> slack, weight;
        double sweep = 0.0;
        double seconds = first_window_seconds;
        for (std::uint64_t step = 0; !stop_.load(); ++step) {
            double left = env_.time_limit - elapsed_secs(env_.timer);
            if (!(left > 0.0)) return;
            {
                std::lock_guard lock(mutex_);
                const auto& best = incumbent_.cover();
                cover.assign(best.begin(), best.end());
                if (incumbent_.cost().nearest != cover_cost_seen.nearest) {
                    cover_cost_seen = incumbent_.cost();
                    weight.clear();
                }
            }
            if (cover.empty()) {
                // Before the first cover there is nothing to improve.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            set_search_settings(env, env_, options_.seed, options_.threads, step, true);
            if (guided && cover_cost_seen.nearest != dived_from) {
                dived_from = cover_cost_seen.nearest;
                env.timer = std::chrono::steady_clock::now();
                env.time_limit = std::min(dive_seconds, left);
                double below = std::isfinite(dive_gain) ? cover_cost_seen.nearest - dive_gain
                                                        : cover_cost_seen.nearest;
                const NeighbourhoodStep& dived =
                    neighbourhood.dive(env, inst_, cover, bound_mults_, below, dive_nodes);
                log(env_, 3, "ANYT> dive: room {:.2f}, {:.0f} -> {:.0f}{}, {} nodes, {:.2f}s\n",
                    dived.room, dived.before, dived.after, dived.proven ? ", none cheaper" : "",
                    dived.nodes, elapsed_secs(env.timer));
                if (dived.improved()) {
                    offer_improved(step, "dive");
                } else if (dived.proven && proves_optimal(cover_cost_seen.upper, below, quantum)) {
                    // No cover costs less than `below`, which leaves no room
                    // for one cheaper than the best: its cost is the optimum.
                    Offer offer;
                    offer.bound = cover_cost_seen.lower;
                    offer_found({}, offer, step, "dive's bound");
                }
                continue;
            }
            double first = 0.0, rows = size;
            double took = 0.0;
            const NeighbourhoodStep* done = nullptr;
            if (guided) {
                // A new cover gets fresh weights: its slack per row.
                if (weight.empty()) {
                    row_slack(inst_, cover, bound_mults_, slack);
                    weight = slack;
                }
                // Around one centre, windows of more and more slack until the
                // bound no longer proves the cover's part optimal: the first
                // such window leaves the least room, where an improvement is
                // likeliest to be found, and found depth first.
                std::size_t centre = slack_centre(weight, rnd);
                for (double target = first_window_slack; !stop_.load(); target *= window_growth) {
                    std::tie(first, rows) = slack_window(slack, centre, target, size);
                    env.timer = std::chrono::steady_clock::now();
                    env.time_limit = std::min(seconds, left);
                    done = &neighbourhood(env, inst_, cover, static_cast<ridx>(first),
                                          static_cast<ridx>(rows), bound_mults_, min_gain);
                    took = elapsed_secs(env.timer);
                    if (!done->proven || done->searched || rows >= size) break;
                }
            } else {
                first = sweep;
                sweep += size / 2.0;
                if (sweep >= m) sweep = rnd_real(rnd, 0.0f, 1.0f) * size / 2.0;
                env.timer = std::chrono::steady_clock::now();
                env.time_limit = std::min(seconds, left);
                done = &neighbourhood(env, inst_, cover, static_cast<ridx>(first),
                                      static_cast<ridx>(rows), bound_mults_, min_gain);
                took = elapsed_secs(env.timer);
            }
            if (done == nullptr) return;
            log(env_, 3, "ANYT> window {} + {}: {} x {}, room {:.2f}, {:.0f} -> {:.0f}{}{}, {:.2f}s\n",
                static_cast<int>(first), static_cast<int>(rows), done->free_rows,
                done->free_cols, done->room, done->before, done->after,
                done->proven ? ", proven" : "",
                done->searched ? "" : ", not searched", took);
            if (done->improved()) {
                offer_improved(step, "neighbourhood");
            } else if (guided) {
                // The window's rows weigh less until the cover changes, so
                // that the next windows look elsewhere first.
                auto lo = static_cast<std::size_t>(first);
                auto hi = std::min(weight.size(), lo + static_cast<std::size_t>(rows));
                for (std::size_t r = lo; r < hi; ++r) weight[r] *= tried_window_weight;
            }
            // A window searched through before the time limit, or settled
            // without run, gives way to larger ones; a sub-search cut short
            // by the time limit gets more time next.
            bool early = !done->searched || took < window_full * env.time_limit;
            if (!done->improved() && early)
                size = std::min(m, size * window_growth);
            else if (!done->improved())
                seconds = std::min(most_window_seconds, seconds * window_growth);
        }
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
            {
                std::lock_guard lock(mutex_);
                w.start = best_solution_locked();
            }
            set_search_settings(w.env, env_, options_.seed, t, r, options_.vary_fixing);
            // Free threads share covers as they come; rounds only at their
            // ends, in thread order, so that ties go the same way every time.
            w.listener.search = this;
            w.listener.thread = t;
            w.listener.run = r;
            w.env.covers = &w.listener;
            KovResult found = run(w.env, inst_, w.start);
            Offer offer = evaluate(found);
            std::lock_guard lock(mutex_);
            offer_locked(static_cast<int>(t), r, found.sol.idxs, offer);
            stop_due_locked();
        }
    } catch (...) {
        fail(std::current_exception());
    }
}

void AnytimeSearch::run_round(unsigned t, std::uint64_t round) {
    Worker& w = workers_[t];
    try {
        set_search_settings(w.env, env_, options_.seed, t, round, options_.vary_fixing);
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
        log(env_, 1, "ANYT> Searching on {} threads, seed {}{}\n", options_.threads,
            options_.seed,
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
                run_threads(options_.threads, [this](unsigned t) { run_free(t); }, stop_all);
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
                    for (auto& w : workers_) {
                        w.start = best_solution_locked();
                        w.found = KovResult{};
                        w.offer = Offer{};
                    }
                }
                run_threads(options_.threads, [this, r](unsigned t) { run_round(t, r); },
                            stop_all);
                std::lock_guard lock(mutex_);
                if (error_) break;
                // In thread order, so that ties go the same way every time.
                for (unsigned t = 0; t < options_.threads; ++t)
                    offer_locked(static_cast<int>(t), r, workers_[t].found.sol.idxs,
                                 workers_[t].offer);
                stop_due_locked();
            }
            if (!stop_.load() && options_.runs > 0 && time_limit_passed(env_))
                stop_with(AnytimeStatus::time_limit);
            stop_with(AnytimeStatus::done);
        }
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
