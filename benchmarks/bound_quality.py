"""The tight lower bound against the LP optimum and the bound of one run.

For every scp4..scpnrh instance and the three rails: the LP optimum (HiGHS
through highspy), the bound one `kov.run` at default settings reports, the
bound of `kov.lower_bound`, both as ratios to the LP optimum, and the time of
the bound as a ratio of the time of that run, both measured here, one after
the other. Then whether `kov.lower_bound` proves optimal the best-known value
(MANIFEST.csv) and the cover the run found, and a check that every instance
whose best-known value equals ceil(LP) is proven.

    .venv/bin/pip install 'highspy>=1.7'     # the bench extra
    .venv/bin/python benchmarks/bound_quality.py [--only PATTERN] [--json FILE]
"""

import argparse
import json
import math
import statistics
import sys
import time

import numpy as np

import kov
from quality import instances

try:
    import highspy
except ImportError:  # pragma: no cover - a message, not a crash
    sys.exit("bound_quality.py needs highspy (the bench extra): pip install 'highspy>=1.7'")


def read(path, parser):
    env = kov.Environment()
    env.inst_path, env.parser, env.verbose = str(path), parser, 0
    return kov.parse_inst_and_initsol(env).inst


def lp_optimum(inst):
    """The optimum of min c x, A x >= 1, x >= 0 by HiGHS."""
    m, n = len(inst.rows), len(inst.costs)
    lp = highspy.HighsLp()
    lp.num_col_, lp.num_row_ = n, m
    lp.col_cost_ = np.asarray(inst.costs, dtype=np.float64)
    lp.col_lower_, lp.col_upper_ = np.zeros(n), np.full(n, highspy.kHighsInf)
    lp.row_lower_, lp.row_upper_ = np.ones(m), np.full(m, highspy.kHighsInf)
    lp.a_matrix_.format_ = highspy.MatrixFormat.kColwise
    lp.a_matrix_.start_ = np.asarray(inst.cols.begs, dtype=np.int32)
    lp.a_matrix_.index_ = np.asarray(inst.cols.idxs, dtype=np.int32)
    lp.a_matrix_.value_ = np.ones(len(lp.a_matrix_.index_))
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.passModel(lp)
    h.run()
    if h.getModelStatus() != highspy.HighsModelStatus.kOptimal:
        raise RuntimeError(f"HiGHS: {h.modelStatusToString(h.getModelStatus())}")
    return h.getInfo().objective_function_value


def one_run(inst):
    env = kov.Environment()
    env.verbose = 0
    start = time.perf_counter()
    res = kov.run(env, inst, kov.Solution())
    return res, time.perf_counter() - start


def timed_bound(inst, **kwargs):
    start = time.perf_counter()
    found = kov.lower_bound(inst, **kwargs)
    return found, time.perf_counter() - start


def measure(path, parser, best_known, order):
    inst = read(path, parser)
    lp = lp_optimum(inst)
    # Alternate which of the two timed calls goes first, so that neither
    # always meets a warmer (or busier) machine.
    if order:
        bound, bound_secs = timed_bound(inst)
        res, run_secs = one_run(inst)
    else:
        res, run_secs = one_run(inst)
        bound, bound_secs = timed_bound(inst)
    by_best, _ = timed_bound(inst, upper_bound=best_known)
    by_run, proof_secs = timed_bound(inst, cover=res.sol)
    return {
        "name": path.stem, "rows": len(inst.rows), "cols": len(inst.costs), "lp": lp,
        "run_bound": res.dual.cost, "run_cost": res.sol.cost, "run_secs": run_secs,
        "bound": bound.bound, "bound_secs": bound_secs, "iterations": bound.iterations,
        "best_known": best_known, "proven_best": by_best.optimal, "proven_run": by_run.optimal,
        "proof_secs": proof_secs,
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--only", default=None, help="regular expression on the instance name")
    ap.add_argument("--json", default=None, help="also write the measurements to this file")
    args = ap.parse_args()
    print("| instance | LP | run bound | new bound | run/LP | new/LP | run s | bound s | "
          "bound/run | proven: best known | proven: run's cover |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---|---|")
    rows = []
    for k, (path, parser, manifest) in enumerate(instances(args.only)):
        r = measure(path, parser, float(manifest["best_known"]), k % 2)
        rows.append(r)
        print(f"| {r['name']} | {r['lp']:.3f} | {r['run_bound']:.3f} | {r['bound']:.3f} | "
              f"{r['run_bound'] / r['lp']:.4f} | {r['bound'] / r['lp']:.4f} | "
              f"{r['run_secs']:.2f} | {r['bound_secs']:.3f} | "
              f"{r['bound_secs'] / r['run_secs']:.3f} | "
              f"{'optimal' if r['proven_best'] else '-'} ({r['best_known']:g}) | "
              f"{'optimal' if r['proven_run'] else '-'} ({r['run_cost']:g}) |", flush=True)
    summarise(rows)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=1)


def summarise(rows):
    new = [r["bound"] / r["lp"] for r in rows]
    old = [r["run_bound"] / r["lp"] for r in rows]
    times = [r["bound_secs"] / r["run_secs"] for r in rows]
    proofs = [r["proof_secs"] / r["run_secs"] for r in rows]
    print(f"\n{len(rows)} instances")
    print(f"new bound / LP: min {min(new):.4f}, median {statistics.median(new):.5f}; "
          f"below 0.995: {[r['name'] for r, q in zip(rows, new) if q < 0.995] or 'none'}")
    print(f"run bound / LP: min {min(old):.4f}, median {statistics.median(old):.5f}")
    print(f"bound time / run time: median {statistics.median(times):.3f}, "
          f"max {max(times):.3f}; proof with the run's cover: median {statistics.median(proofs):.3f}")
    print(f"proven optimal, best-known value: {[r['name'] for r in rows if r['proven_best']]}")
    print(f"proven optimal, run's cover: {[r['name'] for r in rows if r['proven_run']]}")
    tight = [r for r in rows if r["best_known"] == math.ceil(r["lp"] - 1e-6)]
    missed = [r["name"] for r in tight if not r["proven_best"]]
    print(f"best known = ceil(LP) on {len(tight)}: {[r['name'] for r in tight]}; "
          f"{'all proven' if not missed else f'NOT proven: {missed}'}")


if __name__ == "__main__":
    main()
