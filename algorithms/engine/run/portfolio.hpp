// The solve run's two engines and the policy that gives each thread one:
// the Lagrangian search (a bound, a core, a greedy and column
// fixing; on an instance of more rows than it takes, in windows of the best
// cover) and the row-weighting local search (local/local_slices.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/types.hpp"

namespace kov {

// What the threads of an anytime search run.
enum class Engine : std::uint8_t {
    lagrangian,  // every search is the Lagrangian search
    local,       // every search is a slice of the local search
    portfolio,   // each thread's next search as the policy says
};

const char* engine_name(Engine engine);            // "lagrangian", "local", "portfolio"
std::optional<Engine> engine_named(std::string_view name);

// Whether every cost is the same (and there is one).
bool is_unicost(std::span<const float> costs);

// Which engine the next search of a thread runs in a portfolio.
//
// Each engine holds a credit, which every improvement of the best cover it
// brings raises by 1 after all credits have decayed by a fifth, so that the
// recent improvements count most. A weighted instance starts with equal
// credits, a unicost one (every cost alike, where the local search is the
// stronger) with the local search's at 2. With two threads or more, the first
// half of the threads of a weighted instance (thread 0 alone on 32-bit rows,
// where the Lagrangian search runs in windows that hold buffers of their own)
// always run the Lagrangian search: its searches from different fixings
// find the covers of such instances sooner together, where further local
// searches add little. Every other thread runs the engine of the larger
// credit (the local search on a tie), but every fourth search of a thread
// runs the other engine, so that neither is left out for good. The credits change only where the caller says, so
// that searches in rounds pick alike every time.
class EnginePolicy {
public:
    EnginePolicy(Engine engine, bool unicost, unsigned threads, bool wide = false);

    // The engine (lagrangian or local) of search `run` of thread `thread`.
    Engine pick(unsigned thread, std::uint64_t run) const;

    // The best cover improved by a search of `engine`.
    void credit(Engine engine);

private:
    Engine engine_;
    unsigned lagrangian_threads_;  // those that always run the Lagrangian search
    double lagrangian_credit_;
    double local_credit_;
};

}  // namespace kov
