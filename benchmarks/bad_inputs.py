"""Runs a set of bad inputs through `kov solve` and `kov verify` and prints a
table of what each gives: exit code and first line of output.

    python benchmarks/bad_inputs.py [--kov COMMAND] [--instances DIR]

COMMAND is the kov command to try (default: this interpreter's `-m kov`), so
that two builds can be compared on the same files. A row is flagged when it
shows a traceback or a decoding error, or exits 0 on wrong input without a
word on standard error.
"""

from __future__ import annotations

import argparse
import os
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
INSTANCES = ROOT.parent / "shared" / "instances"

GARBAGE = bytes([0xDF, 0xFF, 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0xC3, 0x28,
                 0x20, 0x31, 0x0A, 0xFE, 0xED, 0xFA, 0xCE, 0x0A])

# Two rows; column 0 covers row 0 at cost 1, column 1 covers row 1 at cost 1.
OK_SCP = b"2 2\n1 1\n1\n1\n1\n2\n"

# A model with a coefficient 2, a right-hand side 7 and a bound x1 <= 1.
NOT_COVERING_MPS = b"""NAME bad
ROWS
 N  obj
 G  r1
 G  r2
COLUMNS
    x1  obj  1  r1  2
    x2  obj  1  r1  1  r2  1
RHS
    rhs  r1  7  r2  1
BOUNDS
 UP bnd  x1  1
ENDATA
"""

EQUALITY_MPS = b"""NAME eq
ROWS
 N  obj
 E  r1
 E  r2
COLUMNS
    MARKER  'MARKER'  'INTORG'
    x1  obj  1  r1  1  r2  1
    x2  obj  1  r1  1
    MARKER  'MARKER'  'INTEND'
RHS
    rhs  r1  1  r2  1
ENDATA
"""

# A row name that is not UTF-8, named undeclared in the columns.
BINARY_NAME_MPS = b"ROWS\n N obj\n G r1\nCOLUMNS\n    x obj 1 r\xdf\xff 1\nRHS\nENDATA\n"


