// The solve run in Python: `solve` runs it on native threads without the
// interpreter lock, wakes every 50 ms to let Python handle signals and hear
// of its progress, and turns Ctrl-C into a stop that still returns the best
// cover found.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "algorithms/engine/cover.hpp"
#include "algorithms/engine/run/incumbent.hpp"
#include "algorithms/engine/options.hpp"
#include "algorithms/engine/run/ordering.hpp"
#include "algorithms/engine/search_settings.hpp"
#include "algorithms/engine/run/solve_run.hpp"
#include "algorithms/search/refinement.hpp"
#include "core/clock.hpp"
#include "core/exact_sum.hpp"
#include "bindings/engine.hpp"
#include "core/environment.hpp"
#include "core/instance.hpp"
#include "core/records.hpp"

namespace py = pybind11;

namespace kov::bindings {

namespace {

// The longest a single wait lasts, and so roughly how late a Ctrl-C or a change of the best cover
// is noticed. A shorter period would take the interpreter lock more often.
constexpr auto signal_check_period = std::chrono::milliseconds(50);

// What the threads read while Python runs: copies, so that Python code on
// another thread cannot change them under the run. The instance is not
// copied when the caller vouches that no other Python code holds it: on a
// million columns the copy would be as large as the instance itself.
template <typename Inst>
struct RunInput {
    // The solver's threads keep reading these members until the run is joined, so the RunInput
    // must outlive the SolveRun built on it.
    Environment env;
    // Empty when the caller's instance is searched in place.
    std::optional<Inst> copy;
    std::vector<cidx> init;
    // Empty when the run uses the instance's own costs.
    std::vector<double> given;
};

// Called on each access of `history`, so every access builds a new list. Code that loops over it
// should keep the list it got.
py::list history_list(const RunResult& result) {
    py::list history;
    for (const auto& e : result.history) {
        history.append(py::make_tuple(e.time, e.cost, e.bound, e.thread));
    }
    return history;
}

// Joins after a failed wait, when the error of the wait is what the caller sees.
template <typename Run>
void finish_quietly(Run& run) {
    // Released so that other Python threads can go on while the run's threads are joined.
    py::gil_scoped_release nogil;
    // drive calls this while another exception is on its way to the caller. An error of the run
    // leaving from here would replace that one, so it is dropped.
    try {
        run.finish();
    } catch (...) {
    }
}

// What Python hears of a running solve and brings to it, on the calling
// thread every 50 ms or so: `on_change` gets the changes of the best cost or
// bound since the last call and the best cover, and stops the run by
// returning True; `exchange` gets the run's multipliers and their bound when
// they are new (else None, None) and returns None or (cover, multipliers,
// bound), each of which may be None, for the run to take in.
struct Listeners {
    py::object on_change;
    // Either callable may be None, which turns its part of the polling off.
    py::object exchange;
    // Position in the run's changes up to which on_change has been told; it starts at 0, so the
    // first call covers everything from the start.
    std::size_t seen = 0;
    // This buffer and `cover` are members so that their storage is reused from one poll to the
    // next.
    std::vector<RunEvent> fresh;
    std::vector<cidx> cover;
    // Starts at minus infinity so that the first multipliers with a finite bound count as new.
    double mults_seen = -std::numeric_limits<double>::infinity();  // bound of those handed on

    template <typename Run>
    bool operator()(Run& run) {
        bool stop = false;
        if (!on_change.is_none()) {
            // Emptied before each poll, because whether it holds anything afterwards decides if
            // on_change is called at all.
            fresh.clear();
            {
                // The poll fills C++ members and needs no Python. The block ends before the event
                // list is built, which does need the lock.
                py::gil_scoped_release nogil;
                seen = run.changes_since(seen, fresh, cover);
            }
            if (!fresh.empty()) {
                py::list events;
                for (const auto& e : fresh) events.append(py::make_tuple(e.time, e.cost, e.bound));
                // The answer is judged by Python truth: None and False let the run go on, and any
                // true value stops it. An exception from the callback leaves through drive, which
                // stops and joins the run.
                stop = py::bool_(on_change(events, py::cast(cover)));
            }
        }
        // trade stands on the left so that `exchange` is called even when on_change has just asked
        // for a stop. With the operands swapped, the short circuit would skip it.
        if (!exchange.is_none()) stop = trade(run) || stop;
        return stop;
    }

