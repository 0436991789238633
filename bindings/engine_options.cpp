// The settings table in Python: SolveOptions, one property per option with
// its range checked as it is set, and the table itself, from which kov.solve,
// the command line, the stubs and the documentation take every setting.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "algorithms/engine/options.hpp"
#include "bindings/engine.hpp"

namespace py = pybind11;

namespace kov::bindings {

namespace {

// The switch has no default, so a compiler that warns of unhandled enumerators points here when a
// kind is added. The names are part of the Python interface: they appear as "kind" in
// option_table().
const char* kind_name(OptionKind kind) {
    switch (kind) {
        case OptionKind::flag: return "flag";
        case OptionKind::whole: return "whole";
        case OptionKind::real: return "real";
        case OptionKind::seconds: return "seconds";
        case OptionKind::choice: return "choice";
    }
    // Reached for a value that matches none of the cases.
    return "unknown";
}

// Builds new dicts and lists on every call, so changes that Python makes to the result do not
// reach the C++ table.
py::list table() {
    py::list out;
    for (const auto& s : option_table()) {
        py::dict d;
        d["name"] = s.name;
        d["kind"] = kind_name(s.kind);
        // Any home other than run and environment is shown as "input", so a new OptionHome value
        // needs its own branch here.
        d["home"] = s.home == OptionHome::run           ? "run"
                    : s.home == OptionHome::environment ? "environment"
                                                        : "input";
        d["low"] = s.low;
        d["high"] = s.high;
        d["low_included"] = s.low_included;
        d["high_included"] = s.high_included;
        py::list choices;
        std::string rest = s.choices;
        // Splits the choices at each bar. For "a|b", the first pass finds the bar at 1, appends
        // "a" and moves to 2; the second finds none, appends "b" and sets `at` to npos, which ends
        // the loop. An empty text skips the loop and leaves an empty list.
        for (std::size_t at = 0; !rest.empty() && at != std::string::npos;) {
            const auto bar = rest.find('|', at);
            // A length of npos makes substr run to the end of the text, which is how the last
            // choice is taken.
            choices.append(rest.substr(at, bar == std::string::npos ? bar : bar - at));
            at = bar == std::string::npos ? bar : bar + 1;
        }
        d["choices"] = choices;
        d["cli"] = s.cli;
        d["help"] = s.help;
        d["default"] = s.default_text;
        d["range"] = range_text(s);
        out.append(d);
    }
    return out;
}

// Sets option `name` of `o` from a Python value: TypeError for a value of
// the wrong kind, ValueError for one outside the option's range.
void set_option(SolveOptions& o, const std::string& name, const py::object& value) {
    // Settings that belong to the environment or the input are in the same table but are not
    // fields of SolveOptions, so they are refused like an unknown name.
    const OptionEntry* entry = option_entry(name);
    if (entry == nullptr || entry->home != OptionHome::run)
        throw py::value_error(fmt::format("no option named '{}'", name));
    // Python's bool is a subclass of int and has both __index__ and __float__. Without this flag,
    // True would be accepted as the number 1.
    const bool is_bool = py::isinstance<py::bool_>(value);
    // Always throws, so a failed kind test below does not reach the range check or the assignment.
    auto wrong = [&](const char* want) {
        throw py::type_error(fmt::format("{} must be {}, not {}", name, want,
                                         py::str(py::type::of(value).attr("__name__"))
                                             .cast<std::string>()));
    };
    switch (entry->kind) {
        case OptionKind::flag:
            // An int has __bool__ and passes; a str or a list has none and is refused, so the text
            // "False" cannot count as true.
            if (!is_bool && !py::hasattr(value, "__bool__")) wrong("True or False");
            break;
        case OptionKind::whole:
            // __index__ admits integer types other than int, such as NumPy's, and refuses floats,
            // even 3.0.
            if (is_bool || !py::hasattr(value, "__index__")) wrong("an integer");
            break;
        case OptionKind::real:
        case OptionKind::seconds:
            if (is_bool || !py::hasattr(value, "__float__")) wrong("a number");
            break;
        case OptionKind::choice:
            if (!py::isinstance<py::str>(value)) wrong("a str");
            break;
    }
    // Compared as Python integers, which have no size limit. Casting a value such as 2**70 first
    // would fail with a conversion error that does not mention the range.
    if (entry->kind == OptionKind::whole) {
        // Outside the field's type, the range check names it.
        const py::int_ number(value);
        const py::int_ low(static_cast<long long>(entry->low));
        // An infinite upper limit is skipped, since Python's int() raises on infinity. The limit
        // goes through int() because a large double may not fit a long long. With a limit of 10,
        // the value 10 passes when the limit is included and is refused when it is not.
        const bool above =
            std::isfinite(entry->high) &&
            number.attr(entry->high_included ? "__gt__" : "__ge__")(
                      py::module_::import("builtins").attr("int")(entry->high))
                .cast<bool>();
        if (number < low || above)
            throw py::value_error(fmt::format("{} must be {}, not {}", name, range_text(*entry),
                                              py::str(py::object(number)).cast<std::string>()));
    }
    // All changes are made to a copy. If the cast or check_options throws, `o` keeps its old,
    // valid settings.
    SolveOptions next = o;
// Expands to one `if` per run option, comparing the name with the field's own and casting to that
// field's type. A new entry in KOV_RUN_OPTIONS is therefore covered without a change here.
#define KOV_SET_OPTION(field, type, ...)                                                         \
    if (name == #field) next.field = value.cast<type>();
    KOV_RUN_OPTIONS(KOV_SET_OPTION)
#undef KOV_SET_OPTION
    check_options(next);
    o = next;
}

}  // namespace

void bind_options(py::module_& m) {
    py::class_<SolveOptions> options(
        m, "SolveOptions",
        "The options of a solve run, each checked against its range as it is set "
        "(ValueError naming the range); option_table() describes them.");
    options.def(py::init<>());
// Makes one property per run option. Its setter follows the same copy, check and assign order as
// set_option, but leaves the kind of the value to pybind11's conversion. The range arguments go
// unused here because check_options applies the ranges.
#define KOV_BIND_OPTION(name, type, kind, def, low, high, li, hi, choices, cli, help)           \
    options.def_property(                                                                       \
        #name, [](const SolveOptions& o) { return o.name; },                                    \
        [](SolveOptions& o, const type& value) {                                                \
            SolveOptions next = o;                                                              \
            next.name = value;                                                                  \
            check_options(next);                                                                \
            o = next;                                                                           \
        },                                                                                      \
        help);
    KOV_RUN_OPTIONS(KOV_BIND_OPTION)
#undef KOV_BIND_OPTION
    options.def("set", &set_option, py::arg("name"), py::arg("value"),
                "Sets the option `name` to `value`: TypeError for a value of the wrong kind, "
                "ValueError for one outside the option's range.");
    options.def("__repr__", [](const SolveOptions& o) {
        // Values go through Python's repr, so text appears in quotes and flags as True or False.
        // `first` suppresses the separator before the first option.
        std::string text = "SolveOptions(";
        bool first = true;
#define KOV_SHOW_OPTION(name, ...)                                                               \
    text += fmt::format("{}{}={}", first ? "" : ", ", #name, py::repr(py::cast(o.name)).cast<std::string>()); \
    first = false;
        KOV_RUN_OPTIONS(KOV_SHOW_OPTION)
#undef KOV_SHOW_OPTION
        return text + ")";
    });
    m.def("option_table", &table,
          "Every setting of a solve, the run's options first, then the settings of "
          "Environment: a list of dicts (name, kind: flag, whole, real, seconds or choice, "
          "home: run, environment or input, low, high, low_included, high_included, choices, cli: "
          "the command-line option or '', help, default: as text, range: in words).");
    m.def("check_settings", &check_settings, py::arg("env"),
          "Raises ValueError naming the first setting of `env` outside its range.");
}

}  // namespace kov::bindings
