#include "algorithms/engine/reduce/reductions.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "algorithms/engine/reduce/components.hpp"
#include "algorithms/engine/window/sub_instance.hpp"

namespace kov {

namespace {

// The subset tests may walk this many entries per entry of the instance, in
// all rounds together, and no more than most_work in all; past it, only the
// cheap reductions go on.
constexpr double work_per_entry = 40.0;
constexpr double most_work = 20e6;
// A row or column whose shortest member's list is longer than this is not
// tested: its test alone would walk that many lists.
constexpr std::size_t longest_candidates = 4096;
// Rounds of the subset tests at most: each walks the whole instance.
constexpr int max_rounds = 32;
// Below this many entries the reduced instance is always built; above it,
// only when the reductions remove at least 1 / min_removed_share of the
// entries: the given instance stays, and a copy of nearly all of it beside it
// raised the peak memory on a rail-like 60,000 x 2,000,000 instance from 1.9
// to 3.4 times its footprint (2 % of the columns went).
constexpr std::size_t small_entries = std::size_t{1} << 20;
constexpr std::size_t min_removed_share = 4;

// The state of the reductions: what is left of the instance, and why each
// column went.
template <typename Inst>
class Reducer {
public:
    using Row = row_index_t<Inst>;

    Reducer(const Inst& inst, std::span<const double> given)
        : inst_(inst), given_(given), m_(inst.rows.size()), n_(inst.cols.size()) {
        row_alive_.assign(m_, 1);
        row_size_.resize(m_);
        for (std::size_t i = 0; i < m_; ++i) {
            row_size_[i] = static_cast<std::uint32_t>(inst.rows[i].size());
            if (row_size_[i] == 1) single_.push_back(i);
        }
        col_state_.assign(n_, kept);
        col_size_.resize(n_);
        for (std::size_t j = 0; j < n_; ++j)
            col_size_[j] = static_cast<std::uint32_t>(inst.cols[j].size());
        went_for_.assign(n_, -1);
        row_dirty_.assign(m_, 1);
        col_dirty_.assign(n_, 1);
        row_mark_.assign(m_, 0);
        col_mark_.assign(n_, 0);
        budget_ = total_budget_ = std::min(
            most_work, work_per_entry * static_cast<double>(inst.cols.idxs.size()) + 1e6);
    }

    void run() {
        for (std::size_t j = 0; j < n_; ++j)
            if (col_state_[j] == kept && given_[j] == 0.0 && col_size_[j] > 0) take(j);
        for (int round = 0; round < max_rounds; ++round) {
            bool changed = take_single_columns();
            changed = drop_dominated_rows() || changed;
            changed = drop_dominated_columns() || changed;
            changed = take_single_columns() || changed;
            if (!changed) break;
        }
        for (std::size_t j = 0; j < n_; ++j)
            if (col_state_[j] == kept && col_size_[j] == 0) col_state_[j] = empty;
    }

    // The small components of what is left, solved apart.
    void solve_components(Reduction<Inst>& red) {
        std::vector<std::uint8_t> kept_cols(n_);
        for (std::size_t j = 0; j < n_; ++j)
            kept_cols[j] = col_state_[j] == kept && col_size_[j] > 0;
        const SolvedComponents solved =
            solve_small_components(inst_, given_, row_alive_, kept_cols);
        red.components = solved.components;
        red.solved_components = solved.solved;
        for (std::size_t i : solved.rows) row_alive_[i] = 0;
        for (cidx j : solved.columns) {
            col_state_[static_cast<std::size_t>(j)] = empty;
            col_size_[static_cast<std::size_t>(j)] = 0;
        }
        for (cidx j : solved.taken) col_state_[static_cast<std::size_t>(j)] = taken;
    }

    // The entries of what is left: kept columns in rows still alive.
    std::size_t entries_left() const {
        std::size_t left = 0;
        for (std::size_t j = 0; j < n_; ++j)
            if (col_state_[j] == kept) left += col_size_[j];
        return left;
    }

