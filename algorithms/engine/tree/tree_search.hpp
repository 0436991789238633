// The node search of the branch-and-bound (branch_and_bound.hpp): the open
// nodes best bound first, each bounded from its parent's multipliers on the
// sub-instance of its free rows and columns, and a dive depth first through
// the child that takes the branching column in.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <queue>
#include <vector>

#include "algorithms/engine/bound/bound_engine.hpp"
#include "algorithms/engine/bound/optimality.hpp"
#include "algorithms/engine/run_link.hpp"
#include "algorithms/engine/tree/branch_and_bound.hpp"
#include "algorithms/engine/window/sub_instance.hpp"
#include "core/environment.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// A node of the tree: the columns fixed on its way from the root (j in, ~j out), the
// bound of its parent, and the multipliers its bound starts from (one per
// row of the instance; none: the root's).
struct TreeNode {
    double bound = -std::numeric_limits<double>::infinity();
    std::uint64_t order = 0;  // the order it was made in: ties go to the newest
    std::vector<cidx> fixed;
    std::vector<float> mults;
};

struct WorseTreeNode {
    bool operator()(const TreeNode& a, const TreeNode& b) const {
        if (a.bound != b.bound) return a.bound > b.bound;
        return a.order < b.order;
    }
};

// The tree's state: the instance, what a node fixed, and the sub-instance of
// the node's free rows and columns, all reused from node to node.
template <typename Inst>
class TreeSearch {
public:
    using Row = row_index_t<Inst>;

    TreeSearch(const Environment& env, const Inst& inst, const std::atomic<bool>& stop,
         const TreeOptions& options, const RunLink& link)
        : env_(env), inst_(inst), stop_(stop), options_(options), link_(link) {
        const std::size_t m = inst.rows.size(), n = inst.cols.size();
        status_.assign(n, free_col);
        covered_.assign(m, 0);
        root_mults_.assign(options.root_mults.begin(), options.root_mults.end());
        if (root_mults_.size() != m) root_mults_.clear();
    }

    // Runs until the tree closes, the stop flag, the time limit, or
    // `seconds` more; a later call goes on where it ended.
    TreeResult run(double seconds);

private:
    enum : std::uint8_t { free_col = 0, in_col = 1, out_col = 2 };  // a column's status

    void keep_open(TreeNode&& node) {
        open_bytes_ += node_bytes(node);
        open_.push(std::move(node));
    }
    // What bounding a node left: closed, or the two children.
    // Bounds `node`; false when that closed it (or it was a cover). Otherwise
    // `take` holds the child that takes the branching column in and, when
    // `has_leave`, `leave` the one that leaves it out.
    bool bound_node(TreeNode& node, TreeNode& take, TreeNode& leave, bool& has_leave);
    // Fixes what the node says; false when a row is left without a column.
    bool apply(const TreeNode& node);
    // Fixes in the one column left to a row, until no row has only one;
    // false when a row has none.
    bool propagate();
    void build_sub();
    void offer_cover(const std::vector<cidx>& sub_cover);
    double best_cost() const { return link_.best_cost().upper; }
    bool closes(double bound) const { return proves_optimal(best_cost(), bound, options_.quantum); }
    void report(double bound, bool force);
    std::size_t node_bytes(const TreeNode& node) const {
        return sizeof(TreeNode) + node.fixed.size() * sizeof(cidx) + node.mults.size() * sizeof(float);
    }

    const Environment& env_;
    const Inst& inst_;
    const std::atomic<bool>& stop_;
    const TreeOptions& options_;
    const RunLink& link_;

    std::vector<std::uint8_t> status_;   // per column
    std::vector<std::uint8_t> covered_;  // per row: covered by a column fixed in
    std::vector<cidx> fixed_in_;
    std::vector<cidx> forced_;           // columns propagate() fixed in at this node
    SubInstance<Inst, Inst> sub_;        // the free rows and columns of the node
    std::vector<float> start_;           // the node's starting multipliers in sub_
    std::vector<float> root_mults_;
    std::vector<cidx> cover_;
    BasicBoundEngine<Inst> engine_;

    std::priority_queue<TreeNode, std::vector<TreeNode>, WorseTreeNode> open_;
    std::size_t open_bytes_ = 0;
    bool started_ = false;
    std::uint64_t nodes_ = 0;
    // A dive cut short by the end of a slice, taken up by the next, and
    // whether its nodes may still be kept open.
    std::vector<TreeNode> dive_;
    bool dive_budget_left_ = true;
    std::uint64_t made_ = 0;
    double reported_ = -std::numeric_limits<double>::infinity();
    double last_log_ = 0.0;
    std::size_t open_count_ = 0;
};

extern template class TreeSearch<Instance>;
extern template class TreeSearch<WideInstance>;

}  // namespace kov
