// The tree of an instance whose every row has two columns. Such an instance
// is a graph (a vertex per column, an edge per row), a cover is a vertex
// cover, and the columns a cover leaves out are an independent set: the
// cheapest cover leaves out the heaviest independent set. Where the
// Lagrangian bound stays near half the columns, cliques bound much closer:
// an independent set holds at most one vertex of each clique of a partition
// of the graph into cliques, so it weighs at most the sum of each clique's
// heaviest vertex. The tree searches independent sets depth first, each
// node's candidates partitioned greedily into cliques, and branches on them
// from the last clique back, as long as the cliques before can still hold a
// heavier set than the best cover leaves out. Costs are whole numbers and
// every sum is exact, so the proof is exact.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "algorithms/engine/run_link.hpp"
#include "algorithms/engine/tree/branch_and_bound.hpp"
#include "core/environment.hpp"
#include "core/instance.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// The graph tree's vertices at most: its adjacency takes n * n / 8 bytes,
// and the nodes on its way, each with its candidates in order, up to
// n * n * 3 (50 MiB at this size).
inline constexpr std::size_t graph_tree_columns = std::size_t{1} << 12;

// Whether the tree of `inst` is a graph tree: every row of two columns, at
// most graph_tree_columns columns, and every cost a whole number below 2^24
// (a cost `quantum` of 1 or more, finite): sums are then exact in 64 bits.
template <typename Inst>
bool is_graph_tree(const Inst& inst, double quantum);

// The graph tree of `inst` (for which is_graph_tree holds; `env`, `stop`
// and `link` must outlive it), run in slices like the branch-and-bound,
// through `link` likewise: the covers it finds
// ("graph tree"), its clique bound at the root ("clique bound"), and, once
// it closes, the best cost as the bound ("tree bound").
class GraphTree {
public:
    template <typename Inst>
    GraphTree(const Environment& env, const Inst& inst, const std::atomic<bool>& stop,
              const RunLink& link);

    // Runs until the tree closes, `stop` becomes true, the time limit passes
    // or `seconds` more have passed and one node at least was bounded; a
    // later call goes on where it ended.
    TreeResult run(double seconds);

private:
    using Word = std::uint64_t;
    // A node: its candidates (the vertices it may still add to the set, in
    // bits), partitioned into cliques in `order`, each position with the
    // weight the cliques up to its own can hold at most, and the position
    // it branches on next, from the last back.
    struct Node {
        std::vector<Word> cand;
        std::vector<std::uint32_t> order;
        std::vector<std::int64_t> reach;
        std::int64_t weight = 0;  // of the set on the way to it
        std::ptrdiff_t next = -1;
    };

    // Partitions the node's candidates into cliques (and with `absorbing`,
    // places the branching ones last).
    void partition(Node& node, bool absorbing);
    // The weight the cliques of every vertex hold at most.
    std::int64_t clique_weight();
    template <typename Inst>
    void renumber(const Inst& inst);
    void absorb(Node& node);
    bool inconsistent(const Node& node, std::size_t r, std::size_t prefix);
    void push(const std::vector<Word>& cand, std::int64_t weight);
    // Offers the cover that leaves out the first `count` vertices chosen,
    // of weight `weight`.
    void found(std::size_t count, std::int64_t weight);
    // Lowers best_ to the best cover's cost read from the link.
    void refresh();
    // The weight a set must reach to leave out a cover cheaper than the best.
    std::int64_t target() const { return total_ - best_ + 1; }

    const Environment& env_;
    const std::atomic<bool>& stop_;
    const RunLink& link_;
    std::size_t n_ = 0, words_ = 0;
    std::vector<cidx> column_;        // the column of each vertex
    std::vector<std::int64_t> cost_;  // of each vertex
    std::vector<Word> adj_;           // words_ words per vertex
    std::int64_t total_ = 0;          // every vertex's cost
    std::int64_t best_ = 0;           // the best cover's cost
    std::vector<Node> stack_;         // nodes [0, depth_) on the way, reused
    std::size_t depth_ = 0;
    std::vector<std::uint32_t> chosen_;  // the vertex each node took, by depth
    std::vector<Word> child_, spare_, clique_, live_;
    // The cliques of the node being partitioned, and the buffers of absorb().
    std::int64_t unit_ = 0;  // every vertex's cost, when all are equal; else 0
    std::vector<std::uint32_t> starts_, clique_of_, left_, queue_, chain_all_, reordered_;
    std::vector<std::uint8_t> used_, joined_;
    std::vector<std::uint8_t> in_set_;
    std::vector<cidx> cover_;
    std::uint64_t nodes_ = 0;
    double seconds_ = 0.0;  // in run()
    double root_bound_ = -std::numeric_limits<double>::infinity();
    bool closed_ = false;
    bool started_ = false;
    bool reported_ = false;
};

}  // namespace kov
