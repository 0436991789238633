#include "algorithms/engine/tree/graph_tree.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <span>

#include "algorithms/engine/bound/reduced_cost.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"

namespace kov {

namespace {

// Costs below this are whole numbers exact in single precision, and sums of
// graph_tree_columns of them exact in 64 bits.
constexpr float graph_cost_limit = 16777216.0f;  // 2^24
// Nodes between two reads of the best cost, which takes the run's lock.
constexpr std::uint64_t refresh_period = 256;
// Steps between two reads of the clock: a step takes a microsecond or two.
constexpr std::uint64_t clock_period = 64;

// Sets of vertices in bits: the vertex of the lowest bit of word w, and one
// vertex's bit set, cleared or read.
std::uint32_t lowest(std::size_t w, std::uint64_t bits) {
    return static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
}
void set_bit(std::vector<std::uint64_t>& set, std::size_t v) {
    set[v / 64] |= std::uint64_t{1} << (v % 64);
}
void clear_bit(std::vector<std::uint64_t>& set, std::size_t v) {
    set[v / 64] &= ~(std::uint64_t{1} << (v % 64));
}
bool has_bit(const std::vector<std::uint64_t>& set, std::size_t v) {
    return (set[v / 64] >> (v % 64) & 1) != 0;
}

// The adjacency of `inst`'s graph, vertex v being column column[v]: words
// words a vertex.
template <typename Inst>
void adjacency(const Inst& inst, std::span<const cidx> column, std::size_t words,
               std::vector<std::uint64_t>& adj) {
    std::vector<std::uint32_t> vertex(column.size());
    for (std::size_t v = 0; v < column.size(); ++v)
        vertex[column[v]] = static_cast<std::uint32_t>(v);
    adj.assign(column.size() * words, 0);
    for (std::size_t i = 0; i < inst.rows.size(); ++i) {
        const auto& row = inst.rows[i];
        const std::uint32_t a = vertex[row[0]], b = vertex[row[1]];
        adj[a * words + b / 64] |= std::uint64_t{1} << (b % 64);
        adj[b * words + a / 64] |= std::uint64_t{1} << (a % 64);
    }
}

}  // namespace

template <typename Inst>
bool is_graph_tree(const Inst& inst, double quantum) {
    if (inst.cols.size() > graph_tree_columns || inst.rows.size() == 0) return false;
    if (!(quantum >= 1.0) || !std::isfinite(quantum)) return false;
    for (std::size_t i = 0; i < inst.rows.size(); ++i)
        if (inst.rows[i].size() != 2) return false;
    for (float c : inst.costs)
        if (!(c >= 0.0f && c < graph_cost_limit) || c != std::floor(c)) return false;
    return true;
}

template <typename Inst>
GraphTree::GraphTree(const Environment& env, const Inst& inst, const std::atomic<bool>& stop,
                     const RunLink& link)
    : env_(env), stop_(stop), link_(link), n_(inst.cols.size()), words_((n_ + 63) / 64) {
    // Vertices in the order of their degree, the least first: the partition
    // takes them in that order, and the branching, from the last clique
    // back, starts at the vertices of most edges, whose sets shrink most.
    column_.resize(n_);
    std::iota(column_.begin(), column_.end(), cidx{0});
    std::stable_sort(column_.begin(), column_.end(), [&inst](cidx a, cidx b) {
        return inst.cols[a].size() < inst.cols[b].size();
    });
    cost_.resize(n_);
    renumber(inst);
    total_ = std::accumulate(cost_.begin(), cost_.end(), std::int64_t{0});
    best_ = total_ + 1;
    if (n_ > 0 && cost_[0] > 0 &&
        std::all_of(cost_.begin(), cost_.end(), [this](std::int64_t c) { return c == cost_[0]; }))
        unit_ = cost_[0];
    clique_of_.assign(n_, 0);
    left_.assign(n_, 0);
    live_.assign(words_, 0);
    stack_.reserve(n_ + 1);
    chosen_.assign(n_ + 1, 0);
    child_.assign(words_, 0);
    spare_.assign(words_, 0);
    clique_.assign(words_, 0);
    // Vertices on triangles first, the most first: where the graph is made
    // of triangles, a partition in the order of degrees splits some of them.
    // That order is kept where its cliques bound tighter.
    std::vector<std::uint64_t> on_triangles(n_, 0);
    for (std::size_t v = 0; v < n_; ++v) {
        const Word* av = &adj_[v * words_];
        for (std::size_t w = 0; w < words_; ++w)
            for (Word bits = av[w]; bits != 0; bits &= bits - 1) {
                const std::size_t u = lowest(w, bits);
                const Word* au = &adj_[u * words_];
                for (std::size_t k = 0; k < words_; ++k)
                    on_triangles[v] += static_cast<std::uint64_t>(std::popcount(av[k] & au[k]));
            }
    }
    if (std::all_of(on_triangles.begin(), on_triangles.end(),
                    [](std::uint64_t t) { return t == 0; }))
        return;
    const std::int64_t by_degree = clique_weight();
    const std::vector<cidx> degree_order = column_;
    std::vector<std::uint32_t> order(n_);
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::stable_sort(order.begin(), order.end(), [&on_triangles](std::uint32_t a, std::uint32_t b) {
        return on_triangles[a] > on_triangles[b];
    });
    for (std::size_t v = 0; v < n_; ++v) column_[v] = degree_order[order[v]];
    renumber(inst);
    if (clique_weight() < by_degree) return;
    column_ = degree_order;
    renumber(inst);
}

template <typename Inst>
void GraphTree::renumber(const Inst& inst) {
    adjacency(inst, std::span<const cidx>(column_), words_, adj_);
    for (std::size_t v = 0; v < n_; ++v)
        cost_[v] = static_cast<std::int64_t>(inst.costs[column_[v]]);
}

std::int64_t GraphTree::clique_weight() {
    Node all;
    all.cand.assign(words_, 0);
    for (std::size_t v = 0; v < n_; ++v) set_bit(all.cand, v);
    partition(all, false);
    return all.reach.empty() ? 0 : all.reach.back();
}

void GraphTree::refresh() {
    const double upper = link_.best_cost().upper;
    // Rounded up: a best cost taken too high only searches more.
    if (std::isfinite(upper) && std::ceil(upper) < static_cast<double>(best_))
        best_ = static_cast<std::int64_t>(std::ceil(upper));
}

void GraphTree::partition(Node& node, bool absorbing) {
    node.order.clear();
    node.reach.clear();
    starts_.clear();
    std::copy(node.cand.begin(), node.cand.end(), spare_.begin());
    std::int64_t reach = 0;
    std::size_t low = 0;
    for (;;) {
        while (low < words_ && spare_[low] == 0) ++low;
        if (low == words_) break;
        std::copy(spare_.begin() + static_cast<std::ptrdiff_t>(low), spare_.end(),
                  clique_.begin() + static_cast<std::ptrdiff_t>(low));
        starts_.push_back(static_cast<std::uint32_t>(node.order.size()));
        std::int64_t heaviest = 0;
        std::size_t at = low;
        for (;;) {
            while (at < words_ && clique_[at] == 0) ++at;
            if (at == words_) break;
            const std::uint32_t v = lowest(at, clique_[at]);
            node.order.push_back(v);
            clique_of_[v] = static_cast<std::uint32_t>(starts_.size() - 1);
            clear_bit(spare_, v);
            heaviest = std::max(heaviest, cost_[v]);
            const Word* adj = &adj_[v * words_];
            for (std::size_t k = at; k < words_; ++k) clique_[k] &= adj[k];
        }
        reach += heaviest;
        node.reach.resize(node.order.size(), reach);
    }
    starts_.push_back(static_cast<std::uint32_t>(node.order.size()));
    if (absorbing && unit_ > 0) absorb(node);
}

// On equal costs, a set must hold `need` more vertices of the node's
// candidates. The first need - 1 cliques hold at most need - 1 of them, so
// the node branches on the vertices of the cliques after them only. A later
// clique joins the first ones when it and some of them are an inconsistent
// group: whichever vertex the set takes from it, taking one from each of the
// others that then hold a single vertex free of the set's neighbours leaves
// one of them with none (unit propagation). Such a group holds one vertex
// fewer than it has cliques, and the groups are disjoint, so the first
// cliques and the joined ones together still hold at most need - 1: the set
// must take a vertex of the cliques left, which are placed last, and its
// last one in the order is the one the node branches on.
void GraphTree::absorb(Node& node) {
    const std::size_t m = starts_.size() - 1;
    const std::int64_t missing = target() - node.weight;
    if (missing <= 0) return;
    const auto need = static_cast<std::size_t>((missing + unit_ - 1) / unit_);
    if (m < need || need < 2) return;
    const std::size_t first = need - 1;
    used_.assign(m, 0);
    joined_.assign(m, 0);
    for (std::size_t r = m; r-- > first;) joined_[r] = inconsistent(node, r, first);
    // The first cliques and the joined ones, then the others.
    reordered_.clear();
    for (std::size_t k = 0; k < m; ++k)
        if (k < first || joined_[k])
            for (std::uint32_t p = starts_[k]; p < starts_[k + 1]; ++p)
                reordered_.push_back(node.order[p]);
    std::int64_t reach = static_cast<std::int64_t>(first) * unit_;
    node.reach.assign(reordered_.size(), reach);
    for (std::size_t k = first; k < m; ++k) {
        if (joined_[k]) continue;
        reach += unit_;
        for (std::uint32_t p = starts_[k]; p < starts_[k + 1]; ++p) {
            reordered_.push_back(node.order[p]);
            node.reach.push_back(reach);
        }
    }
    node.order.swap(reordered_);
}

// Whether clique r and some of the cliques [0, count) not used yet are an
// inconsistent group; if so, the group is used from then on.
bool GraphTree::inconsistent(const Node& node, std::size_t r, std::size_t count) {
    chain_all_.clear();
    for (std::uint32_t p = starts_[r]; p < starts_[r + 1]; ++p) {
        const std::uint32_t u = node.order[p];
        std::copy(node.cand.begin(), node.cand.end(), live_.begin());
        for (std::size_t k = 0; k < count; ++k) left_[k] = starts_[k + 1] - starts_[k];
        const std::size_t mark = chain_all_.size();
        queue_.clear();
        queue_.push_back(u);
        bool conflict = false;
        for (std::size_t q = 0; q < queue_.size() && !conflict; ++q) {
            const std::uint32_t x = queue_[q];
            const Word* adj = &adj_[x * words_];
            for (std::size_t w = 0; w < words_ && !conflict; ++w) {
                Word gone = live_[w] & adj[w];
                live_[w] &= ~gone;
                while (gone != 0) {
                    const std::uint32_t y = lowest(w, gone);
                    gone &= gone - 1;
                    const std::size_t k = clique_of_[y];
                    if (k >= count || used_[k]) continue;
                    if (--left_[k] == 0) {
                        // Every vertex of clique k is a neighbour of the set,
                        // the one it took included: none can join.
                        chain_all_.push_back(static_cast<std::uint32_t>(k));
                        conflict = true;
                        break;
                    }
                    if (left_[k] == 1) {
                        // One vertex of clique k is left: the set takes it.
                        for (std::uint32_t s = starts_[k]; s < starts_[k + 1]; ++s) {
                            const std::uint32_t z = node.order[s];
                            if (has_bit(live_, z)) {
                                queue_.push_back(z);
                                break;
                            }
                        }
                        chain_all_.push_back(static_cast<std::uint32_t>(k));
                    }
                }
            }
        }
        if (!conflict) {
            chain_all_.resize(mark);
            return false;
        }
    }
    for (std::uint32_t k : chain_all_) used_[k] = 1;
    used_[r] = 1;
    return true;
}

void GraphTree::push(const std::vector<Word>& cand, std::int64_t weight) {
    if (stack_.size() == depth_) stack_.emplace_back();
    Node& node = stack_[depth_];
    node.cand.assign(cand.begin(), cand.end());
    node.weight = weight;
    partition(node, true);
    node.next = static_cast<std::ptrdiff_t>(node.order.size()) - 1;
    ++depth_;
    ++nodes_;
}

void GraphTree::found(std::size_t count, std::int64_t weight) {
    in_set_.assign(n_, 0);
    for (std::size_t d = 0; d < count; ++d) in_set_[chosen_[d]] = 1;
    cover_.clear();
    for (std::size_t v = 0; v < n_; ++v)
        if (!in_set_[v]) cover_.push_back(column_[v]);
    best_ = total_ - weight;
    link_.offer(cover_, -std::numeric_limits<double>::infinity(), "graph tree");
}

TreeResult GraphTree::run(double seconds) {
    TreeResult result;
    bool bounded = false;
    if (!started_) {
        started_ = true;
        refresh();
        child_.assign(words_, 0);
        for (std::size_t v = 0; v < n_; ++v) set_bit(child_, v);
        push(child_, 0);
        bounded = true;
        root_bound_ = static_cast<double>(total_ - (n_ > 0 ? stack_[0].reach.back() : 0));
        link_.offer({}, root_bound_, "clique bound");
        log(env_, 1, "TREE> {:7.2f}s: every row has two columns: a graph tree on {} vertices, "
                     "clique bound {}\n",
            elapsed_secs(env_.timer), n_, root_bound_);
    }
    const double began = elapsed_secs(env_.timer), end = began + seconds;
    std::uint64_t ticks = 0;
    while (depth_ > 0) {
        if (stop_.load(std::memory_order_relaxed)) break;
        if (++ticks % clock_period == 0 &&
            (time_limit_passed(env_) || (bounded && elapsed_secs(env_.timer) >= end)))
            break;
        Node& node = stack_[depth_ - 1];
        if (node.next < 0 ||
            node.weight + node.reach[static_cast<std::size_t>(node.next)] < target()) {
            // Nothing left here can leave out a cheaper cover.
            if (--depth_ == 0) break;
            Node& parent = stack_[depth_ - 1];
            const std::uint32_t v = chosen_[depth_ - 1];
            clear_bit(parent.cand, v);
            --parent.next;
            continue;
        }
        const std::uint32_t v = node.order[static_cast<std::size_t>(node.next)];
        const std::int64_t weight = node.weight + cost_[v];
        const Word* adj = &adj_[v * words_];
        Word any = 0;
        for (std::size_t k = 0; k < words_; ++k) {
            child_[k] = node.cand[k] & ~adj[k];
            if (k == v / 64) child_[k] &= ~(Word{1} << (v % 64));
            any |= child_[k];
        }
        chosen_[depth_ - 1] = v;
        if (any == 0) {
            if (weight >= target()) found(depth_, weight);
            clear_bit(node.cand, v);
            --node.next;
            continue;
        }
        push(child_, weight);
        bounded = true;
        if (nodes_ % refresh_period == 0) refresh();
    }
    closed_ = depth_ == 0;
    seconds_ += elapsed_secs(env_.timer) - began;
    result.closed = closed_;
    result.nodes = nodes_;
    result.open = depth_;
    if (closed_) {
        // No set reaches the target: no cover is cheaper than best_.
        result.bound = below(static_cast<double>(best_));
        if (!reported_) {
            reported_ = true;
            link_.offer({}, result.bound, "tree bound");
            log(env_, 1, "TREE> {:7.2f}s: the graph tree closed after {} nodes in {:.2f}s\n",
                elapsed_secs(env_.timer), nodes_, seconds_);
        }
    } else {
        result.bound = root_bound_;
    }
    return result;
}

template bool is_graph_tree(const Instance&, double);
template bool is_graph_tree(const WideInstance&, double);
template GraphTree::GraphTree(const Environment&, const Instance&, const std::atomic<bool>&,
                              const RunLink&);
template GraphTree::GraphTree(const Environment&, const WideInstance&, const std::atomic<bool>&,
                              const RunLink&);

}  // namespace kov
