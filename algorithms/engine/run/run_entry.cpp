// The solve run's one entry of covers and bounds: every cover any method
// finds is checked and costed here, offered to the incumbent, and each
// change recorded and logged; the last step makes the best cover cheaper on
// the given costs. Members of SolveRun (solve_run.hpp).
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "algorithms/engine/cover.hpp"
#include "algorithms/engine/run/solve_run.hpp"
#include "algorithms/search/lagrangian_bound.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"

namespace kov {

namespace {

// What the tree of an instance of 32-bit rows hopes to close: a gap of at most
// this share of the cost, or this many cost quanta.
constexpr double tree_gap_share = 0.01;
constexpr double tree_gap_quanta = 10.0;

std::string number_text(double x) {
    return std::isfinite(x) ? fmt::format("{:.2f}", x) : std::string("none");
}

}  // namespace

template <typename Inst>
ExactCost SolveRun<Inst>::cover_cost(const std::vector<cidx>& cols) const {
    try {
        return checked_cover(inst_, given_, cols);
    } catch (const std::invalid_argument& fault) {
        throw std::logic_error(
            fmt::format("A search returned columns that are no cover: {}", fault.what()));
    }
}

template <typename Inst>
bool SolveRun<Inst>::land(const std::vector<cidx>& cover, double bound, int t,
                          std::uint64_t search, const char* source, Engine engine,
                          bool* credited) {
    Offer offer;
    if (!cover.empty()) offer.cost = cover_cost(cover);
    offer.bound = bound;
    return land_costed(cover, offer, t, search, source, engine, credited);
}

template <typename Inst>
bool SolveRun<Inst>::land_costed(const std::vector<cidx>& cover, Offer offer, int t,
                                 std::uint64_t search, const char* source, Engine engine,
                                 bool* credited) {
    std::lock_guard lock(mutex_);
    const double before = incumbent_.cost().nearest;
    const bool changed = take_locked(cover, offer);
    const bool fell = incumbent_.cost().nearest < before;
    // The first cover tells nothing of the engines: every search brings one.
    // A search earns its engine one credit at most, however many covers it
    // streams.
    if (credited != nullptr && !*credited && fell && std::isfinite(before)) {
        policy_.credit(engine);
        *credited = true;
    }
    if (changed)
        record_locked(t, search, source, engine == Engine::local ? "local search" : nullptr);
    stop_due_locked();
    return fell;
}

template <typename Inst>
typename SolveRun<Inst>::Offer SolveRun<Inst>::evaluate(const KovResult& found) const {
    Offer offer;
    if (!found.sol.idxs.empty()) offer.cost = cover_cost(found.sol.idxs);
    // The multipliers of a search's first subgradient phase belong to the
    // whole instance; their bound, recomputed in double precision, holds
    // without the rounding of the search's single-precision sums.
    if (found.dual.mults.size() == inst_.rows.size() && !inst_.rows.empty())
        offer.bound = lagrangian_bound(inst_, found.dual.mults);
    return offer;
}

template <typename Inst>
bool SolveRun<Inst>::take_locked(const std::vector<cidx>& idxs, Offer offer) {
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

template <typename Inst>
void SolveRun<Inst>::record_locked(int t, std::uint64_t search, const char* source,
                                   const char* engine) {
    double now = elapsed_secs(env_.timer);
    const double searched_cost = incumbent_.cost().nearest, searched_bound = incumbent_.bound();
    const double quantum = incumbent_.quantum();
    gap_closable_.store(std::isfinite(searched_cost) && std::isfinite(searched_bound) &&
                        searched_cost - searched_bound <=
                            std::max(tree_gap_share * searched_cost, tree_gap_quanta * quantum));
    // The history and the log speak of the given instance.
    const double cost = unreduced_cost(reduction_, searched_cost);
    const double bound = unreduced_bound(reduction_, searched_bound);
    if (std::isfinite(cost) && (history_.empty() || cost < history_.back().cost))
        improved_at_.store(now);
    history_.push_back({now, cost, bound, t, search});
    if (source != nullptr)
        log(env_, 1, "ANYT> {:7.2f}s: best {}, lb {}, {}\n", now, number_text(cost),
            number_text(bound), source);
    else if (t < 0)
        log(env_, 1, "ANYT> {:7.2f}s: best {}, lb {}\n", now, number_text(cost),
            number_text(bound));
    else
        log(env_, 1, "ANYT> {:7.2f}s: best {}, lb {}, thread {}, search {}{}{}\n", now,
            number_text(cost), number_text(bound), t, search, engine != nullptr ? ", " : "",
            engine != nullptr ? engine : "");
}

template <typename Inst>
Solution SolveRun<Inst>::best_solution_locked() const {
    return {incumbent_.cover(), incumbent_.cost().rounded};
}

template <typename Inst>
std::vector<cidx> SolveRun<Inst>::given_cover_locked() const {
    if (!incumbent_.has_cover()) return {};
    return to_given(order_, to_unreduced(reduction_, incumbent_.cover()));
}

template <typename Inst>
std::vector<cidx> SolveRun<Inst>::searched_cover(const std::vector<cidx>& given_cover) const {
    return to_reduced(reduction_, to_ordered(order_, given_cover));
}

template <typename Inst>
RunLink SolveRun<Inst>::link(const char* source_of_covers) {
    RunLink out;
    out.best_cost = [this] {
        std::lock_guard lock(mutex_);
        return incumbent_.cost();
    };
    out.best = [this](std::vector<cidx>& cover) {
        std::lock_guard lock(mutex_);
        const auto& best = incumbent_.cover();
        cover.assign(best.begin(), best.end());
        return incumbent_.cost();
    };
    out.offer = [this, source_of_covers](const std::vector<cidx>& cover, double bound,
                                         const char* source) {
        land(cover, bound, -1, 0, source != nullptr ? source : source_of_covers);
    };
    return out;
}

// Searches report a cover each time they store a better one of their own,
// which is often no better than the shared best: those are turned away before
// the cover is checked.
template <typename Inst>
void SolveRun<Inst>::Listener::found(const std::vector<cidx>& cols, float cost) {
    {
        // A cover no cheaper in single precision may still be cheaper on
        // the given costs: only dearer ones are turned away unchecked.
        std::lock_guard lock(run->mutex_);
        if (cost > run->incumbent_.cost().rounded) return;
    }
    run->land(cols, -std::numeric_limits<double>::infinity(), static_cast<int>(thread), search,
              nullptr, Engine::lagrangian, &run->workers_[thread].credited);
}

template <typename Inst>
void SolveRun<Inst>::polish() {
    std::vector<cidx> cover;
    {
        std::lock_guard lock(mutex_);
        if (error_ || !incumbent_.has_cover()) return;
        cover = incumbent_.cover();
    }
    if (polish_cover(inst_, given_, cover))
        land(cover, -std::numeric_limits<double>::infinity(), -1, 0, "given costs");
    std::lock_guard lock(mutex_);
    if (incumbent_.end() == IncumbentEnd::optimal) {
        int status = status_.load();
        if (status < 0 || status == static_cast<int>(RunStatus::done) ||
            status == static_cast<int>(RunStatus::time_limit))
            status_.store(static_cast<int>(RunStatus::optimal));
    }
    stop_due_locked();
}

#define KOV_RUN_ENTRY(Inst)                                                                    \
    template ExactCost SolveRun<Inst>::cover_cost(const std::vector<cidx>&) const;              \
    template bool SolveRun<Inst>::land(const std::vector<cidx>&, double, int, std::uint64_t,     \
                                       const char*, Engine, bool*);                             \
    template bool SolveRun<Inst>::land_costed(const std::vector<cidx>&, Offer, int,              \
                                              std::uint64_t, const char*, Engine, bool*);       \
    template SolveRun<Inst>::Offer SolveRun<Inst>::evaluate(const KovResult&) const;            \
    template bool SolveRun<Inst>::take_locked(const std::vector<cidx>&, Offer);                  \
    template void SolveRun<Inst>::record_locked(int, std::uint64_t, const char*, const char*);   \
    template Solution SolveRun<Inst>::best_solution_locked() const;                             \
    template std::vector<cidx> SolveRun<Inst>::given_cover_locked() const;                      \
    template std::vector<cidx> SolveRun<Inst>::searched_cover(const std::vector<cidx>&) const;  \
    template RunLink SolveRun<Inst>::link(const char*);                                          \
    template void SolveRun<Inst>::Listener::found(const std::vector<cidx>&, float);              \
    template void SolveRun<Inst>::polish();
KOV_RUN_ENTRY(Instance)
KOV_RUN_ENTRY(WideInstance)
#undef KOV_RUN_ENTRY

}  // namespace kov
