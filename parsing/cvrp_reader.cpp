/*
 * Reads an instance file front to back through one FileLineReader: the header gives the counts,
 * one line per column follows, then the solution line. The order matters, as rows are checked
 * against the header and the solution is costed from the costs already read. The row lists are
 * built last, from the finished columns.
 */
#include "parsing/cvrp_reader.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "parsing/line_reader.hpp"

namespace kov {

namespace {

[[noreturn]] void throw_not_cvrp() {
    throw std::invalid_argument("Invalid file format: not a CVRP instance?");
}

void read_column(std::string_view line, ridx nrows, Instance& inst) {
    auto cost = parse_num<float>(line);
    inst.costs.push_back(cost);
    // The second number is compared and then dropped: "5 5" passes, "5 3" is refused.
    if (cost > parse_num<float>(line)) throw_not_cvrp();
    while (!line.empty()) {
        auto row = parse_num<ridx>(line);
        if (row < 0 || row >= nrows) throw_not_cvrp();
        inst.cols.idxs.push_back(row);
    }
    inst.cols.begs.push_back(inst.cols.idxs.size());
}

// The solution's cost is summed from the columns' costs, so every column it
// names must exist.
void read_solution(std::string_view line, const std::vector<float>& costs, Solution& sol) {
    auto ncols = static_cast<cidx>(costs.size());
    while (!line.empty()) {
        auto j = parse_num<cidx>(line);
        if (j < 0 || j >= ncols)
            throw std::invalid_argument(fmt::format(
                "Invalid file format: the solution line of the CVRP file names column {}, but "
                "the instance has {} columns.",
                j, ncols));
        sol.idxs.push_back(j);
        sol.cost += costs[static_cast<std::size_t>(j)];
    }
}

}  // namespace

FileData parse_cvrp_instance(const std::string& path) {
    FileLineReader reader(path);
    auto [nrows, ncols] = read_header(reader);
    FileData data;
    // A column line takes at least four bytes, a row index two.
    data.inst.costs.reserve(reader.capacity_for(ncols, 4));
    // One more than the columns, for the leading 0.
    data.inst.cols.begs.reserve(reader.capacity_for(ncols, 4) + 1);
    // A file with too few lines yields empty ones here, on which parse_num throws.
    for (cidx j = 0; j < ncols; ++j) read_column(reader.next_line(), nrows, data.inst);
    // A file that ends after its columns gives an empty solution of cost 0.
    read_solution(reader.next_line(), data.inst.costs, data.init_sol);
    fill_exact_rows_from_cols(data.inst.cols, nrows, data.inst.rows);
    return data;
}

}  // namespace kov
