// Instances of any size in Python: WideInstance, kov's own readers of large
// and compressed files, and the conversions to and from Instance.
#include <pybind11/pybind11.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "algorithms/engine/cover.hpp"
#include "bindings/engine.hpp"
#include "core/errors.hpp"
#include "core/exact_sum.hpp"
#include "core/limits.hpp"
#include "core/memory.hpp"
#include "core/wide_instance.hpp"
#include "parsing/own/reader.hpp"

namespace py = pybind11;

namespace kov::bindings {

namespace {

// Resolves the format name before the file is touched, so a misspelt one raises ValueError at
// once. The three settings travel in ReadOptions, and what read_file_model throws goes through to
// Python.
FileModel read_file(const std::string& path, const std::string& format, bool unit_costs,
                    const std::string& name, std::uint64_t memory_limit) {
    auto named = file_format_named(format);
    if (!named)
        throw py::value_error(fmt::format(
            "unknown format '{}': choose one of SCP, RAIL, CVRP, MPS and HS", format));
    ReadOptions options;
    options.unit_costs = unit_costs;
    options.name = name;
    options.memory_limit = memory_limit;
    // The arguments are C++ values by now, so the read needs no Python object and other Python
    // threads can run during a long one. The GIL comes back when this scope ends, by return or by
    // exception, before pybind11 builds the result or translates the error.
    py::gil_scoped_release nogil;
    return read_file_model(path, *named, options);
}

using MpsCount = std::uint64_t MpsModel::*;

// Pairs each dictionary key with the MpsModel counter it shows; the `mps` property of FileModel
// loops over this table. The strings are what Python callers look up, so changing one changes the
// interface. The element type admits std::uint64_t members, which is why the flags are added
// separately there.
constexpr std::pair<const char*, MpsCount> mps_counts[] = {
    {"dropped_rows", &MpsModel::dropped_rows},
    {"relaxed_equalities", &MpsModel::relaxed_equalities},
    {"relaxed_rows", &MpsModel::relaxed_rows},
    {"left_out_rows", &MpsModel::left_out_rows},
    {"bounds", &MpsModel::bounds},
    {"continuous_columns", &MpsModel::continuous_columns},
    {"objective_constants", &MpsModel::objective_constants},
    {"other_sections", &MpsModel::other_sections}};

// (is a cover, why not, its exact cost rounded to nearest and upward) of
// the columns `cols`, on the instance's given costs.
py::tuple cover_check(const WideInstance& inst, const std::vector<cidx>& cols) {
    // Both outcomes give a tuple of four, so callers can unpack without testing first.
    // InvalidCover alone becomes an answer; another exception, such as a failed allocation, still
    // reaches Python as an error.
    try {
        const ExactCost cost = checked_cover(inst, inst.given_costs, cols);
        return py::make_tuple(true, std::string(), cost.nearest, cost.upper);
    } catch (const InvalidCover& fault) {
        return py::make_tuple(false, std::string(fault.what()), py::none(), py::none());
    }
}

}  // namespace

// Classes are registered ahead of the functions that return them, so that pybind11 can write their
// Python names into the generated signatures. `narrowed` and `widened` also need Instance to be
// registered by the time they are called.
void bind_wide(py::module_& m) {
    m.attr("MAX_WIDE_ROWS") = max_wide_rows;
    py::class_<WideInstance>(m, "WideInstance",
                             "A prepared instance of up to 2**31 - 1 rows (32-bit row indices).")
        .def_property_readonly("num_rows", [](const WideInstance& w) { return w.rows.size(); })
        .def_property_readonly("num_cols", [](const WideInstance& w) { return w.cols.size(); })
        .def_property_readonly("nonzeros", [](const WideInstance& w) { return w.cols.idxs.size(); })
        .def_property_readonly("costs", [](const WideInstance& w) { return w.costs; },
                               "the column costs the search weighs (a copy): the greatest "
                               "float at or below each given cost")
        .def_property_readonly(
            "given_costs",
            [](const WideInstance& w) {
                // The array owns its memory, so writing to it from Python leaves the instance as
                // it was.
                py::array_t<double> out(static_cast<py::ssize_t>(w.given_costs.size()));
                std::copy(w.given_costs.begin(), w.given_costs.end(), out.mutable_data());
                return out;
            },
            "the column costs as given (a float64 array, copied)")
        .def_property_readonly(
            "costs_exact",
            [](const WideInstance& w) {
                // Compares each search cost, widened back to double, with the given one. A cost of
                // 0.5 survives the trip; 0.1 has no exact float, so one such column makes the
                // answer False. An instance without columns gives True.
                for (std::size_t j = 0; j < w.costs.size(); ++j)
                    if (static_cast<double>(w.costs[j]) != w.given_costs[j]) return false;
                return true;
            },
            "whether single precision holds every given cost exactly")
        .def("column", [](const WideInstance& w, std::size_t j) {
                 // `j` is unsigned, so pybind11 refuses a negative index with TypeError before
                 // this runs: Python's counting from the end does not work here. An index equal to
                 // the number of columns is already out of range.
                 if (j >= w.cols.size()) throw py::index_error(fmt::format("no column {}", j));
                 auto c = w.cols[j];
                 return std::vector<wide_ridx>(c.begin(), c.end());
             }, py::arg("j"), "the rows of column j")
        .def("memory_bytes", [](const WideInstance& w) {
                 // Counts capacity, not size, so room that the vectors reserved but do not use is
                 // included. The WideInstance object itself is not.
                 return w.cols.idxs.capacity() * sizeof(wide_ridx) +
                        w.cols.begs.capacity() * sizeof(std::uint64_t) +
                        w.rows.idxs.capacity() * sizeof(cidx) +
                        w.rows.begs.capacity() * sizeof(std::uint64_t) +
                        w.costs.capacity() * sizeof(float) +
                        w.given_costs.capacity() * sizeof(double);
             }, "the bytes its arrays take")
        .def("arrays", [](const WideInstance& w) {
                 // There is one more start than there are columns. Columns {0, 2} and {1} give
                 // starts [0, 2, 3] and rows [0, 2, 1]. `wide_instance` takes the same three
                 // arrays back, but needs the number of rows besides, since trailing rows that no
                 // column covers do not show in them.
                 py::array_t<std::int64_t> begs(static_cast<py::ssize_t>(w.cols.begs.size()));
                 py::array_t<std::int32_t> idxs(static_cast<py::ssize_t>(w.cols.idxs.size()));
                 py::array_t<double> costs(static_cast<py::ssize_t>(w.given_costs.size()));
                 std::copy(w.cols.begs.begin(), w.cols.begs.end(), begs.mutable_data());
                 std::copy(w.cols.idxs.begin(), w.cols.idxs.end(), idxs.mutable_data());
                 std::copy(w.given_costs.begin(), w.given_costs.end(), costs.mutable_data());
                 return py::make_tuple(begs, idxs, costs);
             }, "(column starts, rows, given costs) as arrays, copied: column j covers "
                "rows[starts[j]:starts[j + 1]]")
        .def("narrowed", [](const WideInstance& w) {
                 // The caller's reference keeps `w` alive while the GIL is released, and nothing
                 // bound on this class changes an instance that another thread may be reading.
                 py::gil_scoped_release nogil;
                 return narrowed(w);
             }, "the instance as a kov.Instance (at most 32767 rows; ValueError beyond)")
        .def("check_cover", &cover_check, py::arg("cols"),
             "(is a cover, why not, its exact cost on the given costs rounded to nearest and "
             "upward, or None) for the column indices `cols`")
        .def_property_readonly("quantum", [](const WideInstance& w) { return cost_quantum(w.given_costs); },
                               "every cover costs a whole multiple of this")
        .def("__repr__", [](const WideInstance& w) {
            return fmt::format("WideInstance({} rows, {} columns, {} nonzeros)", w.rows.size(),
                               w.cols.size(), w.cols.idxs.size());
        });
    // Python gets no constructor, so records come from `read_file`. The `instance` property lends
    // the member without copying it; reference_internal keeps the whole record alive as long as
    // Python holds that instance.
    py::class_<FileModel>(m, "FileModel", "An instance as a file states it.")
        .def_property_readonly(
            "instance", [](FileModel& f) -> WideInstance& { return f.instance; },
            py::return_value_policy::reference_internal,
            "the instance (a WideInstance, with the given costs), held by this record")
        .def_property_readonly(
            "file_columns",
            [](const FileModel& f) -> py::object {
                // An empty list alone does not mean that every column was kept. If a file numbers
                // 3 columns and all cover nothing, the list is empty too, but 0 differs from 3, so
                // the result is an empty array and not None.
                if (f.file_columns.empty() && f.instance.cols.size() == f.columns)
                    return py::none();
                py::array_t<std::int64_t> out(static_cast<py::ssize_t>(f.file_columns.size()));
                std::copy(f.file_columns.begin(), f.file_columns.end(), out.mutable_data());
                return out;
            },
            "the file's column (from 0) of each instance column, where columns that cover "
            "nothing were left out; None when every column is kept")
        .def_readonly("columns", &FileModel::columns, "the columns the file numbers")
        .def_readonly("solution", &FileModel::solution,
                      "a CVRP file's cover (its columns, from 0); empty for the other formats")
        .def_property_readonly(
            "mps",
            [](const FileModel& f) {
                // Built anew at each access, so changing the dictionary does not touch the record.
                py::dict d;
                for (const auto& [name, count] : mps_counts) d[name] = f.mps.*count;
                d["maximise"] = f.mps.maximise;
                d["covering"] = f.mps.is_covering();
                return d;
            },
            "what reading an MPS model made of it: dropped_rows (rows no cover can violate, "
            "free rows), relaxed_equalities, relaxed_rows, left_out_rows, bounds other than "
            "binary, continuous_columns, objective_constants, other_sections, maximise, and "
            "covering (whether the model is a set covering model); zeros for other formats");
    m.def("read_file", &read_file, py::arg("path"), py::arg("format"),
          py::arg("unit_costs") = false, py::arg("name") = "", py::arg("memory_limit") = 0,
          "Reads the file at `path`, plain or gzip-compressed, in the format 'SCP', 'RAIL', "
          "'CVRP', 'MPS' or 'HS' (PACE 2025 hitting set: the sets are the rows, the elements "
          "the columns at cost 1), keeping each cost as written, and returns a FileModel; "
          "messages name the file `name` (its path when empty). ValueError naming the file, "
          "the line and the fault, or how far a file cut short got, or how much memory the "
          "instance needs beyond `memory_limit` bytes (0: what the process may use).");
    m.def("widened", [](const Instance& inst, const GivenCosts& costs) {
              // The costs are worked out while the GIL is still held; just the widening runs
              // without it.
              auto given = given_costs(costs);
              py::gil_scoped_release nogil;
              return widened(inst, given);
          }, py::arg("inst"), py::arg("costs") = py::none(),
          "a prepared Instance as a WideInstance, of the given costs `costs` (the instance's "
          "own without them)");
    // The forcecast flag has lists and arrays of other element types converted first, so the
    // checks below see the converted values.
    m.def("wide_instance",
          [](py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> begs,
             py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> idxs,
             std::int64_t num_rows,
             py::array_t<double, py::array::c_style | py::array::forcecast> costs) {
              // unchecked<1> raises ValueError unless the array has one dimension. After that,
              // element access is not bounds-checked, so the loops must take their limits from
              // shape(0).
              auto b = begs.unchecked<1>();
              auto x = idxs.unchecked<1>();
              auto c = costs.unchecked<1>();
              WideInstance w;
              // The length is tested first because b(0) and the last element exist just when there
              // is at least one start. No columns at all is written as starts [0] with no rows
              // listed.
              if (b.shape(0) < 1 || b(0) != 0 || b(b.shape(0) - 1) != x.shape(0))
                  throw py::value_error("the column starts must run from 0 to the number of rows listed");
              w.cols.begs.resize(static_cast<std::size_t>(b.shape(0)));
              for (py::ssize_t k = 0; k < b.shape(0); ++k) {
                  // With the first start 0 and the last equal to the row count, starts that never
                  // fall all lie in between, so the cast to unsigned cannot wrap and each column
                  // stays within `idxs`. Starts [0, 3, 2] with 2 rows listed pass the end checks
                  // but fail here. Equal neighbours pass, as an empty column.
                  if (k > 0 && b(k) < b(k - 1))
                      throw py::value_error("the column starts must not fall");
                  w.cols.begs[static_cast<std::size_t>(k)] = static_cast<std::uint64_t>(b(k));
              }
              w.cols.idxs.resize(static_cast<std::size_t>(x.shape(0)));
              for (py::ssize_t k = 0; k < x.shape(0); ++k) {
                  // Tested on the 64-bit value, before the narrowing cast could hide a bad index.
                  // With 4 rows, 0 to 3 pass, while -1 and 4 raise.
                  if (x(k) < 0 || x(k) >= num_rows)
                      throw py::value_error(fmt::format("the row index {} is outside 0 to {}", x(k),
                                                        num_rows - 1));
                  w.cols.idxs[static_cast<std::size_t>(k)] = static_cast<wide_ridx>(x(k));
              }
              // The pointer range is valid because c_style makes the array contiguous: a strided
              // view such as costs[::2] was copied into one block beforehand.
              w.given_costs.assign(c.data(0), c.data(0) + c.shape(0));
              // Everything needed has been copied into `w`, so `prepare` reads no NumPy memory and
              // can run without the GIL. It has to run before `w` is handed out: just the columns
              // and given costs are filled above, while the properties also read `rows` and
              // `costs`.
              py::gil_scoped_release nogil;
              w.prepare(num_rows);
              return w;
          },
          py::arg("begs"), py::arg("idxs"), py::arg("num_rows"), py::arg("costs"),
          "a prepared WideInstance of the columns idxs[begs[j]:begs[j + 1]] over num_rows rows, "
          "of the given costs `costs`");
    m.def("is_gzip", &is_gzip, py::arg("path"), "whether the file starts as a gzip stream does");
    m.def("usable_memory", &usable_memory,
          "Bytes the process may still take: the machine's available memory and what the "
          "process holds, within its limits.");
}

}  // namespace kov::bindings
