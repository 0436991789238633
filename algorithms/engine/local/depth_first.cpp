#include "algorithms/engine/local/depth_first.hpp"

#include <algorithm>
#include <bit>

#include "core/clock.hpp"
#include "core/instance.hpp"
#include "core/random.hpp"
#include "core/wide_instance.hpp"

namespace kov {

namespace {

// Branchings between two readings of the clock.
constexpr std::uint64_t check_every = 1024;

}  // namespace

template <typename On>
DepthFirst::Outcome DepthFirst::operator()(const Environment& env, const On& on,
                                           std::span<const double> reduced_,
                                           std::span<const double> sub_u_, double room,
                                           double below, std::uint64_t max_nodes, bool exact) {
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
    nodes_ = 0;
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
        for (auto r : on.cols[static_cast<std::uint64_t>(j)])
            if (count_[static_cast<std::size_t>(r)] > 0) change += sub_u_[static_cast<std::size_t>(r)];
        return change;
    };
    auto take = [&](cidx j, double change, bool add) {
        for (auto r : on.cols[static_cast<std::uint64_t>(j)]) {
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
                return Outcome::found;
            }
        } else if (++nodes_ > max_nodes ||
                   (nodes_ % check_every == 0 && time_limit_passed(env))) {
            return Outcome::gave_up;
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
            if (frames_.empty()) return Outcome::none;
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

template DepthFirst::Outcome DepthFirst::operator()(const Environment&, const Instance&,
                                                    std::span<const double>,
                                                    std::span<const double>, double, double,
                                                    std::uint64_t, bool);
template DepthFirst::Outcome DepthFirst::operator()(const Environment&, const WideInstance&,
                                                    std::span<const double>,
                                                    std::span<const double>, double, double,
                                                    std::uint64_t, bool);

}  // namespace kov
