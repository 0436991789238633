// The anytime search's two engines and the policy that gives each thread
// one: the specified search (Lagrangian: a bound, a core, a greedy and
// column fixing) and the row-weighting local search (local_search.hpp),
// which a thread runs in slices, each from the best cover when that is
// cheaper than its own.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "algorithms/engine/local/local_search.hpp"
#include "core/instance.hpp"
#include "core/random.hpp"
#include "core/types.hpp"

namespace kov {

// What the threads of an anytime search run.
enum class Engine : std::uint8_t {
    lagrangian,  // every search is the specified search
    local,       // every search is a slice of the local search
    portfolio,   // each thread's next search as the policy says
};

const char* engine_name(Engine engine);            // "lagrangian", "local", "portfolio"
std::optional<Engine> engine_named(std::string_view name);

// Whether every column of `inst` costs the same (and there is one).
bool is_unicost(const Instance& inst);
bool is_unicost(std::span<const float> costs);

// Which engine the next search of a thread runs in a portfolio.
//
// Each engine holds a credit, which every improvement of the best cover it
// brings raises by 1 after all credits have decayed by a fifth, so that the
// recent improvements count most. A weighted instance starts with equal
// credits, a unicost one (every cost alike, where the local search is the
// stronger) with the local search's at 2. With two threads or more, thread 0
// of a weighted instance always runs the specified search. Every other
// thread runs the engine of the larger credit (the local search on a tie),
// but every fourth search of a thread runs the other engine, so that neither
// is left out for good. The credits change only where the caller says, so
// that searches in rounds pick alike every time.
class EnginePolicy {
public:
    EnginePolicy(Engine engine, bool unicost, unsigned threads);

    // The engine (lagrangian or local) of search `run` of thread `thread`.
    Engine pick(unsigned thread, std::uint64_t run) const;

    // The best cover improved by a search of `engine`.
    void credit(Engine engine);

private:
    Engine engine_;
    bool unicost_;
    unsigned threads_;
    double lagrangian_credit_;
    double local_credit_;
};

// One thread's local search, run in slices.
class LocalSlices {
public:
    // The best cover of the solve as a slice starts.
    struct Best {
        const std::vector<cidx>* cover;  // its columns; empty when there is none
        double cost;                     // its exact cost, +infinity for none
    };
    // The tight bound's multipliers (one per row, or none) and their bound.
    struct Bound {
        std::span<const float> mults;
        double value;
    };

    // Runs one slice on `inst` (which passed check_instance): the first
    // slice prepares the search with `rnd`; a slice starts from the best
    // cover when it is cheaper than the search's own best, leaves out the
    // columns whose reduced cost under the bound no cover cheaper than the
    // best can afford, and runs `steps` steps or until `stop` returns true.
    // Every cover cheaper than the search's best by at least `min_gain` goes
    // to `found`. Returns the steps run.
    std::uint64_t run(const Instance& inst, Xoshiro128Plus rnd, Best best, Bound bound,
                      double min_gain, std::uint64_t steps, const std::function<bool()>& stop,
                      const LocalSearch::Found& found);

    double best_cost() const {
        return ready_ ? search_.best_cost() : std::numeric_limits<double>::infinity();
    }
    const std::vector<cidx>& best() const { return search_.best(); }

private:
    void restrict(const Instance& inst, Bound bound, double cost, double min_gain);

    LocalSearch search_;
    bool ready_ = false;
    std::vector<std::uint8_t> allowed_;
};

}  // namespace kov
