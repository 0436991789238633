// The greedy heuristic: builds a cover from multipliers and score costs with a
// windowed selection of the best-scoring column, then prunes redundant columns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "algorithms/search/row_source.hpp"
#include "core/instance.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// Inst: Instance, or WideInstance for more rows.
template <typename Inst>
class BasicGreedy {
public:
    using Row = row_index_t<Inst>;

    // Extends `sol` (columns of `inst`) towards a cover of at most `cap`
    // columns, choosing columns by score, then removes redundant columns.
    // Returns the cost of the pruned solution left in `sol`; a value at least
    // `cutoff` when nothing cheaper than `cutoff` was found (`sol` then is as
    // built); float_max when `sol` already holds `cap` columns or already
    // covers every row (`sol` unchanged).
    // `inst` must be consistent (`rows` the transpose of `cols`). Sizes that
    // do not match, a row no column covers, columns given twice or out of
    // range, a solution column listing a row twice and values that are not
    // finite throw std::invalid_argument and leave `sol` as it was.
    // With `source`, `inst` keeps no row lists of its own: they are read from
    // `source`, which the caller keeps consistent. `score_costs` may be the
    // member of that name: the call then scores in it, leaving it changed.
    float operator()(const Inst& inst, const std::vector<float>& mults,
                     const std::vector<float>& score_costs, std::vector<cidx>& sol, cidx cap,
                     float cutoff, const BasicRowSource<Inst>* source = nullptr);

    // Buffers, reused from call to call.
    std::vector<std::pair<float, cidx>> scores;      // (score, column), reordered by selection
    std::vector<float> score_costs;                  // working copy of the score costs
    std::vector<std::int32_t> uncov_rows;            // per column: rows not yet covered
    std::vector<cidx> score_pos;                     // per column: position in the window, if in it
    std::vector<std::pair<cidx, float>> redund_cols; // removal candidates with their costs
    std::vector<std::uint32_t> sol_cover;            // per row: solution columns covering it
    std::vector<std::uint32_t> keep_cover;           // per row: kept columns covering it
    std::vector<cidx> drop_cols;                     // columns to take out of the solution
    float best_cost = 0.0f;                          // cost of the best pruned solution
    float keep_cost = 0.0f;                          // cost of the kept columns
    Row keep_covered = 0;                            // rows covered by kept columns

private:
    // Redundant columns decided by exhaustive enumeration, at most.
    static constexpr std::size_t max_enumerated = 10;

    void check_distinct(const Inst& inst, const std::vector<cidx>& sol);
    void set_up(const Inst& inst, const std::vector<float>& given_score_costs);
    Row cover_given(const Inst& inst, const BasicRowSource<Inst>* source,
                    const std::vector<float>& mults, const std::vector<cidx>& sol);
    void construct(const Inst& inst, const BasicRowSource<Inst>* source,
                   const std::vector<float>& mults, std::vector<cidx>& sol, cidx cap,
                   std::int64_t uncovered);
    float prune(const Inst& inst, std::vector<cidx>& sol, std::size_t given, float cutoff);
    void reduce_by_cost(const Inst& inst);
    void keep(const Inst& inst, cidx j, float cost);
    void enumerate(const Inst& inst, std::size_t depth);
    void take_out_dropped(std::vector<cidx>& sol);

    std::vector<cidx> row_mark;  // per row: the solution position that last listed it
    std::array<bool, max_enumerated> keep_flags{};  // per enumerated candidate: kept on this path
    std::array<bool, max_enumerated> best_flags{};  // keep_flags of the best leaf so far
};

using Greedy = BasicGreedy<Instance>;

}  // namespace kov
