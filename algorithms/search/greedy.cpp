#include "algorithms/search/greedy.hpp"

#include "algorithms/kernels/score_lanes.hpp"
#include "algorithms/kernels/selection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kov {

namespace {

using Entry = selection::Entry;

// Position of an entry outside the window, for every such entry alike.
constexpr cidx outside_window = std::numeric_limits<cidx>::max();

template <typename Inst>
void check_inputs(const Inst& inst, const BasicRowSource<Inst>* source, const std::vector<float>& mults,
                  const std::vector<float>& score_costs, const std::vector<cidx>& sol) {
    auto n = inst.cols.size();
    if (inst.costs.size() != n)
        throw std::invalid_argument(
            fmt::format("The instance has {} costs for {} columns.", inst.costs.size(), n));
    if (score_costs.size() != n)
        throw std::invalid_argument(fmt::format(
            "The greedy heuristic needs one score cost per column: got {} for {} columns.",
            score_costs.size(), n));
    if (mults.size() != inst.rows.size())
        throw std::invalid_argument(fmt::format(
            "The greedy heuristic needs one multiplier per row: got {} for {} rows.",
            mults.size(), inst.rows.size()));
    for (std::size_t i = 0; i < inst.rows.size(); ++i) {
        if (source == nullptr && inst.rows[i].empty())
            throw std::invalid_argument(fmt::format("Row {} is covered by no column.", i));
        if (!std::isfinite(mults[i]))
            throw std::invalid_argument(
                fmt::format("The multiplier of row {} is not finite: {}.", i, mults[i]));
    }
    for (cidx j : sol)
        if (j < 0 || static_cast<std::size_t>(j) >= n)
            throw std::invalid_argument(fmt::format(
                "Solution column {} is out of range: the instance has {} columns.", j, n));
}

template <typename R>
bool has_row_covered_at_most_once(Span<const R*> col, const std::vector<std::uint32_t>& cover) {
    for (R i : col)
        if (cover[static_cast<std::size_t>(i)] <= 1) return true;
    return false;
}

}  // namespace

template <typename Inst>
float BasicGreedy<Inst>::operator()(const Inst& inst, const std::vector<float>& mults,
                                    const std::vector<float>& given_score_costs,
                                    std::vector<cidx>& sol, cidx cap, float cutoff,
                                    const BasicRowSource<Inst>* source) {
    check_inputs(inst, source, mults, given_score_costs, sol);
    check_distinct(inst, sol);
    if (static_cast<std::int64_t>(sol.size()) >= cap) return float_max;
    set_up(inst, given_score_costs);
    std::int64_t uncovered =
        static_cast<std::int64_t>(inst.rows.size()) - cover_given(inst, source, mults, sol);
    if (uncovered == 0) return float_max;
    // Every column the construction adds covers a new row: neither the
    // solution nor the pruning's lists drawn from it outgrow this, so after
    // the largest instance no call allocates.
    auto most = sol.size() + static_cast<std::size_t>(std::min<std::int64_t>(
                                 uncovered, static_cast<std::int64_t>(cap) -
                                                static_cast<std::int64_t>(sol.size())));
    sol.reserve(most);
    redund_cols.reserve(most);
    drop_cols.reserve(most);
    const std::size_t given = sol.size();
    construct(inst, source, mults, sol, cap, uncovered);
    return prune(inst, sol, given, cutoff);
}

// A column given twice would count twice for its rows, and taking it out
// of the solution takes out both: the pruning could leave rows uncovered.
// `score_pos`, rewritten by the set-up anyway, marks the columns seen.
template <typename Inst>
void BasicGreedy<Inst>::check_distinct(const Inst& inst, const std::vector<cidx>& sol) {
    score_pos.resize(inst.cols.size());
    for (cidx j : sol) score_pos[static_cast<std::size_t>(j)] = -1;
    for (std::size_t k = 0; k < sol.size(); ++k) {
        auto& seen = score_pos[static_cast<std::size_t>(sol[k])];
        if (seen >= 0)
            throw std::invalid_argument(fmt::format(
                "Solution column {} is given twice, at positions {} and {}.", sol[k], seen, k));
        seen = static_cast<cidx>(k);
    }
}

