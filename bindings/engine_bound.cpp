// The bound engine for Python: a tight lower bound of an instance and, given
// a cover or the cost of one, whether the bound proves it optimal.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "algorithms/engine/bound/bound_engine.hpp"
#include "algorithms/engine/cover.hpp"
#include "algorithms/engine/bound/optimality.hpp"
#include "algorithms/search/refinement.hpp"
#include "bindings/engine.hpp"
#include "core/errors.hpp"
#include "core/exact_sum.hpp"
#include "core/instance.hpp"
#include "core/wide_instance.hpp"

namespace py = pybind11;

namespace kov::bindings {
namespace {

// There is no default case, so a compiler that warns about unhandled enumerators can point here
// when BoundEnd gains one.
const char* end_name(BoundEnd end) {
    switch (end) {
        case BoundEnd::target: return "target";
        case BoundEnd::converged: return "converged";
        case BoundEnd::iterations: return "iterations";
        case BoundEnd::time_limit: return "time_limit";
        case BoundEnd::stopped: return "stopped";
    }
    return "unknown";
}

// The columns of `cover` as indices, refusing ones outside the 32-bit range
// (checked_cover refuses the rest).
std::vector<cidx> cover_columns(const std::vector<std::int64_t>& cover, std::size_t n) {
    std::vector<cidx> cols;
    cols.reserve(cover.size());
    for (std::int64_t j : cover) {
        if (j < 0 || static_cast<std::uint64_t>(j) >= n)
            throw InvalidCover(fmt::format("Invalid cover: column index {} is outside 0 to {}.",
                                           j, static_cast<long long>(n) - 1));
        cols.push_back(static_cast<cidx>(j));
    }
    return cols;
}

// Tests for nan first, since `nan < least` is false and would let it pass. Infinity at or above
// `least` is accepted, so time_limit may be inf.
void check_number(const char* name, double value, double least) {
    if (std::isnan(value))
        throw std::invalid_argument(fmt::format("{} must be a number, not nan.", name));
    if (value < least)
        throw std::invalid_argument(fmt::format("{} must be at least {}, not {}.", name, least, value));
}

template <typename Inst>
py::tuple lower_bound(const Inst& given, std::optional<std::vector<std::int64_t>> cover,
                      std::optional<double> upper_bound, std::optional<double> target,
                      std::optional<double> time_limit, std::optional<std::uint64_t> max_iters,
                      std::optional<std::vector<float>> start_mults, const GivenCosts& costs) {
    if (cover && upper_bound)
        throw std::invalid_argument("Give a cover or an upper_bound, not both.");
    BoundOptions opts;
    if (time_limit) {
        check_number("time_limit", *time_limit, 0.0);
        opts.time_limit = *time_limit;
    }
    if (target) {
        check_number("target", *target, -std::numeric_limits<double>::infinity());
        opts.target = *target;
    }
    if (upper_bound) {
        check_number("upper_bound", *upper_bound, 0.0);
        if (!std::isfinite(*upper_bound))
            throw std::invalid_argument("upper_bound must be finite.");
    }
    if (max_iters) opts.max_iters = *max_iters;
    // The copy keeps the instance safe from other Python threads while the
    // interpreter lock is released.
    Inst inst = given;
    std::vector<double> exact_costs = given_costs(costs);
    if constexpr (is_wide<Inst>) {
        if (!exact_costs.empty())
            throw std::invalid_argument("A WideInstance holds its given costs itself.");
        exact_costs = inst.given_costs;
    }
    std::vector<float> mults = start_mults ? std::move(*start_mults) : std::vector<float>{};

    BasicBoundEngine<Inst> engine;
    // The cost proven optimal: the cover's, at or above its exact cost, or the
    // upper bound given.
    std::optional<double> cost = upper_bound;
    std::optional<double> exact;
    double quantum = 0.0;
    const BoundResult* found = nullptr;
    {
        py::gil_scoped_release release;
        if (inst.rows.empty() && !inst.cols.idxs.empty())
            throw std::invalid_argument(
                "The instance has no row lists: call prepare() after adding its columns.");
        if constexpr (!is_wide<Inst>) {
            check_instance(inst);
            check_given_costs(inst, exact_costs);
        }
        if (exact_costs.empty()) exact_costs.assign(inst.costs.begin(), inst.costs.end());
        // The bound of the single-precision costs, each at or below its
        // given cost, holds for the given costs; the proof compares it with
        // the cover's given cost.
        quantum = cost_quantum(exact_costs);
        if (cover) {
            ExactCost found = checked_cover(inst, exact_costs, cover_columns(*cover, inst.cols.size()));
            cost = found.upper;
            exact = found.nearest;
        }
        if (cost) {
            opts.upper_bound = *cost;
            if (!target) opts.target = proof_target(*cost, quantum);
        }
        opts.start_mults = mults;
        found = &engine(inst, opts);
    }
    const BoundResult& res = *found;
    py::array_t<float> out(static_cast<py::ssize_t>(res.mults.size()), res.mults.data());
    py::object optimal = py::none();
    py::object cost_out = py::none();
    if (cost) {
        optimal = py::bool_(proves_optimal(*cost, res.bound, quantum));
        cost_out = py::float_(exact ? *exact : *cost);
    }
    // Every cover of least cost costs a whole multiple of the quantum (of
    // the columns that cover a row: the least cost is reached without the
    // others).
    std::vector<double> used;
    for (std::size_t j = 0; j < inst.cols.size(); ++j)
        if (!inst.cols[j].empty()) used.push_back(exact_costs[j]);
    return py::make_tuple(bound_on_grid(res.bound, cost_quantum(used)), out, optimal, cost_out,
                          res.seconds, res.iterations, end_name(res.end));
}

}  // namespace

void bind_bound(py::module_& m) {
    m.def("lower_bound", &lower_bound<Instance>, py::arg("instance"),
          py::arg("cover") = py::none(), py::arg("upper_bound") = py::none(),
          py::arg("target") = py::none(), py::arg("time_limit") = py::none(),
          py::arg("max_iters") = py::none(), py::arg("start_mults") = py::none(),
          py::arg("costs") = py::none(),
              "Lagrangian lower bound of a complete instance (an Instance or a WideInstance); "
              "returns (bound, multipliers, optimal, cost, seconds, iterations, end). `costs`: "
              "the columns' costs as given, as for solve (an Instance only: a WideInstance holds "
              "its own). Releases the interpreter lock while it computes.");
    m.def("lower_bound", &lower_bound<WideInstance>, py::arg("instance"),
          py::arg("cover") = py::none(), py::arg("upper_bound") = py::none(),
          py::arg("target") = py::none(), py::arg("time_limit") = py::none(),
          py::arg("max_iters") = py::none(), py::arg("start_mults") = py::none(),
          py::arg("costs") = py::none());
}

}  // namespace kov::bindings
