// A Lagrangian branch-and-bound that proves a cover optimal where the bound
// of the whole instance cannot: each node fixes columns in or out, bounds the
// rest with the bound engine (bound.hpp) from its parent's multipliers, fixes
// out the columns whose reduced cost no cheaper cover can afford, and
// branches on a column. Nodes are taken best bound first, each followed by a
// dive depth first through the child that takes the column in. Where every
// row has two columns, the tree of the graph (graph_tree.hpp) runs instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "algorithms/engine/run_link.hpp"
#include "core/environment.hpp"
#include "core/instance.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

struct TreeOptions {
    // Every cover costs a whole multiple of this (core/exact_sum.hpp).
    double quantum = 0.0;
    // Multipliers of the whole instance to start the root from (one per
    // row), or none.
    std::span<const float> root_mults;
    // Open nodes keep their parent's multipliers while they take less than
    // this; beyond it the tree dives depth first from the best node until
    // its subtree is closed, and keeps no more.
    std::size_t memory_budget = std::size_t{256} << 20;
    // Seconds between two progress lines ("TREE> ", at verbose 1 or more).
    double log_period = 5.0;
};

struct TreeResult {
    bool closed = false;       // every node closed: no cover is cheaper than the best
    std::uint64_t nodes = 0;   // nodes bounded
    std::size_t open = 0;      // nodes left open
    double bound = -std::numeric_limits<double>::infinity();  // least bound of the open nodes
};

// The tree of one instance, run in slices: each call of run() goes on where
// the last ended. `inst`, `env` and `stop` must outlive it; the options'
// root multipliers are read at the first run(). Through `link` (whose best
// cost closes the nodes that cannot hold a cheaper cover) go the covers the
// tree finds ("tree") and its lower bound on the optimum as it rises ("tree
// bound"): the least bound of the nodes still open, or the best cost rounded
// down once none is. Inst: Instance, or WideInstance for more rows; a node's
// free rows and columns form an instance of the same type.
template <typename Inst>
class BranchAndBound {
public:
    BranchAndBound(const Environment& env, const Inst& inst, const std::atomic<bool>& stop,
                   TreeOptions options, RunLink link);
    ~BranchAndBound();
    BranchAndBound(const BranchAndBound&) = delete;
    BranchAndBound& operator=(const BranchAndBound&) = delete;

    // Runs until the tree closes, `stop` becomes true, the time limit passes
    // or `seconds` more have passed and one node at least was bounded.
    TreeResult run(double seconds);

private:
    struct State;
    void start();

    const Environment& env_;
    const Inst& inst_;
    const std::atomic<bool>& stop_;
    TreeOptions options_;
    RunLink link_;
    bool started_ = false;
    std::unique_ptr<State> state_;
};

// Runs the tree on `inst` (which passed check_instance) until it closes or
// `stop` becomes true; `env` gives the time limit, its clock and the
// verbosity. Every step that closes a node or fixes a column is safe in
// floating point: bounds are rounded down, reduced costs with an allowance
// for their rounding, and a node closes only when its bound exceeds the best
// cost less the cost quantum.
template <typename Inst>
TreeResult branch_and_bound(const Environment& env, const Inst& inst,
                            const std::atomic<bool>& stop, const TreeOptions& options,
                            const RunLink& link);

}  // namespace kov
