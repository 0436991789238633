/*
 * Turns tokens of an instance file into checked numbers and gathers its columns into flat lists:
 * all rows in one vector, plus the offset at which each column begins. A reader either calls
 * add_cost, add_row and end_column as it goes, or has columns_from_rows fill the lists, and then
 * calls finish, which checks coverage and memory and moves the lists into a WideInstance. Faults
 * leave through the token stream, and the code after a failed check relies on fail and fail_file
 * not returning.
 */
#include "parsing/own/parts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/costs.hpp"
#include "core/limits.hpp"
#include "core/memory.hpp"

namespace kov::own {

std::string counted(std::uint64_t x) {
    std::string digits = std::to_string(x), out;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        // A comma goes in where a multiple of three digits is left: 1234567 gets one at k = 1 (6
        // left) and at k = 4 (3 left). The test on k keeps 123 from starting with one.
        if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
        out += digits[k];
    }
    return out;
}

namespace {

// A token as messages quote it: at most 30 characters.
std::string quoted(std::string_view token) {
    return token.size() <= 30 ? std::string(token) : std::string(token.substr(0, 30)) + "...";
}

}  // namespace

// Range faults are tested before syntax faults, so digits too long for 64 bits are answered with
// the allowed range. With low 0 and high -1 no value passes, and the message says that no row
// exists.
std::int64_t whole(const TokenStream& in, std::string_view token, std::string_view what,
                   std::int64_t low, std::int64_t high) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec == std::errc::result_out_of_range ||
        (ec == std::errc() && end == token.data() + token.size() && (value < low || value > high)))
        in.fail(high < low ? fmt::format("{} must be none, as no row exists, not {}", what,
                                         quoted(token))
                           : fmt::format("{} must lie in {} to {}, not {}", what, low,
                                         counted(static_cast<std::uint64_t>(high)), quoted(token)));
    // from_chars stops at the first character it cannot use, so "12x" yields 12 without an error;
    // only the end pointer shows that something was left over.
    if (ec != std::errc() || end != token.data() + token.size())
        in.fail(fmt::format("{} must be a whole number, not '{}'", what, quoted(token)));
    return value;
}

double number(const TokenStream& in, std::string_view token, std::string_view what) {
    std::string_view digits = token;
    // from_chars accepts a leading minus but no plus, so the plus is taken off first. Messages
    // still quote the whole token.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double value = 0.0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range)
        in.fail(fmt::format("{} ({}) is beyond double precision", what, quoted(token)));
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
        in.fail(fmt::format("{} must be a number, not '{}'", what, quoted(token)));
    return value;
}

double cost(const TokenStream& in, std::string_view token, std::string_view column,
            bool unit_costs) {
    const std::string what = fmt::format("the cost of column {}", column);
    const double value = number(in, token, what);
    // from_chars also reads "inf" and "nan", so a parsed number need not be a usable cost. The
    // check comes before unit_costs replaces the value, so a bad cost is refused even when it
    // would not be used.
    if (auto fault = cost_fault(value))
        in.fail(fmt::format("{} ({}) {}: a cost must be a finite number, 0 or more", what,
                            quoted(token), *fault));
    return unit_costs ? 1.0 : value;
}

ColumnsBuilder::ColumnsBuilder(const TokenStream& in, const ReadOptions& options)
    : in_(in), limit_(options.memory_limit) {}

void ColumnsBuilder::add_cost(double cost, std::string_view column) {
    costs_.push_back(cost);
    total_ += cost;
    if (total_ > max_cost_total)
        in_.fail(fmt::format("with column {} the costs add up to more than {:g}, the most "
                             "kov's single-precision search can hold",
                             column, max_cost_total));
    // check_every is a mask of the low 22 bits, so this holds at 4,194,304 costs, at 8,388,608 and
    // so on: a growing instance is stopped while it is read, at little cost per column.
    if ((costs_.size() & check_every) == 0) check_memory(0);
}

