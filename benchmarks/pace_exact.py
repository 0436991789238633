"""Proofs on the PACE 2025 hitting-set exact track's public instances: kov and HiGHS.

Each instance of ../shared/instances/pace2025-exact (no optimum is given: a
proof is the reference) is solved from its file by kov.solve (--threads,
default 2) and, with --highs, by HiGHS through highspy (one thread, the
model built from the same sets), each with the same time limit (default
120 s, counted from the call, reading included), several instances at once
in processes of their own (--jobs). Every cover kov returns is checked here
against the file, read by this script's own reader.

Records go to FILE as JSON lines (solver, status, cost, bound, seconds);
--report tables one or more files side by side (the first is "this", the
others baselines run beside it: HiGHS, or the previous build through
PYTHONPATH): each instance's proof time or cost and bound, the proofs
counted, and, where two stay open, whose bound is higher.

    .venv/bin/python benchmarks/pace_exact.py run --json new.jsonl --time-limit 120
    .venv/bin/python benchmarks/pace_exact.py run --highs --json highs.jsonl --time-limit 120
    .venv/bin/python benchmarks/pace_exact.py --report new.jsonl highs.jsonl
"""

from __future__ import annotations

import argparse
import functools
import json
import math
import os
import time
from pathlib import Path

from pace_scores import check, command_line, read_sets, run_records

INSTANCES = Path(__file__).resolve().parents[1].parent / "shared" / "instances" / "pace2025-exact"


def names() -> list[str]:
    return sorted(p.name.removesuffix(".hgr") for p in INSTANCES.glob("exact_*.hgr"))


def solve_kov(name: str, limit: float, threads: int) -> dict:
    import kov
    path = INSTANCES / f"{name}.hgr"
    res = kov.solve(str(path), threads=threads, time_limit=limit, verbose=0)
    fault = check(path, [int(j) for j in res.columns])
    return {"instance": name, "solver": "kov", "status": res.status, "cost": res.cost,
            "bound": res.lower_bound, "seconds": res.seconds, "valid": fault is None,
            "fault": fault, "limit": limit, "threads": threads}


def solve_highs(name: str, limit: float) -> dict:
    import highspy
    import numpy as np
    start = time.perf_counter()
    elements, sets = read_sets(INSTANCES / f"{name}.hgr")
    lp = highspy.HighsLp()
    lp.num_col_, lp.num_row_ = elements, len(sets)
    lp.col_cost_ = np.ones(elements)
    lp.col_lower_, lp.col_upper_ = np.zeros(elements), np.ones(elements)
    lp.row_lower_, lp.row_upper_ = np.ones(len(sets)), np.full(len(sets), highspy.kHighsInf)
    lp.a_matrix_.format_ = highspy.MatrixFormat.kRowwise
    lp.a_matrix_.start_ = np.cumsum([0] + [len(s) for s in sets]).astype(np.int32)
    lp.a_matrix_.index_ = np.array([e for s in sets for e in s], dtype=np.int32)
    lp.a_matrix_.value_ = np.ones(len(lp.a_matrix_.index_))
    lp.integrality_ = [highspy.HighsVarType.kInteger] * elements
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.setOptionValue("threads", 1)
    h.setOptionValue("time_limit", max(0.1, limit - (time.perf_counter() - start)))
    h.passModel(lp)
    h.run()
    info = h.getInfo()
    status = h.modelStatusToString(h.getModelStatus())
    return {"instance": name, "solver": "highs", "status": "optimal" if status == "Optimal"
            else status, "cost": info.objective_function_value, "bound": info.mip_dual_bound,
            "seconds": time.perf_counter() - start, "valid": True, "fault": None,
            "limit": limit, "threads": 1}


def run(args: argparse.Namespace) -> None:
    solve = (functools.partial(solve_highs, limit=args.time_limit) if args.highs else
             functools.partial(solve_kov, limit=args.time_limit, threads=args.threads))
    run_records(args, names(), solve,
                lambda rec: f"{rec['instance']} ({rec['solver']}): {rec['status']}, "
                            f"{rec['cost']:g} / {rec['bound']:g}, {rec['seconds']:.1f}s")


def proven(rec: dict | None) -> bool:
    return rec is not None and rec["status"] == "optimal" and rec["valid"]


def cell(rec: dict | None) -> str:
    if rec is None:
        return "-"
    if not rec["valid"]:
        return "invalid"
    if proven(rec):
        return f"{rec['cost']:g} in {rec['seconds']:.1f}s"
    return f"{rec['cost']:g} / {math.ceil(rec['bound'] - 1e-6):g}"


def report(files: list[str]) -> None:
    runs = [{(r := json.loads(line))["instance"]: r for line in open(f)} for f in files]
    every = sorted(set().union(*runs))
    head = ["instance"] + [Path(f).stem for f in files]
    print("Proven: optimum and time; open: cost / bound rounded up.\n")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for n in every:
        print("| " + " | ".join([n] + [cell(r.get(n)) for r in runs]) + " |")
    print()
    for f, r in zip(files, runs):
        times = sorted(r[n]["seconds"] for n in every if proven(r.get(n)))
        median = f", median time {times[len(times) // 2]:.1f}s" if times else ""
        print(f"{Path(f).stem}: proven {len(times)}/{len(every)}{median}, invalid "
              f"{sum(1 for n in every if r.get(n) and not r[n]['valid'])}")
    first = runs[0]
    for f, r in zip(files[1:], runs[1:]):
        both_open = [n for n in every if n in first and n in r
                     and not proven(first[n]) and not proven(r[n])]
        higher = sum(1 for n in both_open if first[n]["bound"] > r[n]["bound"] + 1e-6)
        lower = sum(1 for n in both_open if first[n]["bound"] < r[n]["bound"] - 1e-6)
        print(f"open in both {Path(files[0]).stem} and {Path(f).stem}: {len(both_open)}; "
              f"bound higher on {higher}, lower on {lower}, equal on "
              f"{len(both_open) - higher - lower}")


def add_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--threads", type=int, default=2, help="kov's threads (HiGHS: one)")
    parser.add_argument("--highs", action="store_true", help="run HiGHS in place of kov")


def main() -> None:
    command_line(__doc__ or "", "pace_exact.jsonl", 120.0,
                 max(1, (os.cpu_count() or 2) // 2 - 1), ".hgr", add_options, run, report)


if __name__ == "__main__":
    main()
