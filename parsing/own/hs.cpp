// kov's reader of the PACE 2025 hitting-set format: "c" comment lines, the
// line "p hs <elements> <sets>", then one set per line, its elements from 1.
// The sets are the rows to hit and the elements the columns, each of cost 1.
// Elements that no set holds cover nothing: they are left out, so that a
// header's count costs no memory the file does not fill.
#include <fmt/format.h>

#include <algorithm>

#include "parsing/own/parts.hpp"
#include "parsing/own/readers.hpp"

namespace kov::own {

namespace {

constexpr std::int64_t most = 2147483647;

}  // namespace

FileModel read_hs(TokenStream& in, const ReadOptions& options) {
    std::string_view token;
    std::int64_t n = -1, m = -1;
    while (in.next(token)) {
        if (token == "c") {
            in.skip_line();
            continue;
        }
        if (token != "p" || !in.more_on_line() || !in.next(token) || token != "hs")
            in.fail("the first line that is not a comment must be 'p hs <elements> <sets>'");
        if (!in.more_on_line() || !in.next(token))
            in.fail("the line 'p hs <elements> <sets>' lacks its counts");
        n = whole(in, token, "the number of elements", 0, most);
        if (!in.more_on_line() || !in.next(token))
            in.fail("the line 'p hs <elements> <sets>' lacks the number of sets");
        m = whole(in, token, "the number of sets", 0, most);
        if (in.more_on_line()) {
            in.next(token);
            in.fail(fmt::format("the line 'p hs <elements> <sets>' holds also '{}'",
                                token.substr(0, 30)));
        }
        break;
    }
    if (n < 0) in.fail_file("the file has no line 'p hs <elements> <sets>'");
    std::vector<std::uint64_t> row_begs{0};
    std::vector<cidx> row_cols;
    std::vector<cidx> set;
    std::int64_t sets = 0;
    while (in.next(token)) {
        if (token == "c" && in.began_line()) {
            in.skip_line();
            continue;
        }
        if (sets == m)
            in.fail(fmt::format("a set beyond the {} the header says", counted(static_cast<std::uint64_t>(m))));
        ++sets;
        set.clear();
        for (;;) {
            const auto e = whole(in, token, fmt::format("an element of set {}", sets), 1, n);
            set.push_back(static_cast<cidx>(e - 1));
            if (!in.more_on_line()) break;
            in.next(token);
        }
        row_cols.insert(row_cols.end(), set.begin(), set.end());
        std::sort(set.begin(), set.end());
        auto twice = std::adjacent_find(set.begin(), set.end());
        if (twice != set.end())
            in.fail(fmt::format("set {} lists element {} twice", sets, *twice + 1));
        row_begs.push_back(row_cols.size());
    }
    if (sets < m)
        in.fail_file(fmt::format("the file ends after {} of {} sets",
                                 counted(static_cast<std::uint64_t>(sets)),
                                 counted(static_cast<std::uint64_t>(m))));
    FileModel model;
    model.columns = static_cast<std::uint64_t>(n);
    // The elements some set holds, in order: a bitmap when it is no larger
    // than the file, a sorted copy of the sets otherwise.
    std::vector<cidx> used;
    bool all_used = false;
    const auto declared = static_cast<std::uint64_t>(n);
    if (declared / 8 <= in.bytes_read()) {
        std::vector<std::uint8_t> held(static_cast<std::size_t>(n), 0);
        for (cidx e : row_cols) held[static_cast<std::size_t>(e)] = 1;
        all_used = std::find(held.begin(), held.end(), 0) == held.end();
        if (!all_used)
            for (std::size_t e = 0; e < held.size(); ++e)
                if (held[e]) used.push_back(static_cast<cidx>(e));
    } else {
        used = row_cols;
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
        all_used = used.size() == declared;
    }
    std::size_t kept = static_cast<std::size_t>(n);
    if (!all_used) {
        for (cidx& e : row_cols)
            e = static_cast<cidx>(std::lower_bound(used.begin(), used.end(), e) - used.begin());
        kept = used.size();
        model.file_columns = std::move(used);
    }
    ColumnsBuilder columns(in, options);
    for (std::size_t j = 0; j < kept; ++j) columns.add_cost(1.0, "");
    columns_from_rows(row_begs, row_cols, kept, columns);
    row_begs = {};
    row_cols = {};
    model.instance =
        columns.finish(m, [](std::uint64_t i) { return fmt::format("set {}", i + 1); });
    return model;
}

}  // namespace kov::own
