// The Python module `_bindings`: the records as classes and the entry points as
// functions, with pybind11's standard conversions and exception translation
// (messages that are not UTF-8 shown with their odd bytes escaped).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms/search/refinement.hpp"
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

// Length of the well-formed UTF-8 sequence at the front of `s`, or 0 when it
// does not start with one (the ranges of the Unicode standard: no overlong
// forms, no surrogates, nothing beyond U+10FFFF).
std::size_t utf8_sequence(std::string_view s) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(0);
    if (c < 0x80) return 1;
    std::size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                      : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || s.size() < len) return 0;
    unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (byte(1) < lo || byte(1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    return len;
}

// `text` with every byte that is not part of a well-formed UTF-8 sequence
// written as \xNN, as Python's "backslashreplace" decoding shows it.
std::string escape_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t len = utf8_sequence(text);
        if (len > 0) out.append(text.substr(0, len));
        else out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[0]));
        text.remove_prefix(len > 0 ? len : 1);
    }
    return out;
}

// The Python exception that pybind11's standard translation raises for `e`.
PyObject* python_type(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) return PyExc_MemoryError;
    if (dynamic_cast<const std::out_of_range*>(&e)) return PyExc_IndexError;
    if (dynamic_cast<const std::overflow_error*>(&e)) return PyExc_OverflowError;
    if (dynamic_cast<const std::domain_error*>(&e) || dynamic_cast<const std::invalid_argument*>(&e) ||
        dynamic_cast<const std::length_error*>(&e) || dynamic_cast<const std::range_error*>(&e))
        return PyExc_ValueError;
    return PyExc_RuntimeError;
}

// Messages quote file contents and paths byte for byte. The standard
// translation decodes them strictly, so a message with bytes that are not
// UTF-8 would surface as UnicodeDecodeError instead of its own exception.
// This translator raises the standard type with those bytes escaped, and
// passes every other exception on to the standard translation unchanged.
// Registered globally, it serves every module sharing pybind11's internals.
void translate_undecodable_messages(std::exception_ptr p) {
    try {
        std::rethrow_exception(p);
    } catch (const py::error_already_set&) {
        throw;
    } catch (const py::builtin_exception&) {
        throw;
    } catch (const std::exception& e) {
        std::string_view what = e.what();
        std::string escaped = escape_invalid_utf8(what);
        if (escaped == what || dynamic_cast<const std::nested_exception*>(&e)) throw;
        if (PyErr_Occurred()) py::raise_from(python_type(e), escaped.c_str());
        else py::set_error(python_type(e), escaped.c_str());
    }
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
    py::register_exception_translator(&translate_undecodable_messages);
    bind_environment(m);
    bind_sparse_bin_mat(m);
    bind_instance(m);
    bind_records(m);
    m.def("parse_inst_and_initsol", &kov::parse_inst_and_initsol,
          "Parse the instance and initial solution.");
    m.def("fill_rows_from_cols", &fill_rows, "Fill rows from columns.");
    m.def("run", &kov::run, "Run the tessel solver.");
}
