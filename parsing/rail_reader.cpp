#include "parsing/rail_reader.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "parsing/line_reader.hpp"

namespace kov {

namespace {

[[noreturn]] void throw_not_rail() {
    throw std::invalid_argument("Invalid file format: not a RAIL instance?");
}

// A wrong number of row tokens is reported before anything wrong inside
// them; the single pass below meets a bad token first, so it asks here.
void check_token_count(std::string_view rows, ridx count) {
    std::vector<std::string_view> tokens;
    split_tokens(rows, tokens);
    if (static_cast<std::int64_t>(tokens.size()) != count) throw_not_rail();
}

// Appends the rows listed in the rest of a column line, which must hold
// exactly `count` tokens.
void read_column_rows(std::string_view rows, ridx count, ridx nrows, std::vector<ridx>& idxs) {
    std::int64_t tokens = 0;
    const char* p = rows.data();
    const char* end = p + rows.size();
    for (;;) {
        while (p < end && is_space(*p)) ++p;
        if (p == end) break;
        ++tokens;
        // The token converts from its first character to the end of its
        // digits; what follows the digits inside the token is ignored.
        std::string_view token(p, static_cast<std::size_t>(end - p));
        ridx row;
        try {
            row = parse_num<ridx>(token);
        } catch (const std::exception&) {
            check_token_count(rows, count);
            throw;
        }
        if (row < 1 || row > nrows) {
            check_token_count(rows, count);
            throw_not_rail();
        }
        idxs.push_back(static_cast<ridx>(row - 1));
        p = token.data();
        while (p < end && !is_space(*p)) ++p;
    }
    if (tokens != count) throw_not_rail();
}

}  // namespace

Instance parse_rail_instance(const std::string& path) {
    FileLineReader reader(path);
    auto [nrows, ncols] = read_header(reader);
    Instance inst;
    // A column line takes at least four bytes, a row number two.
    inst.costs.reserve(reader.capacity_for(ncols, 4));
    inst.cols.begs.reserve(reader.capacity_for(ncols, 4) + 1);
    inst.cols.idxs.reserve(reader.capacity_for(std::numeric_limits<std::int64_t>::max(), 2));
    for (cidx j = 0; j < ncols; ++j) {
        auto line = reader.next_line();
        inst.costs.push_back(parse_num<float>(line));
        auto count = parse_num<ridx>(line);
        read_column_rows(line, count, nrows, inst.cols.idxs);
        inst.cols.begs.push_back(inst.cols.idxs.size());
    }
    // The reservation was an upper bound; only the pages written count in
    // memory, but the instance should not carry the address space along.
    inst.cols.idxs.shrink_to_fit();
    fill_exact_rows_from_cols(inst.cols, nrows, inst.rows);
    return inst;
}

}  // namespace kov
