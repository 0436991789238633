// The Python module `_engine`: what kov offers beyond the specified search
// (the module `_bindings`), registered unit by unit. Every function here
// releases the interpreter lock while native code works.
#pragma once

#include <pybind11/pybind11.h>

namespace kov::bindings {

// One registration function per unit, each defined in its own engine_*.cpp.

// Input checks: the MPS model check and the cost of an initial solution.
void bind_checks(pybind11::module_& m);
// lower_bound: the tight bound engine (engine_bound.cpp).
void bind_bound(pybind11::module_& m);
// Instances of any size and their readers (engine_wide.cpp).
void bind_wide(pybind11::module_& m);
// The anytime multi-threaded search (engine_anytime.cpp).
void bind_anytime(pybind11::module_& m);

}  // namespace kov::bindings