template <typename Inst>
void BasicGreedy<Inst>::set_up(const Inst& inst, const std::vector<float>& given_score_costs) {
    auto n = static_cast<cidx>(inst.cols.size());
    if (&given_score_costs != &score_costs)
        score_costs.assign(given_score_costs.begin(), given_score_costs.end());
    sol_cover.assign(inst.rows.size(), 0);
    auto sn = static_cast<std::size_t>(n);
    scores.resize(sn);
    score_pos.assign(sn, outside_window);
    uncov_rows.resize(sn);
    // Loops the compiler runs several columns at a time: no early exit, the
    // finiteness test as an OR of exponents that are all ones (infinite or
    // NaN). The scores themselves are computed when the window is first filled.
    const std::uint64_t* begs = inst.cols.begs.data();
    const float* g = score_costs.data();
    std::uint32_t not_finite = 0;
    for (std::size_t j = 0; j < sn; ++j)
        not_finite |= static_cast<std::uint32_t>(
            (~std::bit_cast<std::uint32_t>(g[j]) & 0x7f800000u) == 0);
    std::int32_t* uncov = uncov_rows.data();
    for (std::size_t j = 0; j < sn; ++j)
        uncov[j] = static_cast<std::int32_t>(begs[j + 1] - begs[j]);
    Entry* entries = scores.data();
    for (std::size_t j = 0; j < sn; ++j) entries[j] = {0.0f, static_cast<cidx>(j)};
    if (not_finite != 0)
        throw std::invalid_argument("The greedy heuristic needs finite score costs.");
}

template <typename Inst>
row_index_t<Inst> BasicGreedy<Inst>::cover_given(const Inst& inst,
                                                 const BasicRowSource<Inst>* source,
                                                 const std::vector<float>& mults,
                                                 const std::vector<cidx>& sol) {
    Row covered = 0;
    for (cidx j : sol)
        for (Row i : inst.cols[static_cast<std::uint64_t>(j)])
            if (sol_cover[static_cast<std::size_t>(i)]++ == 0) ++covered;
    for (std::size_t i = 0; i < inst.rows.size(); ++i) {
        if (sol_cover[i] == 0) continue;
        for_each_in_row(inst, source, i, [&](cidx j) {
            auto sj = static_cast<std::size_t>(j);
            --uncov_rows[sj];
            score_costs[sj] = score_costs[sj] + mults[i];
        });
    }
    return covered;
}

