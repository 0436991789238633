// The greedy of the bound engine on instances of 32-bit rows: the choice of
// the search's greedy (the column of least score, its score cost over the
// rows it newly covers, the score cost of a covered row's columns rising by
// its multiplier), made from a heap whose entries are scored again only when
// they come up. The search's greedy scans a window of every open candidate
// at each pick, which is quadratic once hundreds of thousands of rows are
// open; scores only rise as rows are covered, so the heap's least entry,
// scored again and no higher than the next, is the least of all.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "algorithms/engine/cover.hpp"
#include "core/types.hpp"

namespace kov {

// Inst: Instance or WideInstance. One object per thread: it owns its
// buffers, reused from call to call.
template <typename Inst>
class LazyGreedy {
public:
    // Builds a cover of `inst` from nothing, each column's score cost
    // `score_costs` plus the multipliers `mults` (one per row) of its rows
    // covered so far, then drops its redundant columns, dearest first.
    // Returns the cover's cost, summed in single precision as the search's
    // greedy sums it; the columns go to `cover`.
    float operator()(const Inst& inst, const std::vector<float>& mults,
                     const std::vector<float>& score_costs, std::vector<cidx>& cover);

private:
    std::vector<std::uint8_t> covered_;           // per row
    std::vector<std::pair<float, cidx>> heap_;    // (score when pushed, column)
    RedundantDrop drop_;
};

}  // namespace kov