def files(tmp: Path) -> dict[str, Path]:
    """Writes the inputs into `tmp`; returns them by name."""
    scp41 = (INSTANCES / "orlib" / "scp41.txt").read_bytes()
    made = {
        "empty": b"",
        "garbage": GARBAGE,
        "truncated": scp41[: len(scp41) // 2],
        "negative_cols": b"2 -3\n",
        "negative_rows": b"-5 2\n1 1\n",
        "huge_index": b"2 2\n1 1\n1\n1\n1\n99999\n",
        "nan_cost": b"2 2\nnan 1\n1\n1\n1\n2\n",
        "ok": OK_SCP,
        "partial_sol": b"0.5 0\n",
        "wrong_cost_sol": b"0.5 0 1\n",
        "out_of_range_sol": b"2 0 1 7\n",
        "twice_sol": b"3 0 1 1\n",
        "two_line_sol": b"2 0 1\n5 0\n",
        "garbage_sol": GARBAGE,
        "not_covering.mps": NOT_COVERING_MPS,
        "equalities.mps": EQUALITY_MPS,
        "binary_name.mps": BINARY_NAME_MPS,
        "ok_sol": b"2 0 1\n",
    }
    paths = {}
    for name, data in made.items():
        paths[name] = tmp / name
        paths[name].write_bytes(data)
    paths["dir"] = tmp / "a_directory"
    paths["dir"].mkdir()
    paths["scp41"] = INSTANCES / "orlib" / "scp41.txt"
    paths["stein27"] = INSTANCES / "mps" / "stein27.mps"
    paths["non_utf8_path"] = Path(os.fsdecode(bytes(tmp) + b"/inst\xff.txt"))
    paths["non_utf8_path"].write_bytes(OK_SCP)
    return paths


def cases(p: dict[str, Path]) -> list[tuple[str, list, bool]]:
    """(what, arguments, input is bad) for each row of the table."""
    q = ["--verbose", "0"]
    return [
        ("empty file", ["solve", p["empty"], "--parser", "SCP", *q], True),
        ("binary garbage, SCP", ["solve", p["garbage"], "--parser", "SCP", *q], True),
        ("binary garbage, RAIL", ["solve", p["garbage"], "--parser", "RAIL", *q], True),
        ("binary garbage, CVRP", ["solve", p["garbage"], "--parser", "CVRP", *q], True),
        ("binary garbage, MPS", ["solve", p["garbage"], "--parser", "MPS", *q], True),
        ("MPS naming a non-UTF-8 row", ["solve", p["binary_name.mps"], *q], True),
        ("binary garbage solution", ["verify", p["ok"], p["garbage_sol"], "--parser", "SCP"],
         True),
        ("binary garbage --init-sol",
         ["solve", p["ok"], "--parser", "SCP", "--init-sol", p["garbage_sol"], *q], True),
        ("non-UTF-8 file name", ["solve", p["non_utf8_path"], "--parser", "SCP", *q], False),
        ("truncated scp41", ["solve", p["truncated"], "--parser", "SCP", *q], True),
        ("a directory", ["solve", p["dir"], "--parser", "SCP", *q], True),
        ("negative column count", ["solve", p["negative_cols"], "--parser", "SCP", *q], True),
        ("negative row count", ["solve", p["negative_rows"], "--parser", "SCP", *q], True),
        ("huge row index", ["solve", p["huge_index"], "--parser", "SCP", *q], True),
        ("NaN cost", ["solve", p["nan_cost"], "--parser", "SCP", *q], True),
        ("init-sol not covering",
         ["solve", p["ok"], "--parser", "SCP", "--init-sol", p["partial_sol"], *q], True),
        ("init-sol wrong stated cost",
         ["solve", p["ok"], "--parser", "SCP", "--init-sol", p["wrong_cost_sol"], *q], True),
        ("init-sol index out of range",
         ["solve", p["ok"], "--parser", "SCP", "--init-sol", p["out_of_range_sol"], *q], True),
        ("init-sol column twice",
         ["solve", p["ok"], "--parser", "SCP", "--init-sol", p["twice_sol"], *q], True),
        ("verify: solution of two lines",
         ["verify", p["ok"], p["two_line_sol"], "--parser", "SCP"], True),
        ("MPS: coefficient 2, rhs 7", ["solve", p["not_covering.mps"], *q], True),
        ("MPS: equality rows", ["verify", p["equalities.mps"], p["ok_sol"]], True),
        ("MPS: stein27 (extra row)", ["solve", p["stein27"], "--time-limit", "1", *q], True),
        ("MPS: stein27 with --strict",
         ["solve", p["stein27"], "--time-limit", "1", "--strict", *q], True),
        ("--time-limit -1", ["solve", p["ok"], "--parser", "SCP", "--time-limit", "-1", *q],
         True),
        ("--time-limit nan", ["solve", p["ok"], "--parser", "SCP", "--time-limit", "nan", *q],
         True),
        ("--parser scp", ["solve", p["ok"], "--parser", "scp", *q], False),
        ("kov --version", ["--version"], False),
        ("solve scp41 | head -1", ["solve", p["scp41"], "--parser", "SCP", "--verbose", "5"],
         False),
    ]


def first_line(text: str) -> str:
    """The first line that says error or warning, else the first line."""
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    said = [line for line in lines if "error:" in line or "warning:" in line]
    return (said + lines + [""])[0]


def run(command: list[str], args: list, head: bool) -> tuple[int, str, str]:
    """Exit code, standard error and standard output of one command."""
    argv = command + [os.fsencode(a) if isinstance(a, Path) else str(a) for a in args]
    if not head:
        r = subprocess.run(argv, capture_output=True, timeout=600)
        out, err, code = r.stdout, r.stderr, r.returncode
    else:
        proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out = proc.stdout.readline()
        proc.stdout.close()   # what `head -1` does after its line
        err = proc.stderr.read()
        code = proc.wait(timeout=600)
    return code, err.decode(errors="backslashreplace"), out.decode(errors="backslashreplace")


def flag(code: int, err: str, bad: bool) -> str:
    if "codec can't" in err:
        return "decoding error"
    if "Traceback" in err or "Exception ignored" in err:
        return "traceback"
    if bad and code == 0 and not err.strip():
        return "exit 0, nothing said"
    return ""


def table(command: list[str]) -> list[str]:
    rows = ["| input | exit | first line (stderr, else stdout) | fault |", "|---|---|---|---|"]
    with tempfile.TemporaryDirectory() as tmp:
        paths = files(Path(tmp))
        for what, args, bad in cases(paths):
            code, err, out = run(command, args, head=what.endswith("| head -1"))
            shown = first_line(err) or first_line(out)
            shown = shown.replace(tmp, "$TMP").replace("|", "\\|")
            if len(shown) > 150:
                shown = shown[:147] + "..."
            rows.append(f"| {what} | {code} | `{shown}` | {flag(code, err, bad)} |")
    return rows


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kov", default=f"{shlex.quote(sys.executable)} -m kov",
                        help="the kov command to try")
    args = parser.parse_args()
    print("\n".join(table(shlex.split(args.kov))))


if __name__ == "__main__":
    main()
