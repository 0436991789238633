// Checks of input beyond what the readers and `run` require: an
// initial-solution file read on its own (so that an error names that file),
// the cost of an initial cover, the
// optimality test of a cover against a bound, and an instance's size without
// turning its lists into Python objects.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <utility>

#include "algorithms/engine/cover.hpp"
#include "algorithms/engine/bound/optimality.hpp"
#include "algorithms/search/refinement.hpp"
#include "bindings/engine.hpp"
#include "core/exact_sum.hpp"
#include "core/instance.hpp"
#include "core/records.hpp"
#include "core/environment.hpp"
#include "core/kernel_path.hpp"
#include "core/limits.hpp"
#include "parsing/init_sol_reader.hpp"
#include "parsing/solution_file.hpp"

namespace py = pybind11;

namespace kov::bindings {

namespace {

// Bound with a call guard that drops the interpreter lock. pybind11 converts the path before the
// guard starts and the Solution after it ends, so the body must stay free of Python objects.
Solution read_initial_solution(const std::string& path) { return parse_init_sol(path); }

// Takes its cost from the same initial_solution_cost that the binding is named after, with the
// instance check put in front. It also runs without the interpreter lock and touches C++ values
// alone.
float checked_initial_solution_cost(const Instance& inst, const Solution& sol) {
    // Comes first so that an inconsistent instance is reported as such, and not as a fault of the
    // solution.
    check_instance(inst);
    return initial_solution_cost(sol, inst);
}

double checked_cover_cost_double(const Instance& inst, const std::vector<cidx>& cols,
                                 const GivenCosts& costs) {
    // The instance is checked before the costs, and the costs before the cover, so the error
    // raised names the first input that is at fault.
    check_instance(inst);
    std::vector<double> given = given_costs(costs);
    check_given_costs(inst, given);
    // An empty vector means that no costs were given. The fill has to follow check_given_costs,
    // which is meant to see what the caller passed. Widening single-precision costs to double is
    // exact, so the sum is still that of the instance's own costs.
    if (given.empty()) given.assign(inst.costs.begin(), inst.costs.end());
    return checked_cover(inst, given, cols, "initial solution").nearest;
}

py::tuple solution_file(const std::string& path) {
    // Declared outside the block below, so that it outlives the release of the lock and can be
    // converted once the lock is held again.
    SolutionFile file;
    {
        // The lock is given up just for the file access. The block must end before make_tuple,
        // which creates Python objects. An error thrown by the reader also passes the end of this
        // block, so it is translated with the lock held.
        py::gil_scoped_release release;
        file = read_solution_file(path);
    }
    return py::make_tuple(file.cost, py::cast(file.columns), file.more_lines);
}

// (rows, columns, nonzeros): `len(inst.rows)` would build every row list.
py::tuple instance_shape(const Instance& inst) {
    // The nonzeros are counted as the length of the column side's index array. Rows {0, 1} and {1}
    // over two columns give (2, 2, 3).
    return py::make_tuple(inst.rows.size(), inst.cols.size(), inst.cols.idxs.size());
}

}  // namespace

void bind_checks(py::module_& m) {
    m.def("read_initial_solution", &read_initial_solution, py::arg("path"),
          py::call_guard<py::gil_scoped_release>(),
          "Reads the initial-solution file at `path` as parse_inst_and_initsol does: the "
          "first line, a cost and then 0-based columns. Raises as that function does.");
    m.def("initial_solution_cost", &checked_initial_solution_cost, py::arg("instance"),
          py::arg("solution"), py::call_guard<py::gil_scoped_release>(),
          "The cost of the columns of `solution`, summed exactly and rounded to the nearest "
          "float, as run takes it. Raises ValueError for an inconsistent instance, or a "
          "solution that names a column outside it, lists a column twice or leaves a row "
          "uncovered.");
    m.def("cover_cost", &checked_cover_cost_double, py::arg("instance"), py::arg("columns"),
          py::arg("costs") = py::none(),
          "The exact cost of `columns`, a cover of `instance`, on the given costs `costs` (the "
          "instance's own without them), rounded to the nearest double. Raises ValueError as "
          "initial_solution_cost does.");
    m.def(
        "cost_quantum",
        [](const Instance& inst, const GivenCosts& costs) {
            // Given costs take precedence, and an empty vector falls back to the instance's own.
            // Costs 0.5, 1.5 and 2 have the quantum 0.5, being 1, 3 and 4 times it; a quantum of 1
            // would not divide the first.
            auto given = given_costs(costs);
            return given.empty() ? cost_quantum(inst.costs) : cost_quantum(given);
        },
        py::arg("instance"), py::arg("costs") = py::none(),
        "The largest power of two of which every cost of `instance` (or every given cost of "
        "`costs`) is a whole multiple: every cover costs a multiple of it (inf when every "
        "cost is 0).");
    m.def(
        "integer_costs", [](const Instance& inst) { return integer_costs(inst.costs); },
        py::arg("instance"), "Whether every cost of `instance` is a whole number.");
    // With cost 10 and quantum 1, a cheaper cover would cost at most 9. A bound of 9.5 rules that
    // out and proves optimality, while a bound of 9 does not, since the comparison is strict.
    m.def("proves_optimal", &proves_optimal, py::arg("cost"), py::arg("bound"),
          py::arg("quantum"),
          "Whether `bound`, a lower bound on every cover's cost, proves a cover of cost at "
          "most `cost` optimal on an instance of cost quantum `quantum` (cost_quantum): "
          "bound > cost - quantum, compared exactly; never for a value that is not finite.");
    m.def("read_solution_file", &solution_file, py::arg("path"),
          "Reads a solution file for kov's commands: (stated cost, columns, lines of text "
          "after the first, which are not read). Raises SolutionFileError naming the fault.");
    m.attr("MAX_ROWS") = max_rows;
    m.attr("MAX_COLUMNS") = max_columns;
    m.attr("MAX_COST_TOTAL") = max_cost_total;
    // Widening the float to double is exact, so Python sees the same value that C++ holds.
    m.attr("NO_COVER_COST") = static_cast<double>(float_max);
    m.def(
        "kernel_paths",
        [] {
            py::list names;
            // Counts through the enum, so KernelPath must be numbered from 0 without gaps, from
            // the narrowest path to the widest. Where the widest is value 1, the list has two
            // names.
            for (int k = 0; k <= static_cast<int>(widest_kernel_path()); ++k)
                names.append(kernel_path_name(static_cast<KernelPath>(k)));
            return names;
        },
        "The vector kernel paths this processor runs, the scalar reference first: 'scalar', "
        "'avx2', 'avx512'.");
    m.def(
        "kernel_path", [](const Environment& env) { return kernel_path_name(env.kernels); },
        py::arg("env"), "The vector kernel path the searches of `env` take.");
    m.def(
        "set_kernel_path",
        [](Environment& env, const std::string& name) {
            auto path = kernel_path_named(name);
            // This test must precede the dereferences of `path` below. pybind11 turns
            // std::invalid_argument into ValueError, for this throw and the next.
            if (!path)
                throw std::invalid_argument(
                    "Unknown kernel path '" + name + "': choose scalar, avx2 or avx512.");
            // Comparing the numbers is enough because the paths are ordered by width: a processor
            // that runs one path is taken to run every narrower one as well.
            if (static_cast<int>(*path) > static_cast<int>(widest_kernel_path()))
                throw std::invalid_argument(
                    "This processor does not run the " + name + " kernels; the widest it runs "
                    "are " + kernel_path_name(widest_kernel_path()) + ".");
            // Assigned last, so a refused name leaves `env` on the path it had.
            env.kernels = *path;
        },
        py::arg("env"), py::arg("path"),
        "Makes the searches of `env` (run, the anytime search) take the kernel path `path`, "
        "for tests and benchmarks: the results are the same on every path. ValueError when "
        "the processor does not run it.");
    m.def("instance_shape", &instance_shape, py::arg("instance"),
          "(rows, columns, nonzeros) of `instance`, without converting its lists.");
}

}  // namespace kov::bindings
