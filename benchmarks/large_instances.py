"""The large instances: sts729 and sts1215 (beyond 32767 rows), a generated
instance of 1,000,000 rows and 2,000,000 columns, a rail-like one of 60,000
rows and 2,000,000 columns and a crew-like one of 50,000 rows and 1,000,000
columns, searched by kov's search of any size.

For each instance, in a process of its own (so that its peak memory is its
own), one JSON record: rows x columns; the read time against `wc -w` on the
same file in the same run (the same file gzipped, too); the instance's own
footprint (its arrays) against the peak memory the read and the search added
to the process; the time of the first cover; the cost at 60 s and at the time
limit (default 300 s) from one run; and the best-known value.

    .venv/bin/python benchmarks/large_instances.py --json large.json
    .venv/bin/python benchmarks/large_instances.py --only generated --time-limit 60 --threads 1
    .venv/bin/python benchmarks/large_instances.py --report large.json
    .venv/bin/python benchmarks/large_instances.py --baseline /tmp/base/bin/python --highs

With --baseline, the same child runs under another interpreter (another
build of kov, such as the one before a change) beside this one's record; with
--highs, HiGHS (scripts/setup-bench) gets the same instance, time limit and
threads. Each in a process of its own, one after the other.

The generated instance (written once to --work, about 90 MB of RAIL text):
each row lies in 5 random columns of the first 1,000,000 and each of the other
1,000,000 columns takes 5 random rows, costs 1 to 100 at random; a fixed seed.
"""

from __future__ import annotations

import argparse
import gzip
import json
import math
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
INSTANCES = ROOT.parent / "shared" / "instances"

CHILD = r"""
import json, math, sys, time
import kov
def high_water():
    # VmHWM: this process's peak resident memory (ru_maxrss would carry the
    # parent's peak over the exec).
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) * 1024 for l in f if l.startswith("VmHWM:"))
path, limit, threads = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
base = high_water()
t = time.perf_counter()
if hasattr(kov, "read_model"):
    model = kov.read_model(path)
    inst = model.instance
else:   # a build before kov.read_model
    model = inst = kov.inputs.read_instance_file(path, None, False, 0)[0]
read = time.perf_counter() - t
after_read = high_water()
res = kov.solve(model, time_limit=limit, threads=threads)
peak = high_water()
first = next((s for s, c, b in res.history if math.isfinite(c)), None)
at60 = min((c for s, c, b in res.history if s <= 60 and math.isfinite(c)), default=None)
print(json.dumps({"rows": inst.num_rows, "cols": inst.num_cols, "nonzeros": inst.nonzeros,
                  "footprint": inst.memory_bytes(), "read": read,
                  "read_added": after_read - base, "peak_added": peak - base,
                  "first_cover": first, "cost_60": at60, "cost": res.cost,
                  "bound": res.lower_bound, "status": res.status, "seconds": res.seconds}))
"""


def generated(work: Path) -> Path:
    path = work / "generated_1m_2m.txt"
    if path.exists():
        return path
    import numpy as np
    rng = np.random.default_rng(2026)
    m, half = 1_000_000, 1_000_000
    # Each row in 5 of the first half of the columns.
    owners = rng.integers(0, half, size=(m, 5))
    first: list[list[int]] = [[] for _ in range(half)]
    for i, row in enumerate(owners.tolist()):
        for j in set(row):
            first[j].append(i)
    costs = rng.integers(1, 101, size=2 * half)
    tmp = path.with_suffix(".part")
    with open(tmp, "w") as f:
        f.write(f"{m} {2 * half}\n")
        for j in range(half):
            rows = first[j] or [int(rng.integers(0, m))]
            f.write(f"{costs[j]} {len(rows)} " + " ".join(str(i + 1) for i in rows) + "\n")
        second = rng.integers(0, m, size=(half, 5))
        for j, rows in enumerate(second.tolist()):
            rows = sorted(set(rows))
            f.write(f"{costs[half + j]} {len(rows)} " + " ".join(str(i + 1) for i in rows) + "\n")
    tmp.rename(path)
    return path


def written(path: Path, write, rows: int, cols: int) -> Path:
    """`path`, written once by a generator's `write(path, rows, cols, seed=1)`."""
    if not path.exists():
        tmp = path.with_suffix(".part")
        write(tmp, rows, cols, seed=1)
        tmp.rename(path)
    return path


def rail_like_60k(work: Path) -> Path:
    """Crew duties over 60,000 trips (benchmarks/rail_like.py), weighted: the
    kind of instance whose windows the full search takes."""
    sys.path.insert(0, str(ROOT / "benchmarks"))
    from rail_like import write_rail
    return written(work / "rail_like_60000_2000000.txt", write_rail, 60_000, 2_000_000)


def crew_like_50k(work: Path) -> Path:
    """Split crew duties over 50,000 trips in random order, costs by paid
    time (benchmarks/crew_like.py): neither kov nor HiGHS proves it in 60 s."""
    sys.path.insert(0, str(ROOT / "benchmarks"))
    from crew_like import write_crew
    return written(work / "crew_like_50000_1000000.txt", write_crew, 50_000, 1_000_000)


