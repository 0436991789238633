/*
 * Maps engines to names and back, and picks the engine of each search from two decaying credits
 * that `pick` only reads and `credit` changes.
 */
#include "algorithms/engine/run/portfolio.hpp"

#include <algorithm>

namespace kov {

namespace {

// What remains of a credit at each improvement.
constexpr double credit_decay = 0.8;
// Every this many searches of a thread, it runs the engine of less credit.
constexpr std::uint64_t other_turn = 4;

}  // namespace

const char* engine_name(Engine engine) {
    switch (engine) {
        case Engine::lagrangian: return "lagrangian";
        case Engine::local: return "local";
        case Engine::portfolio: return "portfolio";
    }
    return "unknown";
}

std::optional<Engine> engine_named(std::string_view name) {
    // Compares through `engine_name`, so both directions share one spelling; the match is exact,
    // case included.
    for (auto e : {Engine::lagrangian, Engine::local, Engine::portfolio})
        if (name == engine_name(e)) return e;
    return std::nullopt;
}

bool is_unicost(std::span<const float> costs) {
    // `all_of` holds on an empty range, so emptiness is ruled out first.
    return !costs.empty() &&
           std::all_of(costs.begin(), costs.end(), [&](float c) { return c == costs.front(); });
}

// Five threads on a weighted instance that is not wide reserve 5 / 2 = 2, threads 0 and 1.
EnginePolicy::EnginePolicy(Engine engine, bool unicost, unsigned threads, bool wide)
    : engine_(engine),
      lagrangian_threads_(unicost || threads < 2 ? 0u : wide ? 1u : threads / 2),
      lagrangian_credit_(unicost ? 0.0 : 1.0),
      local_credit_(unicost ? 2.0 : 1.0) {}

Engine EnginePolicy::pick(unsigned thread, std::uint64_t run) const {
    if (engine_ != Engine::portfolio) return engine_;
    if (thread < lagrangian_threads_) return Engine::lagrangian;
    // From a unicost start of 0 and 2, two Lagrangian improvements in a row turn the favour: 1
    // against 1.6, then 1.8 against 1.28.
    Engine favoured = lagrangian_credit_ > local_credit_ ? Engine::lagrangian : Engine::local;
    // Runs 3, 7, 11 and so on.
    if (run % other_turn == other_turn - 1)
        return favoured == Engine::local ? Engine::lagrangian : Engine::local;
    return favoured;
}

// Decay comes before the raise, so the newest improvement counts in full.
void EnginePolicy::credit(Engine engine) {
    lagrangian_credit_ *= credit_decay;
    local_credit_ *= credit_decay;
    if (engine == Engine::local) local_credit_ += 1.0;
    else lagrangian_credit_ += 1.0;
}

}  // namespace kov
