/*
 * Parses one line of numbers: the first becomes the cost, the rest, possibly none, the column
 * indices.
 */
#include "parsing/init_sol_reader.hpp"

#include "parsing/line_reader.hpp"

namespace kov {

Solution parse_init_sol(const std::string& path) {
    FileLineReader reader(path);
    auto line = reader.next_line();
    Solution sol;
    sol.cost = parse_num<float>(line);
    while (!line.empty()) sol.idxs.push_back(parse_num<cidx>(line));
    return sol;
}

}  // namespace kov
