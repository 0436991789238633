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

#include "algorithms/engine/bound.hpp"
#include "algorithms/engine/optimality.hpp"
#include "algorithms/search/refinement.hpp"
#include "bindings/engine.hpp"
#include "core/exact_sum.hpp"
#include "core/instance.hpp"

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

// The exact cost of `cover`, after checking that its columns exist, appear
// once and cover every row.
ExactCost cover_cost(const Instance& inst, const std::vector<std::int64_t>& cover) {
    auto n = static_cast<std::int64_t>(inst.cols.size());
    std::vector<char> taken(inst.cols.size(), 0);
    std::vector<char> covered(inst.rows.size(), 0);
    std::vector<cidx> cols;
    for (std::int64_t j : cover) {
        // The range test comes first because j serves as a subscript from here on, and a negative
        // j cast to unsigned would become a huge index.
        if (j < 0 || j >= n)
            throw std::invalid_argument(fmt::format(
                "Cover column {} is out of range: the instance has {} columns.", j, n));
        auto col = static_cast<std::uint64_t>(j);
        if (taken[col]) throw std::invalid_argument(fmt::format("Cover column {} is given twice.", j));
        taken[col] = 1;
        cols.push_back(static_cast<cidx>(j));
        for (ridx i : inst.cols[col]) covered[static_cast<std::size_t>(i)] = 1;
    }
    // Stops at the first gap: an empty cover of an instance with rows fails at row 0.
    for (std::size_t i = 0; i < covered.size(); ++i)
        if (!covered[i])
            throw std::invalid_argument(fmt::format("The cover leaves row {} uncovered.", i));
    return exact_cost(inst.costs, cols);
}

// Tests for nan first, since `nan < least` is false and would let it pass. Infinity at or above
// `least` is accepted, so time_limit may be inf.
void check_number(const char* name, double value, double least) {
    if (std::isnan(value))
        throw std::invalid_argument(fmt::format("{} must be a number, not nan.", name));
    if (value < least)
        throw std::invalid_argument(fmt::format("{} must be at least {}, not {}.", name, least, value));
}

py::tuple lower_bound(const Instance& given, std::optional<std::vector<std::int64_t>> cover,
                      std::optional<double> upper_bound, std::optional<double> target,
                      std::optional<double> time_limit, std::optional<std::uint64_t> max_iters,
                      std::optional<std::vector<float>> start_mults) {
    if (cover && upper_bound)
        throw std::invalid_argument("Give a cover or an upper_bound, not both.");
    BoundOptions opts;
    if (time_limit) {
        check_number("time_limit", *time_limit, 0.0);
        opts.time_limit = *time_limit;
    }
    if (target) {
        // With minus infinity as the least value, nan is all that this refuses.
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
    Instance inst = given;
    std::vector<float> mults = start_mults ? std::move(*start_mults) : std::vector<float>{};

    BoundEngine engine;
    // The cost proven optimal: the cover's, at or above its exact cost, or the
    // upper bound given.
    std::optional<double> cost = upper_bound;
    std::optional<double> exact;
    double quantum = 0.0;
    const BoundResult* found = nullptr;
    {
        // The braces end the release before Python objects are built below. If something throws in
        // here, unwinding takes the lock back before pybind11 turns the exception into a Python
        // one.
        py::gil_scoped_release release;
        // Columns that list rows while there are no row lists mean that prepare() has not run;
        // testing this before check_instance gives the caller the remedy.
        if (inst.rows.empty() && !inst.cols.idxs.empty())
            throw std::invalid_argument(
                "The instance has no row lists: call prepare() after adding its columns.");
        // Must come before cover_cost, which uses the row indices in the columns as subscripts
        // without testing them.
        check_instance(inst);
        quantum = cost_quantum(inst.costs);
        if (cover) {
            // Inside this block `found` is the cover's cost and hides the result pointer of the
            // same name.
            ExactCost found = cover_cost(inst, *cover);
            // The proof uses the cost rounded upward, so that rounding cannot make a cover look
            // cheaper than it is; the caller is shown the nearest double instead.
            cost = found.upper;
            exact = found.nearest;
        }
        if (cost) {
            opts.upper_bound = *cost;
            // A target from the caller wins over the one derived from the cost.
            if (!target) opts.target = proof_target(*cost, quantum);
        }
        opts.start_mults = mults;
        // The result is a reference that the engine hands out, so `engine` is declared outside
        // this block and must outlive the uses of `res`.
        found = &engine(inst, opts);
    }
    const BoundResult& res = *found;
    // Given no base object, py::array_t copies the data, so the array stays valid after the engine
    // is destroyed.
    py::array_t<float> out(static_cast<py::ssize_t>(res.mults.size()), res.mults.data());
    py::object optimal = py::none();
    py::object cost_out = py::none();
    if (cost) {
        // With quantum 1 and cost 10, a bound of 9.5 proves optimality because it exceeds 10 - 1,
        // while 9 does not. Without a cost the answer stays None, which is distinct from False.
        optimal = py::bool_(proves_optimal(*cost, res.bound, quantum));
        cost_out = py::float_(exact ? *exact : *cost);
    }
    return py::make_tuple(res.bound, out, optimal, cost_out, res.seconds, res.iterations,
                          end_name(res.end));
}

}  // namespace

void bind_bound(py::module_& m) {
    m.def("lower_bound", &lower_bound, py::arg("instance"), py::arg("cover") = py::none(),
          py::arg("upper_bound") = py::none(), py::arg("target") = py::none(),
          py::arg("time_limit") = py::none(), py::arg("max_iters") = py::none(),
          py::arg("start_mults") = py::none(),
          "Lagrangian lower bound of a complete instance; returns (bound, multipliers, optimal, "
          "cost, seconds, iterations, end). Releases the interpreter lock while it computes.");
}

}  // namespace kov::bindings
