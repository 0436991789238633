#include "algorithms/engine/tree/branch_and_bound.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "algorithms/engine/run/incumbent.hpp"
#include "core/exact_sum.hpp"
#include "core/wide_instance.hpp"
#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

// Columns of up to five random rows (every row covered), with costs drawn by `cost`.
template <typename Cost>
Instance random_with(std::mt19937& gen, int m, int n, Cost cost) {
    std::uniform_int_distribution<int> row(0, m - 1), len(1, 5), col(0, n - 1);
    std::vector<std::vector<ridx>> cols(static_cast<std::size_t>(n));
    for (auto& c : cols)
        for (int k = len(gen); k > 0; --k) {
            auto r = static_cast<ridx>(row(gen));
            if (std::find(c.begin(), c.end(), r) == c.end()) c.push_back(r);
        }
    for (int r = 0; r < m; ++r) {
        bool covered = false;
        for (auto& c : cols) covered = covered || std::find(c.begin(), c.end(), r) != c.end();
        if (!covered) cols[static_cast<std::size_t>(col(gen))].push_back(static_cast<ridx>(r));
    }
    std::vector<float> costs;
    for (int j = 0; j < n; ++j) costs.push_back(cost(gen));
    return test::make_instance(cols, costs);
}

// Runs of consecutive rows, with a row of noise in some.
Instance consecutive_with_noise(std::mt19937& gen, int m, int n) {
    std::uniform_int_distribution<int> start(0, m - 1), len(1, 4), noise(0, 3), cost(1, 6);
    std::vector<std::vector<ridx>> cols;
    std::vector<float> costs;
    for (int j = 0; j < n; ++j) {
        std::vector<ridx> c;
        int s = start(gen);
        for (int i = s; i < std::min(m, s + len(gen)); ++i) c.push_back(static_cast<ridx>(i));
        if (noise(gen) == 0) {
            auto r = static_cast<ridx>(start(gen));
            if (std::find(c.begin(), c.end(), r) == c.end()) c.push_back(r);
        }
        cols.push_back(c);
        costs.push_back(static_cast<float>(cost(gen)));
    }
    for (int r = 0; r < m; ++r) cols.push_back({static_cast<ridx>(r)}), costs.push_back(9.0f);
    return test::make_instance(cols, costs);
}

// Odd cycles beside a dear column of three rows: no longer a graph, so the
// Lagrangian tree runs, against the cycles' bound and optimum.
Instance odd_cycles_beside_a_triple(ridx blocks) {
    Instance inst = test::odd_cycles(blocks);
    inst.add(std::vector<ridx>{0, 1, 2}, 100.0f);
    inst.prepare();
    return inst;
}

struct Proof {
    TreeResult tree;
    double cost = 0.0;
    double highest_bound = -std::numeric_limits<double>::infinity();
};

Incumbent incumbent_of(const Instance& inst, const std::vector<cidx>& start) {
    return Incumbent(inst, {}, start);
}
Incumbent incumbent_of(const WideInstance& inst, const std::vector<cidx>& start) {
    return Incumbent(inst, start);
}

// The link of a tree to `incumbent`: covers are checked and taken, each
// bound goes to `bound`.
template <typename Inst, typename OnBound>
RunLink link_to(const Inst& inst, Incumbent& incumbent, OnBound bound) {
    RunLink link;
    link.best_cost = [&incumbent] { return incumbent.cost(); };
    link.offer = [&inst, &incumbent, bound](const std::vector<cidx>& cover, double lower,
                                            const char*) {
        if (!cover.empty()) {
            EXPECT_TRUE(test::covers(inst, cover));
            incumbent.offer_cover(cover, incumbent.cost_of(cover));
        }
        if (lower > -std::numeric_limits<double>::infinity()) bound(lower);
    };
    return link;
}

// The tree against an incumbent that starts from `start` (empty for none):
// in one run, or with `sliced` in slices of no time, each of which bounds
// one node and leaves the rest to the next.
template <typename Inst>
Proof prove(const Inst& inst, const std::vector<cidx>& start, bool sliced = false) {
    Incumbent incumbent = incumbent_of(inst, start);
    Proof proof;
    RunLink link = link_to(inst, incumbent, [&proof](double bound) {
        proof.highest_bound = std::max(proof.highest_bound, bound);
    });
    TreeOptions options;
    options.quantum = incumbent.quantum();
    Environment env;
    env.verbose = 0;
    std::atomic<bool> stop{false};
    if (sliced) {
        BranchAndBound<Inst> tree(env, inst, stop, options, link);
        for (int slice = 0; slice < 100000 && !proof.tree.closed; ++slice)
            proof.tree = tree.run(0.0);
    } else {
        proof.tree = branch_and_bound(env, inst, stop, options, link);
    }
    proof.cost = incumbent.cost().nearest;
    return proof;
}

