#include "algorithms/engine/run/portfolio.hpp"

#include <algorithm>
#include <cmath>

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
    for (auto e : {Engine::lagrangian, Engine::local, Engine::portfolio})
        if (name == engine_name(e)) return e;
    return std::nullopt;
}

bool is_unicost(std::span<const float> costs) {
    return !costs.empty() &&
           std::all_of(costs.begin(), costs.end(), [&](float c) { return c == costs.front(); });
}

bool is_unicost(const Instance& inst) { return is_unicost(inst.costs); }

EnginePolicy::EnginePolicy(Engine engine, bool unicost, unsigned threads)
    : engine_(engine),
      unicost_(unicost),
      threads_(threads),
      lagrangian_credit_(unicost ? 0.0 : 1.0),
      local_credit_(unicost ? 2.0 : 1.0) {}

Engine EnginePolicy::pick(unsigned thread, std::uint64_t run) const {
    if (engine_ != Engine::portfolio) return engine_;
    if (threads_ >= 2 && thread == 0 && !unicost_) return Engine::lagrangian;
    Engine favoured = lagrangian_credit_ > local_credit_ ? Engine::lagrangian : Engine::local;
    if (run % other_turn == other_turn - 1)
        return favoured == Engine::local ? Engine::lagrangian : Engine::local;
    return favoured;
}

void EnginePolicy::credit(Engine engine) {
    lagrangian_credit_ *= credit_decay;
    local_credit_ *= credit_decay;
    if (engine == Engine::local) local_credit_ += 1.0;
    else lagrangian_credit_ += 1.0;
}

void LocalSlices::restrict(const Instance& inst, Bound bound, double cost, double min_gain) {
    const std::size_t n = inst.cols.size();
    allowed_.assign(n, 1);
    if (bound.mults.size() != inst.rows.size() || !std::isfinite(bound.value) ||
        !std::isfinite(cost))
        return;
    // Every cover holding j costs at least the bound plus j's positive
    // reduced cost; a cover cheaper than the best costs at most cost -
    // min_gain. The allowance covers the rounding of the reduced costs.
    const double room = cost - min_gain - bound.value;
    const double allowance = 1e-9 * std::max(1.0, std::fabs(cost));
    for (std::size_t j = 0; j < n; ++j) {
        double reduced = inst.costs[j];
        for (ridx i : inst.cols[j])
            reduced -= std::max(0.0, static_cast<double>(bound.mults[static_cast<std::size_t>(i)]));
        if (reduced > room + allowance) allowed_[j] = 0;
    }
}

std::uint64_t LocalSlices::run(const Instance& inst, Xoshiro128Plus rnd, Best best, Bound bound,
                               double min_gain, std::uint64_t steps,
                               const std::function<bool()>& stop,
                               const LocalSearch::Found& found) {
    if (!ready_) {
        search_.reset(inst, rnd);
        ready_ = true;
        if (best.cover->empty()) {
            // No cover yet: every column together is one.
            std::vector<cidx> every;
            for (cidx j = 0; j < static_cast<cidx>(inst.cols.size()); ++j)
                if (!inst.cols[static_cast<std::uint64_t>(j)].empty()) every.push_back(j);
            search_.start(every);
            if (found) found(search_.best(), search_.best_cost());
        } else {
            search_.start(*best.cover);
        }
    } else if (!best.cover->empty() && best.cost < search_.best_cost()) {
        search_.start(*best.cover);
    }
    restrict(inst, bound, std::min(best.cost, search_.best_cost()), min_gain);
    search_.allow(allowed_);
    return search_.run(steps, stop, found, min_gain);
}

}  // namespace kov
