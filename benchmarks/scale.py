"""kov and HiGHS on the three rail-sized generated instances (benchmarks/rail_like.py).

    python benchmarks/scale.py prepare DIR          # writes DIR/rail_like_<rows>.txt
    python benchmarks/scale.py kov DIR [ROWS...]    # one run() each: DIR/kov_<rows>.json, kov_run_<rows>.png
    python benchmarks/scale.py anytime DIR [ROWS...] --time-limit 60
                                                    # kov.solve on 1 thread: anytime_<rows>.json, kov_<rows>.png
    python benchmarks/scale.py highs DIR [ROWS...]  # HiGHS, 1 thread, 600 s: DIR/highs_<rows>.json
    python benchmarks/scale.py report DIR           # the table, in Markdown

`kov` and `anytime` take --kernels scalar,avx2,... to run kov on each vector
kernel path in turn (files then end in _<path>); every row of the report
names the path kov ran.

For each instance `kov` reports, from one child process per instance whose
search stops at the time limit (600 s by default, as HiGHS's):
- read time against `wc -w` on the same file (best of three for `wc`);
- peak resident memory of the solving process, less that of a process that
  only imported kov, against the instance's footprint: 2 bytes per nonzero in
  the column lists, 4 per nonzero in the row lists, 8 per column offset, 4 per
  cost (the vectors' own headers left out);
- time to the first cover (the first subgradient phase's upper bound), the best
  cover at 10 s and at 60 s (from the three-phase searches' reports), time per
  three-phase iteration and per refinement iteration, read from the log with
  the time each line arrived;
- the cover against time, drawn by the same function as `kov solve --plot`.
`anytime` runs `kov.solve` on one thread (what `kov solve --threads 1` runs:
the anytime search with the tight bound beside it) and reports its peak
memory, its best cover at 10 s and 60 s, its bound, and plots its cover and
bound against time.
`highs` solves the same instance (built from the generator in memory, not
from the file) as a MIP with one thread and a time limit, recording its best
incumbent and its bound over time (its first bound is the LP relaxation's,
when it gets that far).
Needs the bench extra: pip install '.[bench]'.
"""

import argparse
import json
import math
import os
import re
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rail_like  # noqa: E402

SEED = 1

CHILD = r"""
import os, resource, sys, time
import kov
from kov import _engine
env = kov.Environment()
env.verbose = 0
env.parser, env.inst_path = "RAIL", sys.argv[1]
t = time.perf_counter()
data = kov.parse_inst_and_initsol(env)
read = time.perf_counter() - t
with open("/proc/self/status") as f:
    rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
# Nothing of the instance is turned into Python objects: its row lists alone
# would take several times its own size.
print(f"CHILD> read {read} rss_kb {rss}", flush=True)
env = kov.Environment()
env.verbose = 5
env.time_limit = float(sys.argv[2])
if sys.argv[3]:
    _engine.set_kernel_path(env, sys.argv[3])
print(f"CHILD> kernels {_engine.kernel_path(env)}", flush=True)
print("CHILD> start", flush=True)
res = kov.run(env, data.inst, kov.Solution())
print(f"CHILD> done cost {res.sol.cost} lb {res.dual.cost}", flush=True)
"""

UB = re.compile(r"^SUBG> Subgradient start: UB (\S+),")
REFN_BEST = re.compile(r"^REFN> +(\d+): Best solution (\S+), lb (\S+), gap")
REFN_TIME = re.compile(r"^REFN> +(\d+): Fixed cost .*, time (\S+)s$")
ITER = re.compile(r"^3PHS> Iteration time: +(\S+)s")
BEST = re.compile(r"^3PHS> Best solution: +(\S+?),?$|^3PHS> Best solution: (\S+), time")
FIXED = re.compile(r"^REFN> +\d+: Fixed cost (\S+),")


def incumbents(stamps, lines) -> list[tuple[float, float]]:
    """(time, best cost so far) each time the search reports its best cover:
    a three-phase search reports it in the instance the refinement left, so
    the cost the refinement fixed before it is added."""
    fixed, best, out = 0.0, float("inf"), []
    for t, line in zip(stamps, lines):
        if m := FIXED.match(line):
            fixed = float(m.group(1))
        elif (m := BEST.match(line)) and (cost := float(m.group(1) or m.group(2)) + fixed) < best:
            best = cost
            out.append((t, best))
    return out


