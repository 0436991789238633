#include "algorithms/engine/local/improvement.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <tuple>
#include <utility>

#include "algorithms/engine/local/neighbourhood.hpp"
#include "algorithms/engine/bound/optimality.hpp"
#include "algorithms/engine/search_settings.hpp"
#include "core/clock.hpp"
#include "core/limits.hpp"
#include "core/log.hpp"
#include "core/random.hpp"

namespace kov {

namespace {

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
template <typename Slack>
std::size_t slack_centre(const std::vector<Slack>& weight, Xoshiro128Plus& rnd) {
    double total = 0.0;
    for (Slack w : weight) total += w;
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
template <typename Slack>
std::pair<double, double> slack_window(const std::vector<Slack>& slack, std::size_t centre,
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

}  // namespace

template <typename Inst>
void improve(const Environment& base, const Inst& inst, std::span<const float> mults,
             const std::atomic<bool>& stop, const ImprovementOptions& options,
             const RunLink& link) {
    BasicNeighbourhood<Inst> neighbourhood;
    Environment env = base;
    env.verbose = 0;
    env.stop = &stop;
    env.covers = nullptr;
    const auto m = static_cast<double>(inst.rows.size());
    // A window of a wide instance frees at most what an Instance holds.
    const double most_rows = std::min(m, static_cast<double>(max_rows));
    double size = std::min(most_rows, first_window_rows);
    Xoshiro128Plus rnd = search_state(options.seed, options.stream, 0);
    const bool guided = mults.size() == inst.rows.size() && !mults.empty();
    constexpr double no_bound = -std::numeric_limits<double>::infinity();
    const double min_gain = options.integer_costs ? 1.0 - 1e-6 : 0.0;
    // A cover cheaper than the best costs at most cost - quantum: the dive
    // looks below cost - quantum (1 - 2^-20), which leaves room for no
    // other cover and keeps the target on the dive's grid.
    const double quantum = options.quantum;
    const double dive_gain = quantum - std::ldexp(quantum, -20);
    std::vector<cidx> cover;
    ExactCost cover_cost_seen = no_cover_cost;
    double dived_from = std::numeric_limits<double>::infinity();  // best cost at the last dive
    std::vector<slack_t<Inst>> slack, weight;
    double sweep = 0.0;
    double seconds = first_window_seconds;
    for (std::uint64_t step = 0; !stop.load(); ++step) {
        double left = seconds_left(base);
        if (!(left > 0.0)) return;
        ExactCost best = link.best(cover);
        if (best.nearest != cover_cost_seen.nearest) {
            cover_cost_seen = best;
            weight.clear();
        }
        if (cover.empty()) {
            // Before the first cover there is nothing to improve.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        set_search_settings(env, base, options.seed, options.stream, step, true);
        // Every branching of the dive takes one column: past a cover of
        // dive_nodes columns it would give up before reaching a cover, its
        // buffers the size of the instance for nothing.
        if (guided && cover_cost_seen.nearest != dived_from && cover.size() < dive_nodes) {
            dived_from = cover_cost_seen.nearest;
            restart_clock(env, std::min(dive_seconds, left));
            double below = std::isfinite(dive_gain) ? cover_cost_seen.nearest - dive_gain
                                                    : cover_cost_seen.nearest;
            const NeighbourhoodStep& dived =
                neighbourhood.dive(env, inst, cover, mults, below, dive_nodes);
            log(base, 3, "ANYT> dive: room {:.2f}, {:.0f} -> {:.0f}{}, {} nodes, {:.2f}s\n",
                dived.room, dived.before, dived.after, dived.proven ? ", none cheaper" : "",
                dived.nodes, elapsed_secs(env.timer));
            if (dived.improved()) {
                link.offer(neighbourhood.cover(), no_bound, "dive");
            } else if (dived.proven && proves_optimal(cover_cost_seen.upper, below, quantum)) {
                // No cover costs less than `below`, which leaves no room
                // for one cheaper than the best: its cost is the optimum.
                link.offer({}, cover_cost_seen.lower, "dive's bound");
            }
            continue;
        }
        double first = 0.0, rows = size;
        double took = 0.0;
        const NeighbourhoodStep* done = nullptr;
        if (guided) {
            // A new cover gets fresh weights: its slack per row.
            if (weight.empty()) {
                row_slack(inst, cover, mults, slack);
                weight = slack;
            }
            // Around one centre, windows of more and more slack until the
            // bound no longer proves the cover's part optimal: the first
            // such window leaves the least room, where an improvement is
            // likeliest to be found, and found depth first.
            std::size_t centre = slack_centre(weight, rnd);
            for (double target = first_window_slack; !stop.load(); target *= window_growth) {
                std::tie(first, rows) = slack_window(slack, centre, target, size);
                restart_clock(env, std::min(seconds, left));
                done = &neighbourhood(env, inst, cover, static_cast<std::size_t>(first),
                                      static_cast<std::size_t>(rows), mults, min_gain);
                took = elapsed_secs(env.timer);
                if (!done->proven || done->searched || rows >= size) break;
            }
        } else {
            first = sweep;
            sweep += size / 2.0;
            if (sweep >= m) sweep = rnd_real(rnd, 0.0f, 1.0f) * size / 2.0;
            restart_clock(env, std::min(seconds, left));
            done = &neighbourhood(env, inst, cover, static_cast<std::size_t>(first),
                                  static_cast<std::size_t>(rows), mults, min_gain);
            took = elapsed_secs(env.timer);
        }
        if (done == nullptr) return;
        if (done->too_large) {
            // Its rows took too many others with them: smaller windows next.
            size = std::max(1.0, size / window_growth);
            continue;
        }
        log(base, 3, "ANYT> window {} + {}: {} x {}, room {:.2f}, {:.0f} -> {:.0f}{}{}, {:.2f}s\n",
            static_cast<int>(first), static_cast<int>(rows), done->free_rows,
            done->free_cols, done->room, done->before, done->after,
            done->proven ? ", proven" : "",
            done->searched ? "" : ", not searched", took);
        if (done->improved()) {
            link.offer(neighbourhood.cover(), no_bound, "neighbourhood");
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
            size = std::min(most_rows, size * window_growth);
        else if (!done->improved())
            seconds = std::min(most_window_seconds, seconds * window_growth);
    }
}

template void improve(const Environment&, const Instance&, std::span<const float>,
                      const std::atomic<bool>&, const ImprovementOptions&, const RunLink&);
template void improve(const Environment&, const WideInstance&, std::span<const float>,
                      const std::atomic<bool>&, const ImprovementOptions&, const RunLink&);

}  // namespace kov