template <typename Inst>
void BasicGreedy<Inst>::construct(const Inst& inst, const BasicRowSource<Inst>* source,
                       const std::vector<float>& mults, std::vector<cidx>& sol, cidx cap,
                       std::int64_t uncovered) {
    auto n = static_cast<std::int64_t>(inst.cols.size());
    const std::size_t given = sol.size();
    // The window is scores[0, window): all entries whose score may still be
    // the smallest. Entries whose score climbs to the threshold leave it.
    // Only the scores in the window are kept current; the others are
    // computed afresh, all at once, when the window is filled again.
    std::size_t window = 0;
    std::size_t last_window = 0;
    float threshold = 0.0f;
    while (uncovered > 0 && static_cast<std::int64_t>(sol.size()) < cap) {
        if (window == 0) {
            auto size = static_cast<std::int64_t>(scores.size());
            // At least 1: some column not in the solution covers an open row.
            auto k = std::min({uncovered, size, n - static_cast<std::int64_t>(sol.size())});
            score_lanes::rescore(scores.data(), scores.size(), score_costs.data(),
                                 uncov_rows.data());
            // The entries of the last window, all moved out of it by now,
            // are still in its place; only the window's entries need their
            // positions.
            for (std::size_t p = 0; p < last_window; ++p)
                score_pos[static_cast<std::size_t>(scores[p].second)] = outside_window;
            selection::nth_element(scores.data(), scores.data() + (k - 1),
                                   scores.data() + scores.size());
            window = static_cast<std::size_t>(k);
            last_window = window;
            for (std::size_t p = 0; p < window; ++p)
                score_pos[static_cast<std::size_t>(scores[p].second)] = static_cast<cidx>(p);
            threshold = scores[window - 1].first;
        }
        std::size_t best = score_lanes::first_min(scores.data(), window);
        cidx c = scores[best].second;
        if (uncov_rows[static_cast<std::size_t>(c)] == 0) {
            // Only an uncoverable row, or scores as large as float_max, lead
            // here; choosing on would never end.
            sol.resize(given);
            throw std::runtime_error(fmt::format(
                "The greedy heuristic found no column for the {} rows left uncovered.",
                uncovered));
        }
        sol.push_back(c);

        std::int64_t newly = 0;
        for (Row i : inst.cols[static_cast<std::uint64_t>(c)]) {
            auto si = static_cast<std::size_t>(i);
            // Counting the row at once makes a row that c lists twice count
            // as covered once, as the counts of its columns expect.
            if (sol_cover[si]++ != 0) continue;
            ++newly;
            float u = mults[si];
            for_each_in_row(inst, source, si, [&](cidx j) {
                auto sj = static_cast<std::size_t>(j);
                --uncov_rows[sj];
                score_costs[sj] = score_costs[sj] + u;
                auto p = static_cast<std::size_t>(score_pos[sj]);
                if (p >= window) return;
                float s = score_lanes::score(score_costs[sj], uncov_rows[sj]);
                scores[p].first = s;
                if (s >= threshold) {
                    --window;
                    std::swap(scores[p], scores[window]);
                    score_pos[static_cast<std::size_t>(scores[p].second)] = static_cast<cidx>(p);
                    score_pos[static_cast<std::size_t>(scores[window].second)] =
                        static_cast<cidx>(window);
                }
            });
        }
        uncovered -= newly;
    }
}

template <typename Inst>
void BasicGreedy<Inst>::keep(const Inst& inst, cidx j, float cost) {
    keep_cost = keep_cost + cost;
    for (Row i : inst.cols[static_cast<std::uint64_t>(j)])
        if (keep_cover[static_cast<std::size_t>(i)]++ == 0) ++keep_covered;
}

