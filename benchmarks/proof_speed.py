"""Time to a proof of optimality: kov.solve, HiGHS and CBC on the same instances.

Each solver gets the same time limit (default 60 s) and the same threads
(default 2): kov.solve as a user calls it (its branch-and-bound takes the last
thread once the searches stall), HiGHS through highspy, CBC as Debian's `cbc`
command on an MPS file of the model (binary columns, every row >= 1). A time
is the wall time to the end of a run that proved its cover optimal; "—" for
none. The table gives each time, kov's nodes, and kov's time as a ratio to the
faster of the two peers; records go to a JSON Lines file (--report prints it
again). Peers: scripts/setup-bench.

    .venv/bin/python benchmarks/proof_speed.py --json p.json            # the default set
    .venv/bin/python benchmarks/proof_speed.py scpnre1 rail507 --time-limit 600 --json p.json
    .venv/bin/python benchmarks/proof_speed.py --report p.json
"""

from __future__ import annotations

import argparse
import csv
import json
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from against_highs import INSTANCES, highs_run, path_of, read  # noqa: E402

import kov  # noqa: E402

DEFAULT = ([f"scp4{k}" for k in range(1, 11)] + [f"scp5{k}" for k in range(1, 11)]
           + [f"scp6{k}" for k in range(1, 6)]
           + [f"scp{g}{k}" for g in "abcde" for k in range(1, 6)]
           + ["rail507", "rail516", "rail582"])


def write_mps(inst, path: Path) -> None:
    m, n = len(inst.rows), len(inst.costs)
    begs, idxs, costs = inst.cols.begs, inst.cols.idxs, inst.costs
    out = ["NAME kov", "ROWS", " N COST"] + [f" G R{i}" for i in range(m)]
    out += ["COLUMNS", "    M1 'MARKER' 'INTORG'"]
    for j in range(n):
        out.append(f"    C{j} COST {costs[j]!r}")
        out += [f"    C{j} R{i} 1" for i in idxs[begs[j]:begs[j + 1]]]
    out += ["    M2 'MARKER' 'INTEND'", "RHS"] + [f"    RHS R{i} 1" for i in range(m)]
    out += ["BOUNDS"] + [f" BV BND C{j}" for j in range(n)] + ["ENDATA"]
    path.write_text("\n".join(out) + "\n")


def cbc_run(inst, time_limit: float, threads: int) -> dict:
    with tempfile.TemporaryDirectory() as folder:
        model = Path(folder) / "model.mps"
        write_mps(inst, model)
        start = time.perf_counter()
        out = subprocess.run(["cbc", str(model), "sec", str(time_limit), "threads",
                              str(threads), "solve", "quit"], capture_output=True, text=True)
        seconds = time.perf_counter() - start
    proven = "Optimal solution found" in out.stdout
    cost = re.search(r"Objective value:\s+(\S+)", out.stdout)
    return {"proven": proven, "seconds": seconds,
            "cost": float(cost.group(1)) if cost else math.inf}


def kov_run(inst, time_limit: float, threads: int) -> dict:
    res = kov.solve(inst, time_limit=time_limit, threads=threads)
    return {"proven": res.status == "optimal", "seconds": res.seconds, "cost": res.cost,
            "nodes": res.nodes, "lower_bound": res.lower_bound}


def measure(name: str, best: float, args) -> dict:
    inst = read(path_of(name))
    record = {"instance": name, "best_known": best, "time_limit": args.time_limit,
              "threads": args.threads, "load": os.getloadavg()[0]}
    record["kov"] = kov_run(inst, args.time_limit, args.threads)
    if not args.kov_only:
        highs = highs_run(inst, args.time_limit, args.threads)
        record["highs"] = {"proven": highs["status"] == "Optimal", "seconds": highs["seconds"],
                           "cost": highs["cost"], "version": highs["version"]}
        if shutil.which("cbc"):
            record["cbc"] = cbc_run(inst, args.time_limit, args.threads)
    return record


def proof_time(run: dict | None):
    return run["seconds"] if run and run["proven"] else None


def report(records):
    limit = records[0]["time_limit"]
    print(f"\ntime to a proof of optimality (s), {limit:g} s and "
          f"{records[0]['threads']} threads each; — for none\n")
    print("| instance | optimum | kov | nodes | HiGHS | CBC | kov / faster peer |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    ratios, never_slower, peers_proved, kov_proved = [], 0, 0, 0
    for r in records:
        k, h, c = proof_time(r["kov"]), proof_time(r.get("highs")), proof_time(r.get("cbc"))
        faster = min((t for t in (h, c) if t is not None), default=None)
        ratio = None
        kov_proved += k is not None
        if faster is not None:
            peers_proved += 1
            ratio = (k if k is not None else max(limit, r["kov"]["seconds"])) / faster
            ratios.append(ratio)
            never_slower += ratio <= 1.0
        fmt = lambda t: "—" if t is None else f"{t:.2f}"  # noqa: E731
        print(f"| {r['instance']} | {r['best_known']:g} | {fmt(k)} | {r['kov'].get('nodes', 0)} | "
              f"{fmt(h)} | {fmt(c)} | {'—' if ratio is None else f'{ratio:.2f}'} |")
    print(f"\nkov proved {kov_proved} of {len(records)}")
    if ratios:
        print(f"on the {peers_proved} a peer proved: kov no slower than the faster peer on "
              f"{never_slower}; median ratio {statistics.median(ratios):.2f} (a run of kov "
              "that proved nothing counts its whole time)")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("names", nargs="*", help="instances (default: scp4x-scpe5 and the rails)")
    ap.add_argument("--json", default="proof_speed.json", help="records file")
    ap.add_argument("--time-limit", type=float, default=60.0)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--kov-only", action="store_true", help="leave the peers out")
    ap.add_argument("--report", metavar="FILE", help="print the table of a records file")
    args = ap.parse_args()
    if args.report:
        report([json.loads(line) for line in open(args.report)])
        return
    if not args.kov_only:
        try:
            import highspy  # noqa: F401
        except ImportError:
            sys.exit("proof_speed.py needs highspy and cbc: scripts/setup-bench")
    best = {r["name"]: float(r["best_known"])
            for r in csv.DictReader(open(INSTANCES / "MANIFEST.csv"))}
    with open(args.json, "a") as out:
        for name in args.names or DEFAULT:
            record = measure(name, best[name], args)
            out.write(json.dumps(record) + "\n")
            out.flush()
            print(json.dumps({k: v for k, v in record.items()}), flush=True)


if __name__ == "__main__":
    main()