def refinement_history(lines) -> list[tuple[float, float, float]]:
    """(time, best cost, lower bound) for each refinement iteration in the log."""
    best = {}
    history = []
    for line in lines:
        if m := REFN_BEST.match(line):
            best[m.group(1)] = (float(m.group(2)), float(m.group(3)))
        elif (m := REFN_TIME.match(line)) and m.group(1) in best:
            cost, bound = best.pop(m.group(1))
            history.append((float(m.group(2)), cost, bound))
    return history


def path_of(folder: Path, rows: int) -> Path:
    return folder / f"rail_like_{rows}.txt"


def prepare(folder: Path) -> None:
    folder.mkdir(parents=True, exist_ok=True)
    for rows, cols in rail_like.SIZES.items():
        p = path_of(folder, rows)
        if not p.exists():
            t = time.perf_counter()
            rail_like.write_rail(p, rows, cols, SEED)
            print(f"{p}: written in {time.perf_counter() - t:.1f}s", flush=True)


def wc_seconds(path: Path, repeat: int = 3) -> float:
    best = float("inf")
    for _ in range(repeat):
        t = time.perf_counter()
        subprocess.run(["wc", "-w", str(path)], check=True, stdout=subprocess.DEVNULL)
        best = min(best, time.perf_counter() - t)
    return best


def import_rss_kb() -> int:
    # The resident size now, not the peak: a child's peak starts at its
    # parent's size at the fork, which here is larger than the interpreter's.
    code = ("import kov\nwith open('/proc/self/status') as f:\n"
            "    print(next(l.split()[1] for l in f if l.startswith('VmRSS:')))")
    return int(subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                              text=True).stdout)


def footprint_bytes(m: int, n: int, nnz: int) -> int:
    return 2 * nnz + 4 * nnz + 8 * (n + 1) + 4 * n


def solve_kov(folder: Path, rows: int, time_limit: float, kernels: str = "") -> dict:
    from kov import plot

    path = path_of(folder, rows)
    proc = subprocess.Popen([sys.executable, "-c", CHILD, str(path), str(time_limit), kernels],
                            stdout=subprocess.PIPE,
                            text=True, bufsize=1)
    lines, stamps, info = [], [], {}
    start = None
    for line in proc.stdout:
        now = time.perf_counter()
        line = line.rstrip("\n")
        if line.startswith("CHILD> kernels"):
            info.update(kernels=line.split()[2])
        elif line.startswith("CHILD> read"):
            f = line.split()
            info.update(read=float(f[2]), rss_read_kb=int(f[4]))
        elif line == "CHILD> start":
            start = now
        elif line.startswith("CHILD> done"):
            f = line.split()
            info.update(cost=float(f[3]), lb=float(f[5]), seconds=now - start)
        elif start is not None:
            lines.append(line)
            stamps.append(now - start)
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        raise RuntimeError(f"the solve of {path} failed")
    first = next((t, float(m.group(1))) for t, l in zip(stamps, lines) if (m := UB.match(l)))
    iters = [float(m.group(1)) for l in lines if (m := ITER.match(l))]
    history = refinement_history(lines)
    refn = [b[0] - a[0] for a, b in zip([(0.0,)] + history, history)]
    base_kb = import_rss_kb()
    with open(path) as f:
        m, n = map(int, f.readline().split())
    # Words: the header's two, then per column its cost, its count and its rows.
    words = int(subprocess.run(["wc", "-w", str(path)], check=True, capture_output=True,
                               text=True).stdout.split()[0])
    info.update(m=m, n=n, nnz=words - 2 - 2 * n)
    info.update(
        wc_seconds=wc_seconds(path),
        peak_kb=usage.ru_maxrss,
        import_kb=base_kb,
        footprint=footprint_bytes(info["m"], info["n"], info["nnz"]),
        first_cover_s=first[0],
        first_cover=first[1],
        three_phase_s=iters,
        refinement_s=refn,
        history=history,
        incumbents=incumbents(stamps, lines),
    )

    plot.draw(str(folder / f"kov_run_{rows}{suffix(kernels)}.png"), PlotSummary(
        str(path), info["seconds"], info["cost"], info["lb"], "time_limit",
        [(t, c, -math.inf) for t, c in info["incumbents"]], searches=1))
    return info


