"""kov.solve against HiGHS's MIP solver on the same instances, budget and threads.

For each instance, HiGHS (through highspy, the bench extra) solves the set
covering model with binary columns, recording every improving solution; then
kov.solve runs for the same time on the same threads, stopping early at the
best-known value. Table: both final costs, the time each needs to reach
HiGHS's final cost, and their ratio (kov / HiGHS; below 1: kov is sooner).
Records go to a JSON Lines file, one per instance, so that --report can
print the table again.

    .venv/bin/pip install 'highspy>=1.7'
    .venv/bin/python benchmarks/against_highs.py --json h.json
    .venv/bin/python benchmarks/against_highs.py --report h.json
"""

from __future__ import annotations

import argparse
import csv
import json
import math
import os
import sys
import time
from pathlib import Path

import numpy as np

import kov

INSTANCES = Path(__file__).resolve().parents[1].parent / "shared" / "instances"
DEFAULT = ["scp41", "scpa1", "scpa3", "scpc4", "scpd1", "scpe1", "scpnre1", "scpnrf1",
           "scpnrg1", "scpnrg2", "scpnrh1", "rail507", "rail516", "rail582", "scpclr13",
           "scpcyc09"]


def path_of(name: str) -> Path:
    folder = "rail" if name.startswith("rail") else "sts" if name.startswith("sts") else "orlib"
    return INSTANCES / folder / f"{name}.txt"


def read(path: Path) -> kov.Instance:
    env = kov.Environment()
    env.inst_path, env.parser, env.verbose = str(path), kov.detect_format(path), 0
    return kov.parse_inst_and_initsol(env).inst


def highs_run(inst, time_limit: float, threads: int):
    """HiGHS's final cost and status, and (seconds, cost) at each improving solution."""
    import highspy
    m, n = len(inst.rows), len(inst.costs)
    lp = highspy.HighsLp()
    lp.num_col_, lp.num_row_ = n, m
    lp.col_cost_ = np.asarray(inst.costs, dtype=np.float64)
    lp.col_lower_, lp.col_upper_ = np.zeros(n), np.ones(n)
    lp.row_lower_, lp.row_upper_ = np.ones(m), np.full(m, highspy.kHighsInf)
    lp.a_matrix_.format_ = highspy.MatrixFormat.kColwise
    lp.a_matrix_.start_ = np.asarray(inst.cols.begs, dtype=np.int32)
    lp.a_matrix_.index_ = np.asarray(inst.cols.idxs, dtype=np.int32)
    lp.a_matrix_.value_ = np.ones(len(lp.a_matrix_.index_))
    lp.integrality_ = [highspy.HighsVarType.kInteger] * n
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.setOptionValue("time_limit", float(time_limit))
    h.setOptionValue("threads", int(threads))
    h.passModel(lp)
    found = []
    start = time.perf_counter()

    def note(cost):
        found.append((time.perf_counter() - start, float(cost)))

    if hasattr(h, "cbMipImprovingSolution"):
        h.cbMipImprovingSolution.subscribe(lambda e: note(e.data_out.objective_function_value))
    else:
        kind = highspy.cb.HighsCallbackType.kCallbackMipImprovingSolution

        def callback(callback_type, message, data_out, data_in, user_data):
            if callback_type == kind:
                note(data_out.objective_function_value)

        h.setCallback(callback, None)
        h.startCallback(kind)
    h.run()
    seconds = time.perf_counter() - start
    info = h.getInfo()
    cost = info.objective_function_value if info.primal_solution_status == 2 else math.inf
    return {"cost": cost, "status": h.modelStatusToString(h.getModelStatus()),
            "seconds": seconds, "history": found, "version": h.version()}


def time_to(history, value):
    """When a history of (seconds, cost, ...) first reaches `value`; HiGHS's
    costs are sums in floating point (59.99999999999997 for 60)."""
    return next((t for t, c, *_ in history if c <= value + 1e-6 * max(1, abs(value))), None)


def measure(name: str, best: float, args) -> dict:
    inst = read(path_of(name))
    highs = highs_run(inst, args.time_limit, args.threads)
    load = os.getloadavg()[0]
    res = kov.solve(inst, time_limit=args.time_limit, threads=args.threads, target=best,
                    engine=args.engine)
    return {"instance": name, "best_known": best, "time_limit": args.time_limit,
            "threads": args.threads, "engine": args.engine, "highs": highs,
            "kov": {"cost": res.cost, "status": res.status, "seconds": res.seconds,
                    "history": [(t, c) for t, c, _ in res.history]}, "load": load}


def fmt(t):
    return "—" if t is None else f"{t:.2f}"


def report(records):
    version = records[0]["highs"].get("version", "?")
    print(f"\nkov.solve ({records[0]['engine']}) against HiGHS {version}, "
          f"{records[0]['time_limit']:g} s, {records[0]['threads']} threads each\n")
    print("| instance | best known | HiGHS cost | HiGHS time to it (s) | kov cost | "
          "kov time to HiGHS's cost (s) | ratio kov / HiGHS | load |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    ratios, never_worse, sooner = [], 0, 0
    for r in records:
        h, k = r["highs"], r["kov"]
        target = h["cost"]
        h_time = time_to(h["history"], target) if math.isfinite(target) else None
        k_time = time_to(k["history"], target) if math.isfinite(target) else \
            (k["history"][0][0] if k["history"] else None)
        ratio = None
        if h_time is not None and k_time is not None:
            ratio = max(k_time, 0.01) / max(h_time, 0.01)
            ratios.append(ratio)
        never_worse += k["cost"] is not None and k["cost"] <= target + 1e-6 * max(1, abs(target))
        sooner += ratio is not None and ratio < 1 or (not math.isfinite(target))
        print(f"| {r['instance']} | {r['best_known']:g} | {target:g} | {fmt(h_time)} | "
              f"{k['cost']:g} | {fmt(k_time)} | {fmt(ratio)} | {r['load']:.1f} |")
    gmean = math.exp(sum(map(math.log, ratios)) / len(ratios)) if ratios else float("nan")
    print(f"\nkov's cover no worse than HiGHS's on {never_worse} of {len(records)}; "
          f"sooner on {sooner} of {len(records)}; geometric mean of the time ratios "
          f"{gmean:.3f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("names", nargs="*", help=f"instances (default: {' '.join(DEFAULT)})")
    ap.add_argument("--json", default="against_highs.json", help="records file")
    ap.add_argument("--time-limit", type=float, default=30.0, help="seconds each (default 30)")
    ap.add_argument("--threads", type=int, default=2, help="threads each (default 2)")
    ap.add_argument("--engine", default="portfolio", choices=("lagrangian", "local", "portfolio"))
    ap.add_argument("--report", metavar="FILE", help="print the table of a records file")
    args = ap.parse_args()
    if args.report:
        report([json.loads(line) for line in open(args.report)])
        return
    try:
        import highspy  # noqa: F401
    except ImportError:
        sys.exit("against_highs.py needs highspy (the bench extra): pip install 'highspy>=1.7'")
    best = {r["name"]: float(r["best_known"])
            for r in csv.DictReader(open(INSTANCES / "MANIFEST.csv"))}
    with open(args.json, "a") as out:
        for name in args.names or DEFAULT:
            record = measure(name, best[name], args)
            out.write(json.dumps(record) + "\n")
            out.flush()
            print(json.dumps({k: v for k, v in record.items() if k not in ("highs", "kov")}
                             | {"highs": record["highs"]["cost"], "kov": record["kov"]["cost"]}),
                  flush=True)


if __name__ == "__main__":
    main()
