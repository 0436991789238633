// The solver's entry point: a refinement loop around the three-phase search
// that fixes a growing share of the best cover and searches again on the rest.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/environment.hpp"
#include "core/exact_sum.hpp"
#include "core/instance.hpp"
#include "core/records.hpp"

namespace kov {

// Chooses which columns of a cover the refinement fixes: those with the
// smallest gap contributions, while together they cover at most `limit` rows.
struct FixingSelector {
    // Returns the chosen columns, in order of increasing contribution, for the
    // cover `sol` of `inst` and one multiplier per row.
    const std::vector<cidx>& operator()(const Instance& inst, const std::vector<cidx>& sol,
                                        const std::vector<float>& mults, ridx limit);

    std::vector<std::uint32_t> cover;             // per row: cover columns covering it
    std::vector<std::pair<cidx, float>> scored;   // cover columns with their contributions
    std::vector<cidx> selected;                   // the chosen columns

private:
    float gap_contribution(const Instance& inst, cidx j, const std::vector<float>& mults) const;
};

// Checks in one linear pass that `inst` is complete and consistent: one finite
// cost per column, with absolute values adding up to at most 1e30; column
// offsets that delimit the row indices; every row index in 0..m-1 with
// m = rows.size() <= 32767, and no row twice in a column; `rows` the transpose
// of `cols`; every row covered. Throws std::invalid_argument naming the first
// fault (an InvalidInstance, core/errors.hpp).
void check_instance(const Instance& inst);

// The cost of the columns of `sol`, a cover of `inst` (which passed
// check_instance), summed exactly and rounded to the nearest float; its
// stated cost plays no part. Throws std::invalid_argument naming the first column
// outside the instance, the first column listed twice or the first row that
// no column of `sol` covers.
float initial_solution_cost(const Solution& sol, const Instance& inst);

// The exact cost of `cols`, a cover of `inst` (which passed check_instance),
// after the checks of initial_solution_cost, whose messages it gives with
// `what` in place of "initial solution", as InvalidCover (core/errors.hpp).
ExactCost checked_cover_cost(const std::vector<cidx>& cols, const Instance& inst,
                             const char* what = "initial solution");

// Solves `inst` starting from `init_sol`: no columns, or a cover of `inst`
// whose cost is taken from its columns (initial_solution_cost), whatever
// `init_sol.cost` says. Returns the best cover found, in columns of `inst`,
// and the dual state of the first search. Throws std::invalid_argument for an
// inconsistent instance or an initial solution that is not a cover of it.
// Advances `env.rnd`.
KovResult run(const Environment& env, const Instance& inst, const Solution& init_sol);

// Where the search's working copy of the instance takes its row lists from:
// copies of its own, or `inst`'s, read through the copy's maps. The search
// and its result are the same; shared lists save the copy two thirds of its
// nonzeros and cost an index lookup per row entry read.
enum class WorkRows {
    automatic,  // shared for instances of more than 2^22 nonzeros, own below
    own,
    shared,
};

// run with the working copy's row lists chosen by `rows`; run takes
// WorkRows::automatic.
KovResult run_with_rows(const Environment& env, const Instance& inst, const Solution& init_sol,
                        WorkRows rows);

}  // namespace kov
