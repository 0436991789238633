"""Speed and memory of the instance readers, against `wc -w` on the same file.

Writes a large RAIL file (4000 rows, 1,000,000 columns of 5 to 15 rows, costs
1 to 3) into a temporary folder, then for it and for the OR-Library file
scpnrh1 reports, from the same run:

- parse time / `wc -w` time (best of several runs each; the parse is timed
  inside its process, `wc -w` as a whole process);
- peak resident memory of a process that reads the file, less that of a
  process that only imported the module, / the instance's own size (bytes of
  cols.idxs, cols.begs, rows and costs).

Run with .venv/bin/python benchmarks/parse_speed.py [--cols N] [--repeat R].
"""

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

INSTANCES = Path(__file__).resolve().parents[1].parent / "shared" / "instances"

CHILD = r"""
import json, resource, sys, time
import kov
env = kov.Environment()
env.verbose = 0
env.parser, env.inst_path, repeat = sys.argv[1], sys.argv[2], int(sys.argv[3])
if repeat == 0:
    print(json.dumps({"peak_kb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))
    sys.exit()
times = []
for r in range(repeat):
    t = time.perf_counter()
    data = kov.parse_inst_and_initsol(env)
    times.append(time.perf_counter() - t)
    if r == 0:
        peak_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    if r + 1 < repeat:
        del data
cols = data.inst.cols
n = len(cols)
nnz = cols.begs[-1]
print(json.dumps({"peak_kb": peak_kb, "seconds": min(times), "n": n, "nnz": nnz}))
"""


def write_rail(path, nrows, ncols, seed=1):
    rnd = random.Random(seed)
    rows = range(1, nrows + 1)
    with open(path, "w") as f:
        f.write(f" {nrows} {ncols} \n")
        lines = []
        for _ in range(ncols):
            k = rnd.randint(5, 15)
            picked = rnd.sample(rows, k)
            lines.append(f" {rnd.randint(1, 3)} {k} {' '.join(map(str, picked))} \n")
            if len(lines) == 10000:
                f.writelines(lines)
                lines.clear()
        f.writelines(lines)


def child(parser, path, repeat):
    out = subprocess.run([sys.executable, "-c", CHILD, parser, str(path), str(repeat)],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def wc_seconds(path, repeat, env=None):
    best = float("inf")
    for _ in range(repeat):
        t = time.perf_counter()
        subprocess.run(["wc", "-w", str(path)], check=True, stdout=subprocess.DEVNULL, env=env)
        best = min(best, time.perf_counter() - t)
    return best


def measure(label, parser, path, repeat):
    idle = child(parser, path, 0)["peak_kb"]
    run = child(parser, path, repeat)
    wc = wc_seconds(path, repeat)
    wc_c = wc_seconds(path, repeat, env={**os.environ, "LC_ALL": "C"})
    n, nnz = run["n"], run["nnz"]
    footprint = 2 * nnz + 8 * (n + 1) + 4 * nnz + 4 * n
    peak = (run["peak_kb"] - idle) * 1024
    size = path.stat().st_size
    print(f"{label}: {size / 1e6:.1f} MB, {n} columns, {nnz} nonzeros")
    print(f"  parse {run['seconds'] * 1e3:.1f} ms, wc -w {wc * 1e3:.1f} ms "
          f"(LC_ALL=C: {wc_c * 1e3:.1f} ms)")
    print(f"  time ratio parse / wc -w: {run['seconds'] / wc:.2f} "
          f"(against LC_ALL=C wc -w: {run['seconds'] / wc_c:.2f})")
    print(f"  peak memory {peak / 1e6:.1f} MB over instance {footprint / 1e6:.1f} MB: "
          f"ratio {peak / footprint:.2f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cols", type=int, default=1_000_000, help="columns of the RAIL file")
    ap.add_argument("--repeat", type=int, default=3, help="runs of each timing")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        rail = Path(tmp) / "rail_large.txt"
        t = time.perf_counter()
        write_rail(rail, 4000, args.cols)
        print(f"(generated {rail.name} in {time.perf_counter() - t:.0f} s)")
        measure("RAIL generated", "RAIL", rail, args.repeat)
    measure("SCP scpnrh1", "SCP", INSTANCES / "orlib" / "scpnrh1.txt", max(args.repeat, 10))


if __name__ == "__main__":
    main()
