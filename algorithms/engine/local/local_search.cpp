#include "algorithms/engine/local/local_search.hpp"

#include <algorithm>
#include <limits>

namespace kov {

namespace {

// Steps a removed column stays out, unless no other column serves its row.
constexpr std::uint64_t tabu_tenure = 2;
// Steps between two askings of the stop condition.
constexpr std::uint64_t stop_check = 1024;

}  // namespace

template <typename Inst>
void BasicLocalSearch<Inst>::reset(const Inst& inst, Xoshiro128Plus rnd) {
    inst_ = &inst;
    rnd_ = rnd;
    const std::size_t m = inst.rows.size(), n = inst.cols.size();
    weight_.assign(m, 1.0);
    allow_all();
    moved_.assign(n, 0);
    moved_base_ = 0;
    set_.clear();
    set_at_.assign(n, -1);
    count_.assign(m, 0);
    sole_.assign(m, 0);
    open_.clear();
    for (std::size_t i = 0; i < m; ++i) uncover(i);
    score_.assign(n, 0.0);
    for (std::size_t j = 0; j < n; ++j)
        score_[j] = static_cast<Weight>(inst.cols[j].size());
    cost_ = 0.0;
    best_.clear();
    best_cost_ = std::numeric_limits<double>::infinity();
    step_ = 0;
    tenure_ = tabu_tenure;
    last_added_ = -1;
}

template <typename Inst>
void BasicLocalSearch<Inst>::allow(std::span<const std::uint8_t> allowed) {
    allow_all();
    for (std::size_t j = 0; j < allowed.size(); ++j)
        if (!allowed[j]) disallow(j);
}

template <typename Inst>
void BasicLocalSearch<Inst>::start(const std::vector<cidx>& cover) {
    // Emptied move by move, so that the scores stay those of the weights
    // learnt so far.
    while (!set_.empty()) remove(set_.back());
    for (cidx j : cover)
        if (set_at_[static_cast<std::size_t>(j)] < 0) add(j);
    drop_redundant();
    best_ = set_;
    best_cost_ = cost_;
    last_added_ = -1;
}

template <typename Inst>
void BasicLocalSearch<Inst>::uncover(std::size_t row) {
    // No column covers the row: its XOR is 0, and its place takes it.
    sole_[row] = static_cast<cidx>(open_.size());
    open_.push_back(static_cast<std::uint32_t>(row));
}

template <typename Inst>
void BasicLocalSearch<Inst>::cover(std::size_t row) {
    auto at = static_cast<std::size_t>(sole_[row]);
    std::uint32_t last = open_.back();
    open_[at] = last;
    sole_[last] = static_cast<cidx>(at);
    open_.pop_back();
    sole_[row] = 0;  // the XOR of no columns, before the covering one joins it
}

template <typename Inst>
std::uint32_t BasicLocalSearch<Inst>::move_stamp() {
    if (step_ - moved_base_ >= std::numeric_limits<std::uint32_t>::max()) {
        // Every 2^32 steps the stamps move down by 2^31: a move older than
        // that is as old as none to the tabu test and to the ties.
        const std::uint32_t shift = std::uint32_t{1} << 31;
        for (auto& m : moved_) m = m > shift ? m - shift : 0;
        moved_base_ += shift;
    }
    return static_cast<std::uint32_t>(step_ - moved_base_);
}

template <typename Inst>
bool BasicLocalSearch<Inst>::before(cidx a, cidx b) const {
    const double ra = ratio(a), rb = ratio(b);
    if (ra != rb) return ra < rb;
    const auto sa = static_cast<std::size_t>(a), sb = static_cast<std::size_t>(b);
    // Redundant columns go dearest first.
    if (ra == 0.0 && inst_->costs[sa] != inst_->costs[sb])
        return inst_->costs[sa] > inst_->costs[sb];
    return moved_[sa] < moved_[sb];
}

template <typename Inst>
void BasicLocalSearch<Inst>::place(std::size_t at, cidx j) {
    set_[at] = j;
    set_at_[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(at);
}

template <typename Inst>
void BasicLocalSearch<Inst>::sift_up(std::size_t at) {
    const cidx j = set_[at];
    while (at > 0) {
        const std::size_t up = (at - 1) / 2;
        if (!before(j, set_[up])) break;
        place(at, set_[up]);
        at = up;
    }
    place(at, j);
}

template <typename Inst>
void BasicLocalSearch<Inst>::sift_down(std::size_t at) {
    const cidx j = set_[at];
    const std::size_t size = set_.size();
    for (;;) {
        std::size_t child = 2 * at + 1;
        if (child >= size) break;
        if (child + 1 < size && before(set_[child + 1], set_[child])) ++child;
        if (!before(set_[child], j)) break;
        place(at, set_[child]);
        at = child;
    }
    place(at, j);
}

template <typename Inst>
void BasicLocalSearch<Inst>::add(cidx j) {
    const auto sj = static_cast<std::size_t>(j);
    cost_ += inst_->costs[sj];
    moved_[sj] = move_stamp();
    double loss = 0.0;
    for (auto r : inst_->cols[sj]) {
        const auto i = static_cast<std::size_t>(r);
        const double w = weight_[i];
        if (count_[i] == 0) {
            // Covered now: the columns out of the set gain nothing from it.
            for (cidx k : inst_->rows[i])
                if (k != j) score_[static_cast<std::size_t>(k)] -= w;
            cover(i);
            loss += w;
        } else if (count_[i] == 1) {
            // Its one cover column no longer leaves it open when removed.
            const auto sole = static_cast<std::size_t>(sole_[i]);
            score_[sole] -= w;
            sift_up(static_cast<std::size_t>(set_at_[sole]));
        }
        ++count_[i];
        sole_[i] ^= j;
    }
    score_[sj] = static_cast<Weight>(loss);
    set_.push_back(j);
    sift_up(set_.size() - 1);
}

template <typename Inst>
void BasicLocalSearch<Inst>::remove(cidx j) {
    const auto sj = static_cast<std::size_t>(j);
    const auto at = static_cast<std::size_t>(set_at_[sj]);
    const cidx last = set_.back();
    set_.pop_back();
    set_at_[sj] = -1;
    if (last != j) {
        // The last takes its place, and moves to where it belongs.
        place(at, last);
        sift_up(at);
        sift_down(static_cast<std::size_t>(set_at_[static_cast<std::size_t>(last)]));
    }
    cost_ -= inst_->costs[sj];
    moved_[sj] = move_stamp();
    double gain = 0.0;
    for (auto r : inst_->cols[sj]) {
        const auto i = static_cast<std::size_t>(r);
        const double w = weight_[i];
        --count_[i];
        sole_[i] ^= j;
        if (count_[i] == 0) {
            for (cidx k : inst_->rows[i])
                if (k != j) score_[static_cast<std::size_t>(k)] += w;
            uncover(i);
            gain += w;
        } else if (count_[i] == 1) {
            const auto sole = static_cast<std::size_t>(sole_[i]);
            score_[sole] += w;
            sift_down(static_cast<std::size_t>(set_at_[sole]));
        }
    }
    score_[sj] = static_cast<Weight>(gain);
}

template <typename Inst>
double BasicLocalSearch<Inst>::ratio(cidx j) const {
    const auto sj = static_cast<std::size_t>(j);
    double c = inst_->costs[sj];
    if (c > 0.0) return score_[sj] / c;
    return score_[sj] > 0.0 ? std::numeric_limits<double>::infinity() : 0.0;
}

template <typename Inst>
void BasicLocalSearch<Inst>::drop_redundant() {
    // A column whose rows the others cover loses nothing: it leads the heap.
    while (!set_.empty() && score_[static_cast<std::size_t>(set_[0])] == 0.0) remove(set_[0]);
}

template <typename Inst>
cidx BasicLocalSearch<Inst>::removal(bool even_last) const {
    // The heap's first, or the better of its two next when that one was
    // added last.
    if (set_.empty()) return -1;
    if (set_[0] != last_added_ || even_last) return set_[0];
    if (set_.size() == 1) return -1;
    if (set_.size() == 2 || before(set_[1], set_[2])) return set_[1];
    return set_[2];
}

template <typename Inst>
cidx BasicLocalSearch<Inst>::addition(std::size_t row) const {
    cidx pick = -1;
    double high = -std::numeric_limits<double>::infinity();
    // First without the tabu columns and without the ones left out, then
    // with the tabu ones, then with every column.
    for (int pass = 0; pass < 3 && pick < 0; ++pass) {
        for (cidx k : inst_->rows[row]) {
            const auto sk = static_cast<std::size_t>(k);
            if (pass < 2 && !allowed(sk)) continue;
            if (pass == 0 && moved_[sk] + tenure_ > step_ - moved_base_ && moved_[sk] > 0)
                continue;
            double r = ratio(k);
            if (pick < 0 || r > high ||
                (r == high && moved_[sk] < moved_[static_cast<std::size_t>(pick)])) {
                pick = k;
                high = r;
            }
        }
    }
    return pick;
}

template <typename Inst>
void BasicLocalSearch<Inst>::raise_weights() {
    for (std::uint32_t i : open_) {
        weight_[i] += 1.0;
        for (cidx k : inst_->rows[i]) score_[static_cast<std::size_t>(k)] += 1.0;
    }
}

template <typename Inst>
std::uint64_t BasicLocalSearch<Inst>::run(std::uint64_t steps, const std::function<bool()>& stop,
                                            const Found& found, double min_gain) {
    std::uint64_t done = 0;
    for (; done < steps; ++done) {
        if (done % stop_check == 0 && stop && stop()) break;
        if (open_.empty()) {
            drop_redundant();
            // Summed afresh: the running sum of moves drifts with fractional costs.
            cost_ = 0.0;
            for (cidx j : set_) cost_ += inst_->costs[static_cast<std::size_t>(j)];
            if (cost_ < best_cost_ - min_gain) {
                best_ = set_;
                best_cost_ = cost_;
                if (found) found(best_, best_cost_);
            }
        }
        // A set no cheaper than the best is of no use: columns leave, the
        // one added last only when it is alone, until it is cheaper.
        while (!set_.empty() && cost_ + min_gain >= best_cost_) remove(removal(set_.size() == 1));
        if (open_.empty()) continue;
        std::size_t row = open_[rnd_.next() % open_.size()];
        cidx j = addition(row);
        add(j);
        last_added_ = j;
        while (set_.size() > 1 && cost_ + min_gain >= best_cost_) remove(removal(false));
        raise_weights();
        ++step_;
    }
    return done;
}

template <typename Inst>
bool BasicLocalSearch<Inst>::consistent() const {
    const std::size_t m = inst_->rows.size(), n = inst_->cols.size();
    std::vector<std::uint32_t> count(m, 0);
    for (std::size_t at = 0; at < set_.size(); ++at) {
        const auto j = static_cast<std::size_t>(set_[at]);
        if (set_at_[j] != static_cast<std::int32_t>(at)) return false;
        if (at > 0 && before(set_[at], set_[(at - 1) / 2])) return false;
        for (auto r : inst_->cols[j]) ++count[static_cast<std::size_t>(r)];
    }
    std::size_t open = 0;
    for (std::size_t i = 0; i < m; ++i) {
        if (count[i] != count_[i]) return false;
        if (count[i] == 0) {
            const auto at = static_cast<std::size_t>(sole_[i]);
            if (at >= open_.size() || open_[at] != i) return false;
            ++open;
        }
    }
    if (open != open_.size()) return false;
    for (std::size_t j = 0; j < n; ++j) {
        double score = 0.0;
        const bool in = set_at_[j] >= 0;
        for (auto r : inst_->cols[j]) {
            const auto i = static_cast<std::size_t>(r);
            if (in ? count[i] == 1 : count[i] == 0) score += weight_[i];
        }
        if (static_cast<double>(score_[j]) != score) return false;
    }
    return true;
}

template class BasicLocalSearch<Instance>;
template class BasicLocalSearch<WideInstance>;

}  // namespace kov
