// Reader of the set covering part of an MPS file: every constraint row is a row
// to cover, and a column covers the rows it is listed in, at its objective cost.
#pragma once

#include <string>

#include "core/instance.hpp"

namespace kov {

// Reads the instance in `path` with `cols`, `rows` and `costs` filled. Senses,
// constraint values, right-hand sides, ranges and bounds are not read. Lines
// whose first character other than white space is "*" are comments.
Instance parse_mps_instance(const std::string& path);

}  // namespace kov
