/*
 * Checks a wide instance and builds its row lists and its second set of costs, and converts
 * between the wide and the 16-bit form. Both conversions copy the columns and costs, then let the
 * target's own prepare rebuild the rows. They take the row count from the source's row lists, so
 * the source must be prepared first.
 */
#include "core/wide_instance.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/costs.hpp"
#include "core/limits.hpp"

namespace kov {

namespace {

[[noreturn]] void invalid(const std::string& message) { throw std::invalid_argument(message); }

}  // namespace

// The checks come before rows and costs are written, so a failed check leaves those two alone,
// though column lists may already be sorted.
void WideInstance::prepare(std::int64_t num_rows) {
    const std::size_t n = cols.size();
    if (num_rows < 0 || static_cast<std::uint64_t>(num_rows) > max_wide_rows)
        invalid(fmt::format("{} rows, more than the {} kov handles.", num_rows, max_wide_rows));
    // given_costs wins when both vectors are filled. A successful run fills both, so on a later
    // call a change made to costs alone is overwritten.
    const bool given = !given_costs.empty() || costs.empty();
    const std::size_t listed = given ? given_costs.size() : costs.size();
    if (listed != n) invalid(fmt::format("{} costs for {} columns.", listed, n));
    if (n > max_columns) invalid(fmt::format("{} columns, more than {}.", n, max_columns));
    double total = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        const double c = given ? given_costs[j] : static_cast<double>(costs[j]);
        if (auto fault = cost_fault(c))
            invalid(fmt::format("the cost of column {} ({}) {}.", j, c, *fault));
        total += c;
        if (total > max_cost_total)
            invalid(fmt::format("the costs of columns 0 to {} add up to more than {:g}, the most "
                                "kov's single-precision search can hold.",
                                j, max_cost_total));
    }
    const auto m = static_cast<std::size_t>(num_rows);
    for (std::size_t j = 0; j < n; ++j) {
        auto first = cols.idxs.begin() + static_cast<std::ptrdiff_t>(cols.begs[j]);
        auto last = cols.idxs.begin() + static_cast<std::ptrdiff_t>(cols.begs[j + 1]);
        // Sorting brings equal rows together, which lets the loop below find duplicates by
        // comparing neighbours.
        if (!std::is_sorted(first, last)) std::sort(first, last);
    }
    std::vector<std::uint64_t> count(m + 1, 0);
    for (std::size_t j = 0; j < n; ++j) {
        // -1 matches no row, since negative indices are refused before the comparison.
        wide_ridx last = -1;
        for (wide_ridx r : cols[j]) {
            if (r < 0 || static_cast<std::size_t>(r) >= m)
                invalid(fmt::format("column {} holds the row index {}, outside 0 to {}.", j, r,
                                    num_rows - 1));
            if (r == last) invalid(fmt::format("column {} lists row {} twice.", j, r));
            last = r;
            // Counts sit one place up, so that their running sum gives the row starts. Columns {0,
            // 1} and {1} give counts 0, 1, 2 and starts 0, 1, 3.
            ++count[static_cast<std::size_t>(r) + 1];
        }
    }
    for (std::size_t i = 0; i < m; ++i)
        if (count[i + 1] == 0) invalid(fmt::format("row {} is not covered by any column.", i));
    SparseBinMat<cidx> transposed;
    transposed.begs.assign(m + 1, 0);
    for (std::size_t i = 0; i < m; ++i) transposed.begs[i + 1] = transposed.begs[i] + count[i + 1];
    // Gives the counts back before the large index buffer is allocated, to lower the peak.
    count.clear();
    count.shrink_to_fit();
    transposed.idxs.resize(transposed.begs[m]);
    // A separate write position per row leaves begs intact. Columns are visited in increasing
    // order, so each row list comes out sorted.
    std::vector<std::uint64_t> next(transposed.begs.begin(), transposed.begs.end() - 1);
    for (std::size_t j = 0; j < n; ++j)
        for (wide_ridx r : cols[j])
            transposed.idxs[next[static_cast<std::size_t>(r)]++] = static_cast<cidx>(j);
    rows = std::move(transposed);
    if (given) {
        costs = guide_costs(given_costs);
    } else {
        given_costs.assign(costs.begin(), costs.end());
    }
}

Instance narrowed(const WideInstance& inst) {
    // This must precede the casts below: with at most 32767 rows, the largest index is 32766 and
    // fits ridx.
    if (inst.rows.size() > max_rows)
        throw std::length_error(
            fmt::format("{} rows, more than the {} of Instance.", inst.rows.size(), max_rows));
    Instance out;
    out.cols.idxs.reserve(inst.cols.idxs.size());
    out.cols.begs.reserve(inst.cols.begs.size());
    // The single-precision costs are what carries over; given_costs has no place in Instance.
    out.costs = inst.costs;
    for (std::size_t j = 0; j < inst.cols.size(); ++j) {
        for (wide_ridx r : inst.cols[j]) out.cols.idxs.push_back(static_cast<ridx>(r));
        out.cols.begs.push_back(out.cols.idxs.size());
    }
    out.prepare();
    return out;
}

WideInstance widened(const Instance& inst, std::span<const double> given) {
    WideInstance out;
    out.cols.idxs.assign(inst.cols.idxs.begin(), inst.cols.idxs.end());
    out.cols.begs = inst.cols.begs;
    // Just one cost vector is filled, and prepare derives the other from it.
    if (given.empty()) out.costs = inst.costs;
    else out.given_costs.assign(given.begin(), given.end());
    out.prepare(static_cast<std::int64_t>(inst.rows.size()));
    return out;
}

}  // namespace kov
