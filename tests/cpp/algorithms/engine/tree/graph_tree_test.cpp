#include "algorithms/engine/tree/graph_tree.hpp"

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
#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

// What the graph tree of `inst` reported, from an incumbent of `start`.
struct GraphProof {
    TreeResult tree;
    double cost = 0.0;
    double clique_bound = -std::numeric_limits<double>::infinity();
    double highest_bound = -std::numeric_limits<double>::infinity();
    int covers = 0;
};

GraphProof prove_graph(const Instance& inst, const std::vector<cidx>& start) {
    Incumbent incumbent(inst, {}, start);
    GraphProof proof;
    RunLink link;
    link.best_cost = [&incumbent] { return incumbent.cost(); };
    link.offer = [&](const std::vector<cidx>& cover, double bound, const char* source) {
        if (!cover.empty()) {
            EXPECT_TRUE(test::covers(inst, cover));
            EXPECT_EQ(std::string(source), "graph tree");
            incumbent.offer_cover(cover, incumbent.cost_of(cover));
            ++proof.covers;
        }
        if (std::string(source) == "clique bound") proof.clique_bound = bound;
        proof.highest_bound = std::max(proof.highest_bound, bound);
    };
    Environment env;
    env.verbose = 0;
    std::atomic<bool> stop{false};
    GraphTree tree(env, inst, stop, link);
    proof.tree = tree.run(std::numeric_limits<double>::infinity());
    proof.cost = incumbent.cost().nearest;
    return proof;
}

// Every row must have two columns, and every cost be a whole number below
// 2^24, for sums to be exact.
TEST(GraphTree, TakesOnlyGraphsOfWholeCosts) {
    std::mt19937 gen(3);
    const Instance graph = test::random_graph(gen, 8, 0.4, 5);
    Instance fractional = graph, large = graph, below_large = graph;
    fractional.costs[0] = 1.5f;
    large.costs[0] = 16777216.0f;
    below_large.costs[0] = 16777215.0f;
    const Instance three = test::make_instance({{0, 1}, {0}, {0, 1}, {1}}, {1, 1, 1, 1});
    // Paths of as many vertices as the tree takes, and one more.
    auto path = [](std::size_t n) {
        std::vector<std::vector<ridx>> cols(n);
        for (std::size_t v = 0; v + 1 < n; ++v) {
            cols[v].push_back(static_cast<ridx>(v));
            cols[v + 1].push_back(static_cast<ridx>(v));
        }
        return test::make_instance(cols, std::vector<float>(n, 1.0f));
    };
    const Instance longest = path(graph_tree_columns), too_long = path(graph_tree_columns + 1);
    struct Case {
        const char* name;
        const Instance& inst;
        bool graph;
    };
    for (const Case& c : {Case{"graph", graph, true}, Case{"fractional cost", fractional, false},
                          Case{"cost 2^24", large, false}, Case{"cost 2^24 - 1", below_large, true},
                          Case{"a row of three columns", three, false},
                          Case{"as many vertices as it takes", longest, true},
                          Case{"one vertex more", too_long, false}})
        EXPECT_EQ(is_graph_tree(c.inst, cost_quantum(std::span<const float>(c.inst.costs))),
                  c.graph)
            << c.name;
}

// Disjoint triangles: half the columns is the Lagrangian bound, two of three
// the optimum, which the clique bound reaches at the root.
TEST(GraphTree, CliquesBoundWhereHalfTheColumnsDoNot) {
    for (int heaviest : {1, 3}) {
        std::vector<std::vector<ridx>> cols;
        std::vector<float> costs;
        double optimum = 0.0;
        for (ridx t = 0; t < 10; ++t) {
            const auto r = static_cast<ridx>(3 * t);
            cols.push_back({r, static_cast<ridx>(r + 2)});
            cols.push_back({r, static_cast<ridx>(r + 1)});
            cols.push_back({static_cast<ridx>(r + 1), static_cast<ridx>(r + 2)});
            for (int k = 1; k <= 3; ++k)
                costs.push_back(heaviest == 1 ? 1.0f : static_cast<float>(k));
            optimum += heaviest == 1 ? 2.0 : 3.0;
        }
        const Instance inst = test::make_instance(cols, costs);
        const GraphProof proof = prove_graph(inst, {});
        ASSERT_TRUE(proof.tree.closed) << heaviest;
        EXPECT_EQ(proof.cost, optimum) << heaviest;
        EXPECT_EQ(proof.clique_bound, optimum) << heaviest;
        EXPECT_LE(proof.highest_bound, optimum) << heaviest;
        EXPECT_GE(proof.covers, 1) << heaviest;
    }
}