    // Whether the exchange asks the run to stop.
    template <typename Run>
    bool trade(Run& run) {
        // Both stay None unless newer multipliers are found, so `exchange` is called on every poll
        // and can bring something in even when the run has no news.
        py::object mults = py::none(), bound = py::none();
        std::pair<std::vector<float>, double> own;
        // A look at the bound alone comes first, so that the whole vector of multipliers is
        // fetched just when there is something better to hand on.
        if (run.multipliers_bound() > mults_seen) {
            py::gil_scoped_release nogil;
            own = run.multipliers();
        }
        // The bound is tested again on the fetched pair, since the threads go on in between.
        // Suppose 10 was handed on, the first look saw 12 and the pair came with 13: mults_seen
        // becomes 13, and the same multipliers are not sent twice.
        if (!own.first.empty() && own.second > mults_seen) {
            mults_seen = own.second;
            // Built from a pointer without an owner, the array copies its data, so Python may keep
            // it after `own` is gone.
            mults = py::array_t<float>(static_cast<py::ssize_t>(own.first.size()),
                                       own.first.data());
            bound = py::float_(own.second);
        }
        py::object in = exchange(mults, bound);
        if (in.is_none()) return false;
        // Tested before the cast to a tuple, which a bool would fail. Here just a real bool counts
        // as a request to stop or go on, unlike the looser truth test of on_change. False means
        // the same as None.
        if (py::isinstance<py::bool_>(in)) return in.cast<bool>();
        // Anything else must unpack into three items. Another shape makes the cast throw, and
        // drive then ends the run with that error.
        auto [cover_in, mults_in, bound_in] = in.cast<std::tuple<py::object, py::object, py::object>>();
        if (!cover_in.is_none()) {
            // The conversion reads Python objects and so comes before the lock is released;
            // offer_cover then works on the C++ copy.
            auto cols = cover_in.cast<std::vector<cidx>>();
            py::gil_scoped_release nogil;
            run.offer_cover(cols);
        }
        // Multipliers count only together with their bound. If one of the two is None, the other
        // is ignored without an error.
        if (!mults_in.is_none() && !bound_in.is_none()) {
            auto values = mults_in.cast<std::vector<float>>();
            // This is the incoming bound; within the block it hides the outgoing one declared
            // above.
            const double bound = bound_in.cast<double>();
            py::gil_scoped_release nogil;
            run.offer_multipliers(values, bound);
        }
        // Taking something in does not stop the run by itself. If a cover offered here ends it,
        // drive learns that from wait_for.
        return false;
    }
};

// Runs `run` with the interpreter lock released, waking every 50 ms for
// signals and the listeners.
template <typename Run>
RunResult drive(Run& run, Listeners& listeners, bool raise_on_interrupt) {
    // From here on threads may be running, so every way out has to join them: the normal return
    // through finish, the others through abandon.
    run.start();
    // Stops the run and joins its threads before an exception leaves.
    auto abandon = [&run] {
        // The stop must be requested before the join, which would otherwise last until the run
        // ends of its own accord.
        run.request_stop();
        finish_quietly(run);
    };
    // `interrupted` lives across the rounds, so that a second Ctrl-C can be told from the first.
    for (bool interrupted = false;;) {
        bool ended;
        {
            // Held by the wait alone. The listeners and the signal check below call into Python
            // and need the lock back.
            py::gil_scoped_release nogil;
            ended = run.wait_for(signal_check_period);
        }
        try {
            // Called also in the round in which the run has ended, before the loop is left, so the
            // last changes still reach on_change.
            if (listeners(run)) run.request_stop();
        } catch (...) {
            abandon();
            throw;
        }
        // Comes before the signal check: once the run has ended, a Ctrl-C still pending is left
        // for the interpreter to raise after the return.
        if (ended) break;
        // Zero means that no signal handler raised. Python runs its handlers on the main thread
        // alone, so a solve called from another thread does not see Ctrl-C here.
        if (PyErr_CheckSignals() == 0) continue;
        if (!PyErr_ExceptionMatches(PyExc_KeyboardInterrupt) || interrupted ||
            raise_on_interrupt) {
            // Another exception, a second Ctrl-C, or a caller that wants
            // Ctrl-C to end it: it leaves as it came.
            py::error_already_set error;
            // `error` has already taken the pending exception out of the interpreter, so none is
            // set while the lock is released for the join.
            abandon();
            throw error;
        }
        // Ctrl-C: stop, and return the best cover with the status "interrupted".
        PyErr_Clear();
        // The loop goes on instead of returning, and the next rounds wait for the threads to wind
        // up. A second Ctrl-C in that time takes the branch above.
        run.request_stop();
        interrupted = true;
    }
    py::gil_scoped_release nogil;
    // Joins the threads and hands over the result, or throws the run's own error. RunResult is
    // plain C++ data, so it can be returned before the lock is taken again; pybind11 converts it
    // later.
    return run.finish();
}

template <typename Inst>
RunResult solve(const Environment& env, const Inst& inst, const std::vector<cidx>& init,
                const SolveOptions& options, const GivenCosts& costs, bool copy_instance,
                py::object on_change, py::object exchange, bool raise_on_interrupt) {
    // Copied while the lock is held and before any thread starts. `input` is declared before `run`
    // and therefore destroyed after it, so what the run refers to stays valid to its end.
    RunInput<Inst> input{env, std::nullopt, init, given_costs(costs)};
    // Decided at compile time for each instance type. A WideInstance refuses `costs` with an
    // error, since ignoring them would let the caller believe they were used.
    if constexpr (is_wide<Inst>) {
        if (!input.given.empty())
            throw std::invalid_argument("A WideInstance holds its given costs itself.");
    }
    if (copy_instance) input.copy = inst;
    // Refers either to the copy inside `input` or to the caller's object. In the second case,
    // nothing may change that object until the solve returns.
    const Inst& searched = copy_instance ? *input.copy : inst;
    SolveRun<Inst> run(input.env, searched, input.init, options, input.given);
    // Sets the two callables; the remaining members take their defaults, so every solve begins
    // with nothing handed on.
    Listeners listeners{std::move(on_change), std::move(exchange)};
    return drive(run, listeners, raise_on_interrupt);
}

// Records each cover a search stores that is cheaper than every one before:
// when, and its exact cost. (Each refinement iteration's search stores its
// own best covers, from scratch.)
struct HistoryListener final : CoverListener {
    const Instance* inst = nullptr;
    std::chrono::steady_clock::time_point start;
    std::vector<std::pair<double, double>> events;
    void found(const std::vector<cidx>& cols, float) override {
        // The float cost passed in is ignored and the cover is summed anew from the instance's
        // costs, so the history carries exact costs.
        double cost = exact_cost(inst->costs, cols).nearest;
        // Events are stored with falling costs, so the last one is the lowest and the one
        // comparison is enough. Covers costing 12, 12, 11 and 11.5 leave the entries 12 and 11.
        if (events.empty() || cost < events.back().second)
            events.emplace_back(elapsed_secs(start), cost);
    }
};

// run, with the covers it stores on the way: (result, [(seconds, cost, bound)]).
py::tuple run_with_history(Environment& env, const Instance& inst, const Solution& init_sol) {
    HistoryListener listener;
    listener.inst = &inst;
    // Times count from the start of env's clock, not from this call, so work done in between is
    // included.
    listener.start = env.timer;
    // `env` is the caller's own object, not a copy. Its listener is set aside here and hears
    // nothing during this run.
    CoverListener* given = env.covers;
    env.covers = &listener;
    KovResult result;
    try {
        // The guard lies inside the try block, so the lock is held again by the time the handler
        // runs.
        py::gil_scoped_release nogil;
        result = run(env, inst, init_sol);
    } catch (...) {
        // The listener is a local variable. Without this line, and its twin on the normal path,
        // `env` would keep a pointer to it after it is gone.
        env.covers = given;
        throw;
    }
    env.covers = given;
    py::list history;
    // The listener sees covers but no bounds, so the third place is filled with minus infinity,
    // the value used elsewhere for no bound.
    for (auto [seconds, cost] : listener.events)
        history.append(py::make_tuple(seconds, cost, -std::numeric_limits<double>::infinity()));
    return py::make_tuple(std::move(result), history);
}

// An incumbent for Python, with the given costs it reads.
struct HeldIncumbent {
    // Held through a pointer so that the vector keeps its address when a HeldIncumbent is moved,
    // as the incumbent goes on reading it. Declared first, it is destroyed after the incumbent.
    // Null for a WideInstance.
    std::unique_ptr<std::vector<double>> costs;
    Incumbent incumbent;
};

}  // namespace

void bind_run(py::module_& m) {
    py::class_<RunResult>(m, "RunResult", "What a solve run found and why it ended.")
        .def_readonly("sol", &RunResult::sol, "best cover, with its cost as a float")
        .def_readonly("cost", &RunResult::cost,
                      "the best cover's exact cost, rounded to the nearest double; inf for none")
        .def_readonly("lower_bound", &RunResult::lower_bound,
                      "best lower bound held; -inf when there is none")
        .def_property_readonly(
            "status", [](const RunResult& r) { return status_name(r.status); },
            "why the run ended: 'done', 'time_limit', 'target', 'optimal' or 'interrupted'")
        .def_readonly("searches", &RunResult::searches, "searches run on all threads")
        .def_readonly("seconds", &RunResult::seconds,
                      "seconds since the Environment's clock started, at the end")
        .def_readonly("threads", &RunResult::threads, "threads used")
        .def_readonly("nodes", &RunResult::nodes, "nodes the branch-and-bound bounded")
        .def_property_readonly(
            "multipliers",
            [](const RunResult& r) {
                // The array copies the multipliers, so it stays valid without the RunResult, and
                // writing to it does not change the result.
                return py::array_t<float>(static_cast<py::ssize_t>(r.mults.size()),
                                          r.mults.data());
            },
            "the best multipliers the run held, one per row (empty without)")
        .def_property_readonly("history", &history_list,
                               "(time, best cost, bound, thread) at every change of the best "
                               "cost or bound; thread -1 for the initial cover, a given bound, "
                               "the tight bound or an improvement")
        .def("__repr__", [](const RunResult& r) {
            return fmt::format("RunResult(cost={}, lower_bound={}, status='{}', searches={})",
                               r.cost, r.lower_bound, status_name(r.status), r.searches);
        });

    const char* solve_doc = R"(The solve run of `instance` (an Instance, or a WideInstance of any number
of rows) with the SolveOptions `options` (every option is described there):
on `options.threads` threads (0: every core), the Lagrangian search (in
windows of the best cover beyond 32767 rows) and the row-weighting local
search as the portfolio policy says, each search starting from the best
cover found so far, beside the tight bound, the neighbourhood search with its
dive and the branch-and-bound as the options say; returns a RunResult. It
ends at the first of: env.time_limit (counted from the Environment's clock),
a cover costing at most `options.target`, a cover proven optimal, or Ctrl-C
(status 'interrupted', with the best cover). `options.runs` > 0, or no time
limit, runs the bound to its end first and then that many searches per
thread in rounds, with a result that depends only on the seed and the
threads. `init` is empty or a cover of `instance`. `costs`, when given (an
Instance only: a WideInstance holds its own), are the columns' costs as
given (float64), of which the instance's costs must be the single-precision
guides (the greatest float at or below each): covers are costed, and the
bound compared, on them; the run ends with the best cover made cheaper on
them where single precision could not tell columns apart. The interpreter
lock is released while the threads run; the run works on copies of `env`,
`instance` and `init`, but for `copy_instance=False`, which searches the
instance itself and is for callers that made it and hold it alone.
`on_change`, when given, is called on the calling thread every 50 ms or so
while the best cost or bound changed, with the list of changes since the
last call, each (seconds, cost, bound), and the best cover's columns; the
run stops when it returns True. `exchange`, when given, is called as often
with the run's best multipliers (a float32 array) and their bound when they
are new, and (None, None) otherwise, and returns True to stop the run, or
None, or (cover, multipliers, bound) from
elsewhere for the run to take in, each None or a value: a cover is checked
and costed like the run's own, multipliers are taken when their bound
(computed anew) beats the run's. A second Ctrl-C, or the first with
`raise_on_interrupt`, stops the run and raises KeyboardInterrupt.)";
    m.def("solve", &solve<Instance>, py::arg("env"), py::arg("instance"), py::arg("init"),
          py::arg("options"), py::kw_only(), py::arg("costs") = py::none(),
          py::arg("copy_instance") = true, py::arg("on_change") = py::none(),
          py::arg("exchange") = py::none(), py::arg("raise_on_interrupt") = false, solve_doc);
    // The second overload: pybind11 picks by the type of `instance`. Its default differs, as a
    // WideInstance is searched in place unless a copy is asked for, so it has to stay unchanged
    // during the call.
    m.def("solve", &solve<WideInstance>, py::arg("env"), py::arg("instance"), py::arg("init"),
          py::arg("options"), py::kw_only(), py::arg("costs") = py::none(),
          py::arg("copy_instance") = false, py::arg("on_change") = py::none(),
          py::arg("exchange") = py::none(), py::arg("raise_on_interrupt") = false);

