// Value records passed between the readers, the solver and Python: a cover,
// a dual state, the result of a solve, and what a file reader returns.
#pragma once

#include <vector>

#include "core/instance.hpp"
#include "core/types.hpp"

namespace kov {

// A set of columns and its cost.
struct Solution {
    std::vector<cidx> idxs;   // chosen columns of the instance it belongs to
    float cost = 0.0f;        // cost of the solution
};

// Lagrangian multipliers, one per row, and the lower bound they prove.
struct DualState {
    std::vector<float> mults;  // multiplier of each row
    float lb = 0.0f;           // lower bound on the optimal cost
};

// What a solve returns: the best cover and the dual state reported with it.
struct KovResult {
    Solution sol;     // best solution found
    DualState dual;   // multipliers and bound of the first search
};

// What reading an instance file returns.
struct FileData {
    Instance inst;       // the instance read
    Solution init_sol;   // the initial solution read, or an empty one
};

}  // namespace kov
