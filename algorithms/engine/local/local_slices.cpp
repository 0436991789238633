#include "algorithms/engine/local/local_slices.hpp"

#include <algorithm>
#include <cmath>

namespace kov {

template <typename Inst>
void LocalSlices<Inst>::restrict(const Inst& inst, Bound bound, double cost, double min_gain,
                                 double core_share) {
    // In the search's own flags: a second column-size copy per thread would
    // weigh more than the search's per-row state on a wide instance.
    const std::size_t n = inst.cols.size();
    search_.allow_all();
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
        for (auto i : inst.cols[j])
            reduced -= std::max(0.0, static_cast<double>(bound.mults[static_cast<std::size_t>(i)]));
        if (reduced > room + allowance || reduced > core_share * inst.costs[j]) search_.disallow(j);
    }
}

template <typename Inst>
std::uint64_t LocalSlices<Inst>::run(const Inst& inst, Xoshiro128Plus rnd, Best best, Bound bound,
                                     double min_gain, std::uint64_t steps,
                                     const std::function<bool()>& stop,
                                     const typename BasicLocalSearch<Inst>::Found& found,
                                     double core_share) {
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
    restrict(inst, bound, std::min(best.cost, search_.best_cost()), min_gain, core_share);
    return search_.run(steps, stop, found, min_gain);
}

template class LocalSlices<Instance>;
template class LocalSlices<WideInstance>;

}  // namespace kov
