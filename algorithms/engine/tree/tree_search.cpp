#include "algorithms/engine/tree/tree_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "algorithms/engine/bound/reduced_cost.hpp"
#include "algorithms/search/lagrangian_bound.hpp"
#include "core/clock.hpp"
#include "core/exact_sum.hpp"
#include "core/log.hpp"

namespace kov {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// Subgradient iterations of a node's bound: it starts from its parent's
// multipliers, close to its own best, and ends once it rose by less than a
// thousandth over 20 iterations, or after 100. (Measured on scpb4, scpd2 and
// scpd3 from their optima: 40 and 400 iterations take 1.7-2.3x the time to
// close the tree with half the nodes.)
constexpr std::uint64_t node_converge_iters = 20;
constexpr double node_converge_rel = 1e-3;
constexpr std::uint64_t node_max_iters = 100;

}  // namespace

template <typename Inst>
bool TreeSearch<Inst>::apply(const TreeNode& node) {
    std::fill(status_.begin(), status_.end(), free_col);
    std::fill(covered_.begin(), covered_.end(), 0);
    fixed_in_.clear();
    forced_.clear();
    for (cidx f : node.fixed) {
        if (f >= 0) {
            auto j = static_cast<std::size_t>(f);
            if (status_[j] == in_col) continue;
            status_[j] = in_col;
            fixed_in_.push_back(f);
            for (auto i : inst_.cols[j]) covered_[static_cast<std::size_t>(i)] = 1;
        } else {
            status_[static_cast<std::size_t>(~f)] = out_col;
        }
    }
    return propagate();
}

template <typename Inst>
bool TreeSearch<Inst>::propagate() {
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < inst_.rows.size(); ++i) {
            if (covered_[i]) continue;
            cidx only = -1;
            int count = 0;
            for (cidx j : inst_.rows[i]) {
                if (status_[static_cast<std::size_t>(j)] != free_col) continue;
                only = j;
                if (++count > 1) break;
            }
            if (count == 0) return false;
            if (count == 1) {
                auto j = static_cast<std::size_t>(only);
                status_[j] = in_col;
                fixed_in_.push_back(only);
                forced_.push_back(only);
                for (auto r : inst_.cols[j]) covered_[static_cast<std::size_t>(r)] = 1;
                changed = true;
            }
        }
    }
    return true;
}

template <typename Inst>
void TreeSearch<Inst>::build_sub() {
    sub_.free_rows(inst_, [this](std::size_t i) { return covered_[i] == 0; });
    std::vector<cidx>& cols = sub_.cols();
    cols.clear();
    for (std::size_t j = 0; j < inst_.cols.size(); ++j)
        if (status_[j] == free_col) cols.push_back(static_cast<cidx>(j));
    sub_.build(inst_);
}

template <typename Inst>
void TreeSearch<Inst>::offer_cover(const std::vector<cidx>& sub_cover) {
    cover_.assign(fixed_in_.begin(), fixed_in_.end());
    sub_.append_columns(sub_cover, cover_);
    link_.offer(cover_, -infinity, "tree");
}

template <typename Inst>
void TreeSearch<Inst>::report(double bound, bool force) {
    double best = best_cost();
    double shown = std::isfinite(best) ? std::min(bound, below(best)) : bound;
    if (shown > reported_) {
        reported_ = shown;
        link_.offer({}, shown, "tree bound");
    }
    double now = elapsed_secs(env_.timer);
    if (force || now - last_log_ >= options_.log_period) {
        last_log_ = now;
        log(env_, 1, "TREE> {:7.2f}s: {} nodes, {} open, bound {:.2f}\n", now, nodes_,
            open_count_, reported_);
    }
}

