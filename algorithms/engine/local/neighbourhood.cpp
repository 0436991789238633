/*
 * Improves a cover by solving part of the instance again, or by searching all of it depth first.
 * Both entry points call start, which makes the given cover the result, and offer what they find
 * to take, which replaces it only if the whole cover gets cheaper; an early return therefore
 * leaves the given cover. For a window, the sub-instance is filled in a fixed order: free rows,
 * columns, bound, column filter, then build. Buffers such as kept_, reduced_ and sub_u_ serve both
 * entry points, so each call refills what it reads. A separate function spreads a cover's gap over
 * the rows.
 */
#include "algorithms/engine/local/neighbourhood.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "algorithms/search/refinement.hpp"
#include "core/exact_sum.hpp"
#include "core/limits.hpp"

namespace kov {

template <typename Inst>
const NeighbourhoodStep& BasicNeighbourhood<Inst>::operator()(
    const Environment& env, const Inst& inst, const std::vector<cidx>& cover, std::size_t first,
    std::size_t size, std::span<const float> mults, double min_gain) {
    const std::size_t m = inst.rows.size();
    const std::size_t lo = std::min(first, m);
    // Clamping the size to m - lo, not first + size to m, avoids overflow for huge sizes; a first
    // beyond the last row gives an empty window.
    const std::size_t hi = lo + std::min(size, m - lo);
    start(inst, cover);

    // Cover columns with a row in the window are freed, the others kept.
    kept_.clear();
    freed_.clear();
    covered_.assign(m, 0);
    for (cidx j : cover) {
        auto list = inst.cols[static_cast<std::uint64_t>(j)];
        bool touches = std::any_of(list.begin(), list.end(), [&](auto r) {
            return static_cast<std::size_t>(r) >= lo && static_cast<std::size_t>(r) < hi;
        });
        if (touches) {
            freed_.push_back(j);
        } else {
            kept_.push_back(j);
            for (auto r : list) ++covered_[static_cast<std::size_t>(r)];
        }
    }
    // A cover has a column on every row of the window, so this happens only for an empty window.
    if (freed_.empty()) return step_;
    // Rows outside the window become free too when only freed columns cover them: if a freed
    // column covers rows 3 and 9 and no kept one covers 9, row 9 is free as well.
    sub_.free_rows(inst, [this](std::size_t r) { return covered_[r] == 0; });
    step_.free_rows = sub_.rows().size();
    if (step_.free_rows > max_rows) {
        step_.too_large = true;
        return step_;
    }
    sub_.collect_columns(inst);
    float start_cost = 0.0f;
    for (cidx j : freed_) start_cost += inst.costs[static_cast<std::size_t>(j)];
    double room = -1.0;  // none: no multipliers
    if (mults.size() == inst.rows.size() && !mults.empty()) {
        // For every cover T of the free rows, cost(T) >= bound + the sum of
        // the positive reduced costs of T's columns: a cover cheaper by
        // min_gain has none above start_cost - min_gain - bound.
        room = static_cast<double>(start_cost) - min_gain - sub_bound(inst, mults);
        step_.room = room;
        // With a start cost of 10, a min_gain of 1 and a bound of 9.5, room is -0.5: no cover here
        // costs 9 or less, so the window is settled.
        if (room < 0.0) {
            step_.free_cols = sub_.cols().size();
            step_.proven = true;
            return step_;
        }
        // Must come before build and sub_column, so that sub column k and reduced_[k] still mean
        // the same column.
        keep_within(room);
    }
    sub_.build(inst);
    const Instance& sub = sub_.sub();
    step_.free_cols = sub_.cols().size();
    start_.idxs.clear();
    // Each freed column has a place here, because it touches a free row and keep_within never
    // drops it.
    for (cidx j : freed_) start_.idxs.push_back(sub_.sub_column(j));
    start_.cost = start_cost;
    const std::vector<cidx>* better = nullptr;
    // The lower limit shuts out the -1 that stands for no multipliers; reduced_ and sub_u_ hold
    // nothing for this window in that case.
    if (room >= 0.0 && room <= depth_first_room) {
        // Little room makes an improving cover nearly exact: a depth-first
        // search finds it, or shows there is none, long before run would.
        sub_u_.resize(sub_.rows().size());
        for (std::size_t r = 0; r < sub_u_.size(); ++r)
            sub_u_[r] = static_cast<double>(
                std::max(0.0f, mults[static_cast<std::size_t>(sub_.rows()[r])]));
        const auto outcome = depth_(env, sub, reduced_, sub_u_, room,
                                    static_cast<double>(start_cost) - min_gain, depth_first_nodes,
                                    false);
        step_.nodes = depth_.nodes();
        switch (outcome) {
            case DepthFirst::Outcome::found: better = &depth_.cover(); break;
            case DepthFirst::Outcome::none: step_.proven = true; return step_;
            case DepthFirst::Outcome::gave_up: break;
        }
    }
    // Declared outside the block below because `better` may point into it until append_columns has
    // read the columns.
    KovResult found;
    if (better == nullptr) {
        step_.searched = true;
        found = run(env, sub, start_);
        // Unlike the depth-first search, this measures against the full start cost: a gain smaller
        // than min_gain is still taken.
        step_.proven = found.dual.lb + env.epsilon >= start_cost;
        if (!(found.sol.cost < start_cost)) return step_;
        better = &found.sol.idxs;
    }
    // keep_within left the sorted freed columns in this buffer, and append_columns adds to what is
    // there.
    better_.clear();
    sub_.append_columns(*better, better_);
    take(inst, cover, better_);
    return step_;
}

template <typename Inst>
const NeighbourhoodStep& BasicNeighbourhood<Inst>::dive(const Environment& env, const Inst& inst,
                                                        const std::vector<cidx>& cover,
                                                        std::span<const float> mults,
                                                        double below, std::uint64_t max_nodes) {
    auto m = inst.rows.size();
    auto n = inst.costs.size();
    // Checked before start, so a refused call leaves the previous step and cover as they were.
    if (mults.size() != m)
        throw std::invalid_argument(fmt::format(
            "The dive needs one multiplier per row: {} for {} rows.", mults.size(), m));
    start(inst, cover);
    step_.free_rows = m;
    step_.free_cols = n;
    // take joins kept_ to the new cover, so columns kept by an earlier window must not linger.
    kept_.clear();
    // Multipliers rounded down to a grid on which every cost lies keep the
    // bound a bound, and make every sum below exact while its terms add up to
    // less than 2^50 grid steps: no rounding can hide a cheaper cover.
    double quantum = cost_quantum(inst.costs);
    double grid = std::min(dive_grid, quantum);
    bool exact = quantum > 0.0;
    if (!std::isfinite(grid)) grid = dive_grid;
    sub_u_.resize(m);
    double bound = 0.0;
    // Adds up the terms without letting them cancel, so that it limits every partial sum of the
    // bound and the reduced costs, not just their final values.
    double magnitude = std::fabs(below);
    for (std::size_t r = 0; r < m; ++r) {
        // A multiplier of 3.7 grid steps becomes 3; a negative one counts as 0, since only
        // nonnegative multipliers give a bound when rows may be covered more than once.
        sub_u_[r] = std::floor(static_cast<double>(std::max(0.0f, mults[r])) / grid) * grid;
        bound += sub_u_[r];
        magnitude += sub_u_[r];
    }
    reduced_.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        double reduced = inst.costs[j];
        magnitude += inst.costs[j];
        for (auto r : inst.cols[j]) {
            reduced -= sub_u_[static_cast<std::size_t>(r)];
            magnitude += sub_u_[static_cast<std::size_t>(r)];
        }
        reduced_[j] = reduced;
        bound += std::min(0.0, reduced);
    }
    // With a grid of 2^-20 the limit is 2^30, about 1.07e9; beyond it the dive still runs but can
    // no longer prove anything.
    exact = exact && magnitude < std::ldexp(grid, 50);
    // Rounded up, the room leaves out no cover cheaper than `below`.
    double room = std::nextafter(below - bound, std::numeric_limits<double>::infinity());
    step_.room = room;
    if (room < 0.0 || m == 0) {
        step_.proven = exact;
        return step_;
    }
    const auto outcome = depth_(env, inst, reduced_, sub_u_, room, below, max_nodes, exact);
    step_.nodes = depth_.nodes();
    switch (outcome) {
        case DepthFirst::Outcome::found: take(inst, cover, depth_.cover()); break;
        case DepthFirst::Outcome::none: step_.proven = exact && !depth_.guessed(); break;
        case DepthFirst::Outcome::gave_up: break;
    }
    return step_;
}

