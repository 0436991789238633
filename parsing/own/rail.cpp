// kov's RAIL and CVRP readers, both one line per column after "m n": RAIL
// writes a column's cost, its row count and its rows (from 1); CVRP writes
// its cost, a second cost not below it and its rows (from 0), then one line
// of a cover's columns (from 0). Nothing may follow.
#include <fmt/format.h>

#include <algorithm>

#include "parsing/own/parts.hpp"
#include "parsing/own/readers.hpp"

namespace kov::own {

namespace {

// The rows of the column just read, checked for repeats (`first_row` is
// how the file numbers row 0).
void check_repeats(TokenStream& in, std::vector<wide_ridx>& rows, std::size_t from,
                   std::uint64_t column, int first_row) {
    // Sorting a copy brings equal rows together while the stored column keeps the file's order.
    // Only entries from `from` on belong to this column; rows shared with earlier columns are no
    // fault. In RAIL a row 5 listed twice is stored as 4, 4 and reported as 4 + 1.
    std::vector<wide_ridx> sorted(rows.begin() + static_cast<std::ptrdiff_t>(from), rows.end());
    std::sort(sorted.begin(), sorted.end());
    auto twice = std::adjacent_find(sorted.begin(), sorted.end());
    if (twice != sorted.end())
        in.fail(fmt::format("column {} lists row {} twice", column, *twice + first_row));
}

// Used when no token is left where a column should start, so `done` counts complete columns. A
// file cut inside a column's line gets the message for the missing field instead.
[[noreturn]] void ends_early(const TokenStream& in, std::int64_t done, std::int64_t n) {
    in.fail_file(fmt::format("the file ends after {} of {} columns",
                             counted(static_cast<std::uint64_t>(done)),
                             counted(static_cast<std::uint64_t>(n))));
}

void no_more(TokenStream& in, const char* after) {
    std::string_view token;
    if (in.next(token))
        in.fail(fmt::format("'{}' follows {}: the file holds more than its counts say",
                            token.substr(0, 30), after));
}

}  // namespace

// Reads each column by its stated row count and holds the line to it in both directions: too few
// rows and too many are separate faults.
FileModel read_rail(TokenStream& in, const ReadOptions& options) {
    const auto [m, n] = read_counts(in);
    ColumnsBuilder columns(in, options);
    std::string_view token;
    for (std::int64_t j = 0; j < n; ++j) {
        if (!in.next(token)) ends_early(in, j, n);
        const std::string name = std::to_string(j + 1);
        // Tested right after the column's first token is read, as it speaks of that token. The
        // previous column was read to its line's end, so this matters mainly for the first one,
        // which could stand on the line of the counts.
        if (!in.began_line())
            in.fail(fmt::format("column {} does not begin a line: each column stands on a line "
                                "of its own",
                                j + 1));
        columns.add_cost(cost(in, token, name, options.unit_costs), name);
        // more_on_line is asked before next, so that a short line is reported as such and the next
        // line's cost is not taken for this column's row count.
        if (!in.more_on_line() || !in.next(token))
            in.fail(fmt::format("column {} has a cost but no row count", j + 1));
        // A column cannot list more than m different rows, so a larger count is refused before its
        // rows are read. A count of 0 is accepted and gives an empty column.
        const auto k = whole(in, token, fmt::format("the row count of column {}", j + 1), 0, m);
        // Taken before the first add_row, so it marks where this column's rows begin for
        // check_repeats.
        const std::size_t from = columns.nonzeros();
        for (std::int64_t t = 0; t < k; ++t) {
            if (!in.more_on_line() || !in.next(token))
                in.fail(fmt::format("column {} lists {} of the {} rows its count says", j + 1, t, k));
            const auto r = whole(in, token, fmt::format("a row of column {}", j + 1), 1, m);
            columns.add_row(static_cast<wide_ridx>(r - 1));
        }
        if (in.more_on_line())
            in.fail(fmt::format("column {} lists more than the {} rows its count says", j + 1, k));
        check_repeats(in, columns.rows(), from, static_cast<std::uint64_t>(j + 1), 1);
        columns.end_column();
    }
    // Surplus tokens are reported before finish looks at coverage, since wrong counts could also
    // make rows seem uncovered.
    no_more(in, fmt::format("the last of the {} columns", counted(static_cast<std::uint64_t>(n))).c_str());
    FileModel model;
    model.columns = static_cast<std::uint64_t>(n);
    model.instance =
        columns.finish(m, [](std::uint64_t i) { return fmt::format("row {}", i + 1); });
    return model;
}

// A column has no row count here: the end of its line ends it, and a line with only two costs
// gives an empty column.
FileModel read_cvrp(TokenStream& in, const ReadOptions& options) {
    const auto [m, n] = read_counts(in);
    ColumnsBuilder columns(in, options);
    std::string_view token;
    for (std::int64_t j = 0; j < n; ++j) {
        if (!in.next(token)) ends_early(in, j, n);
        const std::string name = std::to_string(j);
        if (!in.began_line())
            in.fail(fmt::format("column {} does not begin a line: each column stands on a line "
                                "of its own",
                                j));
        // unit_costs is held back until the two costs are compared. With costs 5 and 4 the column
        // must fail, but a 1 put in here would pass as not above 4.
        const double c = cost(in, token, name, false);
        if (!in.more_on_line() || !in.next(token))
            in.fail(fmt::format("column {} has one cost, not two", j));
        const double b = number(in, token, fmt::format("the second cost of column {}", j));
        if (c > b)
            in.fail(fmt::format("the cost of column {} ({}) is above its second cost ({})", j, c, b));
        columns.add_cost(options.unit_costs ? 1.0 : c, name);
        const std::size_t from = columns.nonzeros();
        while (in.more_on_line()) {
            in.next(token);
            // Rows count from 0 and are stored unchanged. If m is 0 the range is 0 to -1, which
            // whole answers with its message that no row exists.
            const auto r = whole(in, token, fmt::format("a row of column {}", j), 0, m - 1);
            columns.add_row(static_cast<wide_ridx>(r));
        }
        check_repeats(in, columns.rows(), from, static_cast<std::uint64_t>(j), 0);
        columns.end_column();
    }
    FileModel model;
    // The solution line may be absent: when no token follows the last column, the solution stays
    // empty and no fault is raised.
    if (in.next(token)) {
        for (;;) {
            const auto j = whole(in, token, "a column of the solution line", 0, n - 1);
            model.solution.push_back(static_cast<cidx>(j));
            // The first token was read by the test above, so the loop converts before it reads on.
            // It stops at the line's end, and no_more then treats a token on a later line as a
            // fault.
            if (!in.more_on_line()) break;
            in.next(token);
        }
        no_more(in, "the solution line");
    }
    model.columns = static_cast<std::uint64_t>(n);
    model.instance = columns.finish(m, [](std::uint64_t i) { return fmt::format("row {}", i); });
    return model;
}

}  // namespace kov::own
