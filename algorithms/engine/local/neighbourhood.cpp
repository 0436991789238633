#include "algorithms/engine/local/neighbourhood.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/random.hpp"
#include "algorithms/search/refinement.hpp"
#include "core/exact_sum.hpp"

namespace kov {

const NeighbourhoodStep& Neighbourhood::operator()(const Environment& env, const Instance& inst,
                                                   const std::vector<cidx>& cover, ridx first,
                                                   ridx size, std::span<const float> mults,
                                                   double min_gain) {
    auto m = static_cast<int>(inst.rows.size());
    int lo = std::clamp<int>(first, 0, m);
    int hi = std::clamp<int>(lo + std::max<int>(size, 0), lo, m);
    start(inst, cover);

    // Cover columns with a row in the window are freed, the others kept.
    kept_.clear();
    freed_.clear();
    covered_.assign(static_cast<std::size_t>(m), 0);
    for (cidx j : cover) {
        auto list = inst.cols[static_cast<std::uint64_t>(j)];
        bool touches = std::any_of(list.begin(), list.end(),
                                   [&](ridx r) { return r >= lo && r < hi; });
        if (touches) {
            freed_.push_back(j);
        } else {
            kept_.push_back(j);
            for (ridx r : list) ++covered_[static_cast<std::size_t>(r)];
        }
    }
    if (freed_.empty()) return step_;
    collect(inst);
    float start_cost = 0.0f;
    for (cidx j : freed_) start_cost += inst.costs[static_cast<std::size_t>(j)];
    double room = -1.0;  // none: no multipliers
    if (mults.size() == inst.rows.size() && !mults.empty()) {
        // For every cover T of the free rows, cost(T) >= bound + the sum of
        // the positive reduced costs of T's columns: a cover cheaper by
        // min_gain has none above start_cost - min_gain - bound.
        room = static_cast<double>(start_cost) - min_gain - sub_bound(inst, mults);
        step_.room = room;
        if (room < 0.0) {
            step_.free_rows = static_cast<ridx>(row_old_.size());
            step_.free_cols = static_cast<cidx>(sub_cols_.size());
            step_.proven = true;
            return step_;
        }
        keep_within(room);
    }
    build(inst);
    step_.free_rows = static_cast<ridx>(sub_.rows.size());
    step_.free_cols = static_cast<cidx>(sub_cols_.size());
    start_.idxs.clear();
    for (cidx j : freed_) start_.idxs.push_back(col_new_[static_cast<std::size_t>(j)]);
    start_.cost = start_cost;
    const std::vector<cidx>* better = nullptr;
    if (room >= 0.0 && room <= depth_first_room) {
        // Little room makes an improving cover nearly exact: a depth-first
        // search finds it, or shows there is none, long before run would.
        sub_u_.resize(row_old_.size());
        for (std::size_t r = 0; r < row_old_.size(); ++r)
            sub_u_[r] = static_cast<double>(
                std::max(0.0f, mults[static_cast<std::size_t>(row_old_[r])]));
        switch (depth_first(env, sub_, room, static_cast<double>(start_cost) - min_gain,
                            depth_first_nodes)) {
            case Depth::found: better = &found_; break;
            case Depth::none: step_.proven = true; return step_;
            case Depth::gave_up: break;
        }
    }
    KovResult found;
    if (better == nullptr) {
        step_.searched = true;
        found = run(env, sub_, start_);
        step_.proven = found.dual.lb + env.epsilon >= start_cost;
        if (!(found.sol.cost < start_cost)) return step_;
        better = &found.sol.idxs;
    }
    order_.clear();
    for (cidx j : *better) order_.push_back(sub_cols_[static_cast<std::size_t>(j)]);
    take(inst, cover, order_);
    return step_;
}

const NeighbourhoodStep& Neighbourhood::dive(const Environment& env, const Instance& inst,
                                             const std::vector<cidx>& cover,
                                             std::span<const float> mults, double below,
                                             std::uint64_t max_nodes) {
    auto m = inst.rows.size();
    auto n = inst.costs.size();
    if (mults.size() != m)
        throw std::invalid_argument(fmt::format(
            "The dive needs one multiplier per row: {} for {} rows.", mults.size(), m));
    start(inst, cover);
    step_.free_rows = static_cast<ridx>(m);
    step_.free_cols = static_cast<cidx>(n);
    kept_.clear();
    covered_.assign(m, 0);
    // Multipliers rounded down to a grid on which every cost lies keep the
    // bound a bound, and make every sum below exact while its terms add up to
    // less than 2^50 grid steps: no rounding can hide a cheaper cover.
    double quantum = cost_quantum(inst.costs);
    double grid = std::min(dive_grid, quantum);
    bool exact = quantum > 0.0;
    if (!std::isfinite(grid)) grid = dive_grid;
    sub_u_.resize(m);
    double bound = 0.0;
    double magnitude = std::fabs(below);
    for (std::size_t r = 0; r < m; ++r) {
        sub_u_[r] = std::floor(static_cast<double>(std::max(0.0f, mults[r])) / grid) * grid;
        bound += sub_u_[r];
        magnitude += sub_u_[r];
    }
    reduced_.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        double reduced = inst.costs[j];
        magnitude += inst.costs[j];
        for (ridx r : inst.cols[j]) {
            reduced -= sub_u_[static_cast<std::size_t>(r)];
            magnitude += sub_u_[static_cast<std::size_t>(r)];
        }
        reduced_[j] = reduced;
        bound += std::min(0.0, reduced);
    }
    exact = exact && magnitude < std::ldexp(grid, 50);
    // Rounded up, the room leaves out no cover cheaper than `below`.
    double room = std::nextafter(below - bound, std::numeric_limits<double>::infinity());
    step_.room = room;
    if (room < 0.0 || m == 0) {
        step_.proven = exact;
        return step_;
    }
    switch (depth_first(env, inst, room, below, max_nodes, exact)) {
        case Depth::found: take(inst, cover, found_); break;
        case Depth::none: step_.proven = exact && !guessed_; break;
        case Depth::gave_up: break;
    }
    return step_;
}