// Estimates from counts alone and allocates nothing. Calls made during reading pass 0 rows, which
// leaves the rows out of the message; finish calls again with the real count.
void ColumnsBuilder::check_memory(std::uint64_t rows) const {
    const std::uint64_t n = costs_.size(), nnz = idxs_.size();
    // The prepared instance (both lists, both costs), and its 16-bit copy
    // for a search of at most 32767 rows.
    std::uint64_t need = nnz * (sizeof(wide_ridx) + sizeof(cidx)) +
                         (n + 1) * sizeof(std::uint64_t) + n * (sizeof(float) + sizeof(double)) +
                         (rows + 1) * sizeof(std::uint64_t);
    if (rows <= max_rows) need += nnz * (sizeof(ridx) + sizeof(cidx)) + n * (8 + sizeof(float)) +
                                  rows * 3 * sizeof(void*);
    const std::uint64_t may = limit_ > 0 ? limit_ : usable_memory();
    if (need > may)
        in_.fail_file(fmt::format(
            "the instance needs {} of memory ({} nonzeros in {} columns{}), more than the {} "
            "this process may use",
            memory_text(need), counted(nnz), counted(n),
            rows > 0 ? fmt::format(" and {} rows", counted(rows)) : std::string(),
            memory_text(may)));
}

WideInstance ColumnsBuilder::finish(std::int64_t rows,
                                    const std::function<std::string(std::uint64_t)>& row_name) {
    const auto m = static_cast<std::uint64_t>(rows);
    // Every row needs a column: a claim of more rows than nonzeros is
    // refused before anything is sized by it.
    if (m > idxs_.size()) {
        // Finds the lowest uncovered row without an array of m entries. With rows 0, 0, 1, 3 and m
        // = 5, first goes to 1, stays, goes to 2, and 3 ends the loop: row 2 is named.
        std::vector<wide_ridx> seen(idxs_.begin(), idxs_.end());
        std::sort(seen.begin(), seen.end());
        std::uint64_t first = 0;
        for (wide_ridx r : seen) {
            if (static_cast<std::uint64_t>(r) > first) break;
            if (static_cast<std::uint64_t>(r) == first) ++first;
        }
        in_.fail_file(fmt::format("{} is covered by no column, so no cover exists",
                                  row_name(first)));
    }
    // Must come before the moves below, since it takes its counts from the lists they empty.
    check_memory(m);
    {
        // Having as many nonzeros as rows does not prove coverage, because columns may share rows,
        // so each row is marked on its own.
        std::vector<std::uint8_t> covered(m, 0);
        for (wide_ridx r : idxs_) covered[static_cast<std::size_t>(r)] = 1;
        auto gap = std::find(covered.begin(), covered.end(), 0);
        if (gap != covered.end())
            in_.fail_file(fmt::format("{} is covered by no column, so no cover exists",
                                      row_name(static_cast<std::uint64_t>(gap - covered.begin()))));
    }
    WideInstance inst;
    // The lists are moved, not copied, so the builder is used up after this; prepare runs once the
    // instance holds them.
    inst.cols.idxs = std::move(idxs_);
    inst.cols.begs = std::move(begs_);
    inst.given_costs = std::move(costs_);
    inst.prepare(rows);
    return inst;
}

// A counting sort. Rows {0, 2} and {2} with n = 3 give counts 1, 0, 2, hence starts 0, 1, 1, 3 and
// the row list 0, 0, 1. It replaces what the lists held and leaves the costs to add_cost.
void columns_from_rows(const std::vector<std::uint64_t>& row_begs,
                       const std::vector<cidx>& row_cols, std::size_t n, ColumnsBuilder& out) {
    auto& begs = out.starts();
    auto& idxs = out.rows();
    begs.assign(n + 1, 0);
    for (cidx j : row_cols) ++begs[static_cast<std::size_t>(j) + 1];
    for (std::size_t j = 0; j < n; ++j) begs[j + 1] += begs[j];
    idxs.resize(row_cols.size());
    // The write position of each column, kept apart so that the starts stay intact. Rows are
    // visited in rising order, which is what leaves each column's rows increasing.
    std::vector<std::uint64_t> next(begs.begin(), begs.end() - 1);
    for (std::size_t i = 0; i + 1 < row_begs.size(); ++i)
        for (std::uint64_t k = row_begs[i]; k < row_begs[i + 1]; ++k)
            idxs[next[static_cast<std::size_t>(row_cols[k])]++] = static_cast<wide_ridx>(i);
}

}  // namespace kov::own
