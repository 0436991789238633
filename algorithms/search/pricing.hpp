// The core instance (the most promising columns for the current multipliers,
// with every row) and pricing: the Lagrangian bound of a whole instance and
// the core rebuilt from its reduced costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "algorithms/kernels/core_lanes.hpp"
#include "algorithms/kernels/pricing_lanes.hpp"
#include "algorithms/search/row_source.hpp"
#include "core/instance.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// Inst: Instance, or WideInstance for more rows.
template <typename Inst>
struct BasicCoreInstance {
    Inst inst;                  // the chosen columns, with all rows of the instance
    std::vector<cidx> col_map;  // core column -> column of the current instance
    // The row lists of `inst`, packed: each of inst.rows is an empty list.
    // Lists of their own would each keep room for the longest core row.
    SparseBinMat<cidx> rows;

    // Where the greedy reads the core's rows: from `rows`.
    BasicRowSource<Inst> row_source() const {
        BasicRowSource<Inst> source;
        source.packed = &rows;
        return source;
    }
};

using CoreInstance = BasicCoreInstance<Instance>;

// Rebuilds `core.inst` from the columns listed in `core.col_map`, in that order.
template <typename Inst>
void assemble_core(const Inst& inst, BasicCoreInstance<Inst>& core);

// The first core of a search: the first five columns of every row list, read
// from `source` when given (a source reading the instance `inst` was cut
// from; `inst` then keeps no row lists).
void build_initial_core(const Instance& inst, CoreInstance& core,
                        const RowSource* source = nullptr);

// Writes into `out` (resized to the columns of `inst`) the reduced cost of
// every column: its cost minus the multipliers of its rows, subtracted one at
// a time in stored row order. `mults` must hold one entry per row.
template <typename Inst>
void write_reduced_costs(const Inst& inst, const std::vector<float>& mults,
                         std::vector<float>& out);

// Room for values written by position and counted apart: allocated without
// being written, so that only the part a call writes takes memory, and kept
// at the largest size asked for.
template <typename T>
class Scratch {
public:
    T* ensure(std::size_t n) {
        if (n > size_) {
            data_.reset(new T[n]);  // default-initialised: no page is touched here
            size_ = n;
        }
        return data_.get();
    }
    T* data() { return data_.get(); }
    T& operator[](std::size_t k) { return data_[k]; }

private:
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
};

// Scratch of pricing, reused from call to call.
template <typename Inst>
struct BasicPricer {
    std::vector<float> reduced_costs;  // per column, for the multipliers of the last pricing
    std::vector<bool> in_core;         // per column: already chosen in this pricing

    // Returns the Lagrangian lower bound of `inst` for `mults` and rebuilds
    // `core` from the reduced costs. Returns 0 and leaves `core` as it was
    // when `inst` has no rows or no columns. `inst` must be consistent (`rows`
    // the transpose of `cols`); the wrong number of multipliers or costs, or
    // values that make a reduced cost infinite or NaN, throw
    // std::invalid_argument and leave `core` as it was. `lanes`, when given,
    // must be laid out for `inst`: on a wide processor the reduced costs
    // come from it, the same bits faster (16-bit rows only; the wide type
    // takes none). With `source` (reading the instance `inst` was cut from),
    // `inst` keeps no row lists: they are read from it.
    float price(const Inst& inst, const std::vector<float>& mults, BasicCoreInstance<Inst>& core,
                CoreLanes* lanes = nullptr, const BasicRowSource<Inst>* source = nullptr);

private:
    float rank_threshold(std::uint64_t nnz, std::size_t nrows);
    float scan_columns(const Inst& inst, float lb, float threshold);
    void rank_rows(const Inst& inst, const BasicRowSource<Inst>* source);

    Scratch<cidx> global;           // columns below the candidate threshold: n_global of them
    Scratch<cidx> below;            // columns at or below the ranking threshold: n_below of them
    Scratch<float> negative_rc;     // the negative reduced costs, in column order
    std::size_t n_global = 0;
    std::size_t n_below = 0;
    std::vector<float> sample;      // every few columns' reduced costs
    std::vector<float> select_less; // scratch of the selection in the sample
    std::vector<float> select_more;
    std::vector<pricing_lanes::RowBest> row_best;  // per row, rebuilt by every pricing
};

using Pricer = BasicPricer<Instance>;

}  // namespace kov
