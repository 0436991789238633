// Index types and the sentinel value shared by the whole solver.
#pragma once

#include <cstdint>
#include <limits>

namespace kov {

// Row index: instances have at most 32767 rows.
using ridx = std::int16_t;
// Column index.
using cidx = std::int32_t;

// Largest finite float; stands for a bound or value not known yet.
inline constexpr float float_max = std::numeric_limits<float>::max();

}  // namespace kov
