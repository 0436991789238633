"""Wall time of one search at default settings, this build against a baseline
build, measured interleaved in one run, with the results compared bit for bit.

    python benchmarks/search_speed.py BASELINE_DIR [NAME ...] [--repeat 3] [--paths scalar,avx2]

BASELINE_DIR holds a `kov` package built from the commit to compare against,
for instance:

    git worktree add /tmp/kov-base <commit>
    pip install --no-deps --no-build-isolation --target /tmp/kov-base-pkg /tmp/kov-base
    python benchmarks/search_speed.py /tmp/kov-base-pkg

Each repetition runs the baseline and then this build, each in a fresh
process, one instance after the other, so that a change in the machine's load
falls on both. Reported per instance: the median wall and CPU seconds of the
search (CPU time of the process, less sensitive to other work on the machine)
for each, their ratios (baseline / this build: above 1 is faster), and
whether cover, cost, bound and multipliers are identical. The names are those of the library instances
(default: rail507 rail516 rail582). Each row names the vector kernel path
this build ran (scalar, avx2 or avx512); with --paths, this build runs each
path named in turn against the same baseline (which runs its own widest).
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
from pathlib import Path

INSTANCES = Path(__file__).resolve().parents[1].parent / "shared" / "instances"

CHILD = r"""
import hashlib, json, struct, sys, time
if sys.argv[1]:
    sys.path.insert(0, sys.argv[1])
import kov
try:
    from kov import _engine
except ImportError:   # a build from before kov's own module
    _engine = None
env = kov.Environment()
env.verbose = 0
env.parser, env.inst_path = sys.argv[2], sys.argv[3]
inst = kov.parse_inst_and_initsol(env).inst
env = kov.Environment()
env.verbose = 0
if sys.argv[4]:
    _engine.set_kernel_path(env, sys.argv[4])
path = _engine.kernel_path(env) if hasattr(_engine, "kernel_path") else "its own widest"
t, c = time.perf_counter(), time.process_time()
res = kov.run(env, inst, kov.Solution())
seconds, cpu = time.perf_counter() - t, time.process_time() - c
mults = struct.pack(f"<{len(res.dual.idxs)}f", *res.dual.idxs)
print(json.dumps({"seconds": seconds, "cpu": cpu, "module": kov.__file__, "path": path,
                  "result": [
    list(res.sol.idxs), struct.pack("<f", res.sol.cost).hex(),
    struct.pack("<f", res.dual.cost).hex(), hashlib.sha256(mults).hexdigest()]}))
"""


def locate(name: str) -> tuple[str, Path]:
    for parser, folder in (("RAIL", "rail"), ("SCP", "orlib")):
        path = INSTANCES / folder / f"{name}.txt"
        if path.exists():
            return parser, path
    raise SystemExit(f"no instance named {name} in {INSTANCES}")


# A package that imports numpy starts OpenBLAS's thread pool, whose threads
# spin for a while on a core the search needs and count in the process's CPU
# time; one BLAS thread in every child keeps builds that import numpy and
# builds that do not on equal terms.
CHILD_ENV = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")


def solve(package: str, parser: str, path: Path, kernels: str = "") -> dict:
    out = subprocess.run([sys.executable, "-c", CHILD, package, parser, str(path), kernels],
                         check=True, capture_output=True, text=True, env=CHILD_ENV).stdout
    return json.loads(out)


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("baseline", help="folder holding the baseline kov package")
    ap.add_argument("names", nargs="*", default=["rail507", "rail516", "rail582"])
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--paths", default="", help="kernel paths of this build to run in turn, "
                    "comma-separated (default: its widest)")
    a = ap.parse_args(argv)
    paths = [p for p in a.paths.split(",") if p] or [""]
    runs = [(name, path) for name in a.names for path in paths]
    times = {r: {"base": [], "new": [], "base_cpu": [], "new_cpu": []} for r in runs}
    same = {r: True for r in runs}
    ran = {}
    for rep in range(a.repeat):
        for name, path in runs:
            parser, file = locate(name)
            base = solve(a.baseline, parser, file)
            new = solve("", parser, file, path)
            ran[(name, path)] = (base["path"], new["path"])
            if rep == 0 and (name, path) == runs[0]:
                print(f"baseline: {base['module']}\nthis build: {new['module']}")
            if base["module"] == new["module"]:
                raise SystemExit("the baseline and this build are the same package")
            t = times[(name, path)]
            t["base"].append(base["seconds"])
            t["new"].append(new["seconds"])
            t["base_cpu"].append(base["cpu"])
            t["new_cpu"].append(new["cpu"])
            same[(name, path)] = same[(name, path)] and base["result"] == new["result"]
            print(f"  {name} [{new['path']}] run {rep + 1}: baseline {base['seconds']:.2f}s "
                  f"(CPU {base['cpu']:.2f}s), this build {new['seconds']:.2f}s "
                  f"(CPU {new['cpu']:.2f}s)", flush=True)
    print("\n| instance | kernels: baseline, this build | baseline wall (s) | this build wall (s) "
          "| speed-up, wall | baseline CPU (s) | this build CPU (s) | speed-up, CPU "
          "| identical results |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, path in runs:
        t = times[(name, path)]
        b, n = statistics.median(t["base"]), statistics.median(t["new"])
        bc, nc = statistics.median(t["base_cpu"]), statistics.median(t["new_cpu"])
        kernels = ", ".join(ran[(name, path)])
        print(f"| {name} | {kernels} | {b:.2f} | {n:.2f} | {b / n:.2f}× | {bc:.2f} | {nc:.2f} | "
              f"{bc / nc:.2f}× | {'yes' if same[(name, path)] else 'NO'} |")
    return 0 if all(same.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
