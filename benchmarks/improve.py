"""The neighbourhood search's effect: `kov.solve` on one thread against a
baseline build, interleaved, with the same budgets.

    python benchmarks/improve.py --baseline DIR OUT.json [--time-limit 10 60]
        [--instances PATH ...] [--repeat 1]

DIR holds a baseline `kov` package (a copy of another build's installed
package directory, e.g. main's); this checkout's installed `kov` is the other
side. Each solve runs in a child process: this build with the neighbourhood
search (improve=True, the default), then the baseline, one instance and one
budget at a time, so that both meet the same load on a shared machine. The
default instances are the library's rail507/516/582 and a few scp ones; add
generated rail-like files (benchmarks/rail_like.py --size ROWS) with
--instances. Prints per instance and budget the best cost at the end of both,
their ratio and the best-known value where MANIFEST.csv has one; OUT.json also
keeps each side's best cost at 10 s, 30 s and 60 s of its history.
"""

import argparse
import csv
import json
import os
import subprocess
import sys
from pathlib import Path

INSTANCES = Path(__file__).resolve().parents[2] / "shared" / "instances"
DEFAULT = ["rail/rail507.txt", "rail/rail516.txt", "rail/rail582.txt", "orlib/scp41.txt",
           "orlib/scpnre1.txt", "orlib/scpnrh1.txt"]

CHILD = r"""
import json, sys, kov
path, parser, limit = sys.argv[1], sys.argv[2], float(sys.argv[3])
r = kov.solve(path, parser=parser, time_limit=limit, threads=1)
def at(t):
    got = [c for (s, c, b) in r.history if s <= t]
    return got[-1] if got else None
print(json.dumps(dict(cost=r.cost, lb=r.lower_bound, status=r.status, seconds=r.seconds,
                      at10=at(10), at30=at(30), at60=at(60))))
"""


def best_known() -> dict:
    out = {}
    manifest = INSTANCES / "MANIFEST.csv"
    if manifest.exists():
        with open(manifest) as f:
            for row in csv.DictReader(f):
                name = row.get("name") or row.get("instance") or ""
                value = row.get("best_known") or row.get("best") or ""
                try:
                    out[Path(name).stem] = float(value)
                except ValueError:
                    pass
    return out


def solve(path: Path, limit: float, pythonpath: str | None) -> dict:
    parser = "SCP" if "orlib" in path.parts or path.name.startswith("scp") else "RAIL"
    env = dict(os.environ)
    if pythonpath is not None:
        env["PYTHONPATH"] = pythonpath
    out = subprocess.run([sys.executable, "-c", CHILD, str(path), parser, str(limit)],
                         check=True, capture_output=True, text=True, env=env).stdout
    return json.loads(out.strip().splitlines()[-1])


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("out", type=Path, help="JSON file of all results")
    ap.add_argument("--baseline", required=True, help="directory holding the baseline kov package")
    ap.add_argument("--time-limit", type=float, nargs="+", default=[10.0])
    ap.add_argument("--instances", nargs="+", default=None)
    ap.add_argument("--repeat", type=int, default=1)
    a = ap.parse_args(argv)
    paths = [Path(p) for p in a.instances] if a.instances else [INSTANCES / p for p in DEFAULT]
    known = best_known()
    results = []
    print("| instance | budget (s) | best known | kov (improve) | baseline | ratio |")
    print("|---|---|---|---|---|---|")
    for path in paths:
        for limit in a.time_limit:
            for rep in range(a.repeat):
                new = solve(path, limit, None)
                base = solve(path, limit, a.baseline)
                results.append(dict(instance=path.stem, limit=limit, repeat=rep, new=new,
                                    baseline=base))
                a.out.write_text(json.dumps(results, indent=1))
                bk = known.get(path.stem)
                print(f"| {path.stem} | {limit:g} | {bk if bk is not None else '-'} | "
                      f"{new['cost']:g} | {base['cost']:g} | {new['cost'] / base['cost']:.4f} |",
                      flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
