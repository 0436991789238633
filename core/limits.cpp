/*
 * Holds one table of allowed ranges for the settings of an Environment, tests an Environment
 * against it and words the ranges for messages. check_settings walks the table in order, fetches
 * each field by name through value_of and throws at the first value that inside refuses, so the
 * table's order decides which fault is reported. A new row in the table needs its own branch in
 * value_of.
 */
#include "core/limits.hpp"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

namespace kov {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

double value_of(const Environment& env, const std::string& name) {
    if (name == "epsilon") return env.epsilon;
    if (name == "alpha") return env.alpha;
    if (name == "beta") return env.beta;
    if (name == "min_fixing") return env.min_fixing;
    if (name == "abs_subgrad_exit") return env.abs_subgrad_exit;
    if (name == "rel_subgrad_exit") return env.rel_subgrad_exit;
    // A name without a branch above ends up here, so its range would be tested against the time
    // limit.
    return env.time_limit;
}

bool inside(const SettingRange& r, double x) {
    if (std::isnan(x)) return false;
    bool above = r.low_included ? x >= r.low : x > r.low;
    bool below = r.high_included ? x <= r.high : x < r.high;
    return above && below;
}

}  // namespace

const std::vector<SettingRange>& setting_ranges() {
    // With an infinite high end, high_included decides whether infinity itself passes: time_limit
    // accepts it, epsilon does not.
    static const std::vector<SettingRange> ranges = {
        {"epsilon", 0.0, inf, true, false, "the least improvement that counts"},
        {"alpha", 1.0, inf, false, false, "the growth of the share of rows fixed"},
        {"beta", 0.0, inf, false, false, "the factor on the bound in the stopping test"},
        {"min_fixing", 0.0, 1.0, true, true, "the share of rows fixed after an improvement"},
        {"abs_subgrad_exit", 0.0, inf, true, false, "the subgradient's absolute progress test"},
        {"rel_subgrad_exit", 0.0, inf, true, false, "the subgradient's relative progress test"},
        {"time_limit", 0.0, inf, true, true, "seconds (inf for none)"},
    };
    return ranges;
}

std::string range_text(const SettingRange& r) {
    // An infinite high end is left out of the text: epsilon reads "at least 0" and alpha "above
    // 1".
    if (std::isinf(r.high))
        return fmt::format("{} {:g}", r.low_included ? "at least" : "above", r.low);
    if (r.low_included && r.high_included) return fmt::format("from {:g} to {:g}", r.low, r.high);
    return fmt::format("{} {:g} and {} {:g}", r.low_included ? "at least" : "above", r.low,
                       r.high_included ? "at most" : "below", r.high);
}

void check_settings(const Environment& env) {
    for (const auto& r : setting_ranges()) {
        double x = value_of(env, r.name);
        if (!inside(r, x))
            throw std::invalid_argument(fmt::format("{} must be {} ({}), not {}", r.name,
                                                    range_text(r), r.meaning, x));
    }
}

}  // namespace kov
