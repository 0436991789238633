// Entry of the module `_engine`. Its functions take and return the classes
// registered by `_bindings` (Instance, Solution, ...), so that module is
// imported first; the two share pybind11's type registry.
#include "bindings/engine.hpp"

#include "core/errors.hpp"
#include "parsing/solution_file.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_engine, m) {
    py::module_::import("kov._bindings");
    m.doc() = "kov's solver capabilities beyond the Lagrangian search.";
    // Faults that callers tell apart by type; all are ValueError.
    py::register_local_exception<kov::InvalidInstance>(m, "InvalidInstance", PyExc_ValueError);
    py::register_local_exception<kov::InvalidCover>(m, "InvalidCover", PyExc_ValueError);
    py::register_local_exception<kov::SolutionFileError>(m, "SolutionFileError",
                                                         PyExc_ValueError);
    kov::bindings::bind_options(m);
    kov::bindings::bind_checks(m);
    kov::bindings::bind_bound(m);
    kov::bindings::bind_wide(m);
    kov::bindings::bind_run(m);
}
