// Setting up a solve run: the checks of what it is given, the order it
// searches in, the given costs in that order and the incumbent.
#include "algorithms/engine/run/solve_run.hpp"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "algorithms/engine/bound/optimality.hpp"
#include "algorithms/engine/reduce/reductions.hpp"
#include "algorithms/engine/search_settings.hpp"
#include "algorithms/search/refinement.hpp"
#include "core/costs.hpp"
#include "core/memory.hpp"

#include <fmt/format.h>

namespace kov {

namespace {

// On 32-bit rows, blocks of at least this many bytes (64k rows' counts) are
// mapped apart, so that freeing them returns them.
inline constexpr std::size_t large_block_bytes = 256u << 10;

// `inst` once it passed the checks of a solve, `given` with it, and `init`
// (a cover or empty) and the options' bound and target with them, as the
// incumbent checks them, with faults named in the given order.
const Instance& checked(const Instance& inst, std::span<const double> given,
                        const std::vector<cidx>& init, const SolveOptions& options) {
    check_instance(inst);
    check_given_costs(inst, given);
    Incumbent(inst, given, init, options.lower_bound, options.target);
    return inst;
}

const WideInstance& checked(const WideInstance& inst, std::span<const double> given,
                            const std::vector<cidx>& init, const SolveOptions& options) {
    if (!given.empty())
        throw std::invalid_argument("An instance of any size holds its given costs itself.");
    if (inst.rows.size() == 0 && inst.cols.idxs.size() > 0)
        throw std::invalid_argument("The instance is not prepared.");
    Incumbent(inst, init, options.lower_bound, options.target);
    return inst;
}

// The reductions of `inst` when asked for.
template <typename Inst>
Reduction<Inst> reduction_of(const Inst& inst, std::span<const double> given, bool reduce_it) {
    if (!reduce_it) return {};
    return reduce(inst, given);
}

template <typename Inst>
const Inst& reduced(const Reduction<Inst>& red, const Inst& inst) {
    return red.identity ? inst : red.instance;
}

template <typename Inst>
std::span<const double> reduced_given(const Reduction<Inst>& red, std::span<const double> given) {
    if (red.identity) return given;
    if constexpr (is_wide<Inst>) return red.instance.given_costs;
    return red.given;
}

// The options as the reduced instance sees them: its bound and target less
// the taken columns' cost.
template <typename Inst>
SolveOptions reduced_options(const Reduction<Inst>& red, SolveOptions options) {
    options.lower_bound = reduced_bound(red, options.lower_bound);
    options.target = reduced_target(red, options.target);
    return options;
}

// kov's own order of a 16-bit instance when asked for; an instance of any
// size keeps its own.
Ordering order_of(const Instance& inst, bool reorder) {
    return reorder ? canonical_order(inst) : Ordering{};
}
Ordering order_of(const WideInstance&, bool) { return Ordering{}; }

const Instance& searched(const Ordering& order, const Instance& inst) {
    return order.identity ? inst : order.instance;
}
const WideInstance& searched(const Ordering&, const WideInstance& inst) { return inst; }

// The given costs in the order searched: none kept when they are the
// instance's own or in its order already.
std::vector<double> ordered_given(const Ordering& order, const Instance& inst,
                                  std::span<const double> given) {
    if (given.empty()) return std::vector<double>(inst.costs.begin(), inst.costs.end());
    if (order.identity) return {};
    std::vector<double> out(given.size());
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = given[static_cast<std::size_t>(order.column_of[k])];
    return out;
}
std::vector<double> ordered_given(const Ordering&, const WideInstance&, std::span<const double>) {
    return {};
}

std::span<const double> given_of(const std::vector<double>& store, const Instance&,
                                 std::span<const double> given) {
    return store.empty() ? given : std::span<const double>(store);
}
std::span<const double> given_of(const std::vector<double>&, const WideInstance& inst,
                                 std::span<const double>) {
    return inst.given_costs;
}

Incumbent incumbent_of(const Instance& inst, std::span<const double> given,
                       const std::vector<cidx>& init, const SolveOptions& options) {
    return Incumbent(inst, given, init, options.lower_bound, options.target);
}
Incumbent incumbent_of(const WideInstance& inst, std::span<const double>,
                       const std::vector<cidx>& init, const SolveOptions& options) {
    return Incumbent(inst, init, options.lower_bound, options.target);
}

}  // namespace

template <typename Inst>
SolveRun<Inst>::SolveRun(const Environment& env, const Inst& inst, const std::vector<cidx>& init,
                         SolveOptions options, std::span<const double> given)
    : env_(env),
      given_inst_(checked(inst, given, init, options)),
      given_in_(given),
      order_(order_of(inst, options.reorder)),
      given_store_(ordered_given(order_, searched(order_, inst), given)),
      reduction_(reduction_of(searched(order_, inst),
                              given_of(given_store_, searched(order_, inst), given),
                              options.reduce)),
      inst_(reduced(reduction_, searched(order_, inst))),
      given_(reduced_given(reduction_, given_of(given_store_, searched(order_, inst), given))),
      options_(reduced_options(reduction_, options)),
      incumbent_(incumbent_of(inst_, given_, searched_cover(init), options_)),
      policy_(Engine::portfolio, false, 1) {
    check_options(options_);
    engine_ = *engine_named(options_.engine);
    threads_ = options_.threads == 0 ? usable_cores() : static_cast<unsigned>(options_.threads);
    base_ = static_cast<unsigned>(options_.first_thread);
    team_ = options_.all_threads == 0 ? base_ + threads_ : static_cast<unsigned>(options_.all_threads);
    if (base_ + threads_ > team_)
        throw std::invalid_argument(fmt::format(
            "first_thread + threads must be at most all_threads ({} + {} > {})", base_, threads_,
            team_));
    integer_costs_ = integer_costs(inst_.costs);
    unicost_ = is_unicost(inst_.costs);
    policy_ = EnginePolicy(engine_, unicost_, team_, wide);
    // A cover cheaper than another is cheaper by a whole cost quantum; a
    // little less of it leaves room for no rounding.
    const double quantum = incumbent_.quantum();
    min_gain_ = std::isfinite(quantum) ? quantum - std::ldexp(quantum, -20) : 0.0;

    // Row- and column-size buffers of a wide instance, freed by one task,
    // go back to the system instead of staying in its thread's arena.
    if constexpr (wide) map_large_blocks(large_block_bytes);
    workers_.resize(threads_);
    for (auto& w : workers_) {
        w.env = env;
        w.env.verbose = 0;
        w.env.stop = &stop_;
        w.env.covers = nullptr;  // set for free threads only
    }
}

template SolveRun<Instance>::SolveRun(const Environment&, const Instance&,
                                     const std::vector<cidx>&, SolveOptions,
                                     std::span<const double>);
template SolveRun<WideInstance>::SolveRun(const Environment&, const WideInstance&,
                                         const std::vector<cidx>&, SolveOptions,
                                         std::span<const double>);

}  // namespace kov
