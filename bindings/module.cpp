// The Python module `_bindings`: the records as classes and the entry points as
// functions, with pybind11's standard conversions and exception translation.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <vector>

#include "algorithms/refinement.hpp"
#include "core/environment.hpp"
#include "core/instance.hpp"
#include "core/records.hpp"
#include "core/sparse_bin_mat.hpp"
#include "parsing/read_instance.hpp"

namespace py = pybind11;

namespace kov::bindings {

using Rows = std::vector<std::vector<cidx>>;

// A `list[list[int]]` argument converted like any vector of vectors, that also
// keeps the Python object it came from so that results can be written back.
struct RowsArg {
    Rows rows;
    py::handle source;
};

}  // namespace kov::bindings

namespace pybind11::detail {

template <>
struct type_caster<kov::bindings::RowsArg> {
    PYBIND11_TYPE_CASTER(kov::bindings::RowsArg, const_name("list[list[int]]"));

    bool load(handle src, bool convert) {
        make_caster<kov::bindings::Rows> inner;
        if (!inner.load(src, convert)) return false;
        value.rows = cast_op<kov::bindings::Rows&&>(std::move(inner));
        value.source = src;
        return true;
    }
};

}  // namespace pybind11::detail

namespace kov::bindings {
namespace {

void bind_environment(py::module_& m) {
    py::class_<Environment>(m, "Environment", "The Environment for the tessel solver.")
        .def(py::init<>())
        .def_readwrite("inst_path", &Environment::inst_path)
        .def_readwrite("sol_path", &Environment::sol_path)
        .def_readwrite("initsol_path", &Environment::initsol_path)
        .def_readwrite("parser", &Environment::parser)
        .def_readwrite("seed", &Environment::seed)
        .def_readwrite("time_limit", &Environment::time_limit)
        .def_readwrite("verbose", &Environment::verbose)
        .def_readwrite("epsilon", &Environment::epsilon)
        .def_readwrite("heur_iters", &Environment::heur_iters)
        .def_readwrite("alpha", &Environment::alpha)
        .def_readwrite("beta", &Environment::beta)
        .def_readwrite("abs_subgrad_exit", &Environment::abs_subgrad_exit)
        .def_readwrite("rel_subgrad_exit", &Environment::rel_subgrad_exit)
        .def_readwrite("use_unit_costs", &Environment::use_unit_costs)
        .def_readwrite("min_fixing", &Environment::min_fixing)
        .def("__repr__", [](const Environment& e) {
            return fmt::format(
                "Environment(inst_path='{}', sol_path='{}', initsol_path='{}', parser={}, "
                "seed={}, time_limit={}, verbose={}, epsilon={}, heur_iters={}, alpha={}, "
                "beta={}, abs_subgrad_exit={}, rel_subgrad_exit={}, use_unit_costs={})",
                e.inst_path, e.sol_path, e.initsol_path, e.parser, e.seed, e.time_limit,
                e.verbose, e.epsilon, e.heur_iters, e.alpha, e.beta, e.abs_subgrad_exit,
                e.rel_subgrad_exit, e.use_unit_costs);
        });
}

void bind_sparse_bin_mat(py::module_& m) {
    using Mat = SparseBinMat<ridx>;
    py::class_<Mat>(m, "SparseBinMat")
        .def(py::init<>())
        .def_readwrite("idxs", &Mat::idxs)
        .def_readwrite("begs", &Mat::begs)
        .def("__getitem__",
             [](const Mat& mat, std::uint64_t i) {
                 if (i >= mat.size())
                     throw py::index_error(fmt::format(
                         "SparseBinMat index {} out of range: it holds {} lists", i, mat.size()));
                 auto list = mat[i];
                 return std::vector<ridx>(list.begin(), list.end());
             })
        .def("__len__", &Mat::size)
        .def("__repr__",
             [](const Mat& mat) {
                 return fmt::format("SparseBinMat(idxs={}, begs={})", mat.idxs, mat.begs);
             })
        .def("clear", &Mat::clear)
        .def("push_back", [](Mat& mat, const std::vector<ridx>& list) { mat.push_back(list); });
}

void bind_instance(py::module_& m) {
    py::class_<Instance>(m, "Instance")
        .def(py::init<>())
        .def_readwrite("cols", &Instance::cols)
        .def_readwrite("rows", &Instance::rows)
        .def_readwrite("costs", &Instance::costs)
        .def("add", [](Instance& inst, const std::vector<ridx>& idxs,
                       float cost) { return inst.add(idxs, cost); })
        .def("copy", [](const Instance& inst) { return Instance(inst); })
        .def("prepare", &Instance::prepare);
}

void bind_records(py::module_& m) {
    py::class_<KovResult>(m, "KovResult")
        .def(py::init<>())
        .def_readwrite("sol", &KovResult::sol)
        .def_readwrite("dual", &KovResult::dual)
        .def("copy", [](const KovResult& r) { return KovResult(r); })
        .def("__repr__", [](const KovResult& r) {
            return fmt::format("KovResult(sol=({},{}), dual=({},{}))", r.sol.idxs, r.sol.cost,
                               r.dual.mults, r.dual.lb);
        });

    py::class_<Solution>(m, "Solution")
        .def(py::init<>())
        .def_readwrite("idxs", &Solution::idxs)
        .def_readwrite("cost", &Solution::cost)
        .def("copy", [](const Solution& s) { return Solution(s); })
        .def("__repr__", [](const Solution& s) {
            return fmt::format("Solution(idxs={}, cost={})", s.idxs, s.cost);
        });

    py::class_<DualState>(m, "DualState")
        .def(py::init<>())
        .def_readwrite("idxs", &DualState::mults)
        .def_readwrite("cost", &DualState::lb)
        .def("copy", [](const DualState& d) { return DualState(d); })
        .def("__repr__", [](const DualState& d) {
            return fmt::format("DualState(mults={}, lb={})", d.mults, d.lb);
        });

    py::class_<FileData>(m, "FileData")
        .def_readwrite("inst", &FileData::inst)
        .def_readwrite("init_sol", &FileData::init_sol);
}

// Fills the list given at position 2 with the row lists of `cols`, replacing
// its content; any other sequence is converted and checked but cannot be
// written back.
void fill_rows(const SparseBinMat<ridx>& cols, ridx nrows, RowsArg rows) {
    fill_rows_from_cols(cols, nrows, rows.rows);
    if (!PyList_Check(rows.source.ptr())) return;
    py::list filled = py::cast(std::move(rows.rows));
    if (PyList_SetSlice(rows.source.ptr(), 0, PY_SSIZE_T_MAX, filled.ptr()) != 0)
        throw py::error_already_set();
}

}  // namespace
}  // namespace kov::bindings

PYBIND11_MODULE(_bindings, m) {
    using namespace kov::bindings;
    m.doc() = "Example of PyBind11 and CGAL.";
    bind_environment(m);
    bind_sparse_bin_mat(m);
    bind_instance(m);
    bind_records(m);
    m.def("parse_inst_and_initsol", &kov::parse_inst_and_initsol,
          "Parse the instance and initial solution.");
    m.def("fill_rows_from_cols", &fill_rows, "Fill rows from columns.");
    m.def("run", &kov::run, "Run the tessel solver.");
}