class PlotSummary:
    """What `kov solve --plot` draws from: the result and its history."""

    def __init__(self, instance, seconds, cost, lower_bound, status, history, single=False,
                 searches=0, threads=1):
        self.instance, self.time, self.cost, self.lower_bound = instance, seconds, cost, lower_bound
        self.gap = None if lower_bound is None else cost - lower_bound
        self.status, self.history, self.single = status, history, single
        self.searches, self.threads = searches, threads


ANYTIME_CHILD = r"""
import json, resource, sys, kov
from kov import _engine
settings = kov.Environment()
if sys.argv[3]:
    _engine.set_kernel_path(settings, sys.argv[3])
res = kov.solve(sys.argv[1], parser="RAIL", time_limit=float(sys.argv[2]), threads=1,
                settings=settings)
print(json.dumps(dict(cost=res.cost, lb=res.lower_bound, status=res.status, seconds=res.seconds,
                      searches=res.searches, history=res.history,
                      peak_kb=resource.getrusage(resource.RUSAGE_SELF).ru_maxrss,
                      kernels=_engine.kernel_path(settings))))
"""


def solve_anytime(folder: Path, rows: int, time_limit: float, kernels: str = "") -> dict:
    """`kov.solve` on one thread: the anytime search with the tight bound, as
    `kov solve --threads 1` runs it."""
    from kov import plot

    path = path_of(folder, rows)
    out = subprocess.run([sys.executable, "-c", ANYTIME_CHILD, str(path), str(time_limit),
                          kernels],
                         check=True, capture_output=True, text=True).stdout
    info = json.loads(out)
    info["import_kb"] = import_rss_kb()
    plot.draw(str(folder / f"kov_{rows}{suffix(kernels)}.png"), PlotSummary(
        str(path), info["seconds"], info["cost"], info["lb"], info["status"],
        [tuple(h) for h in info["history"]], searches=info["searches"]))
    return info


def solve_highs(rows: int, time_limit: float) -> dict:
    import highspy
    import numpy as np

    costs, begs, idxs = rail_like.generate(rows, rail_like.SIZES[rows], SEED)
    n = costs.size
    lp = highspy.HighsLp()
    lp.num_col_, lp.num_row_ = n, rows
    lp.col_cost_ = costs
    lp.col_lower_, lp.col_upper_ = np.zeros(n), np.ones(n)
    lp.row_lower_, lp.row_upper_ = np.ones(rows), np.full(rows, highspy.kHighsInf)
    lp.a_matrix_.format_ = highspy.MatrixFormat.kColwise
    lp.a_matrix_.start_ = begs.astype(np.int32)
    lp.a_matrix_.index_ = idxs.astype(np.int32)
    lp.a_matrix_.value_ = np.ones(idxs.size)

    out = {}
    lp.integrality_ = [highspy.HighsVarType.kInteger] * n
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.setOptionValue("threads", 1)
    h.setOptionValue("time_limit", time_limit)
    h.passModel(lp)
    series = []

    def note(event):
        d = event.data_out
        p, b = d.mip_primal_bound, d.mip_dual_bound
        if not series or series[-1][1:] != [p, b]:
            series.append([d.running_time, p, b])

    h.cbMipImprovingSolution.subscribe(note)
    h.cbMipInterrupt.subscribe(note)
    t = time.perf_counter()
    h.run()
    info = h.getInfo()
    out.update(seconds=time.perf_counter() - t, incumbent=info.objective_function_value,
               bound=info.mip_dual_bound, series=series)
    return out


def fmt_series(series, at):
    """The last (incumbent, bound) of `series` at or before `at` seconds."""
    got = [s for s in series if s[0] <= at]
    return (got[-1][1], got[-1][2]) if got else (None, None)


def first_bound(highs: dict | None) -> str:
    """HiGHS's first finite bound and when it came (the LP relaxation's
    optimum, once it gets that far)."""
    got = [(t, b) for t, _, b in (highs or {}).get("series", []) if math.isfinite(b)]
    return f"{got[0][1]:.2f} ({got[0][0]:.0f} s)" if got else "none"


