// What a solve run reports: why it ended, each change of its best cost or
// bound as it happened, and its result.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "core/records.hpp"

namespace kov {

// Why a solve run ended.
enum class RunStatus {
    done,         // every search of the run budget finished
    time_limit,   // the environment's time limit passed
    target,       // a cover reached the target cost
    optimal,      // the held lower bound proves the best cover optimal
    interrupted,  // request_stop() was called
};

// The status as Python and the log name it: "done", "time_limit", "target",
// "optimal" or "interrupted".
const char* status_name(RunStatus status);

// A change of the best cost or of the held bound.
struct RunEvent {
    double time;          // seconds since the environment's timer
    double cost;          // best cost from then on (exact, rounded to nearest); +infinity
                          // while there is none
    double bound;         // held lower bound from then on; -infinity while there is none
    int thread;           // thread whose search brought it; -1 for the initial cover, a
                          // raised bound, the tight bound or an improvement
    std::uint64_t search; // number of that search within its thread
};

struct RunResult {
    Solution sol;           // best cover, in columns of the instance, with its cost as a float
    double cost = std::numeric_limits<double>::infinity();  // its exact cost, rounded to the
                                                            // nearest double; +infinity for none
    double lower_bound = -std::numeric_limits<double>::infinity();  // best held bound
    RunStatus status = RunStatus::done;
    std::uint64_t searches = 0;  // searches run, on all threads, including cut-short ones
    double seconds = 0.0;        // seconds since the environment's timer at the end
    unsigned threads = 0;        // worker threads used
    std::vector<RunEvent> history;  // every change of the best cost or bound, in order
    std::uint64_t nodes = 0;     // nodes the branch-and-bound bounded
    std::vector<float> mults;    // the tight bound's multipliers, one per row, or none
};

}  // namespace kov
