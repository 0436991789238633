// kov's SCP reader: "m n" on the first line, the n column costs, then for each
// row its column count and its columns, numbered from 1. Numbers may be
// spread over lines as they like; nothing may follow the last row.
#include <fmt/format.h>

#include <algorithm>

#include "parsing/own/parts.hpp"
#include "parsing/own/readers.hpp"

namespace kov::own {

namespace {

// The largest signed 32-bit value. As the ceiling of both counts it lets i + 1, the row number
// that read_scp stores in a mark, fit a std::uint32_t.
constexpr std::int64_t most = 2147483647;

}  // namespace

// Blank lines before the counts are passed over, since tokens are split at any white space, but n
// must stand on the line of m.
std::pair<std::int64_t, std::int64_t> read_counts(TokenStream& in) {
    std::string_view token;
    if (!in.next(token)) in.fail_file("the file is empty: it should start with the counts 'rows columns'");
    const auto m = whole(in, token, "the number of rows", 0, most);
    // The line check comes first: calling next() at once could take a token of a later line, and
    // fail() would then name that line instead of the one that lacks its second count.
    if (!in.more_on_line() || !in.next(token))
        in.fail("the first line should hold the two counts 'rows columns'");
    const auto n = whole(in, token, "the number of columns", 0, most);
    if (in.more_on_line()) {
        in.next(token);
        in.fail(fmt::format("the first line should hold only the two counts 'rows columns', "
                            "not also '{}'",
                            token));
    }
    return {m, n};
}

FileModel read_scp(TokenStream& in, const ReadOptions& options) {
    const auto [m, n] = read_counts(in);
    ColumnsBuilder columns(in, options);
    std::string_view token;
    for (std::int64_t j = 0; j < n; ++j) {
        if (!in.next(token))
            in.fail_file(fmt::format("the file ends after {} of {} column costs",
                                     counted(static_cast<std::uint64_t>(j)),
                                     counted(static_cast<std::uint64_t>(n))));
        const std::string name = std::to_string(j + 1);
        columns.add_cost(cost(in, token, name, options.unit_costs), name);
    }
    // The columns of row i run from row_cols[row_begs[i]] up to, but not including, position
    // row_begs[i + 1]: rows of 2 and 3 columns give 0, 2, 5.
    std::vector<std::uint64_t> row_begs{0};
    std::vector<cidx> row_cols;
    // Each entry is the 1-based number of the last row that listed the column, 0 for none, so
    // nothing is cleared between rows. If row 3 lists column 5 twice, the first sets seen[4] to 3
    // and the second finds 3 and fails; row 4 finds 3 there and goes on.
    std::vector<std::uint32_t> seen(static_cast<std::size_t>(n), 0);  // n costs were read
    for (std::int64_t i = 0; i < m; ++i) {
        if (!in.next(token))
            in.fail_file(fmt::format("the file ends after {} of {} rows",
                                     counted(static_cast<std::uint64_t>(i)),
                                     counted(static_cast<std::uint64_t>(m))));
        // A row has at most n different columns, which bounds the count; zero is let through to
        // get its own message below.
        const auto k = whole(in, token, fmt::format("the column count of row {}", i + 1), 0, n);
        if (k == 0) in.fail(fmt::format("row {} lists no column, so no cover exists", i + 1));
        for (std::int64_t t = 0; t < k; ++t) {
            if (!in.next(token))
                in.fail_file(fmt::format("the file ends in row {} of {}, after {} of its {} columns",
                                         counted(static_cast<std::uint64_t>(i + 1)),
                                         counted(static_cast<std::uint64_t>(m)), t, k));
            const auto j = whole(in, token, fmt::format("a column of row {}", i + 1), 1, n);
            auto& mark = seen[static_cast<std::size_t>(j - 1)];
            if (mark == static_cast<std::uint32_t>(i + 1))
                in.fail(fmt::format("row {} lists column {} twice", i + 1, j));
            mark = static_cast<std::uint32_t>(i + 1);
            row_cols.push_back(static_cast<cidx>(j - 1));
        }
        row_begs.push_back(row_cols.size());
    }
    if (in.next(token))
        in.fail(fmt::format("'{}' follows the last of the {} rows: the file holds more than "
                            "its counts say",
                            token.substr(0, 30), counted(static_cast<std::uint64_t>(m))));
    seen = {};
    columns_from_rows(row_begs, row_cols, static_cast<std::size_t>(n), columns);
    row_begs = {};
    row_cols = {};
    FileModel model;
    model.columns = static_cast<std::uint64_t>(n);
    model.instance =
        columns.finish(m, [](std::uint64_t i) { return fmt::format("row {}", i + 1); });
    return model;
}

}  // namespace kov::own
