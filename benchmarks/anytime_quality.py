"""Quality and speed of the anytime search on the OR-Library and rail instances.

Three measurements, each appending one JSON record per instance to FILE (so
that a long run can be resumed with --resume and reported with --report):

  quality   scp4x..scpnrh5 and the three rails: one specified search (kov.run,
            the baseline: its cost and time), then kov.solve with the time
            limit (default 30 s) on the default threads, stopping early at the
            best-known value. Table: instance, best known, single-search cost,
            cost at the limit, time to the best-known value, that time as a
            ratio to the single search's time, searches run.
  unicost   scpclr10-13 and scpcyc06-11, the same with 60 s.
  speedup   kov.solve on 1 thread, then on 2 threads, each until the
            best-known value or the time limit; the speed-up in time to the
            best-known value over the instances one thread needs > 2 s for.

The time limit and every time count from after reading the instance. The
load average of the machine is recorded with each run: on a shared machine it
says how many cores the threads really had.

    .venv/bin/python benchmarks/anytime_quality.py quality --json q.json
    .venv/bin/python benchmarks/anytime_quality.py --report q.json
"""

from __future__ import annotations

import argparse
import csv
import json
import math
import os
import re
import time
from pathlib import Path

import kov

INSTANCES = Path(__file__).resolve().parents[1].parent / "shared" / "instances"
WEIGHTED = re.compile(r"scp(4|5|6|a|b|c|d|e|nre|nrf|nrg|nrh)\d+$|rail\d+$")
UNICOST = re.compile(r"scp(clr|cyc)\d+$")


def sort_key(path: Path):
    m = re.match(r"(scp|rail)([a-z]*)(\d+)$", path.stem)
    kind, group, num = m.groups()
    return (kind != "scp", len(group), group, int(num[0]) if group == "" else 0, int(num))


def instances(pattern, only):
    best = {r["name"]: float(r["best_known"])
            for r in csv.DictReader(open(INSTANCES / "MANIFEST.csv"))}
    files = list((INSTANCES / "orlib").glob("scp*.txt")) + list((INSTANCES / "rail").glob("*.txt"))
    for f in sorted(files, key=sort_key):
        if pattern.match(f.stem) and (not only or re.search(only, f.stem)):
            yield f, best[f.stem]


def read(path: Path) -> kov.Instance:
    env = kov.Environment()
    env.inst_path, env.parser, env.verbose = str(path), kov.detect_format(path), 0
    return kov.parse_inst_and_initsol(env).inst


def single_search(inst, time_limit):
    env = kov.Environment()
    env.verbose = 0
    if time_limit is not None:
        env.time_limit = time_limit
    start = time.perf_counter()
    res = kov.run(env, inst, kov.Solution())
    return res.sol.cost, time.perf_counter() - start


def time_to(history, value):
    return next((t for t, c, _ in history if c <= value), None)


def anytime(inst, best, time_limit, threads):
    load = os.getloadavg()[0]
    res = kov.solve(inst, time_limit=time_limit, threads=threads, target=best)
    return {"cost": res.cost, "status": res.status, "searches": res.searches,
            "threads": res.threads, "seconds": res.seconds,
            "time_to_best": time_to(res.history, best), "load": load}


def measure(mode, path, inst, best, args):
    record = {"mode": mode, "instance": path.stem, "best_known": best}
    if mode in ("quality", "unicost"):
        record["single_cost"], record["single_time"] = single_search(inst, args.single_limit)
        record["single_capped"] = (args.single_limit is not None
                                   and record["single_time"] > args.single_limit)
        record.update(anytime(inst, best, args.time_limit, args.threads))
    else:
        record["one"] = anytime(inst, best, args.time_limit, 1)
        if record["one"]["time_to_best"] is None or record["one"]["time_to_best"] > 2.0:
            record["two"] = anytime(inst, best, args.time_limit, 2)
    return record


def fmt_time(t):
    return "—" if t is None else f"{t:.2f}"


