/*
 * Runs one of two trees behind a single resumable interface, chosen at the first slice. An
 * instance that passes the graph test goes to GraphTree as it is; otherwise TreeSearch gets the
 * instance, cut down first when root multipliers and a finite best cost allow it. Covers found on
 * a cut instance are translated back to the caller's columns before they reach the link. Later
 * slices go on with the same tree.
 */
#include "algorithms/engine/tree/branch_and_bound.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "algorithms/engine/bound/optimality.hpp"
#include "algorithms/engine/bound/reduced_cost.hpp"
#include "algorithms/engine/tree/graph_tree.hpp"
#include "algorithms/engine/tree/tree_search.hpp"
#include "algorithms/engine/window/sub_instance.hpp"
#include "algorithms/search/lagrangian_bound.hpp"
#include "core/clock.hpp"
#include "core/exact_sum.hpp"
#include "core/log.hpp"

namespace kov {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

}  // namespace

// After start(), exactly one of `tree`, `graph` and `closed_at_root` is set. `tree` is declared
// after `reduced`, so it is destroyed before the instance it searches.
template <typename Inst>
struct BranchAndBound<Inst>::State {
    // The instance cut to the columns that can be in a cheaper cover, and
    // the link that maps the tree's covers back to the instance.
    SubInstance<Inst, Inst> reduced;
    std::vector<cidx> given;  // a cover of the reduced instance, in the instance's columns
    RunLink mapped;
    std::unique_ptr<TreeSearch<Inst>> tree;
    std::unique_ptr<GraphTree> graph;  // in place of `tree` where every row has two columns
    bool closed_at_root = false;
};

template <typename Inst>
BranchAndBound<Inst>::BranchAndBound(const Environment& env, const Inst& inst,
                                     const std::atomic<bool>& stop, TreeOptions options,
                                     RunLink link)
    : env_(env), inst_(inst), stop_(stop), options_(options), link_(std::move(link)),
      state_(std::make_unique<State>()) {}

// Defined here because destroying the unique_ptr needs State complete, which the header only
// declares.
template <typename Inst>
BranchAndBound<Inst>::~BranchAndBound() = default;

template <typename Inst>
void BranchAndBound<Inst>::start() {
    State& s = *state_;
    if (is_graph_tree(inst_, options_.quantum)) {
        s.graph = std::make_unique<GraphTree>(env_, inst_, stop_, link_);
        return;
    }
    // The columns that the root's multipliers prove out of every cheaper
    // cover leave the instance first: the tree then works on the rest.
    const double best = link_.best_cost().upper;
    // Without one multiplier per row there is no root bound, and under an infinite best cost no
    // column can be ruled out.
    if (options_.root_mults.size() != inst_.rows.size() || !std::isfinite(best)) {
        s.tree = std::make_unique<TreeSearch<Inst>>(env_, inst_, stop_, options_, link_);
        return;
    }
    const double root = lagrangian_bound(inst_, options_.root_mults);
    std::vector<cidx>& kept = s.reduced.cols();
    std::vector<std::uint8_t> covered(inst_.rows.size(), 0);
    for (std::size_t j = 0; j < inst_.cols.size(); ++j) {
        // A cover that takes column j costs at least root + low. With best 100, quantum 1, root 97
        // and low 2.5, that is 99.5, above 99, so j cannot be in a cheaper cover. A column with
        // low <= 0 adds nothing to the root bound and stays.
        const double low = reduced_cost_below(inst_.costs[j], inst_.cols[j], options_.root_mults);
        if (low > 0.0 && proves_optimal(best, below(root + low), options_.quantum)) continue;
        kept.push_back(static_cast<cidx>(j));
        for (auto i : inst_.cols[j]) covered[static_cast<std::size_t>(i)] = 1;
    }
    if (std::find(covered.begin(), covered.end(), 0) != covered.end()) {
        // A row that no column left covers: no cover is cheaper than the best.
        s.closed_at_root = true;
        link_.offer({}, below(best), "tree bound");
        return;
    }
    // Every row stays, so the root multipliers, one per row, still fit the reduced instance.
    s.reduced.free_rows(inst_, [](std::size_t) { return true; });
    s.reduced.build(inst_);
    log(env_, 1, "TREE> {:7.2f}s: {} of {} columns can be in a cheaper cover\n",
        elapsed_secs(env_.timer), kept.size(), inst_.cols.size());
    s.mapped = link_;
    // Only offers need translation: a cover costs the same in either numbering, so best_cost
    // passes through. `given` is cleared first because append_columns adds to it.
    s.mapped.offer = [this](const std::vector<cidx>& cover, double bound, const char* source) {
        State& st = *state_;
        st.given.clear();
        st.reduced.append_columns(cover, st.given);
        link_.offer(st.given, bound, source);
    };
    s.tree = std::make_unique<TreeSearch<Inst>>(env_, s.reduced.sub(), stop_, options_, s.mapped);
}

template <typename Inst>
TreeResult BranchAndBound<Inst>::run(double seconds) {
    // The cut uses the best cost at this moment; it stays valid as that cost falls, since a lower
    // one only rules out more columns.
    if (!started_) {
        started_ = true;
        start();
    }
    // No tree exists in this case, so each call reports closed again, with zero nodes.
    if (state_->closed_at_root) {
        TreeResult result;
        result.closed = true;
        result.bound = link_.best_cost().upper;
        return result;
    }
    if (state_->graph) return state_->graph->run(seconds);
    return state_->tree->run(seconds);
}

template <typename Inst>
TreeResult branch_and_bound(const Environment& env, const Inst& inst,
                            const std::atomic<bool>& stop, const TreeOptions& options,
                            const RunLink& link) {
    BranchAndBound<Inst> tree(env, inst, stop, options, link);
    return tree.run(infinity);
}

// The template bodies are in this source file, so other files can link only against the instance
// types listed here.
template class BranchAndBound<Instance>;
template class BranchAndBound<WideInstance>;
template TreeResult branch_and_bound<Instance>(const Environment&, const Instance&,
                                               const std::atomic<bool>&, const TreeOptions&,
                                               const RunLink&);
template TreeResult branch_and_bound<WideInstance>(const Environment&, const WideInstance&,
                                                   const std::atomic<bool>&, const TreeOptions&,
                                                   const RunLink&);

}  // namespace kov
