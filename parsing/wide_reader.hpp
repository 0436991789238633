// kov's own readers for instances of any size (WideInstance: up to 2^31 - 1
// rows), plain or gzip-compressed, read as they are decompressed without a
// copy on disk: the SCP and RAIL formats of the OR-Library, the set covering
// part of MPS models and the hitting-set format of the PACE 2025 challenge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/wide_instance.hpp"

namespace kov {

enum class WideFormat : std::uint8_t {
    scp,   // "m n", the n costs, then each row: its column count and its columns (from 1)
    rail,  // "m n", then each column: its cost, its row count and its rows (from 1)
    hs,    // "p hs <elements> <sets>", then each set's elements (from 1) on a line of its
           // own; "c" lines are comments. The sets are the rows to hit, the elements the
           // columns, each at cost 1: a cover is a hitting set.
    mps,   // the set covering part of an MPS model: its constraint rows and their columns
};

const char* wide_format_name(WideFormat format);  // "SCP", "RAIL", "HS", "MPS"
std::optional<WideFormat> wide_format_named(std::string_view name);

// Reads the instance of the file at `path` in `format`, prepared; every cost
// 1 with `unit_costs`. Throws std::runtime_error naming the file and the
// line of a fault, or how far a file cut short got ("the file ends after
// 41,203 of 63,009 columns"), and std::invalid_argument for an instance that
// WideInstance::prepare refuses.
WideInstance read_wide_instance(const std::string& path, WideFormat format, bool unit_costs);

// Whether the file at `path` starts as a gzip stream does.
bool is_gzip(const std::string& path);

}  // namespace kov