    void fill(Reduction<Inst>& red) const {
        red.rows = m_;
        red.removed_rows = static_cast<std::size_t>(
            std::count(row_alive_.begin(), row_alive_.end(), std::uint8_t{0}));
        red.removed_columns = static_cast<std::size_t>(
            n_ - static_cast<std::size_t>(std::count(col_state_.begin(), col_state_.end(), kept)));
        for (std::size_t j = 0; j < n_; ++j)
            if (col_state_[j] == taken) {
                red.taken.push_back(static_cast<cidx>(j));
                red.taken_cost.add(given_[j]);
            }
    }

    bool row_alive(std::size_t i) const { return row_alive_[i] != 0; }
    bool col_kept(std::size_t j) const { return col_state_[j] == kept; }
    // The column `j` went for, followed to one that stayed; -1 for none.
    cidx final_of(std::size_t j) const {
        for (;;) {
            if (col_state_[j] == kept) return static_cast<cidx>(j);
            if (col_state_[j] != dominated) return -1;
            j = static_cast<std::size_t>(went_for_[j]);
        }
    }

private:
    enum State : std::uint8_t { kept, taken, dominated, empty };

    void drop_row(std::size_t i) {
        row_alive_[i] = 0;
        for (cidx k : inst_.rows[i]) {
            --col_size_[static_cast<std::size_t>(k)];
            col_dirty_[static_cast<std::size_t>(k)] = 1;
        }
    }
    void drop_column(std::size_t j, State why) {
        col_state_[j] = why;
        for (auto r : inst_.cols[j]) {
            const auto i = static_cast<std::size_t>(r);
            if (!row_alive_[i]) continue;
            row_dirty_[i] = 1;
            if (--row_size_[i] == 1) single_.push_back(i);
        }
    }
    void take(std::size_t j) {
        for (auto r : inst_.cols[j]) {
            const auto i = static_cast<std::size_t>(r);
            if (row_alive_[i]) drop_row(i);
        }
        col_state_[j] = taken;
    }

    // Rows of one column, as drop_column() leaves them, take it.
    bool take_single_columns() {
        bool changed = false;
        while (!single_.empty()) {
            const std::size_t i = single_.back();
            single_.pop_back();
            if (!row_alive_[i] || row_size_[i] != 1) continue;
            for (cidx k : inst_.rows[i])
                if (col_state_[static_cast<std::size_t>(k)] == kept) {
                    take(static_cast<std::size_t>(k));
                    break;
                }
            changed = true;
        }
        return changed;
    }

    // Whether a pass of subset tests that began with `start` of the budget
    // and has removed nothing yet may go on: one that used an eighth of the
    // whole budget in vain (a random instance, where nothing lies within
    // anything) is not worth the rest.
    bool fruitful(double start) const { return start - budget_ < total_budget_ / 8; }

    // A new mark for one subset test; the marks start over when they wrap.
    void next_stamp() {
        if (++stamp_ != 0) return;
        std::fill(row_mark_.begin(), row_mark_.end(), 0);
        std::fill(col_mark_.begin(), col_mark_.end(), 0);
        stamp_ = 1;
    }

    // A row goes when another's columns all lie in it; of rows of the same
    // columns, the first stays.
    bool drop_dominated_rows() {
        bool changed = false;
        const double start = budget_;
        for (std::size_t s = 0; s < m_ && budget_ > 0 && (changed || fruitful(start)); ++s) {
            // After the first pass, only a row that lost a column can lie
            // within another row it did not lie within before.
            if (!row_alive_[s] || !row_dirty_[s]) continue;
            row_dirty_[s] = 0;
            // The kept column of s in fewest rows: every row that holds s
            // holds it.
            std::size_t pick = n_;
            for (cidx k : inst_.rows[s]) {
                const auto sk = static_cast<std::size_t>(k);
                if (col_state_[sk] == kept && (pick == n_ || col_size_[sk] < col_size_[pick]))
                    pick = sk;
            }
            if (pick == n_ || col_size_[pick] > longest_candidates) continue;
            next_stamp();
            for (cidx k : inst_.rows[s]) col_mark_[static_cast<std::size_t>(k)] = stamp_;
            for (auto rr : inst_.cols[pick]) {
                const auto r = static_cast<std::size_t>(rr);
                if (r == s || !row_alive_[r] || row_size_[r] < row_size_[s]) continue;
                if (row_size_[r] == row_size_[s] && r < s) continue;
                std::uint32_t inside = 0;
                for (cidx k : inst_.rows[r]) {
                    const auto sk = static_cast<std::size_t>(k);
                    inside += col_state_[sk] == kept && col_mark_[sk] == stamp_;
                }
                budget_ -= static_cast<double>(inst_.rows[r].size());
                if (inside == row_size_[s]) {
                    drop_row(r);
                    changed = true;
                }
            }
        }
        return changed;
    }

