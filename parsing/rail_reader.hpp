// Reader of the RAIL format: the sizes, then one line per column holding its
// cost, its row count and the 1-based rows it covers.
#pragma once

#include <string>

#include "core/instance.hpp"

namespace kov {

// Reads the instance in `path` with `cols`, `rows` and `costs` filled. Each
// column keeps its rows in file order, repeats included.
Instance parse_rail_instance(const std::string& path);

}  // namespace kov
