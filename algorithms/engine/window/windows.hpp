// Large-neighbourhood improvement of a cover of an instance of any size with
// kov's search of at most 32767 rows: frees a window of rows few enough for
// an Instance (16-bit rows), keeps the cover's columns that touch none of
// them, and searches the rows left with the anytime search (the Lagrangian
// search of `run` and the local search, the tight bound and the
// neighbourhood search, on one thread), starting from what the cover had
// there. So the Lagrangian machinery works on instances beyond its 32767
// rows, a window at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/environment.hpp"
#include "core/instance.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// What one window search did.
struct WideWindowStep {
    double before = std::numeric_limits<double>::infinity();  // exact cost of the cover given
    double after = std::numeric_limits<double>::infinity();   // exact cost of cover()
    std::size_t free_rows = 0;  // rows of the sub-instance
    std::size_t free_cols = 0;  // columns of the sub-instance
    std::size_t next = 0;       // the first row the window did not take whole
    bool improved() const { return after < before; }
};

// One object per thread: it owns its buffers, reused from call to call.
class WideWindows {
public:
    // Frees the rows of `inst` from `first` on, in order and wrapping round,
    // each with every column of `cover` that covers it, while the rows that
    // no kept column covers stay at most `max_free` (cut to max_rows); then
    // searches those rows, over every column touching them cut to them, with
    // the anytime search under `env` (its settings, time limit, clock and
    // stop flag; its generator seeds the search) from the freed columns. `cover` must be a cover of `inst` without a column
    // listed twice. Afterwards cover() holds the cheaper of the two covers by
    // exact cost, without redundant columns when it is the new one.
    // With `order` (every row once), the rows are taken in that order from
    // its position `first` on.
    const WideWindowStep& operator()(const Environment& env, const WideInstance& inst,
                                     const std::vector<cidx>& cover, std::size_t first,
                                     std::size_t max_free, std::span<const wide_ridx> order = {});

    const std::vector<cidx>& cover() const { return result_; }
    const WideWindowStep& step() const { return step_; }

private:
    // Frees the rows from `first` on as operator() says, into free_rows_ and
    // freed_.
    void grow(const WideInstance& inst, std::size_t first, std::size_t max_free,
              std::span<const wide_ridx> order);
    // Builds sub_ from the free rows and the columns touching them.
    void build(const WideInstance& inst);

    WideWindowStep step_;
    std::vector<std::uint32_t> count_;    // per row: kept cover columns covering it; scratch
    std::vector<std::uint8_t> state_;     // per column: 0 out of the cover, 1 kept, 2 freed
    std::vector<wide_ridx> free_rows_;    // the free rows, in increasing order once built
    std::vector<std::int32_t> row_new_;   // per row: its sub row, or -1
    std::vector<std::uint32_t> col_seen_; // per column: stamp of the last build
    std::uint32_t stamp_ = 0;
    std::vector<cidx> freed_;             // cover columns freed
    std::vector<cidx> sub_cols_;          // sub column -> column of inst
    std::vector<ridx> list_;              // one column's free rows, renumbered
    Instance sub_;
    std::vector<double> sub_given_;       // the given cost of each sub column
    std::vector<cidx> result_;
};

}  // namespace kov
