/*
 * Checks covers, prices them exactly and makes them cheaper. Two of the functions only validate
 * and throw at the first fault. The other two work on a count of covering columns per row: the
 * drop builds it and removes columns whose rows all have a count above 1, and polishing alternates
 * that drop with one-for-one swaps, keeping the same counts up to date, until a pass changes
 * nothing or the pass limit is reached.
 */
#include "algorithms/engine/cover.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "core/costs.hpp"
#include "core/errors.hpp"

namespace kov {

namespace {

// Enough for any cover met in practice: every pass that goes on makes the
// cover strictly cheaper.
constexpr int most_passes = 64;

}  // namespace

// A stated cost is never trusted: the cost is always that of the columns,
// summed exactly and rounded once. A column listed twice is refused rather
// than counted once, since no cover kov writes repeats a column and the
// stated cost of such a list cannot say which reading was meant.
template <typename Inst>
ExactCost checked_cover(const Inst& inst, std::span<const double> costs,
                        std::span<const cidx> cols, const char* what) {
    const std::size_t n = inst.cols.size();
    std::vector<std::uint8_t> listed(n, 0), covered(inst.rows.size(), 0);
    for (cidx j : cols) {
        // This test comes first because the index is used unchecked below; the sign is tested
        // before the cast, which would turn a negative index into a huge one. The upper end is
        // computed signed, so an instance without columns reports -1 rather than a wrapped number.
        if (j < 0 || static_cast<std::size_t>(j) >= n)
            throw InvalidCover(fmt::format("Invalid {}: column index {} is outside 0 to {}.",
                                           what, j, static_cast<long long>(n) - 1));
        auto& seen = listed[static_cast<std::size_t>(j)];
        if (seen) throw InvalidCover(fmt::format("Invalid {}: column {} is listed twice.", what, j));
        seen = 1;
        for (auto r : inst.cols[static_cast<std::size_t>(j)]) covered[static_cast<std::size_t>(r)] = 1;
    }
    // The search runs from row 0, so the lowest uncovered row is the one named. With no rows there
    // is no gap, and an empty list passes.
    auto gap = std::find(covered.begin(), covered.end(), 0);
    if (gap != covered.end())
        throw InvalidCover(fmt::format("Invalid {}: row {} is not covered by its columns.", what,
                                       gap - covered.begin()));
    return exact_cost(costs, cols);
}

void check_given_costs(const Instance& inst, std::span<const double> given) {
    if (given.empty()) return;
    if (given.size() != inst.costs.size())
        throw std::invalid_argument(fmt::format("{} given costs for {} columns.", given.size(),
                                                inst.costs.size()));
    for (std::size_t j = 0; j < given.size(); ++j) {
        if (auto fault = cost_fault(given[j]))
            throw std::invalid_argument(
                fmt::format("The given cost of column {} ({}) {}.", j, given[j], *fault));
        // The comparison is exact. For a given cost of 0.1 the nearest float lies slightly above
        // it, so the instance must hold the float just below that one.
        if (inst.costs[j] != guide_cost(given[j]))
            throw std::invalid_argument(fmt::format(
                "The cost {} of column {} is not the single-precision guide of its given cost "
                "{} (the greatest float at or below it, {}).",
                inst.costs[j], j, given[j], guide_cost(given[j])));
    }
}

// Works on positions in the cover, not on columns, so that the survivors keep their order while
// the dearest are tried first. Costs only set the order of trial: a redundant column leaves even
// when it costs 0.
template <typename Inst, typename Cost>
bool RedundantDrop::operator()(const Inst& inst, std::span<const Cost> costs,
                               std::vector<cidx>& cover) {
    count_.assign(inst.rows.size(), 0);
    for (cidx j : cover)
        for (auto r : inst.cols[static_cast<std::size_t>(j)]) ++count_[static_cast<std::size_t>(r)];
    order_.resize(cover.size());
    for (std::size_t k = 0; k < order_.size(); ++k) order_[k] = static_cast<std::uint32_t>(k);
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return costs[static_cast<std::size_t>(cover[a])] > costs[static_cast<std::size_t>(cover[b])];
    });
    bool dropped = false;
    for (std::uint32_t k : order_) {
        cidx& j = cover[k];
        auto col = inst.cols[static_cast<std::size_t>(j)];
        // A column without rows passes this test trivially and is dropped.
        bool redundant = std::all_of(col.begin(), col.end(), [&](auto r) {
            return count_[static_cast<std::size_t>(r)] > 1;
        });
        if (!redundant) continue;
        // The counts fall at once, so that two columns covering for each other cannot both leave.
        // With equal columns of cost 5 and 3, each row counts 2; the 5 leaves, the count becomes 1
        // and the 3 stays.
        for (auto r : col) --count_[static_cast<std::size_t>(r)];
        // Erasing here would shift the positions still to come in the order, so the slot is only
        // marked and removed after the loop.
        j = -1;
        dropped = true;
    }
    if (dropped) std::erase(cover, -1);
    return dropped;
}

