// Every setting of a solve, stated once: the options of kov's solve run and
// the settings of Environment that the Lagrangian search reads. Each is one
// line of the table below (name, kind, default, range, command-line option,
// help); the run's options record, their checks, the binding's properties,
// kov.solve's keywords, the command line's options, the stubs and the
// documentation's table are all read from it.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment.hpp"

namespace kov {

// What values a setting takes.
enum class OptionKind : std::uint8_t {
    flag,     // true or false
    whole,    // a whole number in the range
    real,     // a number in the range
    seconds,  // seconds in the range, infinity for none
    choice,   // one of the names in `choices`
};

// Where a setting lives.
enum class OptionHome : std::uint8_t {
    run,          // SolveOptions, the options of kov's solve run
    environment,  // Environment, the record the Lagrangian search reads
    input,        // how kov's Python face and command line read a file
};

inline constexpr double option_inf = std::numeric_limits<double>::infinity();

// The options of the solve run: X(name, C++ type, kind, default, low, high,
// low included, high included, choices, command-line option, help). A
// command-line option "--no-x" or "--same-settings" turns a flag off that is
// on by default; "" means the command line does not show it.
#define KOV_RUN_OPTIONS(X)                                                                        \
    X(threads, std::uint64_t, whole, 0, 0, 1024, true, true, "", "--threads",                   \
      "threads to search on; 0 takes every core the process may run on")                        \
    X(seed, std::uint64_t, whole, 0, 0, 18446744073709551616.0, true, false, "", "--seed",     \
      "seed of the searches' random streams")                                                   \
    X(runs, std::uint64_t, whole, 0, 0, option_inf, true, false, "", "--runs",                  \
      "searches per thread in rounds that share the best cover only between them, so that "     \
      "the same seed and thread count give the same cover; 0: search until the time limit")    \
    X(target, double, real, -option_inf, -option_inf, option_inf, true, false, "", "--target",  \
      "stop as soon as a cover costs at most this")                                             \
    X(lower_bound, double, real, -option_inf, -option_inf, option_inf, true, false, "",          \
      "--lower-bound",                                                                          \
      "a lower bound on the optimum known beforehand; a cover cheaper than it shows it false")  \
    X(vary_fixing, bool, flag, true, 0, 1, true, true, "", "--same-settings",                   \
      "every search but thread 0's first draws the share of its cover that the refinement "     \
      "fixes (min_fixing) and its growth (alpha) from MIN_FIXING_DRAW and ALPHA_DRAW")          \
    X(tight_bound, bool, flag, true, 0, 1, true, true, "", "--no-tight-bound",                  \
      "compute the instance's tight lower bound beside the searches (before the first round "   \
      "with runs); greedy covers of its multipliers join the covers found")                     \
    X(improve, bool, flag, true, 0, 1, true, true, "", "--no-improve",                          \
      "with a time limit and no runs, a neighbourhood search beside the searches: a dive from " \
      "each new best cover, then windows of it searched again")                                 \
    X(prove, bool, flag, true, 0, 1, true, true, "", "--no-prove",                              \
      "with a time limit and no runs, the branch-and-bound on the last thread once the "        \
      "searches stall, which proves covers optimal where the bound leaves a gap")              \
    X(reorder, bool, flag, true, 0, 1, true, true, "", "--keep-order",                          \
      "search the instance in kov's own order of rows and columns, so that what the search "    \
      "finds does not depend on the order of the input")                                        \
    X(reduce, bool, flag, true, 0, 1, true, true, "", "--no-reduce",                            \
      "before any search, remove the rows that hold another row, the columns whose rows lie "    \
      "within a column's of no higher cost and the columns that cover nothing, and take the "    \
      "columns that rows of one column and costs of 0 call for, until none is left to remove; "  \
      "covers and bounds stay those of the given instance")                                    \
    X(engine, std::string, choice, "portfolio", 0, 0, true, true, "lagrangian|local|portfolio", \
      "--engine",                                                                               \
      "what the threads run: the Lagrangian search, the row-weighting local search, or each "    \
      "thread's next search as the engine policy picks it")                                    \
    X(local_steps, std::uint64_t, whole, 200000, 1, option_inf, true, false, "", "",            \
      "steps of a search of the local search in rounds")                                        \
    X(local_seconds, double, real, 1.0, 0, option_inf, false, false, "", "",                    \
      "seconds of a slice of the local search of free searches")                                \
    X(share_early, bool, flag, false, 0, 1, true, true, "", "",                                 \
      "searches of rounds share their covers as they find them, not only at the round's end")   \
    X(windows, bool, flag, true, 0, 1, true, true, "", "",                                      \
      "beyond 32767 rows, on a weighted instance and two threads or more, thread 0 searches "   \
      "windows of the best cover with the search of at most 32767 rows, once the bound is "    \
      "done, in place of the neighbourhood search")                                            \
    X(first_thread, std::uint64_t, whole, 0, 0, 1024, true, true, "", "",                       \
      "where one solve spans several runs (a cluster's workers), the place of this run's "      \
      "first thread among all_threads: each thread's engine, random streams and turn at the "   \
      "tree are those of that place")                                                          \
    X(all_threads, std::uint64_t, whole, 0, 0, 1024, true, true, "", "",                        \
      "the threads of every run of a solve that spans several; 0: this run's own")

// The settings of Environment that a solve takes: X(name, kind, low, high,
// low included, high included, command-line option, help). Their defaults
// are Environment's own.
#define KOV_ENVIRONMENT_SETTINGS(X)                                                               \
    X(time_limit, seconds, 0, option_inf, true, true, "--time-limit",                           \
      "seconds from the start: the search keeps improving its cover until then (without it, " \
      "each thread runs one search)")                                                           \
    X(epsilon, real, 0, option_inf, true, false, "--epsilon",                                   \
      "the least improvement that counts")                                                      \
    X(heur_iters, whole, 0, option_inf, true, false, "--heur-iters",                            \
      "iterations of the heuristic phase (0 skips it)")                                         \
    X(alpha, real, 1, option_inf, false, false, "--alpha",                                      \
      "the growth of the share of rows the refinement fixes")                                  \
    X(beta, real, 0, option_inf, false, false, "--beta",                                        \
      "the factor on the bound in the refinement's stopping test")                             \
    X(abs_subgrad_exit, real, 0, option_inf, true, false, "--abs-subgrad-exit",                 \
      "the subgradient phase's absolute slow-progress threshold")                              \
    X(rel_subgrad_exit, real, 0, option_inf, true, false, "--rel-subgrad-exit",                 \
      "the subgradient phase's relative slow-progress threshold")                              \
    X(min_fixing, real, 0, 1, true, true, "--min-fixing",                                       \
      "the share of rows the refinement fixes after an improvement")                           \
    X(verbose, whole, 0, option_inf, true, false, "--verbose",                                  \
      "log detail: 0 silent, 1 input, 2 refinement, 3 three-phase, 4 phases, 5 every "          \
      "iteration")

// The settings of reading an instance file, which kov's Python face and
// command line take: X(name, kind, default, choices, command-line option,
// help).
#define KOV_INPUT_SETTINGS(X)                                                                     \
    X(parser, choice, "", "SCP|RAIL|CVRP|MPS|HS", "--parser",                                   \
      "the instance format, in any case (default: told by the file's content)")                \
    X(unit_costs, flag, "false", "", "--unit-costs", "replace every column cost by 1")          \
    X(strict, flag, "false", "", "--strict",                                                    \
      "refuse an MPS model that is not a set covering model, of which kov would solve the "     \
      "covering relaxation")

// The options of kov's solve run, one field per line of KOV_RUN_OPTIONS.
struct SolveOptions {
#define KOV_OPTION_FIELD(name, type, kind, def, ...) type name = def;
    KOV_RUN_OPTIONS(KOV_OPTION_FIELD)
#undef KOV_OPTION_FIELD
};

// One line of the table.
struct OptionEntry {
    const char* name;
    OptionKind kind;
    OptionHome home;
    double low, high;
    bool low_included, high_included;
    const char* choices;  // "a|b|c" for a choice
    const char* cli;      // the command-line option, "" for none
    const char* help;
    std::string default_text;  // the default as kov shows it ("0", "inf", "portfolio")
};

// Every setting, the run's options first, then Environment's, then the
// input's, in the table's order.
const std::vector<OptionEntry>& option_table();
// The line of `name`; nullptr for none.
const OptionEntry* option_entry(std::string_view name);

// The range of a setting as people read it: "from 0 to 1", "at least 1",
// "above 0", "any number", "one of lagrangian, local, portfolio".
std::string range_text(const OptionEntry& entry);

// Checks every option of `options` against its range and choices;
// std::invalid_argument naming the first outside ("threads must be from 0
// to 1024, not 5000").
void check_options(const SolveOptions& options);

// The same for the settings of `env` that the table holds.
void check_settings(const Environment& env);

// The value of a setting of `env`, as a double (a choice or text: NaN).
double setting_value(const Environment& env, std::string_view name);

}  // namespace kov
