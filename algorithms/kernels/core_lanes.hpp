// The core's columns laid out sixteen at a time, step by step, so that the
// reduced costs of sixteen columns advance together in one vector register
// (or two of eight).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/kernel_path.hpp"
#include "core/instance.hpp"
#include "core/types.hpp"

namespace kov {

// Group g holds columns 16g .. 16g+15. Step k of a group lists, for each of
// its columns, the k-th row of the column, or the padding row m (whose
// multiplier is +0.0, so that subtracting it leaves a reduced cost exactly as
// it is) once the column has ended. Every column thus sees the subtractions
// of its own rows in its stored order, one at a time, and nothing else: the
// results equal write_reduced_costs bit for bit.
class CoreLanes {
public:
    static constexpr std::size_t width = 16;

    // Lays out the columns of `core`; storage only grows.
    void build(const Instance& core);

    // Whether the kernels take a vector path (kernel_path.hpp); without one,
    // callers use write_reduced_costs.
    bool wide() const { return wide_; }

    // For the `core` last built and a wide processor: writes the reduced
    // costs of write_reduced_costs(core, mults, out), lists the columns of
    // negative reduced cost in `negative` in increasing order, and returns
    // the Lagrangian bound: the multipliers added in row order, then those
    // reduced costs added in column order.
    float lagrangian(const Instance& core, const std::vector<float>& mults,
                     std::vector<float>& out, std::vector<cidx>& negative);

    // For the `core` last built and a wide processor: writes the reduced
    // costs of write_reduced_costs(core, mults, out), and nothing else.
    void reduced_costs(const Instance& core, const std::vector<float>& mults,
                       std::vector<float>& out);

private:
    void check_sizes(std::size_t nrows, std::size_t ncols) const;
    void load_mults(const std::vector<float>& mults);

    std::vector<std::uint16_t> rows_;     // steps of every group, `width` entries per step
    std::vector<std::uint64_t> group_beg_;  // per group: its first step's offset in rows_, and the end
    std::vector<float> costs_;            // costs, padded to whole groups
    std::vector<float> mults_;            // multipliers and the padding row's +0.0
    std::vector<float> negative_rc_;      // the negative reduced costs, in column order
    std::size_t ncols_ = 0;
    std::size_t nrows_ = 0;
    bool wide_ = false;                   // a vector path runs
    KernelPath path_ = KernelPath::scalar;  // the path of the last build
};

}  // namespace kov
