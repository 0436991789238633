/*
 * Evaluates multipliers and moves them for the subgradient search. A Lagrangian solution gives the
 * bound and the columns of negative reduced cost; counting how often chosen columns cover each row
 * gives the subgradient, whose squared norm scales the multiplier update. The functions keep no
 * state, and results go into buffers the caller owns and can reuse.
 */
#include "algorithms/search/subgradient.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "algorithms/search/pricing.hpp"

namespace kov {

template <typename Inst>
float lagrangian_solution(const Inst& core, const std::vector<float>& mults,
                          std::vector<float>& reduced_costs, std::vector<cidx>& lagr_cols) {
    lagr_cols.clear();
    float lb = 0.0f;
    for (float u : mults) lb += u;
    write_reduced_costs(core, mults, reduced_costs);
    auto ncols = static_cast<cidx>(reduced_costs.size());
    for (cidx j = 0; j < ncols; ++j) {
        float r = reduced_costs[static_cast<std::size_t>(j)];
        // Taking a column pays only when its reduced cost is negative: multipliers summing to 7
        // and one reduced cost of -2 give the bound 5.
        if (r < 0.0f) {
            lagr_cols.push_back(j);
            lb += r;
        }
    }
    return lb;
}

float lagrangian_solution(const Instance& core, CoreLanes& lanes, const std::vector<float>& mults,
                          std::vector<float>& reduced_costs, std::vector<cidx>& lagr_cols) {
    if (!lanes.wide()) return lagrangian_solution(core, mults, reduced_costs, lagr_cols);
    return lanes.lagrangian(core, mults, reduced_costs, lagr_cols);
}

void update_multipliers(std::vector<float>& mults, float ub, float lb, float step, float norm,
                        const std::vector<std::uint32_t>& row_cover) {
    // The norm must not be zero, which it is when every row is covered exactly once. With ub 110,
    // lb 100, step 0.1 and norm 4 the factor is 0.25: an uncovered row gains 0.25, and one covered
    // three times loses 0.5.
    float factor = ((ub - lb) * step) / norm;
    std::size_t m = mults.size();
    float* u = mults.data();
    const std::uint32_t* cover = row_cover.data();
    for (std::size_t i = 0; i < m; ++i) {
        float v = (1.0f - static_cast<float>(cover[i])) * factor + u[i];
        u[i] = v < 0.0f ? 0.0f : (v > 1000000.0f ? 1000000.0f : v);
    }
}

template <typename Inst>
void count_columns(const Inst& core, const std::vector<cidx>& cols,
                   std::vector<std::uint32_t>& row_cover) {
    row_cover.assign(core.rows.size(), 0);
    for (cidx j : cols)
        for (auto i : core.cols[static_cast<std::uint64_t>(j)])
            ++row_cover[static_cast<std::size_t>(i)];
}

void count_cover(const Instance& core, const std::vector<std::pair<float, cidx>>& sorted,
                 std::vector<std::uint32_t>& row_cover) {
    std::uint32_t* cover = row_cover.data();
    // Without branches: whether a column counts is as good as random.
    for (const auto& entry : sorted) {
        auto col = core.cols[static_cast<std::uint64_t>(entry.second)];
        std::uint32_t covers_new = 0;
        // The whole column is read before any count changes, since covers_new decides for all its
        // rows: counts {1, 0} become {2, 1}, while {1, 2} stay as they are.
        for (ridx i : col) covers_new |= static_cast<std::uint32_t>(cover[i] == 0);
        for (ridx i : col) cover[i] += covers_new;
    }
}

float subgradient_norm(const std::vector<std::uint32_t>& row_cover) {
    std::uint64_t sum = 0;
    for (std::uint32_t c : row_cover) {
        // Signed, because 1 - c is negative for rows covered more than once. Counts 0, 1 and 3 add
        // 1 + 0 + 4 = 5; the integer sum is rounded only on return.
        std::int64_t d = 1 - static_cast<std::int64_t>(c);
        sum += static_cast<std::uint64_t>(d * d);
    }
    return static_cast<float>(sum);
}

template float lagrangian_solution<Instance>(const Instance&, const std::vector<float>&,
                                             std::vector<float>&, std::vector<cidx>&);
template float lagrangian_solution<WideInstance>(const WideInstance&, const std::vector<float>&,
                                                 std::vector<float>&, std::vector<cidx>&);
template void count_columns<Instance>(const Instance&, const std::vector<cidx>&,
                                      std::vector<std::uint32_t>&);
template void count_columns<WideInstance>(const WideInstance&, const std::vector<cidx>&,
                                          std::vector<std::uint32_t>&);

}  // namespace kov