void Neighbourhood::start(const Instance& inst, const std::vector<cidx>& cover) {
    auto n = static_cast<cidx>(inst.costs.size());
    step_ = NeighbourhoodStep{};
    float before = 0.0f;
    for (cidx j : cover) {
        if (j < 0 || j >= n)
            throw std::invalid_argument(fmt::format("Column {} is not a column of the instance.", j));
        before += inst.costs[static_cast<std::size_t>(j)];
    }
    step_.before = before;
    step_.after = before;
    result_.assign(cover.begin(), cover.end());
}

void Neighbourhood::take(const Instance& inst, const std::vector<cidx>& given,
                         const std::vector<cidx>& better) {
    result_.assign(kept_.begin(), kept_.end());
    result_.insert(result_.end(), better.begin(), better.end());
    prune(inst);
    float after = 0.0f;
    for (cidx j : result_) after += inst.costs[static_cast<std::size_t>(j)];
    if (after < step_.before)
        step_.after = after;
    else
        result_.assign(given.begin(), given.end());
}

double Neighbourhood::sub_bound(const Instance& inst, std::span<const float> mults) {
    auto u = [&](ridx r) { return static_cast<double>(std::max(0.0f, mults[static_cast<std::size_t>(r)])); };
    double bound = 0.0;
    for (ridx r : row_old_) bound += u(r);
    reduced_.resize(sub_cols_.size());
    for (std::size_t k = 0; k < sub_cols_.size(); ++k) {
        cidx j = sub_cols_[k];
        double reduced = inst.costs[static_cast<std::size_t>(j)];
        for (ridx r : inst.cols[static_cast<std::uint64_t>(j)])
            if (row_new_[static_cast<std::size_t>(r)] >= 0) reduced -= u(r);
        reduced_[k] = reduced;
        bound += std::min(0.0, reduced);
    }
    return bound;
}

void Neighbourhood::keep_within(double room) {
    // The cover's own columns stay, so that its restriction remains a cover.
    order_.assign(freed_.begin(), freed_.end());
    std::sort(order_.begin(), order_.end());
    std::size_t kept = 0;
    for (std::size_t k = 0; k < sub_cols_.size(); ++k) {
        cidx j = sub_cols_[k];
        if (reduced_[k] <= room + 1e-9 || std::binary_search(order_.begin(), order_.end(), j)) {
            reduced_[kept] = reduced_[k];
            sub_cols_[kept++] = j;
        }
    }
    sub_cols_.resize(kept);
    reduced_.resize(kept);
}

