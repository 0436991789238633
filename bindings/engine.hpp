// The Python module `_engine`: what kov offers beyond the specified search
// (the module `_bindings`), registered unit by unit. Every function here
// releases the interpreter lock while native code works.
#pragma once

#include <pybind11/pybind11.h>

namespace kov::bindings {

// One registration function per unit, each defined in its own engine_*.cpp.

// The anytime multi-threaded search (engine_anytime.cpp).
void bind_anytime(pybind11::module_& m);

}  // namespace kov::bindings