// An odd cycle's cliques hold one vertex more than its independent sets;
// unit propagation finds the one too many, and the tree of one cycle closes
// at its root from an optimal cover (the cliques of a second cycle would be
// branched on).
TEST(GraphTree, OddCyclesCloseAtTheRoot) {
    for (ridx blocks : {1, 2, 3}) {
        const Instance inst = test::odd_cycles(blocks);
        std::vector<cidx> optimal;
        for (cidx b = 0; b < blocks; ++b)
            for (cidx j : {0u, 2u, 4u}) optimal.push_back(static_cast<cidx>(5 * b + j));
        ASSERT_TRUE(test::covers(inst, optimal));
        const GraphProof proof = prove_graph(inst, optimal);
        ASSERT_TRUE(proof.tree.closed) << blocks;
        if (blocks == 1) {
            EXPECT_EQ(proof.tree.nodes, 1u);
        }
        EXPECT_EQ(proof.cost, 3.0 * blocks) << blocks;
        EXPECT_LE(proof.highest_bound, 3.0 * blocks) << blocks;
    }
}

// A 3-SAT formula of `v` variables and `k` clauses as a graph: an edge
// between the two literals of each variable and a triangle for each clause,
// each corner joined to its literal; costs 1 to `heaviest`.
Instance three_sat_graph(std::mt19937& gen, int v, int k, int heaviest = 1) {
    std::vector<std::vector<ridx>> cols(static_cast<std::size_t>(2 * v + 3 * k));
    ridx rows = 0;
    auto edge = [&](int a, int b) {
        cols[static_cast<std::size_t>(a)].push_back(rows);
        cols[static_cast<std::size_t>(b)].push_back(rows++);
    };
    for (int x = 0; x < v; ++x) edge(2 * x, 2 * x + 1);
    std::uniform_int_distribution<int> var(0, v - 1), sign(0, 1), cost(1, heaviest);
    for (int c = 0; c < k; ++c) {
        const int corner = 2 * v + 3 * c;
        edge(corner, corner + 1), edge(corner + 1, corner + 2), edge(corner, corner + 2);
        std::vector<int> vars;
        while (vars.size() < 3) {
            const int x = var(gen);
            if (std::find(vars.begin(), vars.end(), x) == vars.end()) vars.push_back(x);
        }
        for (std::size_t l = 0; l < 3; ++l)
            edge(corner + static_cast<int>(l), 2 * vars[l] + sign(gen));
    }
    std::vector<float> costs;
    for (std::size_t j = 0; j < cols.size(); ++j) costs.push_back(static_cast<float>(cost(gen)));
    return test::make_instance(cols, costs);
}

// Every vertex of a 3-SAT graph lies on a clique of a partition of k
// triangles and v edges, so covers cost 2k + v at least; numbered by
// degree, literals of degree three come among the corners and split
// triangles, numbered by their triangles the partition is whole.
TEST(GraphTree, TrianglesFirstWhereThePartitionIsTighter) {
    std::mt19937 gen(5);
    for (int round = 0; round < 20; ++round) {
        const int v = 6, k = 9;
        const Instance inst = three_sat_graph(gen, v, k);
        const GraphProof proof = prove_graph(inst, {});
        ASSERT_TRUE(proof.tree.closed) << round;
        EXPECT_EQ(proof.clique_bound, 2.0 * k + v) << round;
        EXPECT_GE(proof.cost, 2.0 * k + v) << round;
        EXPECT_LE(proof.highest_bound, proof.cost) << round;
    }
}

// On random and 3-SAT graphs, unicost and weighted, the tree closes at the optimum
// that enumeration finds, in one run and in slices of no time, and no bound
// exceeds it.
TEST(GraphTree, ClosesAtTheOptimumOfRandomGraphs) {
    std::mt19937 gen(29);
    // Random graphs, then small 3-SAT graphs, which the triangles number.
    for (int k = 0; k < 72; ++k) {
        const int n = 5 + k % 14;
        const Instance inst =
            k < 60 ? test::random_graph(gen, n, 0.1 + 0.06 * (k % 10), k % 3 ? 1 : 7)
                   : three_sat_graph(gen, 3, 2 + k % 2, k % 3 ? 1 : 5);
        const double best = test::optimum(inst);
        const GraphProof proof = prove_graph(inst, {});
        ASSERT_TRUE(proof.tree.closed) << k;
        EXPECT_EQ(proof.cost, best) << k;
        EXPECT_LE(proof.highest_bound, best) << k;
        EXPECT_LE(proof.clique_bound, best) << k;

        Incumbent incumbent(inst, {}, {});
        RunLink link;
        link.best_cost = [&incumbent] { return incumbent.cost(); };
        link.offer = [&](const std::vector<cidx>& cover, double bound, const char*) {
            if (!cover.empty()) incumbent.offer_cover(cover, incumbent.cost_of(cover));
            EXPECT_LE(bound, best) << k;
        };
        Environment env;
        env.verbose = 0;
        std::atomic<bool> stop{false};
        GraphTree sliced(env, inst, stop, link);
        TreeResult result;
        for (int slice = 0; slice < 100000 && !result.closed; ++slice) result = sliced.run(0.0);
        ASSERT_TRUE(result.closed) << k;
        EXPECT_EQ(result.nodes, proof.tree.nodes) << k;
        EXPECT_EQ(incumbent.cost().nearest, best) << k;
    }
}

}  // namespace
}  // namespace kov