Neighbourhood::Depth Neighbourhood::depth_first(const Environment& env, const Instance& on,
                                                double room, double below,
                                                std::uint64_t max_nodes, bool exact) {
    // Without exact sums, states met again are cut within these allowances
    // for the rounding of the running sums.
    const double excess_slack = exact ? 0.0 : 1e-12;
    const double cost_slack = exact ? 0.0 : 1e-9;
    auto m = on.rows.size();
    count_.assign(m, 0);
    frames_.clear();
    stack_.clear();
    found_.clear();
    failed_.assign(failed_slots, FailedState{});
    guessed_ = false;
    // The excess of a partial cover: the positive reduced costs of its
    // columns plus u_i for every cover of row i beyond the first. A
    // completion costs at least the bound plus its excess, so a branch whose
    // excess exceeds `room` holds no cover cheaper than `below`. The set of
    // covered rows is kept as the XOR of one key per covered row, so that a
    // state met again with no less excess than when it failed is cut at once.
    // Every row before the branching row is covered; when the covered rows
    // after it lie within the next 63, a bit mask of them tells the state
    // exactly, and a cut needs no less cost either. A cut on the key alone
    // may be a collision of two states: it is noted in `guessed_`.
    double excess = 0.0;
    double cost = 0.0;
    std::uint64_t covered = 0;
    std::size_t covered_rows = 0;
    auto increment = [&](cidx j) {
        double change = std::max(0.0, reduced_[static_cast<std::size_t>(j)]);
        for (ridx r : on.cols[static_cast<std::uint64_t>(j)])
            if (count_[static_cast<std::size_t>(r)] > 0) change += sub_u_[static_cast<std::size_t>(r)];
        return change;
    };
    auto take = [&](cidx j, double change, bool add) {
        for (ridx r : on.cols[static_cast<std::uint64_t>(j)]) {
            auto& k = count_[static_cast<std::size_t>(r)];
            if (add ? k++ == 0 : --k == 0) {
                covered ^= splitmix64_mix(static_cast<std::uint64_t>(r) + 1);
                covered_rows += add ? 1 : std::size_t(0) - 1;
            }
        }
        excess += add ? change : -change;
        double c = on.costs[static_cast<std::size_t>(j)];
        cost += add ? c : -c;
    };
    std::size_t row = 0;
    for (;;) {
        while (row < m && count_[row] > 0) ++row;
        if (row == m) {
            if (cost < below) {
                for (const auto& f : frames_) found_.push_back(stack_[f.next - 1].second);
                return Depth::found;
            }
        } else if (++step_.nodes > max_nodes ||
                   (step_.nodes % depth_first_check == 0 && time_limit_passed(env))) {
            return Depth::gave_up;
        } else {
            std::uint64_t mask = 0;
            for (std::size_t k = 1; k < 64 && row + k < m; ++k)
                if (count_[row + k] > 0) mask |= std::uint64_t{1} << k;
            bool told_apart = static_cast<std::size_t>(std::popcount(mask)) == covered_rows - row;
            const FailedState& seen = failed_[(covered ^ row) & (failed_slots - 1)];
            bool cut = false;
            if (seen.key == (covered ^ row) && seen.excess <= excess + excess_slack) {
                if (told_apart && seen.exact && seen.row == row && seen.mask == mask) {
                    cut = seen.cost <= cost + cost_slack;
                } else {
                    cut = true;
                    guessed_ = true;
                }
            }
            if (!cut) {
                // The row's columns that fit in the room, cheapest excess first.
                std::size_t begin = stack_.size();
                for (cidx j : on.rows[row]) {
                    // Its reduced cost alone rules out most columns once
                    // little room is left, before their rows are read.
                    if (excess + std::max(0.0, reduced_[static_cast<std::size_t>(j)]) > room + 1e-9)
                        continue;
                    double change = increment(j);
                    if (excess + change <= room + 1e-9) stack_.push_back({change, j});
                }
                std::sort(stack_.begin() + static_cast<std::ptrdiff_t>(begin), stack_.end());
                frames_.push_back(
                    {row, begin, begin, stack_.size(), covered, mask, excess, cost, told_apart});
            }
        }
        // The next candidate of the deepest frame that has one left.
        for (;;) {
            if (frames_.empty()) return Depth::none;
            Frame& f = frames_.back();
            if (f.next > f.begin) take(stack_[f.next - 1].second, stack_[f.next - 1].first, false);
            if (f.next < f.end) {
                take(stack_[f.next].second, stack_[f.next].first, true);
                ++f.next;
                row = f.row;
                break;
            }
            failed_[(f.covered ^ f.row) & (failed_slots - 1)] = {
                f.covered ^ f.row, f.mask, f.excess, f.cost, f.row, f.exact};
            stack_.resize(f.begin);
            frames_.pop_back();
        }
    }
}