// Sets after equal to before, so improved() is false until take succeeds. Column numbers are
// checked before any is used as an index; duplicates are not detected and would count twice in the
// cost.
template <typename Inst>
void BasicNeighbourhood<Inst>::start(const Inst& inst, const std::vector<cidx>& cover) {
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
    // vector::assign forbids iterators into its own vector, so `cover` must not be the reference
    // that cover() returns.
    result_.assign(cover.begin(), cover.end());
}

// The kept columns cover every row that is not free and `better` covers the free ones, so together
// they form a cover. Joining them can make kept columns redundant, which is why the drop runs on
// the union and before the cost is summed.
template <typename Inst>
void BasicNeighbourhood<Inst>::take(const Inst& inst, const std::vector<cidx>& given,
                                    const std::vector<cidx>& better) {
    result_.assign(kept_.begin(), kept_.end());
    result_.insert(result_.end(), better.begin(), better.end());
    drop_(inst, std::span<const float>(inst.costs), result_);
    float after = 0.0f;
    for (cidx j : result_) after += inst.costs[static_cast<std::size_t>(j)];
    // The single-precision sums of the whole cover decide. Above 2^24 neighbouring floats are at
    // least 2 apart, so a small gain within the window can vanish here, and the given cover stays.
    if (after < step_.before)
        step_.after = after;
    else
        result_.assign(given.begin(), given.end());
}

