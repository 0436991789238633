// Reader of the set covering part of an MPS file: the constraint rows become
// the rows to cover, and each column covers the rows it is listed in, at the
// cost of its objective coefficient. Senses, values, right-hand sides, ranges
// and bounds are not read.
#pragma once

#include <string>

#include "core/instance.hpp"

namespace kov {

// Reads the instance in `path` with `cols`, `rows` and `costs` filled. Lines
// whose first character other than white space is "*" are comments.
Instance parse_mps_instance(const std::string& path);

}  // namespace kov
