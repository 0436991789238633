"""The PACE 2025 hitting-set heuristic track's score on its public instances.

Each instance of ../shared/instances/pace2025 (MANIFEST.csv gives the best
known sizes) is solved by kov.solve from its file on one thread with the
time limit (default 30 s, counted from the call, reading included), several
instances at once in processes of their own (--jobs). Every cover is checked
here, against the file read by this script's own reader: each set must hold a
chosen element. The score of an instance is best known / kov's size (0 for
no valid cover); the table gives each instance and the mean.

Records go to FILE as JSON lines, with the reductions' log line; --report
tables one or more such files side by side (the first is "this", the others
are baselines run beside it, for instance the previous build through
PYTHONPATH):

    .venv/bin/python benchmarks/pace_scores.py run --json new.jsonl --time-limit 30
    PYTHONPATH=/tmp/old .venv/bin/python benchmarks/pace_scores.py run --json old.jsonl
    .venv/bin/python benchmarks/pace_scores.py --report new.jsonl old.jsonl
"""

from __future__ import annotations

import argparse
import concurrent.futures
import csv
import functools
import gzip
import json
import os
import statistics
import sys
import tempfile
from collections.abc import Callable
from pathlib import Path

INSTANCES = Path(__file__).resolve().parents[1].parent / "shared" / "instances" / "pace2025"


def manifest() -> dict[str, int]:
    with open(INSTANCES / "MANIFEST.csv") as f:
        return {row["name"]: int(row["best_known"]) for row in csv.DictReader(f)}


def read_sets(path: Path) -> tuple[int, list[list[int]]]:
    """The file's element count and its sets (elements from 0); gzip or plain."""
    elements, sets = 0, []
    with (gzip.open(path, "rt") if path.suffix == ".gz" else open(path)) as f:
        for line in f:
            if line.startswith("c") or not line.strip():
                continue
            if line.startswith("p"):
                elements = int(line.split()[2])
                continue
            sets.append([int(x) - 1 for x in line.split()])
    return elements, sets


def check(path: Path, chosen: list[int]) -> str | None:
    """None when `chosen` hits every set of the file, else the fault."""
    elements, sets = read_sets(path)
    picked = bytearray(elements)
    for e in chosen:
        if not 0 <= e < elements:
            return f"element {e + 1} is outside 1 to {elements}"
        picked[e] = 1
    for k, s in enumerate(sets):
        if not any(picked[e] for e in s):
            return f"set {k + 1} is not hit"
    return None


def solve_one(name: str, limit: float, seed: int) -> dict:
    import kov
    path = INSTANCES / f"{name}.hgr.gz"
    # The native log writes to the process's standard output itself.
    with tempfile.TemporaryFile("w+") as log:
        saved = os.dup(1)
        sys.stdout.flush()
        os.dup2(log.fileno(), 1)
        try:
            res = kov.solve(str(path), threads=1, time_limit=limit, seed=seed, verbose=2)
        finally:
            sys.stdout.flush()
            os.dup2(saved, 1)
            os.close(saved)
        log.seek(0)
        reductions = next((line.strip() for line in log if line.startswith("REDU>")), "")
    chosen = [int(j) for j in res.columns]
    fault = check(path, chosen)
    return {"instance": name, "size": len(chosen), "cost": res.cost, "valid": fault is None,
            "fault": fault, "seconds": res.seconds, "limit": limit, "seed": seed,
            "status": res.status, "reductions": reductions, "best_known": manifest()[name]}


def run_records(args: argparse.Namespace, names: list[str],
                solve: Callable[[str], dict], describe: Callable[[dict], str]) -> None:
    """Records of `solve(name)` for each of `names` (--only: those; --resume:
    those not in the file yet), several processes at once (--jobs), each
    appended to the file as it ends and printed by `describe`."""
    todo = args.only or names
    if args.resume and os.path.exists(args.json):
        done = {json.loads(line)["instance"] for line in open(args.json)}
        todo = [n for n in todo if n not in done]
    with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool, open(args.json, "a") as out:
        futures = [pool.submit(solve, n) for n in todo]
        for fut in concurrent.futures.as_completed(futures):
            rec = fut.result()
            out.write(json.dumps(rec) + "\n")
            out.flush()
            print(describe(rec) + ("" if rec["valid"] else " INVALID: " + str(rec["fault"])),
                  flush=True)


def run(args: argparse.Namespace) -> None:
    run_records(args, sorted(manifest()),
                functools.partial(solve_one, limit=args.time_limit, seed=args.seed),
                lambda rec: f"{rec['instance']}: {rec['size']} (best known {rec['best_known']})")


def score(rec: dict | None) -> float:
    if rec is None or not rec["valid"] or rec["size"] == 0:
        return 0.0
    return rec["best_known"] / rec["size"]


def report(files: list[str]) -> None:
    runs = [{(r := json.loads(line))["instance"]: r for line in open(f)} for f in files]
    names = sorted(set().union(*runs))
    best = manifest()
    head = ["instance", "best known"] + [f"size ({Path(f).stem})" for f in files]
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for n in names:
        cells = [n, str(best[n])]
        for r in runs:
            rec = r.get(n)
            cells.append("-" if rec is None else
                         f"{rec['size']}{'' if rec['valid'] else ' (invalid)'}")
        print("| " + " | ".join(cells) + " |")
    for f, r in zip(files, runs):
        scores = [score(r.get(n)) for n in names]
        at_best = sum(1 for n in names if r.get(n) and r[n]["size"] <= best[n] and r[n]["valid"])
        print(f"{Path(f).stem}: mean score {statistics.fmean(scores):.4f}, lowest "
              f"{min(scores):.4f}, best known on {at_best}/{len(names)}, "
              f"invalid {sum(1 for n in names if r.get(n) and not r[n]['valid'])}")
    print()
    print("What the reductions removed (first file):")
    for n in names:
        rec = runs[0].get(n)
        if rec:
            print(f"  {n}: {rec['reductions'].removeprefix('REDU> ') or '-'}")


def command_line(doc: str, json_file: str, time_limit: float, jobs: int, suffix: str,
                 add: Callable[[argparse.ArgumentParser], None],
                 run: Callable[[argparse.Namespace], None],
                 report: Callable[[list[str]], None]) -> None:
    """The command line of a PACE benchmark: `run` with its options (`add`
    adds its own), or --report FILE..."""
    parser = argparse.ArgumentParser(description=doc,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", nargs="?", choices=["run"])
    parser.add_argument("--json", default=json_file)
    parser.add_argument("--time-limit", type=float, default=time_limit)
    parser.add_argument("--jobs", type=int, default=jobs)
    parser.add_argument("--only", nargs="*", help=f"these instances (names without {suffix})")
    parser.add_argument("--resume", action="store_true")
    parser.add_argument("--report", nargs="+", metavar="FILE")
    add(parser)
    args = parser.parse_args()
    if args.report:
        report(args.report)
    elif args.mode == "run":
        run(args)
    else:
        parser.print_help()
        sys.exit(2)


def main() -> None:
    command_line(__doc__ or "", "pace_scores.jsonl", 30.0, max(1, (os.cpu_count() or 2) - 1),
                 ".hgr.gz", lambda p: p.add_argument("--seed", type=int, default=0), run, report)


if __name__ == "__main__":
    main()