void Neighbourhood::collect(const Instance& inst) {
    auto m = inst.rows.size();
    auto n = inst.costs.size();
    row_new_.assign(m, -1);
    row_old_.clear();
    ridx free_rows = 0;
    for (std::size_t r = 0; r < m; ++r) {
        if (covered_[r] != 0) continue;
        row_new_[r] = free_rows++;
        row_old_.push_back(static_cast<ridx>(r));
    }

    if (col_seen_.size() != n) {
        col_seen_.assign(n, 0);
        col_new_.resize(n);
        stamp_ = 0;
    }
    if (++stamp_ == 0) {
        std::fill(col_seen_.begin(), col_seen_.end(), 0u);
        stamp_ = 1;
    }
    sub_cols_.clear();
    for (ridx r : row_old_) {
        for (cidx j : inst.rows[static_cast<std::size_t>(r)]) {
            auto& seen = col_seen_[static_cast<std::size_t>(j)];
            if (seen == stamp_) continue;
            seen = stamp_;
            sub_cols_.push_back(j);
        }
    }
    // In the instance's order, so that the sub-search meets columns as a
    // search of the whole instance would.
    std::sort(sub_cols_.begin(), sub_cols_.end());
}

void Neighbourhood::build(const Instance& inst) {
    sub_.cols.clear();
    sub_.costs.clear();
    for (std::size_t k = 0; k < sub_cols_.size(); ++k) {
        cidx j = sub_cols_[k];
        col_new_[static_cast<std::size_t>(j)] = static_cast<cidx>(k);
        list_.clear();
        for (ridx r : inst.cols[static_cast<std::uint64_t>(j)])
            if (row_new_[static_cast<std::size_t>(r)] >= 0)
                list_.push_back(row_new_[static_cast<std::size_t>(r)]);
        sub_.cols.push_back(list_);
        sub_.costs.push_back(inst.costs[static_cast<std::size_t>(j)]);
    }
    fill_rows_from_cols(sub_.cols, static_cast<ridx>(row_old_.size()), sub_.rows);
}

void Neighbourhood::prune(const Instance& inst) {
    std::fill(covered_.begin(), covered_.end(), 0u);
    for (cidx j : result_)
        for (ridx r : inst.cols[static_cast<std::uint64_t>(j)]) ++covered_[static_cast<std::size_t>(r)];
    // Positions in result_, dearest column first.
    order_.resize(result_.size());
    for (std::size_t k = 0; k < order_.size(); ++k) order_[k] = static_cast<cidx>(k);
    std::stable_sort(order_.begin(), order_.end(), [&](cidx a, cidx b) {
        return inst.costs[static_cast<std::size_t>(result_[static_cast<std::size_t>(a)])] >
               inst.costs[static_cast<std::size_t>(result_[static_cast<std::size_t>(b)])];
    });
    bool dropped = false;
    for (cidx k : order_) {
        cidx& j = result_[static_cast<std::size_t>(k)];
        auto list = inst.cols[static_cast<std::uint64_t>(j)];
        bool redundant = std::all_of(list.begin(), list.end(), [&](ridx r) {
            return covered_[static_cast<std::size_t>(r)] > 1;
        });
        if (!redundant) continue;
        for (ridx r : list) --covered_[static_cast<std::size_t>(r)];
        j = -1;
        dropped = true;
    }
    if (dropped) std::erase(result_, -1);
}

namespace {

template <typename Inst>
void slack_of_rows(const Inst& inst, const std::vector<cidx>& cover, std::span<const float> mults,
                   std::vector<double>& slack) {
    auto m = inst.rows.size();
    slack.assign(m, 0.0);
    if (mults.size() != m) return;
    auto u = [&](auto r) { return static_cast<double>(std::max(0.0f, mults[static_cast<std::size_t>(r)])); };
    // First the coverage counts, kept in `slack` as whole numbers.
    for (cidx j : cover)
        for (auto r : inst.cols[static_cast<std::uint64_t>(j)]) slack[static_cast<std::size_t>(r)] += 1.0;
    for (std::size_t r = 0; r < m; ++r)
        slack[r] = slack[r] > 1.0 ? (slack[r] - 1.0) * u(r) : 0.0;
    for (cidx j : cover) {
        auto list = inst.cols[static_cast<std::uint64_t>(j)];
        if (list.empty()) continue;
        double reduced = inst.costs[static_cast<std::size_t>(j)];
        for (auto r : list) reduced -= u(r);
        if (reduced <= 0.0) continue;
        double share = reduced / static_cast<double>(list.size());
        for (auto r : list) slack[static_cast<std::size_t>(r)] += share;
    }
}

}  // namespace

void row_slack(const Instance& inst, const std::vector<cidx>& cover,
               std::span<const float> mults, std::vector<double>& slack) {
    slack_of_rows(inst, cover, mults, slack);
}

void row_slack(const WideInstance& inst, const std::vector<cidx>& cover,
               std::span<const float> mults, std::vector<double>& slack) {
    slack_of_rows(inst, cover, mults, slack);
}

}  // namespace kov
