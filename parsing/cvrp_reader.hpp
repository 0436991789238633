// Reader of the CVRP format: one line per column (cost, a bound no smaller than
// the cost, 0-based rows), then a line naming the columns of a known solution.
#pragma once

#include <string>

#include "core/records.hpp"

namespace kov {

// Reads the instance in `path` (`cols`, `rows` and `costs` filled) and the
// solution of its last line, costed with the instance's costs.
FileData parse_cvrp_instance(const std::string& path);

}  // namespace kov
