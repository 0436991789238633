// A depth-first search for a cover cheaper than a given cost whose excess
// over a Lagrangian bound stays within a room: rows in order, each first
// uncovered row covered next by the columns that add least excess. The
// neighbourhood search runs it on a window with little room, the dive on a
// whole instance.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "core/environment.hpp"
#include "core/types.hpp"

namespace kov {

// The search starts again at its next operator(); one object per thread,
// its buffers reused from call to call.
class DepthFirst {
public:
    enum class Outcome { found, none, gave_up };

    // Searches `on` (an Instance or a WideInstance) for a cover cheaper than
    // `below` whose excess over the bound of the multipliers `u` (one per
    // row, at least 0) stays within `room`; `reduced` holds each column's
    // reduced cost for them. Gives up after `max_nodes` branchings, or once
    // `env`'s time limit has passed or its stop flag is raised. With
    // `exact`, its sums are exact, and states are cut only where they are
    // no better than when they failed; otherwise within a rounding
    // allowance. cover() holds a cover found, in columns of `on`.
    template <typename On>
    Outcome operator()(const Environment& env, const On& on, std::span<const double> reduced,
                       std::span<const double> u, double room, double below,
                       std::uint64_t max_nodes, bool exact);

    const std::vector<cidx>& cover() const { return found_; }
    std::uint64_t nodes() const { return nodes_; }
    // The last search cut a state on its 64-bit key alone: a "none" is then
    // no proof.
    bool guessed() const { return guessed_; }

private:
    struct Frame {
        std::size_t row;            // the row this frame covers
        std::size_t begin, next, end;  // its candidates in stack_; the one before next is taken
        std::uint64_t covered;      // key of the covered rows when the frame began
        std::uint64_t mask;         // bit k: row + k covered, for k < 64
        double excess;              // excess when the frame began
        double cost;                // cost when the frame began
        bool exact;                 // row and mask tell the covered rows exactly
    };
    struct FailedState {
        std::uint64_t key = 0;      // covered-rows key XOR the frame's row
        std::uint64_t mask = 0;
        double excess = std::numeric_limits<double>::infinity();  // excess with which it failed
        double cost = std::numeric_limits<double>::infinity();    // cost with which it failed
        std::size_t row = 0;
        bool exact = false;
    };
    static constexpr std::size_t failed_slots = std::size_t{1} << 16;

    std::vector<std::uint32_t> count_;  // per row: columns of the partial cover covering it
    std::vector<Frame> frames_;
    std::vector<std::pair<double, cidx>> stack_;  // the frames' candidates with their excess
    std::vector<FailedState> failed_;  // states that held no cheaper cover, by key
    std::vector<cidx> found_;
    std::uint64_t nodes_ = 0;
    bool guessed_ = false;
};

}  // namespace kov