    // A column goes when another covers all its rows at no higher cost; of
    // columns of the same rows and cost, the first stays.
    bool drop_dominated_columns() {
        bool changed = false;
        const double start = budget_;
        for (std::size_t j = 0; j < n_ && budget_ > 0 && (changed || fruitful(start)); ++j) {
            // After the first pass, only a column that lost a row.
            if (col_state_[j] != kept || col_size_[j] == 0 || !col_dirty_[j]) continue;
            col_dirty_[j] = 0;
            std::size_t pick = m_;
            for (auto r : inst_.cols[j]) {
                const auto i = static_cast<std::size_t>(r);
                if (row_alive_[i] && (pick == m_ || row_size_[i] < row_size_[pick])) pick = i;
            }
            if (pick == m_ || row_size_[pick] > longest_candidates) continue;
            next_stamp();
            for (auto r : inst_.cols[j]) row_mark_[static_cast<std::size_t>(r)] = stamp_;
            for (cidx kk : inst_.rows[pick]) {
                const auto k = static_cast<std::size_t>(kk);
                if (k == j || col_state_[k] != kept || col_size_[k] < col_size_[j] ||
                    given_[k] > given_[j])
                    continue;
                if (col_size_[k] == col_size_[j] && given_[k] == given_[j] && k > j) continue;
                std::uint32_t inside = 0;
                for (auto r : inst_.cols[k]) {
                    const auto i = static_cast<std::size_t>(r);
                    inside += row_alive_[i] && row_mark_[i] == stamp_;
                }
                budget_ -= static_cast<double>(inst_.cols[k].size());
                if (inside == col_size_[j]) {
                    went_for_[j] = static_cast<cidx>(k);
                    drop_column(j, dominated);
                    changed = true;
                    break;
                }
            }
        }
        return changed;
    }

    const Inst& inst_;
    std::span<const double> given_;
    std::size_t m_, n_;
    std::vector<std::uint8_t> row_alive_;
    std::vector<std::uint32_t> row_size_;  // per row: its kept columns, while it is alive
    std::vector<State> col_state_;
    std::vector<std::uint32_t> col_size_;  // per column: its rows still alive
    std::vector<cidx> went_for_;           // per dominated column: the one it went for
    // Per row and column: changed since its last subset test (all at first).
    std::vector<std::uint8_t> row_dirty_, col_dirty_;
    std::vector<std::uint32_t> row_mark_, col_mark_;
    std::uint32_t stamp_ = 0;
    std::vector<std::size_t> single_;      // rows that came down to one column
    double budget_ = 0.0;
    double total_budget_ = 0.0;
};

ExactSum plus(ExactSum sum, double x) {
    sum.add(x);
    return sum;
}

}  // namespace

template <typename Inst>
Reduction<Inst> reduce(const Inst& inst, std::span<const double> given) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<double> own;
    if (given.empty()) {
        if constexpr (is_wide<Inst>) {
            given = inst.given_costs;
        } else {
            own.assign(inst.costs.begin(), inst.costs.end());
            given = own;
        }
    }
    Reduction<Inst> red;
    Reducer<Inst> reducer(inst, given);
    reducer.run();
    reducer.solve_components(red);
    reducer.fill(red);
    const std::size_t entries = inst.cols.idxs.size(), left = reducer.entries_left();
    red.identity = (red.removed_rows == 0 && red.removed_columns == 0) ||
                   (entries >= small_entries && (entries - left) * min_removed_share < entries);
    if (red.identity) {
        red.taken.clear();  // the counts stay, for the log
    } else {
        SubInstance<Inst, Inst> sub;
        sub.free_rows(inst, [&](std::size_t i) { return reducer.row_alive(i); });
        for (std::size_t j = 0; j < inst.cols.size(); ++j)
            if (reducer.col_kept(j)) sub.cols().push_back(static_cast<cidx>(j));
        sub.build(inst, given);
        sub.release(red.instance, red.given, red.column_of, red.row_of);
        // Each kept column's place first, then every other one's through the
        // column it went for.
        red.image.assign(inst.cols.size(), -1);
        for (std::size_t k = 0; k < red.column_of.size(); ++k)
            red.image[static_cast<std::size_t>(red.column_of[k])] = static_cast<cidx>(k);
        for (std::size_t j = 0; j < inst.cols.size(); ++j) {
            const cidx stays = reducer.final_of(j);
            if (stays >= 0) red.image[j] = red.image[static_cast<std::size_t>(stays)];
        }
    }
    red.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return red;
}

