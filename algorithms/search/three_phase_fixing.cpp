// Column fixing, the third phase of a search iteration: fixes the columns of
// clearly negative reduced cost that share no row with another such column,
// plus a few columns the greedy heuristic picks as the start of a cover.
#include <algorithm>
#include <chrono>

#include "core/clock.hpp"
#include "core/random.hpp"
#include "algorithms/search/three_phase.hpp"
#include "core/log.hpp"

namespace kov {

// The column map is written and read only within the cut, the greedy's
// positions only within a greedy call: one buffer serves both.
void ThreePhase::fix(const std::vector<cidx>& cols, Instance& inst, FixingData& fixing,
                     RowSource* source) {
    reduction.col_new.swap(greedy.score_pos);
    fix_columns(cols, inst, fixing, reduction);
    if (source != nullptr) source->cut(reduction, inst.rows.size());
    reduction.col_new.swap(greedy.score_pos);
}

void ThreePhase::column_fixing(const Environment& env, Instance& inst, cidx fix_extra) {
    auto start = std::chrono::steady_clock::now();
    auto m = static_cast<ridx>(inst.rows.size());
    auto n = static_cast<cidx>(inst.cols.size());
    fix_row_cover.assign(static_cast<std::size_t>(m), 0);
    fix_cols.clear();
    // The pricer's buffer serves: the pricing after the fixing rewrites it
    // whole, and a second one would take four bytes per column.
    auto& fix_reduced_costs = pricer.reduced_costs;
    if (lanes_on && inst_lanes.wide())
        inst_lanes.reduced_costs(inst, best_mults, fix_reduced_costs);
    else write_reduced_costs(inst, best_mults, fix_reduced_costs);
    for (cidx j = 0; j < n; ++j) {
        if (!(fix_reduced_costs[static_cast<std::size_t>(j)] < -0.001f)) continue;
        fix_cols.push_back(j);
        for (ridx i : inst.cols[static_cast<std::uint64_t>(j)])
            ++fix_row_cover[static_cast<std::size_t>(i)];
    }
    // Keep only the candidates whose rows no other candidate touches.
    std::erase_if(fix_cols, [&](cidx j) {
        auto col = inst.cols[static_cast<std::uint64_t>(j)];
        return std::any_of(col.begin(), col.end(), [&](ridx i) { return fix_row_cover[i] > 1; });
    });
    auto disjoint = static_cast<cidx>(fix_cols.size());

    // The greedy scores in this buffer itself rather than in a copy of it,
    // and hands it back.
    std::swap(greedy.score_costs, fix_reduced_costs);
    greedy(inst, best_mults, greedy.score_costs, fix_cols, disjoint + fix_extra, float_max, source);
    std::swap(greedy.score_costs, fix_reduced_costs);
    fix(fix_cols, inst, fixing, source);
    lay_out(inst);

    // Carry the multipliers over to the rows that remain.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < reduction.row_new.size(); ++i)
        if (reduction.row_new[i] != removed_row) best_mults[kept++] = best_mults[i];
    best_mults.resize(kept);

    log(env, 3, "CFIX> Fixing {} columns ({} + {}), time {:.2f}s\n\n", fix_cols.size(), disjoint,
        static_cast<cidx>(fix_cols.size()) - disjoint, elapsed_secs(start));
}

}  // namespace kov
