#include "algorithms/engine/local/local_search.hpp"

#include <algorithm>
#include <limits>

namespace kov {

namespace {

// Steps a removed column stays out, unless no other column serves its row.
constexpr std::uint64_t tabu_tenure = 2;
// The column to remove is the best of this many in the set drawn at random,
// or of the move's work times removal_work_share when that is more, or of
// the whole set when it is no larger. A closer choice is worth the slower
// steps: on the 41 public PACE 2025 hitting sets at 30 s on one thread, 512
// and 10 in place of 128 and 1 raised the mean score from 0.9959 to 0.9965
// and the lowest from 0.969 to 0.983; 2048, or 100, or the whole set at any
// size, did worse on the largest sets (75,000 columns).
constexpr std::size_t removal_samples = 512;
constexpr double removal_work_share = 10.0;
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
    // A move walks a column's rows and their columns: about the mean column
    // length times the mean row length.
    const double nnz = static_cast<double>(inst.cols.idxs.size());
    const double work =
        m > 0 && n > 0 ? nnz / static_cast<double>(n) * nnz / static_cast<double>(m) : 0.0;
    samples_ = std::max(removal_samples,
                        static_cast<std::size_t>(std::min(removal_work_share * work, 1e9)));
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
void BasicLocalSearch<Inst>::add(cidx j) {
    const auto sj = static_cast<std::size_t>(j);
    set_at_[sj] = static_cast<std::int32_t>(set_.size());
    set_.push_back(j);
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
            score_[static_cast<std::size_t>(sole_[i])] -= w;
        }
        ++count_[i];
        sole_[i] ^= j;
    }
    score_[sj] = static_cast<Weight>(loss);
}

template <typename Inst>
void BasicLocalSearch<Inst>::remove(cidx j) {
    const auto sj = static_cast<std::size_t>(j);
    auto at = static_cast<std::size_t>(set_at_[sj]);
    cidx last = set_.back();
    set_[at] = last;
    set_at_[static_cast<std::size_t>(last)] = static_cast<std::int32_t>(at);
    set_.pop_back();
    set_at_[sj] = -1;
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
            score_[static_cast<std::size_t>(sole_[i])] += w;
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
    order_.assign(set_.begin(), set_.end());
    const auto& costs = inst_->costs;
    std::stable_sort(order_.begin(), order_.end(), [&](cidx a, cidx b) {
        return costs[static_cast<std::size_t>(a)] > costs[static_cast<std::size_t>(b)];
    });
    for (cidx j : order_)
        if (score_[static_cast<std::size_t>(j)] == 0.0) remove(j);
}

template <typename Inst>
cidx BasicLocalSearch<Inst>::removal(bool even_last) {
    cidx pick = -1;
    double low = std::numeric_limits<double>::infinity();
    auto consider = [&](cidx j) {
        if (j == last_added_ && !even_last) return;
        double r = ratio(j);
        const auto sj = static_cast<std::size_t>(j);
        if (pick < 0 || r < low ||
            (r == low && moved_[sj] < moved_[static_cast<std::size_t>(pick)])) {
            pick = j;
            low = r;
        }
    };
    if (set_.size() <= samples_) {
        for (cidx j : set_) consider(j);
        return pick;
    }
    // A large set: the best of a sample, which costs the same at any size.
    for (std::size_t k = 0; k < samples_; ++k) consider(set_[rnd_.next() % set_.size()]);
    if (pick < 0) pick = set_[0] == last_added_ ? set_[1] : set_[0];
    return pick;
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

template class BasicLocalSearch<Instance>;
template class BasicLocalSearch<WideInstance>;

}  // namespace kov
