"""The user's costs, exactly: this build against a baseline build, in one run.

    python benchmarks/exact_costs.py BASELINE_DIR [--instances 300] [--seed 1]

BASELINE_DIR holds a `kov` package built from the commit to compare against
(as for search_speed.py). Three tables:

1. Claims against enumeration: random small instances with costs given in
   double precision (decimals such as 0.439, whole numbers beyond 2^24, and
   costs that single precision cannot tell apart) are solved by kov.solve in
   each build (one thread, one second); each result is checked with exact
   rational sums against the optimum by enumeration: a cost that is not the
   exact cost of its columns, a bound above the optimum, "optimal" for a cover
   above the optimum, and a cover above the optimum at all.
2. The rail cores (MIPLIB's cores of the large OR-Library rails): the rows
   each build reads, and whether it warns.
3. One search of kov.solve (one thread, runs=1) on library files, wall time
   in each build (median of --repeat runs, interleaved), and the cost found.
"""

from __future__ import annotations

import argparse
import itertools
import json
import os
import statistics
import subprocess
import sys
from fractions import Fraction
from pathlib import Path

import numpy as np

INSTANCES = Path(__file__).resolve().parents[1].parent / "shared" / "instances"
ENV = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")

CHILD = r"""
import json, sys, time, warnings
if sys.argv[1]:
    sys.path.insert(0, sys.argv[1])
import kov
job = json.loads(sys.stdin.read())
out = []
if job["kind"] == "claims":
    for cols, costs in job["cases"]:
        r = kov.solve(cols, costs, threads=1, time_limit=1)
        out.append([r.cost, r.columns.tolist(), r.lower_bound, r.status])
elif job["kind"] == "rows":
    for path in job["paths"]:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            r = kov.solve(path, threads=1, runs=1)
        if hasattr(kov, "read_model"):
            rows = kov.read_model(path).rows
        else:
            inst, _ = kov.inputs.read_instance_file(path, None, False, 0)
            rows = len(inst.rows) if hasattr(inst, "rows") and not hasattr(inst, "num_rows") \
                else inst.num_rows
        out.append([rows, len(caught) > 0, r.cost])
else:
    for path in job["paths"]:
        t = time.perf_counter()
        r = kov.solve(path, threads=1, runs=1, seed=3)
        out.append([time.perf_counter() - t, r.cost])
print(json.dumps(out))
"""


def child(package: str, job: dict) -> list:
    r = subprocess.run([sys.executable, "-c", CHILD, package], input=json.dumps(job),
                       capture_output=True, text=True, env=ENV, check=True)
    return json.loads(r.stdout)


def random_case(rng, kind: str) -> tuple[list[list[int]], list[float]]:
    m, n = int(rng.integers(5, 10)), int(rng.integers(7, 12))
    cols = [sorted(rng.choice(m, size=int(rng.integers(1, 4)), replace=False).tolist())
            for _ in range(n)]
    for i in set(range(m)) - {i for c in cols for i in c}:
        cols[int(rng.integers(n))].append(i)
    cols = [sorted(set(c)) for c in cols]
    if kind == "decimal":
        costs = [float(x) for x in rng.choice([0.1, 0.439, 0.7, 1.3, 2.07, 3.14, 0.333], size=n)]
    elif kind == "beyond 2^24":
        costs = [16777216.0 + float(r) for r in rng.integers(0, 4, size=n)]
    else:
        costs = [1e8 + float(r) for r in rng.integers(0, 3, size=n)]
    return cols, costs


def optimum(cols, costs, m) -> Fraction:
    masks = [sum(1 << i for i in c) for c in cols]
    best = None
    for k in range(1, len(cols) + 1):
        for subset in itertools.combinations(range(len(cols)), k):
            mask = 0
            for j in subset:
                mask |= masks[j]
            if mask == (1 << m) - 1:
                cost = sum((Fraction(costs[j]) for j in subset), Fraction(0))
                best = cost if best is None or cost < best else best
    return best


def faults(cols, costs, found) -> dict:
    cost, columns, bound, status = found
    m = 1 + max(i for c in cols for i in c)
    opt = optimum(cols, costs, m)
    truth = sum((Fraction(costs[j]) for j in columns), Fraction(0))
    return {"cost not exact": cost != float(truth),
            "bound above the optimum": bound is not None and Fraction(bound) > opt,
            "false optimal": status == "optimal" and truth != opt,
            "cover above the optimum": truth != opt}


def claims_table(base: str, n: int, seed: int) -> None:
    rng = np.random.default_rng(seed)
    kinds = ["decimal", "beyond 2^24", "alike in single precision"]
    cases = {k: [random_case(rng, k) for _ in range(n // len(kinds))] for k in kinds}
    print("| costs | instances | checks | build | cost not exact | bound above the optimum | "
          "false optimal | cover above the optimum |")
    print("|---|---|---|---|---|---|---|---|")
    for kind in kinds:
        job = {"kind": "claims", "cases": cases[kind]}
        for label, package in (("baseline", base), ("this build", "")):
            results = child(package, job)
            counts = {}
            for (cols, costs), found in zip(cases[kind], results):
                for fault, hit in faults(cols, costs, found).items():
                    counts[fault] = counts.get(fault, 0) + int(hit)
            print(f"| {kind} | {len(results)} | {len(results) * 4} | {label} | "
                  + " | ".join(str(counts[f]) for f in counts) + " |", flush=True)


def rows_table(base: str) -> None:
    paths = sorted(str(p) for p in (INSTANCES / "rail-cores").glob("core*.mps.gz"))
    print("\n| rail core | rows (baseline) | warns (baseline) | rows (this build) | "
          "warns (this build) |")
    print("|---|---|---|---|---|")
    old = child(base, {"kind": "rows", "paths": paths})
    new = child("", {"kind": "rows", "paths": paths})
    for path, o, n in zip(paths, old, new):
        print(f"| {Path(path).name} | {o[0]} | {'yes' if o[1] else 'no'} | {n[0]} | "
              f"{'yes' if n[1] else 'no'} |")


def speed_table(base: str, repeat: int) -> None:
    names = [("rail", "rail507.txt"), ("rail", "rail516.txt"), ("orlib", "scpnrg1.txt"),
             ("orlib", "scpnrh1.txt"), ("orlib", "scpclr13.txt")]
    paths = [str(INSTANCES / d / f) for d, f in names]
    times = {p: ([], []) for p in paths}
    costs = {}
    for _ in range(repeat):
        for k, package in enumerate((base, "")):
            for p, (t, c) in zip(paths, child(package, {"kind": "speed", "paths": paths})):
                times[p][k].append(t)
                costs.setdefault(p, [None, None])[k] = c
    print("\n| instance | baseline (s) | this build (s) | ratio (baseline / this build) | "
          "cost (baseline) | cost (this build) |")
    print("|---|---|---|---|---|---|")
    for p in paths:
        b, n = statistics.median(times[p][0]), statistics.median(times[p][1])
        print(f"| {Path(p).stem} | {b:.2f} | {n:.2f} | {b / n:.2f}x | {costs[p][0]:g} | "
              f"{costs[p][1]:g} |")


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("baseline", help="folder holding the baseline kov package")
    ap.add_argument("--instances", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--repeat", type=int, default=3)
    a = ap.parse_args()
    claims_table(a.baseline, a.instances, a.seed)
    rows_table(a.baseline)
    speed_table(a.baseline, a.repeat)
    return 0


if __name__ == "__main__":
    sys.exit(main())