    py::class_<HeldIncumbent>(m, "Incumbent",
                              "The best cover and bound of a solve, and when they end it: "
                              "covers are checked and costed exactly on the given costs, and a "
                              "bound proves the best cover optimal as the anytime search's does.")
        .def(py::init([](const Instance& inst, const std::vector<cidx>& init,
                         std::optional<double> lower_bound, std::optional<double> target,
                         const GivenCosts& costs) {
                 // Instance, given costs and initial cover are checked in this order, each before
                 // something is built on it.
                 check_instance(inst);
                 // The costs go to the heap before the incumbent is made, because the incumbent is
                 // built on this very vector.
                 auto given = std::make_unique<std::vector<double>>(given_costs(costs));
                 check_given_costs(inst, *given);
                 // Minus infinity stands for an absent bound or target. As a bound it excludes
                 // nothing, and as a target no finite cost reaches it, so neither ends the solve.
                 Incumbent incumbent(inst, *given, init,
                                     lower_bound.value_or(-std::numeric_limits<double>::infinity()),
                                     target.value_or(-std::numeric_limits<double>::infinity()));
                 // Moving the pointer leaves the vector where it is. The instance is not copied
                 // either: keep_alive<1, 2> ties the Python instance to the new object, so it
                 // cannot be freed while the incumbent uses it.
                 return HeldIncumbent{std::move(given), std::move(incumbent)};
             }),
             py::arg("instance"), py::arg("initial"), py::kw_only(),
             py::arg("lower_bound") = py::none(), py::arg("target") = py::none(),
             py::arg("costs") = py::none(), py::keep_alive<1, 2>(),
             "Raises ValueError for an initial cover that is no cover, or a lower bound above "
             "its cost. `costs`: the columns' costs as given, as for anytime.")
        .def(py::init([](const WideInstance& inst, const std::vector<cidx>& init,
                         std::optional<double> lower_bound, std::optional<double> target) {
                 // No cost vector is needed here, since a WideInstance holds its given costs
                 // itself; the instance is kept alive in the same way.
                 return HeldIncumbent{
                     nullptr,
                     Incumbent(inst, init,
                               lower_bound.value_or(-std::numeric_limits<double>::infinity()),
                               target.value_or(-std::numeric_limits<double>::infinity()))};
             }),
             py::arg("instance"), py::arg("initial"), py::kw_only(),
             py::arg("lower_bound") = py::none(), py::arg("target") = py::none(),
             py::keep_alive<1, 2>(), "The same for a WideInstance, of its given costs.")
        .def(
            "offer",
            [](HeldIncumbent& held, const std::vector<cidx>& cols) {
                // cost_of checks the columns and raises when they are no cover, so an invalid
                // offer is turned away before the incumbent changes.
                ExactCost cost = held.incumbent.cost_of(cols);
                return held.incumbent.offer_cover(cols, cost);
            },
            py::arg("columns"),
            "Takes the cover `columns` when it is cheaper than the best; returns whether it "
            "did. ValueError when it is no cover, or cheaper than the lower bound given.")
        .def(
            "offer_bound",
            [](HeldIncumbent& held, double bound) { return held.incumbent.offer_bound(bound); },
            py::arg("bound"), "Takes `bound` when it is higher; returns whether it did.")
        .def_property_readonly(
            "end",
            [](const HeldIncumbent& held) -> py::object {
                auto end = held.incumbent.end();
                if (!end) return py::none();
                // Any end other than `optimal` is reported as "target", so a new IncumbentEnd
                // value would need a name here.
                return py::str(*end == IncumbentEnd::optimal ? "optimal" : "target");
            },
            "'optimal', 'target' or None: whether the solve may end, and why")
        .def_property_readonly(
            "cost", [](const HeldIncumbent& held) { return held.incumbent.cost().nearest; },
            "the best cover's exact cost, rounded to the nearest double; inf for none")
        .def_property_readonly(
            "columns", [](const HeldIncumbent& held) { return held.incumbent.cover(); },
            "the best cover's columns")
        .def_property_readonly(
            "bound", [](const HeldIncumbent& held) { return held.incumbent.bound(); },
            "the best lower bound; -inf for none");

