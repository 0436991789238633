// Windows of a cover: frees rows of an instance, each with every cover
// column covering it, while the rows that no kept column covers stay few
// enough for an Instance (16-bit rows), and cuts them out as a sub-instance
// with the freed columns as its cover. The run searches the sub-instance with
// the search of 16-bit rows and joins what it finds to the kept columns; so
// the Lagrangian search works on instances beyond its 32767 rows, a window at
// a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "algorithms/engine/cover.hpp"
#include "algorithms/engine/window/sub_instance.hpp"
#include "core/exact_sum.hpp"
#include "core/instance.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// What one window did.
struct WindowStep {
    double before = std::numeric_limits<double>::infinity();  // exact cost of the cover given
    double after = std::numeric_limits<double>::infinity();   // exact cost of cover()
    std::size_t free_rows = 0;  // rows of the sub-instance
    std::size_t free_cols = 0;  // columns of the sub-instance
    std::size_t next = 0;       // the first row the window did not take whole
    bool improved() const { return after < before; }
};

// One object per thread: it owns its buffers, reused from call to call.
// Inst: Instance, or WideInstance for more rows.
template <typename Inst>
class Windows {
public:
    using Row = row_index_t<Inst>;

    // Frees the rows of `inst` from `first` on, in order and wrapping round,
    // each with every column of `cover` that covers it, while the rows that
    // no kept column covers stay at most `max_free` (cut to max_rows), and
    // builds sub() from them and every column touching them, cut to them.
    // With `order` (every row once), the rows are taken in that order from
    // its position `first` on. `cover` must be a cover of `inst` without a
    // column listed twice, `given` hold one given cost per column. Returns
    // false when no row was freed.
    bool open(const Inst& inst, std::span<const double> given, const std::vector<cidx>& cover,
              std::size_t first, std::size_t max_free, std::span<const Row> order = {});

    // The window as a sub-instance, its given costs and the freed columns'
    // cover of it (sub columns).
    const Instance& sub() const { return sub_.sub(); }
    const std::vector<double>& sub_given() const { return sub_.given(); }
    const std::vector<cidx>& start() const { return start_; }

    // Joins `found`, a cover of sub() (empty for none), to the kept columns:
    // afterwards cover() holds the cheaper of it and the cover given, by
    // exact cost, without redundant columns when it is the new one.
    const WindowStep& close(const Inst& inst, std::span<const double> given,
                            const std::vector<cidx>& found);

    const std::vector<cidx>& cover() const { return step_.improved() ? result_ : given_cover_; }
    const WindowStep& step() const { return step_; }

private:
    void grow(const Inst& inst, std::size_t first, std::size_t max_free,
              std::span<const Row> order);

    WindowStep step_;
    std::vector<std::uint8_t> state_;     // per column: 0 out of the cover, 1 kept, 2 freed
    std::vector<Row> free_rows_;          // the free rows
    std::vector<cidx> freed_;             // cover columns freed
    std::vector<cidx> start_;
    SubInstance<Inst, Instance> sub_;
    // Its counts are the window's too: per row, the kept cover columns
    // covering it, between open() and close(), whose drop starts them anew.
    RedundantDrop drop_;
    std::vector<cidx> given_cover_;       // the cover given
    std::vector<cidx> result_;            // a cheaper cover, once close() found one
};

}  // namespace kov
