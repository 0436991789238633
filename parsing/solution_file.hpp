// Solution files as kov's commands read them: the first line holds the cost
// and then the 0-based columns. Unlike the initial-solution reader of the
// search, faults are named plainly, and the cost keeps double precision.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/types.hpp"

namespace kov {

// A solution file that cannot be read as one; the message says what is
// wrong ("it is empty; ..."), for the caller to name the file.
struct SolutionFileError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

struct SolutionFile {
    double cost = 0.0;           // the stated cost
    std::vector<cidx> columns;   // the columns, as listed
    std::uint64_t more_lines = 0;  // lines of text after the first, which are not read
};

// Reads the solution file at `path`. Throws SolutionFileError for a file
// that cannot be opened, is empty, is not text, has a blank first line, or
// holds something other than a number for the cost or a whole number in
// range for a column.
SolutionFile read_solution_file(const std::string& path);

}  // namespace kov
