"""Solution quality on the OR-Library and rail instances.

Runs `kov.run` with default settings (or a time limit) on every scp4..scpnrh
file of orlib/ and on rail/, and prints one table row per instance: size, cost
found, lower bound, best-known value, gap to it, and wall time.

    .venv/bin/python benchmarks/quality.py [--time-limit S] [--only PATTERN]
"""

import argparse
import csv
import re
import time
from pathlib import Path

import kov

INSTANCES = Path(__file__).resolve().parents[1].parent / "shared" / "instances"
ORLIB = re.compile(r"scp(4|5|6|a|b|c|d|e|nre|nrf|nrg|nrh)\d+$")


def instances(only):
    best = {r["name"]: r for r in csv.DictReader(open(INSTANCES / "MANIFEST.csv"))}
    files = sorted((INSTANCES / "orlib").glob("scp*.txt"), key=sort_key)
    files = [f for f in files if ORLIB.match(f.stem)]
    files += sorted((INSTANCES / "rail").glob("rail*.txt"))
    for f in files:
        if only and not re.search(only, f.stem):
            continue
        yield f, ("RAIL" if f.parent.name == "rail" else "SCP"), best[f.stem]


def sort_key(path):
    m = re.match(r"scp([a-z]*)(\d+)$", path.stem)
    group, num = m.group(1), m.group(2)
    return (len(group), group, int(num[0]) if group == "" else 0, int(num))


def solve(path, parser, time_limit):
    env = kov.Environment()
    env.inst_path, env.parser, env.verbose = str(path), parser, 0
    data = kov.parse_inst_and_initsol(env)
    env = kov.Environment()          # the clock starts after reading
    env.verbose = 0
    if time_limit is not None:
        env.time_limit = time_limit
    start = time.perf_counter()
    res = kov.run(env, data.inst, data.init_sol)
    return data.inst, res, time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--time-limit", type=float, default=None)
    ap.add_argument("--only", default=None, help="regular expression on the instance name")
    args = ap.parse_args()
    print(f"| instance | rows | cols | cost | lb | best known | gap | time (s) |")
    print(f"|---|---:|---:|---:|---:|---:|---:|---:|")
    hits = total = 0
    for path, parser, row in instances(args.only):
        inst, res, secs = solve(path, parser, args.time_limit)
        best = float(row["best_known"])
        gap = res.sol.cost - best
        hits += gap <= 0
        total += 1
        print(f"| {path.stem} | {len(inst.rows)} | {len(inst.cols)} | {res.sol.cost:g} | "
              f"{res.dual.cost:.2f} | {best:g} | {gap:+g} | {secs:.2f} |", flush=True)
    print(f"\nbest known reached on {hits} of {total} instances")


if __name__ == "__main__":
    main()