// Each pass drops redundant columns, then offers every remaining one a cheaper replacement. Say
// the cover is {0,1} at cost 5 and {1,2} at cost 4: only row 0 depends on the first column, so a
// column {0} at cost 2 replaces it and the cost falls from 9 to 6.
template <typename Inst>
bool polish_cover(const Inst& inst, std::span<const double> costs, std::vector<cidx>& cover) {
    const std::size_t m = inst.rows.size();
    auto dearest_first = [&](cidx a, cidx b) {
        const double ca = costs[static_cast<std::size_t>(a)], cb = costs[static_cast<std::size_t>(b)];
        return ca != cb ? ca > cb : a < b;
    };
    RedundantDrop drop;
    // A reference to the drop's own buffer: each drop rebuilds it for the current cover, and the
    // swaps below must keep it exact, since the next column's own rows are read from it.
    std::vector<std::uint32_t>& count = drop.count();
    std::vector<std::uint32_t> mark(m, 0);
    // Raised before each column, so marks left by earlier columns never match and the array needs
    // no clearing. Zero, the initial mark, is never a current stamp.
    std::uint32_t stamp = 0;
    std::vector<std::size_t> own;  // rows only the column at hand covers
    bool changed = false;
    for (int pass = 0; pass < most_passes; ++pass) {
        // Sorting by cost, then index, makes the result independent of the order the cover came
        // in, and gives the dearest columns the first chance of a swap.
        std::sort(cover.begin(), cover.end(), dearest_first);
        bool moved = drop(inst, costs, cover);
        for (cidx& j : cover) {
            own.clear();
            ++stamp;
            for (auto r : inst.cols[static_cast<std::size_t>(j)]) {
                const auto i = static_cast<std::size_t>(r);
                if (count[i] == 1) {
                    own.push_back(i);
                    mark[i] = stamp;
                }
            }
            if (own.empty()) continue;  // redundant since a swap before it: the next pass drops it
            // Only j covers own[0], so no column of the cover is a candidate.
            cidx best = -1;
            double best_cost = costs[static_cast<std::size_t>(j)];
            // A replacement must cover every own row, hence the first one too, so the columns of
            // that single row include all candidates.
            for (cidx k : inst.rows[own[0]]) {
                const double c = costs[static_cast<std::size_t>(k)];
                // Strictly cheaper only: swaps at equal cost could go back and forth. As the best
                // cost falls during the scan, the cheapest fitting column wins, the first listed
                // among equals.
                if (!(c < best_cost)) continue;
                std::size_t hits = 0;
                for (auto r : inst.cols[static_cast<std::size_t>(k)])
                    hits += mark[static_cast<std::size_t>(r)] == stamp;
                if (hits == own.size()) {
                    best = k;
                    best_cost = c;
                }
            }
            if (best < 0) continue;
            // Rows that the outgoing column shared may now depend on a single other column, which
            // later turns of this pass take into account.
            for (auto r : inst.cols[static_cast<std::size_t>(j)]) --count[static_cast<std::size_t>(r)];
            for (auto r : inst.cols[static_cast<std::size_t>(best)]) ++count[static_cast<std::size_t>(r)];
            j = best;
            moved = true;
        }
        if (!moved) break;
        changed = true;
    }
    // Sorting alone does not count as a change, so the columns may be in a new order even when
    // this is false.
    return changed;
}

// The template bodies live in this source file, so a further instance or cost type needs its own
// line here to link.
template ExactCost checked_cover(const Instance&, std::span<const double>, std::span<const cidx>,
                                 const char*);
template ExactCost checked_cover(const WideInstance&, std::span<const double>,
                                 std::span<const cidx>, const char*);
template bool polish_cover(const Instance&, std::span<const double>, std::vector<cidx>&);
template bool RedundantDrop::operator()(const Instance&, std::span<const float>,
                                        std::vector<cidx>&);
template bool RedundantDrop::operator()(const Instance&, std::span<const double>,
                                        std::vector<cidx>&);
template bool RedundantDrop::operator()(const WideInstance&, std::span<const float>,
                                        std::vector<cidx>&);
template bool RedundantDrop::operator()(const WideInstance&, std::span<const double>,
                                        std::vector<cidx>&);
template bool polish_cover(const WideInstance&, std::span<const double>, std::vector<cidx>&);

}  // namespace kov