HIGHS_CHILD = r"""
import json, math, sys, time
import numpy as np
import kov
sys.path.insert(0, sys.argv[4])
from against_highs import highs_run
path, limit, threads = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
inst = kov.read_model(path).instance
class Columns:
    pass
view = Columns()
view.cols = Columns()
view.cols.begs, view.cols.idxs, costs = inst.arrays()
view.costs = costs.astype(np.float64)
view.rows = range(inst.num_rows)
found = highs_run(view, limit, threads)
at60 = min((c for s, c in found["history"] if s <= 60), default=None)
print(json.dumps({"cost": found["cost"], "cost_60": at60, "status": found["status"],
                  "first_cover": found["history"][0][0] if found["history"] else None,
                  "version": found["version"]}))
"""


def highs_record(path: Path, limit: float, threads: int) -> dict:
    out = subprocess.run([sys.executable, "-c", HIGHS_CHILD, str(path), str(limit), str(threads),
                          str(ROOT / "benchmarks")], capture_output=True, text=True)
    if out.returncode != 0:
        return {"error": out.stderr.strip().splitlines()[-1] if out.stderr.strip() else "failed"}
    return json.loads(out.stdout.strip().splitlines()[-1])


def wc_seconds(path: Path) -> float:
    t = time.perf_counter()
    subprocess.run(["wc", "-w", str(path)], check=True, capture_output=True)
    return time.perf_counter() - t


def child_record(python: str, path: Path, limit: float, threads: int,
                 own_package: bool = False) -> dict:
    # The baseline's interpreter imports its own kov: a PYTHONPATH that
    # points this one at a build would point the baseline at it too.
    env = {k: v for k, v in os.environ.items() if not (own_package and k == "PYTHONPATH")}
    out = subprocess.run([python, "-c", CHILD, str(path), str(limit), str(threads)],
                         check=True, capture_output=True, text=True, env=env)
    return json.loads(out.stdout.strip().splitlines()[-1])


def measure(name: str, path: Path, best: str, limit: float, threads: int,
            baseline: str | None = None, highs: bool = False) -> dict:
    record = child_record(sys.executable, path, limit, threads)
    record.update(name=name, best_known=best, wc=wc_seconds(path), threads=threads,
                  time_limit=limit)
    if baseline:
        record["baseline"] = child_record(baseline, path, limit, threads, own_package=True)
    if highs:
        record["highs"] = highs_record(path, limit, threads)
    packed = path.with_name(path.name + ".gz")
    if not packed.exists():
        with open(path, "rb") as src, gzip.open(packed, "wb", compresslevel=6) as dst:
            shutil.copyfileobj(src, dst)
    t = time.perf_counter()
    import kov
    kov.read_model(packed)
    record["read_gz"] = time.perf_counter() - t
    record["wc_gz"] = wc_seconds(packed)
    return record


def report(path: Path) -> None:
    records = [json.loads(line) for line in path.read_text().splitlines() if line.strip()]
    print(f"{'instance':<14}{'rows x cols':>22}{'read/wc':>9}{'peak/fp':>9}{'first':>8}"
          f"{'@60 s':>10}{'@limit':>10}{'best':>7}{'threads':>8}")
    for r in records:
        shape = f"{r['rows']:,} x {r['cols']:,}"
        first = "-" if r["first_cover"] is None else f"{r['first_cover']:.2f}s"
        at60 = "-" if r["cost_60"] is None else f"{r['cost_60']:g}"
        print(f"{r['name']:<14}{shape:>22}{r['read'] / r['wc']:>9.2f}"
              f"{r['peak_added'] / r['footprint']:>9.2f}{first:>8}"
              f"{at60:>10}{r['cost']:>10g}{r['best_known'] or '-':>7}{r['threads']:>8}")
    print(f"\n{'instance':<14}{'bound':>12}{'kov @60 s':>12}{'kov':>12}{'baseline @60':>14}"
          f"{'baseline':>12}{'HiGHS @60':>12}{'HiGHS':>12}")
    for r in records:
        base, peer = r.get("baseline") or {}, r.get("highs") or {}

        def shown(value):
            return "-" if value is None or not math.isfinite(value) else f"{value:g}"
        print(f"{r['name']:<14}{shown(r.get('bound')):>12}{shown(r['cost_60']):>12}"
              f"{shown(r['cost']):>12}{shown(base.get('cost_60')):>14}{shown(base.get('cost')):>12}"
              f"{shown(peer.get('cost_60')):>12}{shown(peer.get('cost')):>12}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--json", type=Path, default=Path("large.json"))
    parser.add_argument("--time-limit", type=float, default=300.0)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--only", choices=["sts729", "sts1215", "generated", "rail_like_60k",
                                           "crew_like_50k"],
                        action="append")
    parser.add_argument("--baseline", metavar="PYTHON",
                        help="the interpreter of another build, run beside this one")
    parser.add_argument("--highs", action="store_true", help="HiGHS on the same instances")
    parser.add_argument("--work", type=Path, default=Path("/tmp"))
    parser.add_argument("--report", type=Path)
    args = parser.parse_args()
    if args.report:
        report(args.report)
        return
    cases = {"sts729": (INSTANCES / "sts" / "sts729.txt", "617"),
             "sts1215": (INSTANCES / "sts" / "sts1215.txt", "1063")}
    made = {"generated": generated, "rail_like_60k": rail_like_60k, "crew_like_50k": crew_like_50k}
    for name in args.only or ["sts729", "sts1215", "generated", "rail_like_60k", "crew_like_50k"]:
        path, best = (made[name](args.work), "") if name in made else cases[name]
        record = measure(name, path, best, args.time_limit, args.threads, args.baseline,
                         args.highs)
        with open(args.json, "a") as f:
            f.write(json.dumps(record) + "\n")
        print(json.dumps(record), flush=True)
    report(args.json)


if __name__ == "__main__":
    main()
