#include "algorithms/pricing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "core/sparse_bin_mat.hpp"

namespace kov {

namespace {

// At most this many columns per row enter the core by global reduced cost,
// and at most this many more per row by the row's own ranking.
constexpr std::size_t core_cols_per_row = 5;
// Columns whose reduced cost is below this are global core candidates.
constexpr float candidate_threshold = 0.1f;

void check_costs(const Instance& inst) {
    if (inst.costs.size() != inst.cols.size())
        throw std::invalid_argument(fmt::format(
            "The instance has {} costs for {} columns.", inst.costs.size(), inst.cols.size()));
}

void check_mults(const Instance& inst, const std::vector<float>& mults) {
    check_costs(inst);
    if (mults.size() != inst.rows.size())
        throw std::invalid_argument(fmt::format(
            "Pricing needs one multiplier per row: got {} for {} rows.", mults.size(),
            inst.rows.size()));
}

void check_core_cols(const Instance& inst, const std::vector<cidx>& col_map) {
    check_costs(inst);
    auto n = static_cast<cidx>(inst.cols.size());
    for (cidx j : col_map)
        if (j < 0 || j >= n)
            throw std::invalid_argument(fmt::format(
                "Core column {} is out of range: the instance has {} columns.", j, n));
}

// The gather every pricing pays for: one pass over the nonzeros. Columns are
// independent chains of subtractions, so the processor overlaps them.
void reduced_costs_pass(const Instance& inst, const float* mults, float* out) {
    const ridx* idxs = inst.cols.idxs.data();
    const std::uint64_t* begs = inst.cols.begs.data();
    const float* costs = inst.costs.data();
    auto n = inst.cols.size();
    std::uint64_t p = begs[0];
    for (std::uint64_t j = 0; j < n; ++j) {
        std::uint64_t end = begs[j + 1];
        float r = costs[j];
        for (; p < end; ++p) r = r - mults[idxs[p]];
        out[j] = r;
    }
}

void assemble(const Instance& inst, CoreInstance& core) {
    Instance& c = core.inst;
    // `c.rows` is not cleared: fill_rows_from_cols replaces its content, and
    // keeping the row lists keeps their storage for the next core.
    c.cols.clear();
    c.costs.clear();
    std::uint64_t nnz = 0;
    for (cidx j : core.col_map) nnz += inst.cols.begs[j + 1] - inst.cols.begs[j];
    c.cols.idxs.reserve(nnz);
    c.cols.begs.reserve(core.col_map.size() + 1);
    c.costs.reserve(core.col_map.size());
    for (cidx j : core.col_map) {
        auto col = inst.cols[static_cast<std::uint64_t>(j)];
        c.cols.idxs.insert(c.cols.idxs.end(), col.begin(), col.end());
        c.cols.begs.push_back(c.cols.idxs.size());
        c.costs.push_back(inst.costs[static_cast<std::size_t>(j)]);
    }
    fill_rows_from_cols(c.cols, static_cast<ridx>(inst.rows.size()), c.rows);
}

// The at most five columns of a row with the smallest reduced costs, ranked
// by reduced cost and, among equals, by their place in the row list.
struct BestFive {
    float rc[core_cols_per_row];
    cidx col[core_cols_per_row];
    std::size_t size = 0;

    void offer(float r, cidx j) {
        if (size == core_cols_per_row) {
            if (!(r < rc[size - 1])) return;
            --size;
        }
        std::size_t p = size;
        for (; p > 0 && rc[p - 1] > r; --p) {
            rc[p] = rc[p - 1];
            col[p] = col[p - 1];
        }
        rc[p] = r;
        col[p] = j;
        ++size;
    }
};

}  // namespace

void write_reduced_costs(const Instance& inst, const std::vector<float>& mults,
                         std::vector<float>& out) {
    check_mults(inst, mults);
    out.resize(inst.cols.size());
    reduced_costs_pass(inst, mults.data(), out.data());
}

void assemble_core(const Instance& inst, CoreInstance& core) {
    check_core_cols(inst, core.col_map);
    assemble(inst, core);
}

void build_initial_core(const Instance& inst, CoreInstance& core) {
    check_costs(inst);
    auto n = static_cast<cidx>(inst.cols.size());
    for (const auto& row : inst.rows)
        for (std::size_t k = 0; k < std::min(row.size(), core_cols_per_row); ++k)
            if (row[k] < 0 || row[k] >= n)
                throw std::invalid_argument(fmt::format(
                    "Row lists name column {}, but the instance has {} columns.", row[k], n));
    auto& list = core.col_map;
    list.clear();
    list.reserve(core_cols_per_row * inst.rows.size());
    for (const auto& row : inst.rows) {
        auto len = std::min(row.size(), core_cols_per_row);
        list.insert(list.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(len));
    }
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    assemble(inst, core);
}

float Pricer::price(const Instance& inst, const std::vector<float>& mults, CoreInstance& core) {
    check_mults(inst, mults);
    auto m = static_cast<ridx>(inst.rows.size());
    auto n = static_cast<cidx>(inst.cols.size());
    if (m == 0 || n == 0) return 0.0f;

    float lb = 0.0f;
    for (float u : mults) lb = lb + u;
    // NaN or infinite multipliers would make every reduced cost meaningless.
    if (!std::isfinite(lb))
        throw std::invalid_argument(
            fmt::format("Pricing needs finite multipliers; their sum is {}.", lb));

    auto& cands = core.col_map;
    cands.clear();
    // Candidates never outnumber the columns: after the first pricing of the
    // largest instance no later one grows this list.
    cands.reserve(static_cast<std::size_t>(n));
    in_core.assign(static_cast<std::size_t>(n), false);
    reduced_costs.resize(static_cast<std::size_t>(n));
    reduced_costs_pass(inst, mults.data(), reduced_costs.data());

    const float* rc = reduced_costs.data();
    for (cidx j = 0; j < n; ++j) {
        float r = rc[j];
        if (r < 0.0f) lb = lb + r;
        if (r < candidate_threshold) cands.push_back(j);
    }

    auto max_global = core_cols_per_row * static_cast<std::size_t>(m);
    if (cands.size() > max_global) {
        std::nth_element(cands.begin(), cands.begin() + static_cast<std::ptrdiff_t>(max_global - 1),
                         cands.end(), [rc](cidx a, cidx b) { return rc[a] < rc[b]; });
        cands.resize(max_global);
    }
    for (cidx j : cands) in_core[static_cast<std::size_t>(j)] = true;

    for (const auto& row : inst.rows) {
        BestFive best;
        for (cidx j : row) best.offer(rc[j], j);
        for (std::size_t k = 0; k < best.size; ++k) {
            auto j = static_cast<std::size_t>(best.col[k]);
            if (!in_core[j]) {
                in_core[j] = true;
                cands.push_back(best.col[k]);
            }
        }
    }

    assemble(inst, core);
    return lb;
}

}  // namespace kov
