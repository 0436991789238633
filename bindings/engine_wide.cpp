// Instances of any size in Python: WideInstance, kov's own readers of large
// and compressed files, and the conversions to and from Instance.
#include <pybind11/pybind11.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "algorithms/engine/wide_search.hpp"
#include "bindings/engine.hpp"
#include "core/exact_sum.hpp"
#include "core/limits.hpp"
#include "core/wide_instance.hpp"
#include "parsing/wide_reader.hpp"

namespace py = pybind11;

namespace kov::bindings {

namespace {

WideInstance read_wide(const std::string& path, const std::string& format, bool unit_costs) {
    auto named = wide_format_named(format);
    if (!named)
        throw py::value_error(fmt::format(
            "unknown format '{}': choose one of SCP, RAIL, MPS and HS", format));
    py::gil_scoped_release nogil;
    return read_wide_instance(path, *named, unit_costs);
}

// The columns of `inst` that leave rows uncovered, or an empty string when
// `cols` is a cover; column indices checked.
py::tuple cover_check(const WideInstance& inst, const std::vector<cidx>& cols) {
    std::vector<std::uint8_t> covered(inst.rows.size(), 0);
    for (cidx j : cols) {
        if (j < 0 || static_cast<std::size_t>(j) >= inst.cols.size())
            return py::make_tuple(false, fmt::format("column {} is not in 0 to {}", j,
                                                     static_cast<long long>(inst.cols.size()) - 1),
                                  py::none(), py::none());
        for (wide_ridx r : inst.cols[static_cast<std::size_t>(j)])
            covered[static_cast<std::size_t>(r)] = 1;
    }
    for (std::size_t i = 0; i < covered.size(); ++i)
        if (!covered[i])
            return py::make_tuple(false, fmt::format("row {} is not covered", i), py::none(),
                                  py::none());
    const ExactCost cost = exact_cost(inst.costs, cols);
    return py::make_tuple(true, std::string(), cost.nearest, cost.upper);
}

}  // namespace

void bind_wide(py::module_& m) {
    m.attr("MAX_WIDE_ROWS") = max_wide_rows;
    py::class_<WideInstance>(m, "WideInstance",
                             "A prepared instance of up to 2**31 - 1 rows (32-bit row indices).")
        .def_property_readonly("num_rows", [](const WideInstance& w) { return w.rows.size(); })
        .def_property_readonly("num_cols", [](const WideInstance& w) { return w.cols.size(); })
        .def_property_readonly("nonzeros", [](const WideInstance& w) { return w.cols.idxs.size(); })
        .def_property_readonly("costs", [](const WideInstance& w) { return w.costs; },
                               "the column costs (a copy)")
        .def("column", [](const WideInstance& w, std::size_t j) {
                 if (j >= w.cols.size()) throw py::index_error(fmt::format("no column {}", j));
                 auto c = w.cols[j];
                 return std::vector<wide_ridx>(c.begin(), c.end());
             }, py::arg("j"), "the rows of column j")
        .def("memory_bytes", [](const WideInstance& w) {
                 return w.cols.idxs.capacity() * sizeof(wide_ridx) +
                        w.cols.begs.capacity() * sizeof(std::uint64_t) +
                        w.rows.idxs.capacity() * sizeof(cidx) +
                        w.rows.begs.capacity() * sizeof(std::uint64_t) +
                        w.costs.capacity() * sizeof(float);
             }, "the bytes its arrays take")
        .def("arrays", [](const WideInstance& w) {
                 py::array_t<std::int64_t> begs(static_cast<py::ssize_t>(w.cols.begs.size()));
                 py::array_t<std::int32_t> idxs(static_cast<py::ssize_t>(w.cols.idxs.size()));
                 py::array_t<float> costs(static_cast<py::ssize_t>(w.costs.size()));
                 std::copy(w.cols.begs.begin(), w.cols.begs.end(), begs.mutable_data());
                 std::copy(w.cols.idxs.begin(), w.cols.idxs.end(), idxs.mutable_data());
                 std::copy(w.costs.begin(), w.costs.end(), costs.mutable_data());
                 return py::make_tuple(begs, idxs, costs);
             }, "(column starts, rows, costs) as arrays, copied: column j covers "
                "rows[starts[j]:starts[j + 1]]")
        .def("narrowed", [](const WideInstance& w) {
                 py::gil_scoped_release nogil;
                 return narrowed(w);
             }, "the instance as a kov.Instance (at most 32767 rows; ValueError beyond)")
        .def("check_cover", &cover_check, py::arg("cols"),
             "(is a cover, why not, its exact cost rounded to nearest and upward, or None) for "
             "the column indices `cols`")
        .def_property_readonly("quantum", [](const WideInstance& w) { return cost_quantum(w.costs); },
                               "every cover costs a whole multiple of this")
        .def("__repr__", [](const WideInstance& w) {
            return fmt::format("WideInstance({} rows, {} columns, {} nonzeros)", w.rows.size(),
                               w.cols.size(), w.cols.idxs.size());
        });
    m.def("read_wide", &read_wide, py::arg("path"), py::arg("format"),
          py::arg("unit_costs") = false,
          "Reads a WideInstance from the file at `path`, plain or gzip-compressed, in the "
          "format 'SCP', 'RAIL', 'MPS' or 'HS' (PACE 2025 hitting set: the sets are the rows, "
          "the elements the columns at cost 1). ValueError naming the file and line of a "
          "fault, or how far a file cut short got.");
    m.def("widened", [](const Instance& inst) {
              py::gil_scoped_release nogil;
              return widened(inst);
          }, py::arg("inst"), "a prepared Instance as a WideInstance");
    m.def("wide_instance",
          [](py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> begs,
             py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> idxs,
             std::int64_t num_rows,
             py::array_t<double, py::array::c_style | py::array::forcecast> costs) {
              auto b = begs.unchecked<1>();
              auto x = idxs.unchecked<1>();
              auto c = costs.unchecked<1>();
              WideInstance w;
              if (b.shape(0) < 1 || b(0) != 0 || b(b.shape(0) - 1) != x.shape(0))
                  throw py::value_error("the column starts must run from 0 to the number of rows listed");
              w.cols.begs.resize(static_cast<std::size_t>(b.shape(0)));
              for (py::ssize_t k = 0; k < b.shape(0); ++k) {
                  if (k > 0 && b(k) < b(k - 1))
                      throw py::value_error("the column starts must not fall");
                  w.cols.begs[static_cast<std::size_t>(k)] = static_cast<std::uint64_t>(b(k));
              }
              w.cols.idxs.resize(static_cast<std::size_t>(x.shape(0)));
              for (py::ssize_t k = 0; k < x.shape(0); ++k) {
                  if (x(k) < 0 || x(k) >= num_rows)
                      throw py::value_error(fmt::format("the row index {} is outside 0 to {}", x(k),
                                                        num_rows - 1));
                  w.cols.idxs[static_cast<std::size_t>(k)] = static_cast<wide_ridx>(x(k));
              }
              w.costs.resize(static_cast<std::size_t>(c.shape(0)));
              for (py::ssize_t k = 0; k < c.shape(0); ++k)
                  w.costs[static_cast<std::size_t>(k)] = static_cast<float>(c(k));
              py::gil_scoped_release nogil;
              w.prepare(num_rows);
              return w;
          },
          py::arg("begs"), py::arg("idxs"), py::arg("num_rows"), py::arg("costs"),
          "a prepared WideInstance of the columns idxs[begs[j]:begs[j + 1]] over num_rows rows");
    m.def("is_gzip", &is_gzip, py::arg("path"), "whether the file starts as a gzip stream does");
    m.def("wide_greedy_cover", [](const WideInstance& w) {
              py::gil_scoped_release nogil;
              return wide_greedy_cover(w);
          }, py::arg("inst"), "a greedy cover (column indices), redundant columns included");
    m.def("wide_lower_bound",
          [](const WideInstance& w, double upper, double seconds) {
              std::vector<float> mults;
              std::atomic<bool> stop{false};
              double bound;
              {
                  py::gil_scoped_release nogil;
                  bound = wide_subgradient(w, upper, seconds, stop, mults, [](double) {});
              }
              py::array_t<float> out(static_cast<py::ssize_t>(mults.size()));
              std::copy(mults.begin(), mults.end(), out.mutable_data());
              return py::make_tuple(bound, out);
          },
          py::arg("inst"), py::arg("upper"), py::arg("seconds"),
          "(bound, multipliers): a Lagrangian lower bound by subgradient steps towards "
          "`upper`, for `seconds` at most, that holds in floating point, and its multipliers");
}

}  // namespace kov::bindings
