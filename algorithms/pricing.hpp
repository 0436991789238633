// The core instance (the most promising columns for the current multipliers,
// with every row) and pricing: the Lagrangian bound of a whole instance and
// the core rebuilt from its reduced costs.
#pragma once

#include <cstddef>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "algorithms/core_lanes.hpp"
#include "algorithms/row_source.hpp"
#include "core/instance.hpp"
#include "core/types.hpp"

namespace kov {

struct CoreInstance {
    Instance inst;              // the chosen columns, with all rows of the instance
    std::vector<cidx> col_map;  // core column -> column of the current instance
    // The row lists of `inst`, packed: each of inst.rows is an empty list.
    // Lists of their own would each keep room for the longest core row.
    SparseBinMat<cidx> rows;

    // Where the greedy reads the core's rows: from `rows`.
    RowSource row_source() const {
        RowSource source;
        source.packed = &rows;
        return source;
    }
};

// Rebuilds `core.inst` from the columns listed in `core.col_map`, in that order.
void assemble_core(const Instance& inst, CoreInstance& core);

// The first core of a search: the first five columns of every row list, read
// from `source` when given (a source reading the instance `inst` was cut
// from; `inst` then keeps no row lists).
void build_initial_core(const Instance& inst, CoreInstance& core,
                        const RowSource* source = nullptr);

// Writes into `out` (resized to the columns of `inst`) the reduced cost of
// every column: its cost minus the multipliers of its rows, subtracted one at
// a time in stored row order. `mults` must hold one entry per row.
void write_reduced_costs(const Instance& inst, const std::vector<float>& mults,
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
struct Pricer {
    std::vector<float> reduced_costs;  // per column, for the multipliers of the last pricing
    std::vector<bool> in_core;         // per column: already chosen in this pricing

    // Returns the Lagrangian lower bound of `inst` for `mults` and rebuilds
    // `core` from the reduced costs. Returns 0 and leaves `core` as it was
    // when `inst` has no rows or no columns. `inst` must be consistent (`rows`
    // the transpose of `cols`); the wrong number of multipliers or costs, or
    // values that make a reduced cost infinite or NaN, throw
    // std::invalid_argument and leave `core` as it was. `lanes`, when given,
    // must be laid out for `inst`: on a wide processor the reduced costs
    // come from it, the same bits faster. With `source` (reading the instance
    // `inst` was cut from), `inst` keeps no row lists: they are read from it.
    float price(const Instance& inst, const std::vector<float>& mults, CoreInstance& core,
                CoreLanes* lanes = nullptr, const RowSource* source = nullptr);

    // Per row: the five columns with the smallest reduced costs met so far,
    // in rank order; slots not yet filled hold +infinity.
    struct RowBest {
        float rc[5];
        cidx col[5];
    };

private:
    float rank_threshold(std::uint64_t nnz, std::size_t nrows);
    float scan_columns(const Instance& inst, float lb, float threshold);
    void rank_rows(const Instance& inst, const RowSource* source);

    Scratch<cidx> global;           // columns below the candidate threshold: n_global of them
    Scratch<cidx> below;            // columns at or below the ranking threshold: n_below of them
    Scratch<float> negative_rc;     // the negative reduced costs, in column order
    std::size_t n_global = 0;
    std::size_t n_below = 0;
    std::vector<float> sample;      // every few columns' reduced costs
    std::vector<float> select_less; // scratch of the selection in the sample
    std::vector<float> select_more;
    std::vector<RowBest> row_best;  // per row, rebuilt by every pricing
};

namespace pricing_detail {

// What one pass over `n` reduced costs lists: the columns below 0.1 (global
// candidates), those at or below `threshold` and the negative reduced costs,
// each in column order, and whether any reduced cost is not finite. The
// three buffers need room for `n` entries. `wide`: sixteen columns at a
// time, for a processor with 512-bit vectors; the same lists either way.
struct ScanCounts {
    std::size_t global = 0;
    std::size_t below = 0;
    std::size_t negative = 0;
    bool not_finite = false;
};
ScanCounts scan_reduced_costs(const float* rc, cidx n, float threshold, cidx* global, cidx* below,
                              float* negative, bool wide);

// The value a full sort of a[0, n) would put at k (k < n), for values that
// are not NaN (a zero of either sign where the value is zero); a, b and c
// (each of n entries) are scratch. `wide`: sixteen values at a time on a
// processor with 512-bit vectors.
float kth_smallest(float* a, std::size_t n, std::size_t k, float* b, float* c, bool wide);

}  // namespace pricing_detail

}  // namespace kov