// Sums the multipliers of the free rows and every negative reduced cost. With multipliers 2 and 3
// and one column of cost 4 on both rows, the reduced cost is -1 and the bound 5 - 1 = 4. Needs the
// rows and columns collected but not yet filtered, since a dropped column of negative reduced cost
// would be missing from the bound.
template <typename Inst>
double BasicNeighbourhood<Inst>::sub_bound(const Inst& inst, std::span<const float> mults) {
    auto u = [&](auto r) {
        return static_cast<double>(std::max(0.0f, mults[static_cast<std::size_t>(r)]));
    };
    double bound = 0.0;
    for (auto r : sub_.rows()) bound += u(r);
    const std::vector<cidx>& cols = sub_.cols();
    reduced_.resize(cols.size());
    for (std::size_t k = 0; k < cols.size(); ++k) {
        cidx j = cols[k];
        double reduced = inst.costs[static_cast<std::size_t>(j)];
        for (auto r : inst.cols[static_cast<std::uint64_t>(j)])
            if (sub_.sub_row(static_cast<std::size_t>(r)) >= 0) reduced -= u(r);
        reduced_[k] = reduced;
        bound += std::min(0.0, reduced);
    }
    return bound;
}

template <typename Inst>
void BasicNeighbourhood<Inst>::keep_within(double room) {
    // The cover's own columns stay, so that its restriction remains a cover.
    better_.assign(freed_.begin(), freed_.end());
    std::sort(better_.begin(), better_.end());
    std::vector<cidx>& cols = sub_.cols();
    std::size_t kept = 0;
    for (std::size_t k = 0; k < cols.size(); ++k) {
        cidx j = cols[k];
        // The margin keeps columns that rounding puts just above the room. With a room of 0.5, a
        // column at 0.7 goes unless it is one of the freed ones.
        if (reduced_[k] <= room + 1e-9 || std::binary_search(better_.begin(), better_.end(), j)) {
            reduced_[kept] = reduced_[k];
            // Compacts in place: kept never exceeds k, so no entry is overwritten before it is
            // read, and both arrays keep the same order.
            cols[kept++] = j;
        }
    }
    cols.resize(kept);
    reduced_.resize(kept);
}

template <typename Inst, typename Slack>
void row_slack(const Inst& inst, const std::vector<cidx>& cover, std::span<const float> mults,
               std::vector<Slack>& slack) {
    auto m = inst.rows.size();
    slack.assign(m, Slack{0});
    // Without one multiplier per row, every slack stays zero.
    if (mults.size() != m) return;
    auto u = [&](auto r) { return static_cast<double>(std::max(0.0f, mults[static_cast<std::size_t>(r)])); };
    // First the coverage counts, kept in `slack` as whole numbers.
    for (cidx j : cover)
        for (auto r : inst.cols[static_cast<std::uint64_t>(j)]) slack[static_cast<std::size_t>(r)] += 1;
    // Turns counts into slack, so it must finish before any share is added: a row with multiplier
    // 2 under three cover columns gets (3 - 1) * 2 = 4.
    for (std::size_t r = 0; r < m; ++r)
        slack[r] = slack[r] > 1 ? static_cast<Slack>((slack[r] - 1.0) * u(r)) : Slack{0};
    for (cidx j : cover) {
        auto list = inst.cols[static_cast<std::uint64_t>(j)];
        if (list.empty()) continue;
        double reduced = inst.costs[static_cast<std::size_t>(j)];
        for (auto r : list) reduced -= u(r);
        if (reduced <= 0.0) continue;
        // A reduced cost of 1.5 over three rows adds 0.5 to each.
        double share = reduced / static_cast<double>(list.size());
        for (auto r : list) slack[static_cast<std::size_t>(r)] += static_cast<Slack>(share);
    }
}

// The templates are defined in this source file, so another instance type needs its own
// instantiation here.
template class BasicNeighbourhood<Instance>;
template class BasicNeighbourhood<WideInstance>;
template void row_slack(const Instance&, const std::vector<cidx>&, std::span<const float>,
                        std::vector<slack_t<Instance>>&);
template void row_slack(const WideInstance&, const std::vector<cidx>&, std::span<const float>,
                        std::vector<slack_t<WideInstance>>&);

}  // namespace kov