// On small instances of every structure, from no cover and from the cover of
// every column, in one run and in slices of one node, the tree closes with
// the optimum that enumeration finds, and no bound it reports exceeds it; so
// does the tree of the same instances with 32-bit rows.
TEST(BranchAndBound, ClosesWithTheOptimumOfEveryStructure) {
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> whole(1, 9);
    std::uniform_real_distribution<float> fraction(0.1f, 7.0f);
    struct Case {
        std::string name;
        Instance inst;
    };
    std::vector<Case> cases;
    for (int k = 0; k < 40; ++k) {
        cases.push_back({"weighted", random_with(gen, 12, 16, [&](auto& g) {
                             return static_cast<float>(whole(g));
                         })});
        cases.push_back({"unicost", random_with(gen, 12, 16, [](auto&) { return 1.0f; })});
        cases.push_back({"fractional", random_with(gen, 10, 15, [&](auto& g) {
                             return fraction(g);
                         })});
        cases.push_back({"consecutive", consecutive_with_noise(gen, 6, 9)});
    }
    for (ridx blocks : {1, 2, 3}) {
        cases.push_back({"odd cycles", test::odd_cycles(blocks)});
        cases.push_back({"odd cycles and a triple", odd_cycles_beside_a_triple(blocks)});
    }
    // Every row of two columns: the tree of a graph.
    for (int k = 0; k < 30; ++k) {
        const int n = 6 + k % 11;
        const double p = 0.15 + 0.05 * (k % 12);
        cases.push_back({"graph", test::random_graph(gen, n, p)});
        cases.push_back({"weighted graph", test::random_graph(gen, n, p, 9)});
    }
    int closed_with_tree = 0;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Instance& inst = cases[c].inst;
        const double best = test::optimum(inst);
        std::vector<cidx> every;
        for (cidx j = 0; j < static_cast<cidx>(inst.cols.size()); ++j) every.push_back(j);
        const WideInstance wide = widened(inst);
        for (bool sliced : {false, true})
            for (const auto& start : {std::vector<cidx>{}, every})
                for (bool rows32 : {false, true}) {
                    Proof proof = rows32 ? prove(wide, start, sliced) : prove(inst, start, sliced);
                    const std::string what = cases[c].name + " " + std::to_string(c) +
                                             (sliced ? " sliced" : "") +
                                             (rows32 ? " 32-bit" : "");
                    ASSERT_TRUE(proof.tree.closed) << what << ": nodes " << proof.tree.nodes
                                                   << ", open " << proof.tree.open;
                    EXPECT_EQ(proof.cost, best) << what;
                    EXPECT_LE(proof.highest_bound, best) << what;
                    closed_with_tree += !sliced && !rows32 && proof.tree.nodes > 1;
                }
    }
    // Not every proof came from the root's bound alone.
    EXPECT_GT(closed_with_tree, 20);
}

// The stop flag ends the tree with its nodes open and a bound that holds.
TEST(BranchAndBound, StopsWhenAsked) {
    // Optimum 120; the bound 100 leaves a deep tree.
    Instance inst = odd_cycles_beside_a_triple(40);
    Incumbent incumbent(inst, {}, {});
    std::atomic<bool> stop{false};
    double highest = -std::numeric_limits<double>::infinity();
    std::uint64_t calls = 0;
    RunLink link = link_to(inst, incumbent, [&](double bound) {
        highest = std::max(highest, bound);
        if (++calls == 3) stop = true;
    });
    Environment env;
    env.verbose = 0;
    TreeOptions options;
    options.quantum = 1.0;
    TreeResult found = branch_and_bound(env, inst, stop, options, link);
    EXPECT_FALSE(found.closed);
    EXPECT_GT(found.open, 0u);
    EXPECT_LE(highest, 120.0);
    EXPECT_LE(found.bound, 120.0);
}

// A tree run in short slices goes on where each ended, and closes with the
// optimum as one run does.
TEST(BranchAndBound, ResumesWhereEachSliceEnded) {
    int sliced = 0;   // trees that took more than one slice
    for (ridx blocks : {3, 6}) {
        Instance inst = odd_cycles_beside_a_triple(blocks);  // optimum 3 per block
        Incumbent incumbent(inst, {}, {});
        double highest = -std::numeric_limits<double>::infinity();
        RunLink link =
            link_to(inst, incumbent, [&](double bound) { highest = std::max(highest, bound); });
        Environment env;
        env.verbose = 0;
        TreeOptions options;
        options.quantum = 1.0;
        std::atomic<bool> stop{false};
        BranchAndBound<Instance> tree(env, inst, stop, options, link);
        TreeResult found;
        int slices = 0;
        // Slices of a millisecond: a dive cut short leaves its nodes open,
        // so slices far shorter than a dive would search best-first alone.
        for (; slices < 200000 && !found.closed; ++slices) found = tree.run(1e-3);
        ASSERT_TRUE(found.closed) << blocks << ": " << found.nodes << " nodes, " << found.open
                                  << " open";
        sliced += slices > 1;
        EXPECT_EQ(incumbent.cost().nearest, 3.0 * blocks);
        EXPECT_LE(highest, 3.0 * blocks);
    }
    EXPECT_GT(sliced, 0);
}

}  // namespace
}  // namespace kov