template <typename Inst>
bool TreeSearch<Inst>::bound_node(TreeNode& node, TreeNode& take, TreeNode& leave, bool& has_leave) {
    ++nodes_;
    if (!apply(node)) return false;
    // The cost of the columns fixed in, exactly, rounded down.
    ExactSum fixed_cost;
    for (cidx j : fixed_in_) fixed_cost.add(inst_.costs[static_cast<std::size_t>(j)]);
    const double offset = fixed_cost.downward();
    if (std::find(covered_.begin(), covered_.end(), 0) == covered_.end()) {
        offer_cover({});
        return false;
    }
    if (closes(offset)) return false;
    build_sub();

    const std::vector<float>& from = node.mults.empty() ? root_mults_ : node.mults;
    start_.clear();
    if (!from.empty())
        for (Row i : sub_.rows()) start_.push_back(std::max(0.0f, from[static_cast<std::size_t>(i)]));
    BoundOptions opts;
    opts.stop = &stop_;
    opts.start_mults = start_;
    opts.converge_iters = node_converge_iters;
    opts.converge_rel = node_converge_rel;
    opts.max_iters = node_max_iters;
    const double best = best_cost();
    if (std::isfinite(best)) {
        opts.upper_bound = best - offset;
        // The bound engine stops once its bound closes the node.
        opts.target = proof_target(best, options_.quantum) - offset;
    }
    if (std::isfinite(env_.time_limit))
        opts.time_limit = std::max(0.0, env_.time_limit - elapsed_secs(env_.timer));
    const Inst& sub = sub_.sub();
    const std::vector<cidx>& col_of = sub_.cols();
    const BoundResult& found = engine_(sub, opts);
    // Every cover of the node costs at least the fixed columns and the
    // sub-instance's bound; the sum is rounded down.
    const double node_bound = below(offset + found.bound);
    if (closes(node_bound)) return false;

    offer_cover(engine_.greedy_cover(sub, 1, &stop_));

    // Columns out: a cover with column k costs at least the node's bound
    // plus k's reduced cost.
    take.fixed = node.fixed;
    take.fixed.insert(take.fixed.end(), forced_.begin(), forced_.end());
    cidx branch = -1;
    double branch_rc = infinity;
    float branch_mult = -1.0f;
    // Branch on the row of the largest multiplier, with the column of least
    // reduced cost among those covering it.
    std::size_t branch_row = 0;
    for (std::size_t r = 0; r < sub.rows.size(); ++r)
        if (found.mults[r] > branch_mult) {
            branch_mult = found.mults[r];
            branch_row = r;
        }
    for (std::size_t k = 0; k < sub.cols.size(); ++k) {
        const double low = reduced_cost_below(sub.costs[k], sub.cols[k], found.mults);
        if (low > 0.0 && closes(below(node_bound + low))) {
            take.fixed.push_back(~col_of[k]);
            status_[static_cast<std::size_t>(col_of[k])] = out_col;
        }
    }
    for (cidx k : sub.rows[branch_row]) {
        auto sk = static_cast<std::size_t>(k);
        if (status_[static_cast<std::size_t>(col_of[sk])] != free_col) continue;
        double sum = 0.0;
        for (auto r : sub.cols[sk])
            sum += std::max(0.0, static_cast<double>(found.mults[static_cast<std::size_t>(r)]));
        double rc = sub.costs[sk] - sum;
        if (branch < 0 || rc < branch_rc) {
            branch = col_of[sk];
            branch_rc = rc;
        }
    }
    take.bound = node_bound;
    take.order = ++made_;
    // With every column of the row out, the one child's propagation closes it.
    if (branch < 0) return true;
    has_leave = true;
    leave.fixed = take.fixed;
    leave.fixed.push_back(~branch);
    take.fixed.push_back(branch);
    leave.bound = node_bound;
    leave.order = ++made_;
    // The children start from this node's multipliers.
    std::vector<float> mults(inst_.rows.size(), 0.0f);
    const auto& row_of = sub_.rows();
    for (std::size_t r = 0; r < row_of.size(); ++r)
        mults[static_cast<std::size_t>(row_of[r])] = found.mults[r];
    leave.mults = mults;
    take.mults = std::move(mults);
    return true;
}

template <typename Inst>
TreeResult TreeSearch<Inst>::run(double seconds) {
    TreeResult result;
    if (!started_) {
        started_ = true;
        keep_open(TreeNode{});
    }
    const double deadline = elapsed_secs(env_.timer) + seconds;
    // A slice bounds one node at least, however short it is, so that slices
    // always get on.
    const std::uint64_t nodes_before = nodes_;
    auto ended = [&] {
        return stop_.load() || time_limit_passed(env_) ||
               (nodes_ > nodes_before && elapsed_secs(env_.timer) > deadline);
    };
    // The dive of the last slice, if one was cut short, goes on first.
    std::vector<TreeNode>& stack = dive_;
    while (!ended()) {
        if (stack.empty()) {
            if (open_.empty()) break;
            TreeNode node = open_.top();
            open_.pop();
            open_bytes_ -= std::min(open_bytes_, node_bytes(node));
            open_count_ = open_.size() + 1;
            // The least bound of what is open: this node's and the queue's.
            report(open_.empty() ? node.bound : std::min(node.bound, open_.top().bound), false);
            dive_budget_left_ = open_bytes_ < options_.memory_budget;
            stack.push_back(std::move(node));
        }
        while (!stack.empty() && !ended()) {
            // A dive: through the child that takes the column, each other
            // child left open (or on the stack, over budget).
            TreeNode current = std::move(stack.back());
            stack.pop_back();
            bool closed = false;   // bounding closed `current`
            while (!ended() && !closes(current.bound)) {
                TreeNode take, leave;
                bool has_leave = false;
                if (!bound_node(current, take, leave, has_leave)) {
                    closed = true;
                    break;
                }
                if (has_leave) {
                    if (dive_budget_left_) {
                        keep_open(std::move(leave));
                    } else {
                        leave.mults.clear();
                        leave.mults.shrink_to_fit();
                        stack.push_back(std::move(leave));
                    }
                }
                current = std::move(take);
                open_count_ = open_.size() + stack.size() + 1;
            }
            // What a slice's end cut short waits on the dive for the next.
            if (!closed && ended() && !closes(current.bound)) stack.push_back(std::move(current));
        }
    }
    result.nodes = nodes_;
    result.open = open_.size() + stack.size();
    result.closed = open_.empty() && stack.empty();
    if (result.closed) {
        open_count_ = 0;
        result.bound = best_cost();
        // No cover is cheaper than the best: its cost, rounded down, bounds all.
        if (std::isfinite(result.bound)) report(infinity, true);
    } else {
        result.bound = infinity;
        if (!open_.empty()) result.bound = open_.top().bound;
        for (const TreeNode& node : stack) result.bound = std::min(result.bound, node.bound);
        report(result.bound, true);
    }
    return result;
}

template class TreeSearch<Instance>;
template class TreeSearch<WideInstance>;

}  // namespace kov
