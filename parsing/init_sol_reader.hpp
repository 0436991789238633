// Reader of initial-solution files: one line holding a cost and then the
// 0-based columns of the solution.
#pragma once

#include <string>

#include "core/records.hpp"

namespace kov {

// Reads the first line of `path`; the rest of the file is ignored. The cost
// is taken as written and the columns are not checked against any instance.
Solution parse_init_sol(const std::string& path);

}  // namespace kov
