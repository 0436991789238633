// What the MPS reader leaves out of a model: a scan of a whole MPS file that
// counts each part of its model that a covering instance cannot hold, so that
// a caller can tell when the instance read is only the file's covering
// relaxation (every row >= 1, coefficients 1, binary columns, minimised).
#pragma once

#include <cstdint>
#include <string>

namespace kov {

// Parts of an MPS model beyond a covering model, counted. All zero and false
// for G rows with right-hand side 1, coefficients 1 and binary integer
// columns under a minimised objective.
struct MpsModelCheck {
    std::uint64_t equality_rows = 0;       // E rows, which the reader takes as >=
    std::uint64_t less_rows = 0;           // L rows, which the reader takes as >=
    std::uint64_t extra_objectives = 0;    // N rows after the first (the reader keeps the last)
    std::uint64_t coefficients = 0;        // constraint entries whose value is not 1
    std::uint64_t skipped_lines = 0;       // column lines the reader skips: a value written
                                           // with a leading "+" or "."
    std::uint64_t rhs = 0;                 // constraint rows whose right-hand side is not 1
                                           // (a row without an entry has 0)
    std::uint64_t objective_constants = 0; // nonzero right-hand sides of the objective row
    std::uint64_t ranges = 0;              // entries of the RANGES section
    std::uint64_t bounds = 0;              // bounds other than BV, UP 1 and LO 0
    std::uint64_t continuous_columns = 0;  // columns outside the integer markers
    std::uint64_t other_sections = 0;      // sections the reader ignores that change a
                                           // model (SOS, quadratic, indicators, ...)
    bool maximise = false;                 // OBJSENSE MAX

    bool operator==(const MpsModelCheck&) const = default;
};

// Scans the MPS file `path` to its end (or ENDATA). Lines are taken as the
// reader takes them: trimmed, comments ("*") skipped, names compared exactly.
// Never fails on the content, which the reader judges; only a file that
// cannot be opened or read throws std::invalid_argument.
MpsModelCheck check_mps_model(const std::string& path);

}  // namespace kov
