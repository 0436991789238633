// A row-weighting local search: it keeps a set of columns, every row's cover
// count and weight, and every column's score, all updated incrementally (a
// move touches only the rows of the column it moves and the columns of those
// rows). Each step adds, for a random uncovered row, the column that covers
// most weight per unit of cost, then removes the columns whose removal costs
// least in weighted cover per unit of cost until the set is cheaper than the
// best cover again (an exchange, where the costs are alike); then the rows
// left uncovered weigh more. Tabu rules keep it from undoing its last moves.
// Every cover it reports is free of redundant columns.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>
#include <vector>

#include "core/instance.hpp"
#include "core/wide_instance.hpp"
#include "core/random.hpp"
#include "core/types.hpp"

namespace kov {

// Inst: Instance, or WideInstance for more rows.
template <typename Inst>
class BasicLocalSearch {
public:
    // What the search takes as a new best cover: its columns and its cost
    // (summed in double precision).
    using Found = std::function<void(const std::vector<cidx>& cover, double cost)>;

    // Prepares the search of `inst` (which passed check_instance) with the
    // generator `rnd`; buffers take the instance's sizes once. Every weight
    // starts at 1, every column is allowed.
    void reset(const Inst& inst, Xoshiro128Plus rnd);

    // Starts from `cover`, which must cover every row: redundant columns are
    // dropped, dearest first. It becomes the best cover held.
    void start(const std::vector<cidx>& cover);

    // Columns that may enter the current set (one flag per column): a column
    // that cannot be in a cheaper cover (by its reduced cost) is left out.
    // Columns in the set stay until removed.
    void allow(std::span<const std::uint8_t> allowed);
    // The same in place: every column allowed, then some left out.
    void allow_all() { allowed_.assign((inst_->cols.size() + 63) / 64, ~std::uint64_t{0}); }
    void disallow(std::size_t j) { allowed_[j / 64] &= ~(std::uint64_t{1} << (j % 64)); }

    // Runs until `steps` more steps are done or `stop` returns true (asked
    // every 1024 steps); calls `found` with every cover cheaper than the best
    // held by at least `min_gain`, which becomes the best. Returns the steps
    // run.
    std::uint64_t run(std::uint64_t steps, const std::function<bool()>& stop,
                      const Found& found, double min_gain);

    // Whether every count, score and the heap's order agree with the set
    // and the weights, recounted from scratch (for tests).
    bool consistent() const;

    const std::vector<cidx>& best() const { return best_; }
    double best_cost() const { return best_cost_; }
    std::uint64_t steps() const { return step_; }

private:
    // The stamp of a move at this step (step_ - moved_base_, rebased below 2^32).
    std::uint32_t move_stamp();
    void add(cidx j);
    void remove(cidx j);
    void uncover(std::size_t row);
    void cover(std::size_t row);
    // Removes every column whose rows the others cover, dearest first.
    void drop_redundant();
    // The selected column of least loss per unit of cost, but for the one
    // added at the last step unless `even_last`; ties go to the dearest
    // among redundant ones, else to the one in the set longest. -1 for none.
    cidx removal(bool even_last) const;
    // The set is a binary heap in that order: a column's score changes only
    // by a move of a column that shares a row, so a move sifts at most one
    // column per row it touches.
    bool before(cidx a, cidx b) const;  // a is removed before b
    void place(std::size_t at, cidx j);
    void sift_up(std::size_t at);
    void sift_down(std::size_t at);
    // For `row`, the allowed column of most gain per unit of cost that was
    // not removed within the tabu tenure (any allowed one when all were);
    // ties go to the one moved longest ago.
    cidx addition(std::size_t row) const;
    void raise_weights();
    double ratio(cidx j) const;  // score per unit of cost

    // Weights start at 1 and rise by 1, so weights and scores are whole
    // numbers, which single precision holds exactly below 2^24: on 32-bit
    // rows, where rows and columns number millions, they take 4 bytes.
    using Weight = std::conditional_t<is_wide<Inst>, float, double>;

    const Inst* inst_ = nullptr;
    Xoshiro128Plus rnd_;
    std::vector<std::uint32_t> count_;    // per row: selected columns covering it
    // Per row: the XOR of the selected columns covering it; for an open
    // row, which no column covers, its place in open_ instead.
    std::vector<cidx> sole_;
    std::vector<Weight> weight_;          // per row
    std::vector<std::uint32_t> open_;     // uncovered rows
    std::vector<Weight> score_;           // per column: gain if out of the set, loss if in
    // Per column, a bit: may enter the set.
    std::vector<std::uint64_t> allowed_;
    bool allowed(std::size_t j) const { return (allowed_[j / 64] >> (j % 64)) & 1u; }
    std::vector<std::uint32_t> moved_;    // per column: step of its last move, less moved_base_
    std::uint64_t moved_base_ = 0;
    std::vector<cidx> set_;               // the columns in the set, a heap
    std::vector<std::int32_t> set_at_;    // per column: its place in set_, or -1 out of it
    std::vector<cidx> best_;
    double cost_ = 0.0;
    double best_cost_ = 0.0;
    std::uint64_t step_ = 0;
    std::uint64_t tenure_ = 0;
    cidx last_added_ = -1;
};

using LocalSearch = BasicLocalSearch<Instance>;
using WideLocalSearch = BasicLocalSearch<WideInstance>;

}  // namespace kov