template <typename Inst>
float BasicGreedy<Inst>::prune(const Inst& inst, std::vector<cidx>& sol, std::size_t given,
                               float cutoff) {
    auto m = static_cast<Row>(inst.rows.size());
    redund_cols.clear();
    drop_cols.clear();
    keep_cover.assign(inst.rows.size(), 0);
    keep_covered = 0;
    keep_cost = 0.0f;
    best_cost = cutoff;

    // A column listing a row twice would count as two columns covering it,
    // and could be dropped as redundant when nothing else covers the row.
    row_mark.assign(inst.rows.size(), -1);
    for (std::size_t k = 0; k < sol.size(); ++k) {
        cidx j = sol[k];
        for (Row i : inst.cols[static_cast<std::uint64_t>(j)]) {
            auto& mark = row_mark[static_cast<std::size_t>(i)];
            if (mark == static_cast<cidx>(k)) {
                sol.resize(given);
                throw std::invalid_argument(
                    fmt::format("Column {} lists row {} more than once.", j, i));
            }
            mark = static_cast<cidx>(k);
        }
        float cost = inst.costs[static_cast<std::size_t>(j)];
        if (has_row_covered_at_most_once(inst.cols[static_cast<std::uint64_t>(j)], sol_cover)) {
            keep(inst, j, cost);
            if (keep_cost >= cutoff) return keep_cost;
        } else {
            redund_cols.emplace_back(j, cost);
        }
    }
    std::sort(redund_cols.begin(), redund_cols.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    if (redund_cols.empty()) return keep_cost;
    if (keep_covered == m) {
        for (const auto& e : redund_cols) drop_cols.push_back(e.first);
        take_out_dropped(sol);
        return keep_cost;
    }

    while (redund_cols.size() > max_enumerated && keep_covered < m && keep_cost < best_cost)
        reduce_by_cost(inst);
    if (!(keep_cost < best_cost)) return keep_cost;
    if (redund_cols.empty() || keep_covered == m) {
        for (const auto& e : redund_cols) drop_cols.push_back(e.first);
        take_out_dropped(sol);
        return keep_cost;
    }

    keep_flags.fill(false);
    best_flags.fill(false);
    enumerate(inst, 0);
    if (!(best_cost < cutoff)) return best_cost;
    for (std::size_t d = 0; d < redund_cols.size(); ++d)
        if (!best_flags[d]) drop_cols.push_back(redund_cols[d].first);
    take_out_dropped(sol);
    return best_cost;
}

template <typename Inst>
void BasicGreedy<Inst>::reduce_by_cost(const Inst& inst) {
    cidx dropped = redund_cols.back().first;
    redund_cols.pop_back();
    for (Row i : inst.cols[static_cast<std::uint64_t>(dropped)])
        --sol_cover[static_cast<std::size_t>(i)];
    drop_cols.push_back(dropped);
    std::size_t left = 0;
    for (const auto& e : redund_cols) {
        if (has_row_covered_at_most_once(inst.cols[static_cast<std::uint64_t>(e.first)],
                                         sol_cover))
            keep(inst, e.first, e.second);
        else
            redund_cols[left++] = e;
    }
    redund_cols.resize(left);
}

// Depth-first over keep/drop decisions of the remaining candidates; a leaf is
// reached when every candidate is decided or the kept columns cover all rows.
template <typename Inst>
void BasicGreedy<Inst>::enumerate(const Inst& inst, std::size_t depth) {
    auto m = static_cast<Row>(inst.rows.size());
    if (depth == redund_cols.size() || keep_covered == m) {
        if (keep_cost < best_cost) {
            best_cost = keep_cost;
            best_flags = keep_flags;
        }
        return;
    }
    auto [j, cost] = redund_cols[depth];
    auto col = inst.cols[static_cast<std::uint64_t>(j)];

    bool covers_new = false;
    for (Row i : col) covers_new = covers_new || keep_cover[static_cast<std::size_t>(i)] == 0;
    if (best_cost > keep_cost + cost && covers_new) {
        keep_flags[depth] = true;
        keep(inst, j, cost);
        enumerate(inst, depth + 1);
        keep_cost = keep_cost - cost;
        for (Row i : col)
            if (--keep_cover[static_cast<std::size_t>(i)] == 0) --keep_covered;
        keep_flags[depth] = false;
    }

    bool droppable = true;
    for (Row i : col) droppable = droppable && sol_cover[static_cast<std::size_t>(i)] >= 2;
    if (droppable) {
        for (Row i : col) --sol_cover[static_cast<std::size_t>(i)];
        enumerate(inst, depth + 1);
        for (Row i : col) ++sol_cover[static_cast<std::size_t>(i)];
    }
}

template <typename Inst>
void BasicGreedy<Inst>::take_out_dropped(std::vector<cidx>& sol) {
    if (drop_cols.empty()) return;
    std::sort(drop_cols.begin(), drop_cols.end());
    std::erase_if(sol, [this](cidx j) {
        return std::binary_search(drop_cols.begin(), drop_cols.end(), j);
    });
}

template class BasicGreedy<Instance>;
template class BasicGreedy<WideInstance>;

}  // namespace kov
