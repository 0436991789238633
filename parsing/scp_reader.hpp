// Reader of the SCP format (OR-Library): the sizes, the n column costs, then
// for each row its count and the 1-based columns that cover it.
#pragma once

#include <string>

#include "core/instance.hpp"

namespace kov {

// Reads the instance in `path` with `cols`, `rows` and `costs` filled. Each
// column lists its rows in increasing order, repeats included.
Instance parse_scp_instance(const std::string& path);

}  // namespace kov
