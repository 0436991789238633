"""Whether the order of the input changes what kov.solve finds.

For each instance, kov.solve runs on the instance as given and on --shuffles
copies with the rows renumbered and the columns shuffled at random (the same
model), each with the time limit (default 60 s) on the default threads,
stopping early at the best-known value. Table: the cost at 30 s and at the
limit of the original, the median of the copies', and the difference in per
cent. --keep-order runs with reorder=False (the threads search the order
given, as before kov ordered instances itself), for the comparison.

    .venv/bin/python benchmarks/order.py --json o.json                 # the default set
    .venv/bin/python benchmarks/order.py rail507 scpcyc10 --json o.json
    .venv/bin/python benchmarks/order.py --rail-like 4284 --json o.json
    .venv/bin/python benchmarks/order.py --report o.json
"""

from __future__ import annotations

import argparse
import csv
import json
import math
import os
import statistics
import sys
from pathlib import Path

import numpy as np

import kov
from kov.model import model_of_arrays

HERE = Path(__file__).resolve().parent
INSTANCES = HERE.parents[0].parent / "shared" / "instances"
DEFAULT = ["scp41", "scpa1", "scpc4", "scpd1", "scpe1", "scpnre1", "scpnrf1", "scpnrg1",
           "scpnrg2", "scpnrg3", "scpnrg4", "scpnrh1", "scpnrh4", "rail507", "rail516",
           "rail582", "scpclr13", "scpcyc08", "scpcyc09", "scpcyc10", "sts243", "sts405"]
# The optima of the generated rail-like instances (proven by kov.solve).
RAIL_LIKE_OPTIMA = {2536: 212.0, 4284: 357.0, 4872: 407.0}


def path_of(name: str) -> Path:
    folder = "rail" if name.startswith("rail") else "sts" if name.startswith("sts") else "orlib"
    return INSTANCES / folder / f"{name}.txt"


def arrays_of_file(path: Path):
    env = kov.Environment()
    env.inst_path, env.parser, env.verbose = str(path), kov.detect_format(path), 0
    inst = kov.parse_inst_and_initsol(env).inst
    return (np.asarray(inst.cols.begs, dtype=np.int64), np.asarray(inst.cols.idxs, dtype=np.int64),
            len(inst.rows), np.asarray(inst.costs, dtype=np.float64))


def arrays_of_rail_like(rows: int):
    sys.path.insert(0, str(HERE))
    from rail_like import SIZES, generate
    costs, begs, idxs = generate(rows, SIZES[rows])
    return np.asarray(begs, dtype=np.int64), np.asarray(idxs, dtype=np.int64), rows, \
        np.asarray(costs, dtype=np.float64)


def shuffled(begs, idxs, m, costs, seed):
    """The same model with rows renumbered and columns in another order."""
    rng = np.random.default_rng(seed)
    row_to = rng.permutation(m)
    column_from = rng.permutation(len(costs))
    lengths = np.diff(begs)[column_from]
    new_begs = np.concatenate([[0], np.cumsum(lengths)])
    take = np.concatenate([np.arange(begs[j], begs[j + 1]) for j in column_from]) \
        if len(idxs) < 5_000_000 else None
    if take is None:   # a large instance: gathered without a list of ranges
        starts = np.repeat(begs[column_from], lengths)
        within = np.arange(len(idxs)) - np.repeat(new_begs[:-1], lengths)
        take = starts + within
    return new_begs, row_to[idxs[take]], m, costs[column_from]


def cost_at(history, seconds):
    costs = [c for t, c, _ in history if t <= seconds]
    return min(costs) if costs else math.inf


def one_solve(arrays, best, args):
    inst = model_of_arrays(*arrays)
    res = kov.solve(inst, time_limit=args.time_limit, threads=args.threads, target=best,
                    reorder=not args.keep_order)
    return {"at30": cost_at(res.history, 30.0), "final": res.cost, "seconds": res.seconds,
            "status": res.status}


def measure(name, arrays, best, args):
    record = {"instance": name, "best_known": best, "time_limit": args.time_limit,
              "reorder": not args.keep_order, "load": os.getloadavg()[0]}
    record["original"] = one_solve(arrays, best, args)
    record["copies"] = [one_solve(shuffled(*arrays, seed), best, args)
                        for seed in range(1, args.shuffles + 1)]
    return record


def report(records):
    for reorder in (False, True):
        rows = [r for r in records if r["reorder"] == reorder]
        if not rows:
            continue
        limit = rows[0]["time_limit"]
        print(f"\n### {'kov' if reorder else 'the given'} order "
              f"({'reorder=True' if reorder else 'reorder=False'}), {limit:g} s\n")
        print("| instance | best known | original at 30 s | copies at 30 s (median) | "
              f"difference | original at {limit:g} s | copies at {limit:g} s (median) | "
              "difference |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|")
        within = 0
        for r in rows:
            cells = []
            ok = True
            for key in ("at30", "final"):
                original = r["original"][key]
                median = statistics.median(c[key] for c in r["copies"])
                diff = 100 * (median - original) / original
                ok = ok and diff <= 0.5
                cells += [f"{original:g}", f"{median:g}", f"{diff:+.1f} %"]
            within += ok
            print(f"| {r['instance']} | {r['best_known']:g} | " + " | ".join(
                cells[:3]) + " | " + " | ".join(cells[3:]) + " |")
        print(f"\ncopies within 0.5 % of the original at both times: {within} of {len(rows)}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("names", nargs="*", help="instances of ../shared/instances")
    ap.add_argument("--rail-like", default="", metavar="ROWS,...",
                    help="generated rail-like instances (2536, 4284, 4872)")
    ap.add_argument("--json", default="order.json", help="records file")
    ap.add_argument("--time-limit", type=float, default=60.0)
    ap.add_argument("--threads", type=int, default=None)
    ap.add_argument("--shuffles", type=int, default=3)
    ap.add_argument("--keep-order", action="store_true",
                    help="search the order given (reorder=False)")
    ap.add_argument("--report", metavar="FILE", help="print the tables of a records file")
    args = ap.parse_args()
    if args.report:
        report([json.loads(line) for line in open(args.report)])
        return
    best = {r["name"]: float(r["best_known"])
            for r in csv.DictReader(open(INSTANCES / "MANIFEST.csv"))}
    work = [(n, lambda n=n: arrays_of_file(path_of(n)), best[n])
            for n in (args.names or ([] if args.rail_like else DEFAULT))]
    work += [(f"rail_like_{rows}", lambda rows=rows: arrays_of_rail_like(rows),
              RAIL_LIKE_OPTIMA[rows])
             for rows in (int(x) for x in args.rail_like.split(",") if x)]
    with open(args.json, "a") as out:
        for name, arrays, best_known in work:
            record = measure(name, arrays(), best_known, args)
            out.write(json.dumps(record) + "\n")
            out.flush()
            print(json.dumps(record), flush=True)


if __name__ == "__main__":
    main()
