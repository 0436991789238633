// The Python module `_engine`: what kov offers beyond the Lagrangian search
// (the module `_bindings`), registered unit by unit. Every function here
// releases the interpreter lock while native code works.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <vector>

namespace kov::bindings {

// The given costs a call passes beside an Instance (a float64 array, one per
// column), copied; empty for None, where the instance's costs are the given
// ones.
using GivenCosts = std::optional<pybind11::array_t<double, pybind11::array::c_style |
                                                               pybind11::array::forcecast>>;
inline std::vector<double> given_costs(const GivenCosts& costs) {
    if (!costs) return {};
    if (costs->ndim() != 1) throw pybind11::value_error("costs must be one-dimensional");
    return std::vector<double>(costs->data(), costs->data() + costs->shape(0));
}

// One registration function per unit, each defined in its own engine_*.cpp.

// Input checks: the MPS model check and the cost of an initial solution.
void bind_checks(pybind11::module_& m);
// lower_bound: the tight bound engine (engine_bound.cpp).
void bind_bound(pybind11::module_& m);
// Instances of any size and their readers (engine_wide.cpp).
void bind_wide(pybind11::module_& m);
// The solve run, its incumbent and its seeds (engine_run.cpp).
void bind_run(pybind11::module_& m);
// The settings table and SolveOptions (engine_options.cpp).
void bind_options(pybind11::module_& m);

}  // namespace kov::bindings
