// kov's own readers of instance files, for every size and for the user's
// exact costs: the SCP and RAIL formats of the OR-Library, the CVRP format,
// MPS models and the hitting-set format of the PACE 2025 challenge, plain or
// gzip-compressed, read as they are decompressed. Each cost is kept as the
// file writes it, in double precision. A fault is named with the file, the
// line and the row or column as the file numbers them; memory grows with what
// the file holds, never with what its header claims.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

enum class FileFormat : std::uint8_t {
    scp,   // "m n", the n costs, then each row: its column count and its columns (from 1)
    rail,  // "m n", then one line per column: its cost, its row count and its rows (from 1)
    cvrp,  // "m n", then one line per column: its cost, a second cost not below it and its
           // rows (from 0); then one line of a cover's columns (from 0)
    hs,    // "p hs <elements> <sets>", then each set's elements (from 1) on a line of its
           // own; "c" lines are comments. The sets are the rows to hit, the elements the
           // columns, each at cost 1: a cover is a hitting set.
    mps,   // an MPS model (fixed or free), read as the set covering model it states
};

const char* file_format_name(FileFormat format);  // "SCP", "RAIL", "CVRP", "HS", "MPS"
std::optional<FileFormat> file_format_named(std::string_view name);

// What reading an MPS model made of it. Rows that no cover can violate are
// dropped: L rows whose positive coefficients sum to at most the right-hand
// side, G rows whose right-hand side is at most the sum of their negative
// coefficients, free N rows beyond the objective, and rows whose only
// violation would take more columns than an irredundant cover has (one per
// covering row: an L row of 13,791 ones bounded by 9256 over 2536 covering
// rows). Each other row that needs one of its columns (a lower limit above 0,
// or an upper one below 0) becomes a row to cover; when it says more than
// that, the instance is only the model's covering relaxation.
struct MpsModel {
    std::uint64_t dropped_rows = 0;         // rows no cover can violate, free rows
    std::uint64_t relaxed_equalities = 0;   // E rows taken as ">= 1"
    std::uint64_t relaxed_rows = 0;         // other rows stricter than ">= 1", taken as it
    std::uint64_t left_out_rows = 0;        // rows that limit their columns and need none
    std::uint64_t bounds = 0;               // bounds other than binary (BV, UP 1, LO 0)
    std::uint64_t continuous_columns = 0;   // columns neither in integer markers nor BV
    std::uint64_t objective_constants = 0;  // nonzero right-hand sides of the objective
    std::uint64_t other_sections = 0;       // sections that change a model (SOS, quadratic, ...)
    bool maximise = false;                  // OBJSENSE MAX

    // Whether the model is a set covering model: nothing but covering rows
    // and rows dropped, binary columns, a minimised objective.
    bool is_covering() const {
        return relaxed_equalities == 0 && relaxed_rows == 0 && left_out_rows == 0 &&
               bounds == 0 && continuous_columns == 0 && objective_constants == 0 &&
               other_sections == 0 && !maximise;
    }
};

struct ReadOptions {
    bool unit_costs = false;  // every cost 1
    std::string name;         // the file as messages name it; empty: its path
    // Refuse an instance that needs more memory than this; 0: what the
    // process may use (core/memory.hpp).
    std::uint64_t memory_limit = 0;
};

// An instance as a file states it.
struct FileModel {
    WideInstance instance;           // prepared, with the given costs
    std::vector<cidx> file_columns;  // the file's column (from 0) of each instance column,
                                     // where columns that cover nothing were left out; empty
                                     // when every column is kept
    std::uint64_t columns = 0;       // the columns the file numbers
    std::vector<cidx> solution;      // a CVRP file's cover (file columns, from 0)
    MpsModel mps;                    // what reading an MPS model made of it
};

// Reads the file at `path` in `format`. std::runtime_error naming the file,
// the line and the fault ("the file ends after 41,203 of 63,009 columns"
// where it is cut short), also for an instance that needs more memory than
// the process may use ("needs 31 GB, ...").
FileModel read_file_model(const std::string& path, FileFormat format,
                          const ReadOptions& options = {});

// Whether the file at `path` starts as a gzip stream does.
bool is_gzip(const std::string& path);

}  // namespace kov
