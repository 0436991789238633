"""Quality and speed of the anytime search on the OR-Library, rail and Steiner instances.

Three measurements, each appending one JSON record per instance to FILE (so
that a long run can be resumed with --resume and reported with --report):

  quality   scp4x..scpnrh5 and the three rails: kov.solve with --engine
            (default portfolio) and, in the same run, with the Lagrangian
            engine alone (the baseline), each with the time limit (default
            10 s) on the default threads, stopping early at the best-known
            value. Table: instance, best known, both costs at the limit, both
            times to the best-known value and their ratio; the geometric mean
            of the ratios (a run that misses the value counts its whole time).
            --single adds one Lagrangian search (kov.run) per instance.
  unicost   scpclr10-13 and scpcyc06-11 (60 s) and sts81..sts405 (10 s), the same.
  speedup   kov.solve on 1 thread, then on 2 threads, each until the
            best-known value or the time limit; the speed-up in time to the
            best-known value over the instances one thread needs > 2 s for.

The time limit and every time count from after reading the instance. The
load average of the machine is recorded with each run: on a shared machine it
says how many cores the threads really had.

    .venv/bin/python benchmarks/anytime_quality.py quality --json q.json
    .venv/bin/python benchmarks/anytime_quality.py unicost --json q.json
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
UNICOST = re.compile(r"scp(clr1\d|cyc(0[6-9]|1[01]))$|sts(81|135|243|405)$")
BASELINE = "lagrangian"


def sort_key(path: Path):
    m = re.match(r"(scp|rail|sts)([a-z]*)(\d+)$", path.stem)
    kind, group, num = m.groups()
    return (["scp", "rail", "sts"].index(kind), len(group), group,
            int(num[0]) if kind == "scp" and group == "" else 0, int(num))


def default_limit(mode: str, name: str) -> float:
    if mode == "unicost":
        return 10.0 if name.startswith("sts") else 60.0
    return 10.0


def instances(pattern, only):
    best = {r["name"]: float(r["best_known"])
            for r in csv.DictReader(open(INSTANCES / "MANIFEST.csv"))}
    files = [f for d in ("orlib", "rail", "sts") for f in (INSTANCES / d).glob("*.txt")
             if pattern.match(f.stem) and (not only or re.search(only, f.stem))]
    for f in sorted(files, key=sort_key):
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


def anytime(inst, best, time_limit, threads, engine="portfolio"):
    load = os.getloadavg()[0]
    res = kov.solve(inst, time_limit=time_limit, threads=threads, target=best, engine=engine)
    return {"cost": res.cost, "status": res.status, "searches": res.searches,
            "threads": res.threads, "seconds": res.seconds,
            "time_to_best": time_to(res.history, best), "load": load}


def measure(mode, path, inst, best, args):
    limit = args.time_limit or default_limit(mode, path.stem)
    record = {"mode": mode, "instance": path.stem, "best_known": best, "engine": args.engine,
              "time_limit": limit}
    if mode in ("quality", "unicost"):
        if args.single:
            record["single_cost"], record["single_time"] = single_search(inst, args.single_limit)
            record["single_capped"] = (args.single_limit is not None
                                       and record["single_time"] > args.single_limit)
        record.update(anytime(inst, best, limit, args.threads, args.engine))
        if not args.no_baseline:
            record["baseline"] = anytime(inst, best, limit, args.threads, BASELINE)
    else:
        record["one"] = anytime(inst, best, limit, 1, args.engine)
        if record["one"]["time_to_best"] is None or record["one"]["time_to_best"] > 2.0:
            record["two"] = anytime(inst, best, limit, 2, args.engine)
    return record


def reached_in(run: dict, limit: float) -> float:
    """Time to the best-known value, the whole limit for a run that missed it."""
    if run["time_to_best"] is None:
        return max(run["seconds"], limit)
    return max(run["time_to_best"], 0.01)   # the resolution of the times


def gmean(values):
    return math.exp(sum(map(math.log, values)) / len(values)) if values else float("nan")


def fmt_time(t):
    return "—" if t is None else f"{t:.2f}"


def report(records):
    quality = [r for r in records if r["mode"] in ("quality", "unicost")]
    for mode in ("quality", "unicost"):
        rows = [r for r in quality if r["mode"] == mode]
        if not rows:
            continue
        engine = rows[0].get("engine", "portfolio")
        has_base = all("baseline" in r for r in rows)
        has_single = all("single_cost" in r for r in rows)
        print(f"\n### {mode}: {engine}" + (f" against {BASELINE} alone, same run" if has_base
                                          else "") + "\n")
        head = ["instance", "best known", "limit (s)", f"{engine} cost", "% above best",
                "time to best (s)"]
        if has_base:
            head += [f"{BASELINE} cost", "its time to best (s)", "time ratio"]
        if has_single:
            head += ["single search", "its time (s)"]
        head += ["searches", "status", "load"]
        print("| " + " | ".join(head) + " |")
        print("|---|" + "---:|" * (len(head) - 3) + "---|---:|")
        ratios = []
        for r in rows:
            limit = r.get("time_limit", 30.0)
            above = 100 * (r["cost"] - r["best_known"]) / r["best_known"]
            cells = [r["instance"], f"{r['best_known']:g}", f"{limit:g}", f"{r['cost']:g}",
                     f"{above:.1f}", fmt_time(r["time_to_best"])]
            if has_base:
                base = r["baseline"]
                ratio = reached_in(r, limit) / reached_in(base, limit)
                ratios.append(ratio)
                cells += [f"{base['cost']:g}", fmt_time(base["time_to_best"]), f"{ratio:.2f}"]
            if has_single:
                capped = " (cut)" if r.get("single_capped") else ""
                cells += [f"{r['single_cost']:g}", f"{r['single_time']:.2f}{capped}"]
            cells += [str(r["searches"]), r["status"], f"{r['load']:.1f}"]
            print("| " + " | ".join(cells) + " |")
        hits = sum(r["cost"] <= r["best_known"] for r in rows)
        line = f"\nbest known reached by {engine} on {hits} of {len(rows)}"
        if has_base:
            base_hits = sum(r["baseline"]["cost"] <= r["best_known"] for r in rows)
            line += (f" ({BASELINE} alone: {base_hits} of {len(rows)}); geometric mean of the "
                     f"time ratios: {gmean(ratios):.2f}")
        within = sum(r["cost"] <= 1.01 * r["best_known"] for r in rows)
        print(line + f"; within 1 %: {within} of {len(rows)}")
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
        print(f"\ngeometric mean speed-up over {len(ratios)} instances: {gmean(ratios):.2f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("mode", nargs="?", choices=("quality", "unicost", "speedup"))
    ap.add_argument("--json", default="anytime_quality.json", help="records file")
    ap.add_argument("--time-limit", type=float, default=None,
                    help="seconds per instance (default 10; 60 for scpclr and scpcyc)")
    ap.add_argument("--engine", choices=("lagrangian", "local", "portfolio"),
                    default="portfolio", help="the engine measured (default portfolio)")
    ap.add_argument("--no-baseline", action="store_true",
                    help=f"leave out the run with the {BASELINE} engine alone")
    ap.add_argument("--single", action="store_true",
                    help="also run one Lagrangian search (kov.run) per instance")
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
