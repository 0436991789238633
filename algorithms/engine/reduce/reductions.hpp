// Reductions of an instance before any search, repeated until none applies:
// a row that holds every column of another row goes (covering the other
// covers it), a row of one column takes that column, as does a column of
// cost 0, a column whose rows lie within another's at no lower cost goes,
// and so does a column that covers nothing; then the small components of
// what is left are solved apart (components.hpp). What is left has the same
// optimum, less the cost of the columns taken: covers and bounds map back
// and forth, and a bound of the reduced instance plus that cost bounds the
// given one. Written once for both row types.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/exact_sum.hpp"
#include "core/instance.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// Inst: Instance, or WideInstance for more rows.
template <typename Inst>
struct Reduction {
    using Row = row_index_t<Inst>;

    // Nothing is removed: `instance` is empty, the given one serves. Also
    // when the reductions remove less than a quarter of the entries of an
    // instance of over 2^20: the copy would raise the peak memory by more
    // than a smaller search saves.
    bool identity = true;
    Inst instance;                // the reduced instance, prepared (unless identity)
    std::vector<double> given;    // its columns' given costs (unless identity)
    std::vector<cidx> column_of;  // reduced column -> given column
    std::vector<Row> row_of;      // reduced row -> given row
    std::vector<cidx> taken;      // given columns in every cover the reduced one maps to
    // Per given column: its reduced column, or -1 when a cover has no need of
    // it (taken already, or it covers nothing left); a column that went for
    // another's sake maps to the column it went for, followed to the end.
    std::vector<cidx> image;
    ExactSum taken_cost;          // the given cost of `taken`, exactly
    std::size_t rows = 0;         // rows of the given instance
    // What the reductions remove (taken columns included); counted also when
    // the run searches the instance whole all the same (identity).
    std::size_t removed_rows = 0;
    std::size_t removed_columns = 0;
    // Components of what the rules leave, and the small ones solved apart
    // (components.hpp), whose rows and columns are among those removed.
    std::size_t components = 0;
    std::size_t solved_components = 0;
    double seconds = 0.0;         // time the reductions took
};

// The reductions of `inst` (which passed the checks of a solve), of given
// costs `given` (one per column; none: the instance's own, a WideInstance's
// given costs or an Instance's costs). Deterministic; near-linear in the
// instance's entries: the subset tests walk, for each row or column, the
// other lists of its shortest member, and give up past a budget of work in
// proportion to the entries.
template <typename Inst>
Reduction<Inst> reduce(const Inst& inst, std::span<const double> given);

// A cover of the given instance as a cover of the reduced one, no dearer but
// for the taken columns' cost; and back: a cover of the reduced instance with
// the taken columns, in the given columns.
template <typename Inst>
std::vector<cidx> to_reduced(const Reduction<Inst>& red, const std::vector<cidx>& given_cover);
template <typename Inst>
std::vector<cidx> to_unreduced(const Reduction<Inst>& red, const std::vector<cidx>& cover);

// Multipliers per row, from the reduced rows to the given ones (0 for a row
// that went: still a valid bound's multipliers, if a weaker one) and back.
template <typename Inst>
std::vector<float> to_unreduced_rows(const Reduction<Inst>& red, std::span<const float> mults);
template <typename Inst>
std::vector<float> to_reduced_rows(const Reduction<Inst>& red, std::span<const float> mults);

// A bound of the reduced instance as one of the given instance: plus the
// taken columns' cost, rounded down; -infinity stays. And a given instance's
// bound or target as the reduced instance's: less that cost, rounded down
// for a bound, to nearest for a target.
template <typename Inst>
double unreduced_bound(const Reduction<Inst>& red, double bound);
template <typename Inst>
double reduced_bound(const Reduction<Inst>& red, double bound);
template <typename Inst>
double reduced_target(const Reduction<Inst>& red, double target);
// A cost of the reduced instance as one of the given instance, to nearest.
template <typename Inst>
double unreduced_cost(const Reduction<Inst>& red, double cost);

}  // namespace kov