    m.def("run_with_history", &run_with_history, py::arg("env"), py::arg("inst"),
          py::arg("init_sol"),
          "Runs run(env, inst, init_sol), releasing the interpreter lock, and returns "
          "(KovResult, history): (seconds since env's creation, exact cost, -inf) for each "
          "cover the search stored that was cheaper than every one before, in order.");
    m.def("search_seed", &search_seed, py::arg("seed"), py::arg("thread"), py::arg("run"),
          "The seed under which a one-thread anytime call of one search runs search `run` of "
          "thread `thread` of a call under `seed`.");
    py::class_<EnginePolicy>(m, "EnginePolicy",
                             "Which engine a portfolio's next search runs: the credit of each "
                             "engine grows with the improvements it brings, the recent ones "
                             "counting most.")
        .def(py::init([](const std::string& engine, const Instance& inst, unsigned threads) {
                 auto choice = engine_named(engine);
                 // Must come before the dereference in the return below, as an unknown name gives
                 // an empty result.
                 if (!choice)
                     throw py::value_error(fmt::format(
                         "engine must be 'lagrangian', 'local' or 'portfolio', not '{}'",
                         engine));
                 // Zero threads are raised to 1. Whether all columns cost the same is worked out
                 // here, once, and the policy is given that answer instead of the instance.
                 return EnginePolicy(*choice, is_unicost(inst.costs), std::max(1u, threads));
             }),
             py::arg("engine"), py::arg("instance"), py::arg("threads"))
        .def(
            "pick",
            [](const EnginePolicy& policy, unsigned thread, std::uint64_t run) {
                // Picking works on a const policy, so asking does not shift the credit; `credit`
                // below does that.
                return engine_name(policy.pick(thread, run));
            },
            py::arg("thread"), py::arg("run"),
            "'lagrangian' or 'local': the engine of search `run` of thread `thread`.")
        .def(
            "credit",
            [](EnginePolicy& policy, const std::string& engine) {
                auto choice = engine_named(engine);
                // "portfolio" is a known name but a mix of engines, so it cannot earn credit. The
                // emptiness test stands first and guards the dereference beside it.
                if (!choice || *choice == Engine::portfolio)
                    throw py::value_error(fmt::format(
                        "engine must be 'lagrangian' or 'local', not '{}'", engine));
                policy.credit(*choice);
            },
            py::arg("engine"), "The best cover improved by a search of `engine`.");
    m.def(
        "canonical_order",
        [](const Instance& inst) -> py::object {
            // Checked before the reordering, which relies on the instance's lists agreeing with
            // each other.
            check_instance(inst);
            // Declared outside the block so that it is still there when the lock is held again and
            // the tuple is built.
            Ordering order;
            {
                py::gil_scoped_release nogil;
                order = canonical_order(inst);
            }
            // Returning None spares the caller a converted copy of an instance that would equal
            // its own.
            if (order.identity) return py::none();
            // column_of leads back to the given numbering. With column_of = [4, 1, 3], a cover [0,
            // 2] of the reordered instance is columns 4 and 3 of the given one.
            return py::make_tuple(std::move(order.instance), order.column_of);
        },
        py::arg("instance"),
        "(the instance with its rows and columns in kov's own order, column_of: the "
        "given column of each of its columns), or None when that is the order given.");
    m.def("usable_cores", &usable_cores, "Cores the process may run on, at least 1.");
    m.def(
        "elapsed", [](const Environment& env) { return elapsed_secs(env.timer); },
        py::arg("env"),
        "Seconds since `env`'s clock started (at its creation): the one clock of a solve, "
        "which its time limit, its history and its result count on.");
    // As the decimals they are written as, not the floats' binary expansions.
    auto decimal = [](float x) { return std::stod(fmt::format("{}", x)); };
    m.attr("MIN_FIXING_DRAW") = py::make_tuple(decimal(min_fixing_low), decimal(min_fixing_high));
    m.attr("ALPHA_DRAW") = py::make_tuple(decimal(alpha_low), decimal(alpha_high));

    m.def(
        "search_settings",
        [](const Environment& base, std::uint64_t seed, std::uint64_t thread, std::uint64_t run,
           bool vary_fixing) {
            // The settings are drawn into a copy, so the caller's Environment stays as it was.
            // `base` is passed along unchanged as the starting point for the draws.
            Environment env = base;
            set_search_settings(env, base, seed, thread, run, vary_fixing);
            return env;
        },
        py::arg("env"), py::arg("seed"), py::arg("thread"), py::arg("run"), py::kw_only(),
        py::arg("vary_fixing") = true,
        R"(A copy of `env` with the settings that search `run` of thread `thread` of an
anytime call with `seed` uses: its generator state and, with `vary_fixing`
(but for thread 0's first search), its drawn min_fixing and alpha.)");
}

}  // namespace kov::bindings
