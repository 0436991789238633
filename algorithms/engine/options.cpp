/*
 * Turns the option lists of the header into one table and uses it to check values and describe
 * ranges. The lists are macros expanded several times here: once to build the table, then again to
 * visit the matching fields of SolveOptions or Environment. The checks look up a field's entry by
 * name, test the value against it, and throw with a message built from the same entry. Nothing is
 * modified after the table is built on first use.
 */
#include "algorithms/engine/options.hpp"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

namespace kov {

namespace {

std::string default_text(bool x) { return x ? "true" : "false"; }
std::string default_text(std::uint64_t x) { return std::to_string(x); }
std::string default_text(double x) {
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    return fmt::format("{}", x);
}
// Formats the float itself rather than widening it: 0.1f reads "0.1", whereas as a double it would
// read 0.10000000149011612.
std::string default_text(float x) { return fmt::format("{}", x); }
std::string default_text(const std::string& x) { return x; }

// Each end is tested by its own flag, which also decides about infinity: a high of infinity that
// is not included admits every finite number but rejects infinity itself.
bool inside(const OptionEntry& s, double x) {
    if (std::isnan(x)) return false;
    const bool above = s.low_included ? x >= s.low : x > s.low;
    const bool below = s.high_included ? x <= s.high : x < s.high;
    return above && below;
}

// Compares whole names, case included. With "lagrangian|local|portfolio", "local" fails against
// the first piece, the prefix up to the bar goes, and the second piece matches; "loc" matches
// none.
bool is_choice(const OptionEntry& s, std::string_view value) {
    std::string_view rest = s.choices;
    while (!rest.empty()) {
        const auto bar = rest.find('|');
        // For the last name, bar is npos and substr takes all that is left.
        if (rest.substr(0, bar) == value) return true;
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
    return false;
}

std::string shown(double x) { return default_text(x); }
std::string shown(std::uint64_t x) { return std::to_string(x); }

[[noreturn]] void outside(const OptionEntry& s, const std::string& value) {
    throw std::invalid_argument(fmt::format("{} must be {}, not {}", s.name, range_text(s), value));
}

template <typename T>
void check_value(const OptionEntry& s, const T& value) {
    // The branches are chosen at compile time, so a string never reaches the cast to double; a
    // bool has nothing to check.
    if constexpr (std::is_same_v<T, std::string>) {
        if (!is_choice(s, value)) outside(s, "'" + value + "'");
    } else if constexpr (!std::is_same_v<T, bool>) {
        if (!inside(s, static_cast<double>(value))) outside(s, shown(value));
    }
}

}  // namespace

const std::vector<OptionEntry>& option_table() {
    // Built once, on the first call, and const from then on, so pointers from option_entry() stay
    // valid.
    static const std::vector<OptionEntry> table = [] {
        std::vector<OptionEntry> out;
        // Default-constructed records supply the default texts, which therefore follow the fields'
        // real initial values.
        const SolveOptions run;
        const Environment env;
#define KOV_RUN_SPEC(name, type, kind, def, low, high, li, hi, choices, cli, help)              \
    out.push_back({#name, OptionKind::kind, OptionHome::run, static_cast<double>(low),          \
                   static_cast<double>(high), li, hi, choices, cli, help, default_text(run.name)});
        KOV_RUN_OPTIONS(KOV_RUN_SPEC)
#undef KOV_RUN_SPEC
#define KOV_ENV_SPEC(name, kind, low, high, li, hi, cli, help)                                   \
    out.push_back({#name, OptionKind::kind, OptionHome::environment, static_cast<double>(low),  \
                   static_cast<double>(high), li, hi, "", cli, help, default_text(env.name)});
        KOV_ENVIRONMENT_SETTINGS(KOV_ENV_SPEC)
#undef KOV_ENV_SPEC
#define KOV_INPUT_SPEC(name, kind, def, choices, cli, help)                                      \
    out.push_back({#name, OptionKind::kind, OptionHome::input, 0, 0, true, true, choices, cli,   \
                   help, def});
        KOV_INPUT_SETTINGS(KOV_INPUT_SPEC)
#undef KOV_INPUT_SPEC
        return out;
    }();
    return table;
}

const OptionEntry* option_entry(std::string_view name) {
    for (const auto& s : option_table())
        if (name == s.name) return &s;
    return nullptr;
}

std::string range_text(const OptionEntry& s) {
    if (s.kind == OptionKind::flag) return "true or false";
    // Handled before the numeric ends, since a choice carries only placeholder ends of 0.
    if (s.kind == OptionKind::choice) {
        std::string names;
        for (const char* c = s.choices; *c != '\0'; ++c) names += *c == '|' ? std::string(", ") : std::string(1, *c);
        return fmt::format("one of {}", names);
    }
    const bool low = std::isfinite(s.low), high = std::isfinite(s.high);
    // Whole numbers in full: 18446744073709551616, not 1.84467e+19.
    auto num = [&](double x) {
        return s.kind == OptionKind::whole ? fmt::format("{:.0f}", x) : fmt::format("{:g}", x);
    };
    if (!low && !high) return "a number";
    if (!high) return fmt::format("{} {}", s.low_included ? "at least" : "above", num(s.low));
    if (s.low_included && s.high_included)
        return fmt::format("from {} to {}", num(s.low), num(s.high));
    // Reached when an end is excluded: seed reads "at least 0 and below 18446744073709551616".
    return fmt::format("{} {} and {} {}", s.low_included ? "at least" : "above", num(s.low),
                       s.high_included ? "at most" : "below", num(s.high));
}

void check_options(const SolveOptions& options) {
// The lookup can be dereferenced unchecked because the names come from the same list that filled
// the table.
#define KOV_CHECK_OPTION(name, ...) check_value(*option_entry(#name), options.name);
    KOV_RUN_OPTIONS(KOV_CHECK_OPTION)
#undef KOV_CHECK_OPTION
}

void check_settings(const Environment& env) {
#define KOV_CHECK_SETTING(name, ...)                                                             \
    if (!inside(*option_entry(#name), static_cast<double>(env.name)))                             \
        outside(*option_entry(#name), shown(static_cast<double>(env.name)));
    KOV_ENVIRONMENT_SETTINGS(KOV_CHECK_SETTING)
#undef KOV_CHECK_SETTING
}

// Expands to one comparison per setting; a name that matches none gives NaN, which callers must
// test with isnan, as NaN equals nothing.
double setting_value(const Environment& env, std::string_view name) {
#define KOV_SETTING_VALUE(field, ...)                                                            \
    if (name == #field) return static_cast<double>(env.field);
    KOV_ENVIRONMENT_SETTINGS(KOV_SETTING_VALUE)
#undef KOV_SETTING_VALUE
    return std::nan("");
}

}  // namespace kov