template <typename Inst>
std::vector<cidx> to_reduced(const Reduction<Inst>& red, const std::vector<cidx>& given_cover) {
    if (red.identity) return given_cover;
    std::vector<cidx> out;
    out.reserve(given_cover.size());
    for (cidx j : given_cover) {
        if (j < 0 || static_cast<std::size_t>(j) >= red.image.size()) {
            out.push_back(j);  // for the cover's check to name
            continue;
        }
        const cidx k = red.image[static_cast<std::size_t>(j)];
        if (k >= 0) out.push_back(k);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

template <typename Inst>
std::vector<cidx> to_unreduced(const Reduction<Inst>& red, const std::vector<cidx>& cover) {
    if (red.identity) return cover;
    std::vector<cidx> out = red.taken;
    for (cidx k : cover) out.push_back(red.column_of[static_cast<std::size_t>(k)]);
    return out;
}

template <typename Inst>
std::vector<float> to_unreduced_rows(const Reduction<Inst>& red, std::span<const float> mults) {
    if (red.identity || mults.empty()) return std::vector<float>(mults.begin(), mults.end());
    std::vector<float> out(red.rows, 0.0f);
    for (std::size_t k = 0; k < mults.size() && k < red.row_of.size(); ++k)
        out[static_cast<std::size_t>(red.row_of[k])] = mults[k];
    return out;
}

template <typename Inst>
std::vector<float> to_reduced_rows(const Reduction<Inst>& red, std::span<const float> mults) {
    if (red.identity || mults.size() != red.rows)
        return std::vector<float>(mults.begin(), mults.end());
    std::vector<float> out(red.row_of.size());
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = mults[static_cast<std::size_t>(red.row_of[k])];
    return out;
}

template <typename Inst>
double unreduced_bound(const Reduction<Inst>& red, double bound) {
    if (red.identity || !std::isfinite(bound)) return bound;
    return plus(red.taken_cost, bound).downward();
}

template <typename Inst>
double reduced_bound(const Reduction<Inst>& red, double bound) {
    if (red.identity || !std::isfinite(bound)) return bound;
    ExactSum sum;
    sum.add(bound);
    sum.add(-red.taken_cost.upward());
    return sum.downward();
}

template <typename Inst>
double reduced_target(const Reduction<Inst>& red, double target) {
    if (red.identity || !std::isfinite(target)) return target;
    ExactSum sum;
    sum.add(target);
    sum.add(-red.taken_cost.nearest());
    return sum.nearest();
}

template <typename Inst>
double unreduced_cost(const Reduction<Inst>& red, double cost) {
    if (red.identity || !std::isfinite(cost)) return cost;
    return plus(red.taken_cost, cost).nearest();
}

#define KOV_REDUCTIONS(Inst)                                                                   \
    template Reduction<Inst> reduce(const Inst&, std::span<const double>);                     \
    template std::vector<cidx> to_reduced(const Reduction<Inst>&, const std::vector<cidx>&);   \
    template std::vector<cidx> to_unreduced(const Reduction<Inst>&, const std::vector<cidx>&); \
    template std::vector<float> to_unreduced_rows(const Reduction<Inst>&,                      \
                                                  std::span<const float>);                     \
    template std::vector<float> to_reduced_rows(const Reduction<Inst>&, std::span<const float>); \
    template double unreduced_bound(const Reduction<Inst>&, double);                           \
    template double reduced_bound(const Reduction<Inst>&, double);                             \
    template double reduced_target(const Reduction<Inst>&, double);                            \
    template double unreduced_cost(const Reduction<Inst>&, double);
KOV_REDUCTIONS(Instance)
KOV_REDUCTIONS(WideInstance)
#undef KOV_REDUCTIONS

}  // namespace kov
