// What kov's own readers share: numbers read with the file's words for them,
// costs checked as a solve needs them, and the columns of an instance built
// as they are read, its memory checked as it grows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"
#include "core/wide_instance.hpp"
#include "parsing/own/reader.hpp"
#include "parsing/own/tokens.hpp"

namespace kov::own {

// Counts as messages show them: "63,009".
std::string counted(std::uint64_t x);

// The token `token` as a whole number of `low` to `high`; a fault naming it
// `what` ("the number of rows must be a whole number, not 'x'") otherwise.
std::int64_t whole(const TokenStream& in, std::string_view token, std::string_view what,
                   std::int64_t low, std::int64_t high);

// The token `token` as a number, a leading "+" allowed; a fault naming it
// `what` when it is none, or lies beyond double precision.
double number(const TokenStream& in, std::string_view token, std::string_view what);

// The token `token` as the cost of `column` (as the file names it): a number
// of 0 or more, finite, that double precision holds. 1 with `unit_costs`,
// once checked.
double cost(const TokenStream& in, std::string_view token, std::string_view column,
            bool unit_costs);

// Columns as a reader finds them, with their given costs, and the instance
// they make.
class ColumnsBuilder {
public:
    ColumnsBuilder(const TokenStream& in, const ReadOptions& options);

    // Adds the cost of the next column, `column` as the file names it; a
    // fault when the costs add up to more than the search can hold.
    void add_cost(double cost, std::string_view column);
    // Adds a row to the column being read.
    void add_row(wide_ridx row) {
        idxs_.push_back(row);
        if ((idxs_.size() & check_every) == 0) check_memory(0);
    }
    // Ends the column being read.
    void end_column() { begs_.push_back(idxs_.size()); }
    std::size_t columns() const { return begs_.size() - 1; }
    std::size_t nonzeros() const { return idxs_.size(); }
    // The rows of the columns read, in order, and where each column starts.
    std::vector<wide_ridx>& rows() { return idxs_; }
    std::vector<std::uint64_t>& starts() { return begs_; }

    // The instance of `rows` rows, after checking that every row is covered
    // (a fault naming the first that is not, as `row_name` names it) and
    // that the instance fits in memory.
    WideInstance finish(std::int64_t rows,
                        const std::function<std::string(std::uint64_t)>& row_name);
    // A fault when `rows` more rows and the nonzeros so far need more memory
    // than the process may use.
    void check_memory(std::uint64_t rows) const;

private:
    static constexpr std::size_t check_every = (std::size_t{1} << 22) - 1;
    const TokenStream& in_;
    std::uint64_t limit_;
    std::vector<wide_ridx> idxs_;
    std::vector<std::uint64_t> begs_{0};
    std::vector<double> costs_;
    double total_ = 0.0;
};

// The columns of rows listed row by row: row i lists the columns
// row_cols[row_begs[i]..row_begs[i + 1]), each below `n`. Into `out`'s
// column lists, each column's rows increasing.
void columns_from_rows(const std::vector<std::uint64_t>& row_begs,
                       const std::vector<cidx>& row_cols, std::size_t n, ColumnsBuilder& out);

}  // namespace kov::own