def suffix(kernels: str) -> str:
    """What the files of a run on a forced kernel path carry in their names."""
    return f"_{kernels}" if kernels else ""


def report(folder: Path) -> str:
    out = ["| instance | kernels | m × n (nnz) | read / wc -w | peak RSS / footprint: run, anytime "
           "| first cover (s) | 3-phase iter (s) | refinement iter (s) "
           "| run @10 s / @60 s / end (s) | anytime @10 s / @60 s | bound: run, tight "
           "| HiGHS first bound | HiGHS @600 s: incumbent / bound |",
           "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    runs = [(rows, kp) for rows in rail_like.SIZES
            for kp in sorted(folder.glob(f"kov_{rows}*.json"))]
    for rows, kp in runs:
        k = json.loads(kp.read_text())
        tail = kp.stem[len(f"kov_{rows}"):]
        ap = folder / f"anytime_{rows}{tail}.json"
        a = json.loads(ap.read_text()) if ap.exists() else None
        hp = folder / f"highs_{rows}.json"
        h = json.loads(hp.read_text()) if hp.exists() else None

        def at(series, t):
            got = [e[1] for e in series if e[0] <= t]
            return f"{got[-1]:g}" if got else "none"

        def peak(d):
            return (f"{(d['peak_kb'] - d['import_kb']) * 1024 / k['footprint']:.2f} "
                    f"({(d['peak_kb'] - d['import_kb']) / 1024:.0f} MiB)")

        it = k["three_phase_s"]
        rf = k["refinement_s"]
        row = [
            f"rail_like_{rows}", k.get("kernels", "-"), f"{k['m']} × {k['n']:,} ({k['nnz']:,})",
            f"{k['read'] / k['wc_seconds']:.2f}",
            f"{peak(k)}, {peak(a) if a else '-'} of {k['footprint'] / 2**20:.0f} MiB",
            f"{k['first_cover_s']:.1f} ({k['first_cover']:g})",
            f"{sorted(it)[len(it) // 2]:.2f} (median of {len(it)})",
            f"{sorted(rf)[len(rf) // 2]:.1f} (median of {len(rf)})" if rf else "-",
            f"{at(k['incumbents'], 10)} / {at(k['incumbents'], 60)} / "
            f"{k['cost']:g} ({k['seconds']:.0f})",
            f"{at(a['history'], 10)} / {at(a['history'], 60)}" if a else "-",
            f"{k['lb']:.2f}, {a['lb']:.2f}" if a else f"{k['lb']:.2f}",
            first_bound(h),
            f"{h['incumbent']:g} / {h['bound']:.2f}" if h else "-",
        ]
        out.append("| " + " | ".join(row) + " |")
    return "\n".join(out)


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("what", choices=["prepare", "kov", "anytime", "highs", "report"])
    ap.add_argument("folder", type=Path)
    ap.add_argument("rows", nargs="*", type=int, help="instances by row count (default: all)")
    ap.add_argument("--time-limit", type=float, default=600.0,
                    help="time limit of each solve, kov's and HiGHS's (s)")
    ap.add_argument("--kernels", default="", help="kov's kernel paths to run in turn, "
                    "comma-separated (scalar, avx2, avx512; default: the widest)")
    a = ap.parse_args(argv)
    kernel_runs = [k for k in a.kernels.split(",") if k] or [""]
    rows = a.rows or list(rail_like.SIZES)
    if a.what == "prepare":
        prepare(a.folder)
    elif a.what == "report":
        print(report(a.folder))
    else:
        for r in rows:
            solver = {"kov": solve_kov, "anytime": solve_anytime}.get(a.what)
            if solver is None:
                (a.folder / f"highs_{r}.json").write_text(json.dumps(solve_highs(r, a.time_limit)))
                print(f"highs {r}: done", flush=True)
                continue
            for kernels in kernel_runs:
                res = solver(a.folder, r, a.time_limit, kernels)
                (a.folder / f"{a.what}_{r}{suffix(kernels)}.json").write_text(json.dumps(res))
                print(f"{a.what} {r} [{res.get('kernels')}]: done", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
