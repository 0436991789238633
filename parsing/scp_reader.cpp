#include "parsing/scp_reader.hpp"

#include <limits>
#include <stdexcept>
#include <vector>

#include "parsing/line_reader.hpp"

namespace kov {

namespace {

// The file lists the columns of each row; the instance wants the rows of
// each column. Gathering the row blocks flat and transposing them once costs
// two passes over contiguous arrays instead of n growing lists. `col_next`
// holds one zero per column on entry.
void transpose_rows(const std::vector<cidx>& entries, const std::vector<std::uint64_t>& row_ends,
                    std::vector<std::uint64_t>& col_next, SparseBinMat<ridx>& cols) {
    for (cidx j : entries) ++col_next[static_cast<std::size_t>(j)];
    cols.begs.resize(col_next.size() + 1);
    for (std::size_t j = 0; j < col_next.size(); ++j) {
        cols.begs[j + 1] = cols.begs[j] + col_next[j];
        col_next[j] = cols.begs[j];
    }
    cols.idxs.resize(entries.size());
    std::uint64_t e = 0;
    for (std::size_t i = 0; i < row_ends.size(); ++i)
        for (; e < row_ends[i]; ++e)
            cols.idxs[col_next[static_cast<std::size_t>(entries[e])]++] = static_cast<ridx>(i);
}

// Reads the m row blocks into `cols`.
void read_row_blocks(FileLineReader& reader, ridx nrows, std::vector<std::uint64_t>& col_next,
                     SparseBinMat<ridx>& cols) {
    auto ncols = static_cast<cidx>(col_next.size());
    std::vector<cidx> entries;
    entries.reserve(reader.capacity_for(std::numeric_limits<std::int64_t>::max(), 2));
    std::vector<std::uint64_t> row_ends;
    row_ends.reserve(reader.capacity_for(nrows, 2));
    for (ridx i = 0; i < nrows; ++i) {
        auto line = reader.next_line();
        auto count = parse_num<cidx>(line);
        if (!line.empty()) throw std::invalid_argument("Invalid file format: not a SCP instance?");
        for (cidx k = 0; k < count; ++k) {
            if (line.empty()) line = reader.next_line();
            auto j = parse_num<cidx>(line);
            if (j < 1 || j > ncols)
                throw std::invalid_argument("Invalid column index: not a SCP instance?");
            entries.push_back(j - 1);
        }
        row_ends.push_back(entries.size());
    }
    transpose_rows(entries, row_ends, col_next, cols);
}

}  // namespace

Instance parse_scp_instance(const std::string& path) {
    FileLineReader reader(path);
    auto [nrows, ncols] = read_header(reader);
    Instance inst;

    std::string_view line;
    inst.costs.reserve(reader.capacity_for(ncols, 2));
    for (cidx j = 0; j < ncols; ++j) {
        if (line.empty()) line = reader.next_line();
        inst.costs.push_back(parse_num<float>(line));
    }
    // Sized before any row is read, so that a negative n fails here, with
    // std::length_error.
    std::vector<std::uint64_t> col_next(static_cast<std::size_t>(ncols));
    read_row_blocks(reader, nrows, col_next, inst.cols);
    fill_exact_rows_from_cols(inst.cols, nrows, inst.rows);
    return inst;
}

}  // namespace kov
