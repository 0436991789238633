// The faults of input that callers tell apart by type: an instance that is
// not consistent, and columns that are no cover of it. Both are
// std::invalid_argument, as the search raises them.
#pragma once

#include <stdexcept>

namespace kov {

// An instance that fails check_instance; the message names the first fault.
struct InvalidInstance : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Columns that are no cover of their instance (a column out of range or
// listed twice, a row left uncovered); the message names the first fault.
struct InvalidCover : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

}  // namespace kov
