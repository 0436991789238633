// Reader of the CVRP format: the sizes, one line per column (its cost, a
// bound no smaller than the cost, the 0-based rows it covers), then one line
// naming the columns of a known solution.
#pragma once

#include <string>

#include "core/records.hpp"

namespace kov {

// Reads the instance in `path` (`cols`, `rows` and `costs` filled) and the
// solution of its last line, costed with the instance's costs.
FileData parse_cvrp_instance(const std::string& path);

}  // namespace kov