def report(records):
    quality = [r for r in records if r["mode"] in ("quality", "unicost")]
    for mode in ("quality", "unicost"):
        rows = [r for r in quality if r["mode"] == mode]
        if not rows:
            continue
        print(f"\n### {mode}\n")
        print("| instance | best known | single search | its time (s) | anytime cost | "
              "% above best | time to best (s) | ratio to single search | searches | "
              "status | load |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|")
        for r in rows:
            ratio = (None if r["time_to_best"] is None
                     else r["time_to_best"] / r["single_time"])
            above = 100 * (r["cost"] - r["best_known"]) / r["best_known"]
            capped = " (cut)" if r.get("single_capped") else ""
            print(f"| {r['instance']} | {r['best_known']:g} | {r['single_cost']:g} | "
                  f"{r['single_time']:.2f}{capped} | {r['cost']:g} | {above:.1f} | "
                  f"{fmt_time(r['time_to_best'])} | "
                  f"{'—' if ratio is None else f'{ratio:.2f}'} | {r['searches']} | "
                  f"{r['status']} | {r['load']:.1f} |")
        hits = sum(r["cost"] <= r["best_known"] for r in rows)
        single = sum(r["single_cost"] <= r["best_known"] for r in rows)
        print(f"\nbest known reached on {hits} of {len(rows)} (one specified search: "
              f"{single} of {len(rows)})")
    speed = [r for r in records if r["mode"] == "speedup" and "two" in r]
    if speed:
        print("\n### speed-up from 1 to 2 threads (time to the best-known value)\n")
        print("| instance | 1 thread (s) | 2 threads (s) | speed-up | load 1 | load 2 |")
        print("|---|---:|---:|---:|---:|---:|")
        ratios = []
        for r in speed:
            one, two = r["one"], r["two"]
            t1 = one["time_to_best"] if one["time_to_best"] is not None else one["seconds"]
            t2 = two["time_to_best"] if two["time_to_best"] is not None else two["seconds"]
            censored = one["time_to_best"] is None or two["time_to_best"] is None
            ratios.append(t1 / t2)
            mark = " (a run missed the best-known value; its whole time counts)" if censored else ""
            print(f"| {r['instance']} | {fmt_time(t1)} | {fmt_time(t2)} | {t1 / t2:.2f}{mark} | "
                  f"{one['load']:.1f} | {two['load']:.1f} |")
        gmean = math.exp(sum(map(math.log, ratios)) / len(ratios))
        print(f"\ngeometric mean speed-up over {len(ratios)} instances: {gmean:.2f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("mode", nargs="?", choices=("quality", "unicost", "speedup"))
    ap.add_argument("--json", default="anytime_quality.json", help="records file")
    ap.add_argument("--time-limit", type=float, default=None,
                    help="seconds per instance (default 30, 60 for unicost)")
    ap.add_argument("--threads", type=int, default=None, help="threads (default: every core)")
    ap.add_argument("--single-limit", type=float, default=None, metavar="S",
                    help="cap the baseline single search at S seconds (marked in the table)")
    ap.add_argument("--only", default=None, help="regular expression on the instance name")
    ap.add_argument("--resume", action="store_true", help="skip instances already in the file")
    ap.add_argument("--report", metavar="FILE", help="print the tables of a records file")
    args = ap.parse_args()
    if args.report:
        report([json.loads(line) for line in open(args.report)])
        return
    if args.mode is None:
        ap.error("give a mode or --report FILE")
    if args.time_limit is None:
        args.time_limit = 60.0 if args.mode == "unicost" else 30.0
    done = set()
    if args.resume and os.path.exists(args.json):
        done = {(r["mode"], r["instance"]) for r in map(json.loads, open(args.json))}
    pattern = UNICOST if args.mode == "unicost" else WEIGHTED
    with open(args.json, "a") as out:
        for path, best in instances(pattern, args.only):
            if (args.mode, path.stem) in done:
                continue
            record = measure(args.mode, path, read(path), best, args)
            out.write(json.dumps(record) + "\n")
            out.flush()
            print(json.dumps(record), flush=True)


if __name__ == "__main__":
    main()
