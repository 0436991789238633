// The sizes and values the solver handles, and the ranges in which its
// settings make sense: stated once here, checked by the solver and its
// callers, and shown to users from here.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/environment.hpp"
#include "core/types.hpp"

namespace kov {

// Rows: row indices are 16-bit (ridx).
inline constexpr std::uint64_t max_rows = 32767;
// Rows of kov's own path for larger instances (WideInstance): 32-bit indices.
inline constexpr std::uint64_t max_wide_rows = 2147483647;
// Columns: indices are 32-bit (cidx), and the largest one is kept free to
// mark a removed column.
inline constexpr std::uint64_t max_columns = 2147483647;
// The absolute values of all costs together: multipliers, bounds and greedy
// scores are sums of costs in single precision, and below this none of them
// can overflow.
inline constexpr double max_cost_total = 1e30;

// Where a setting of Environment makes sense: between `low` and `high`, each
// end included or not. Values outside break the search or make it
// meaningless (a fixing share above 1, a growth factor that does not grow,
// a negative slack), though the search itself accepts them.
struct SettingRange {
    const char* name;      // the Environment field
    double low;
    double high;
    bool low_included;
    bool high_included;
    const char* meaning;   // what the setting is, in a few words
};

// The ranges of every bounded setting of Environment.
const std::vector<SettingRange>& setting_ranges();

// The range as users read it, e.g. "from 0 to 1" or "above 1".
std::string range_text(const SettingRange& range);

// Checks the settings of `env` against setting_ranges(); std::invalid_argument
// naming the first setting outside its range, its value and the range.
void check_settings(const Environment& env);

}  // namespace kov
