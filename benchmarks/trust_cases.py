"""The faults of trust at the input, run on a baseline build and on this one,
side by side: exit code and what each says, case by case.

    python benchmarks/trust_cases.py BASELINE_DIR

BASELINE_DIR holds a `kov` package built from the commit to compare against
(as for search_speed.py). Each case runs in a child process of at most 2 GB
of address space, so that a build that sizes memory by a file's claims fails
instead of taking the machine.
"""

from __future__ import annotations

import gzip
import os
import resource
import shlex
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
SCP41 = ROOT / "examples" / "scp41.txt"
CAP = 2 << 30

# How a child runs a build: its package first on the path; its peak memory
# said last on standard error.
PEAK = ("import atexit, resource, sys\n"
        "atexit.register(lambda: print('PEAK', resource.getrusage(resource.RUSAGE_SELF).ru_maxrss,"
        " file=sys.stderr))\n"
        "sys.path.insert(0, sys.argv.pop(1)) if sys.argv[1] else sys.argv.pop(1)\n")
CLI = PEAK + "from kov.cli import main; sys.exit(main(sys.argv[1:]))"
PY = PEAK


def cap() -> None:
    resource.setrlimit(resource.RLIMIT_AS, (CAP, CAP))


def run(package: str, argv: list[str], stdin: bytes | None = None, python: str | None = None,
        cwd: Path | None = None) -> tuple[str, float, int]:
    """(exit code and the gist of what it said, seconds, peak bytes)."""
    cmd = [sys.executable, "-c", PY + python, package] if python else \
        [sys.executable, "-c", CLI, package, *argv]
    t = time.perf_counter()
    r = subprocess.run(cmd, input=stdin, capture_output=True, cwd=cwd, timeout=300,
                       preexec_fn=cap, env=dict(os.environ, OPENBLAS_NUM_THREADS="1"))
    seconds = time.perf_counter() - t
    out = (r.stdout + r.stderr).decode(errors="replace").strip().splitlines()
    peak = next((int(line.split()[1]) * 1024 for line in out if line.startswith("PEAK ")), 0)
    said = [line for line in out if line.strip() and not line.startswith(("KOV>", "ANYT>",
                                                                          "PEAK "))]
    gist = " / ".join(said[-2:] if r.returncode else said[:2])[:150]
    return f"{r.returncode}: {gist}", seconds, peak


def cases(tmp: Path) -> list[tuple[str, dict]]:
    (tmp / "in.txt").write_bytes(SCP41.read_bytes())
    (tmp / "huge.txt").write_text("1 2\n16777217 16777216\n2\n1 2\n")
    (tmp / "huge.sol").write_text("16777216 0\n")
    (tmp / "neg.txt").write_text("-3 2\n1 1\n")
    (tmp / "junk.txt").write_text("1 1\n1\n1\n1\nthis is junk\n")
    (tmp / "nan.txt").write_text("1 1\nnan\n1\n1\n")
    (tmp / "big.txt").write_text("1 1\n1e31\n1\n1\n")
    (tmp / "twice.txt").write_text("1 2\n1 1\n2\n1 1\n")
    (tmp / "sum.txt").write_text("2 2\n2214797 3\n1\n1\n1\n2\n")
    (tmp / "claims.hgr").write_text("p hs 2000000000 1\n1999999999\n")
    with gzip.open(tmp / "line.gz", "wb", compresslevel=1) as f:
        f.write(b"p hs 9 1\n" + b"1" * (200 << 20))
    return [
        ("kov.solve([[0], [0]], costs=[100000001, 100000000])",
         {"python": "import kov; r = kov.solve([[0], [0]], costs=[100000001, 100000000], "
                    "threads=1, runs=1); print(r.columns.tolist(), r.cost, r.status)"}),
        ("costs 16777217, 16777216: kov solve", {"argv": ["solve", "huge.txt", "--parser", "scp",
                                                          "--verbose", "0"]}),
        ("... kov verify '16777216 0' (column 0 costs 16777217)",
         {"argv": ["verify", "huge.txt", "huge.sol", "--parser", "scp"]}),
        ("a column of 0.439: its bound",
         {"python": "import kov; r = kov.solve([[0], [0, 1], [1]], costs=[0.439, 0.9, 0.439], "
                    "threads=1, runs=1); print(r.cost, r.lower_bound, r.lower_bound <= 0.878)"}),
        ("--out in.txt", {"argv": ["solve", "in.txt", "--out", "in.txt", "--runs", "1",
                                   "--verbose", "0"], "after": "in.txt"}),
        ("--out x --json x", {"argv": ["solve", "in.txt", "--out", "x", "--json", "x", "--runs",
                                       "1", "--verbose", "0"]}),
        ("--plot x.txt (time to the error)",
         {"argv": ["solve", "in.txt", "--plot", "x.txt", "--time-limit", "3", "--no-prove",
                   "--verbose", "0"], "time": True}),
        ("--json - | json.tool", {"argv": ["solve", "in.txt", "--json", "-", "--runs", "1"],
                                  "json": True}),
        ("--out - (writes a file named '-'?)",
         {"argv": ["solve", "in.txt", "--out", "-", "--runs", "1", "--verbose", "0"],
          "dash": True}),
        ("--seed 2**64", {"argv": ["solve", "in.txt", "--seed", str(2**64)]}),
        ("the summary of cost 2214797 + 3", {"argv": ["solve", "sum.txt", "--parser", "scp",
                                                      "--verbose", "0"]}),
        ("kov solve /dev/stdin", {"argv": ["solve", "/dev/stdin", "--runs", "1", "--verbose",
                                           "0"], "stdin": SCP41.read_bytes()}),
        ("kov.solve('/tmp')", {"python": "import kov\ntry: kov.solve('/tmp')\n"
                                          "except Exception as e: print(type(e).__name__, e)"}),
        ("a negative row count", {"argv": ["solve", "neg.txt", "--parser", "scp"]}),
        ("junk after the last row", {"argv": ["solve", "junk.txt", "--parser", "scp",
                                              "--verbose", "0"]}),
        ("a cost of nan", {"argv": ["solve", "nan.txt", "--parser", "scp"]}),
        ("a cost of 1e31 in an SCP file", {"argv": ["solve", "big.txt", "--parser", "scp"]}),
        ("a row listing a column twice", {"argv": ["solve", "twice.txt", "--parser", "scp"]}),
        ("p hs 2000000000 1 (29 bytes): time, peak", {"argv": ["solve", "claims.hgr",
                                                               "--time-limit", "5"],
                                                      "time": True}),
        ("a 200 MB line in a 200 kB gzip file: time, peak",
         {"argv": ["solve", "line.gz", "--parser", "hs"], "time": True}),
    ]


def main() -> int:
    base = sys.argv[1]
    print("| case | baseline | this build |")
    print("|---|---|---|")
    with tempfile.TemporaryDirectory() as folder:
        tmp = Path(folder)
        for label, case in cases(tmp):
            shown = []
            for package in (base, ""):
                for name in ("in.txt", "x", "-"):
                    if name != "in.txt" and (tmp / name).exists():
                        (tmp / name).unlink()
                (tmp / "in.txt").write_bytes(SCP41.read_bytes())
                said, seconds, peak = run(package, case.get("argv", []), case.get("stdin"),
                                          case.get("python"), tmp)
                if case.get("after"):
                    kept = (tmp / case["after"]).read_bytes() == SCP41.read_bytes()
                    said += f" (the instance {'kept' if kept else 'overwritten'})"
                if case.get("dash"):
                    said += f" (a file '-': {'yes' if (tmp / '-').exists() else 'no'})"
                if case.get("json"):
                    r = subprocess.run(f"{sys.executable} -c {shlex.quote(CLI)} "
                                       f"{shlex.quote(package)} {' '.join(case['argv'])} | "
                                       f"{sys.executable} -m json.tool",
                                       shell=True, capture_output=True, cwd=tmp)
                    said = f"json.tool: {'parses' if r.returncode == 0 else 'fails'}"
                if case.get("time"):
                    said += f" ({seconds:.1f} s, {peak / 1e6:.0f} MB at most)"
                shown.append(said.replace("|", "/").replace(str(tmp) + "/", ""))
            print(f"| {label} | {shown[0]} | {shown[1]} |", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
