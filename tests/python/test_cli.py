"""The command line: kov solve, kov verify and --plot, run as a user runs them."""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

from kov.plot import parse_history

ROOT = Path(__file__).resolve().parents[2]
SCP41 = ROOT / "examples" / "scp41.txt"
RAIL507 = ROOT.parent / "shared" / "instances" / "rail" / "rail507.txt"

# rows R0..R2; the cheapest cover is {B, C} at cost 3
TINY_MPS = """NAME tiny
ROWS
 N  COST
 G  R0
 G  R1
 G  R2
COLUMNS
    A  COST  5  R0  1
    A  R1  1  R2  1
    B  COST  1  R0  1
    B  R1  1
    C  COST  2  R2  1
RHS
    RHS  R0  1  R1  1
    RHS  R2  1
ENDATA
"""


def kov(*args, cwd=None):
    return subprocess.run([sys.executable, "-m", "kov", *map(str, args)], capture_output=True,
                          text=True, cwd=cwd, timeout=300)


def test_solve_prints_log_and_summary_and_writes_outputs(tmp_path):
    out, js = tmp_path / "sol.txt", tmp_path / "sol.json"
    r = kov("solve", SCP41, "--parser", "SCP", "--verbose", "2", "--out", out, "--json", js)
    assert r.returncode == 0, r.stderr
    text = r.stdout
    assert text.index("KOV> Parsing SCP instance from") < text.index("cost:")
    for label in ("cost:", "lower bound:", "gap:", "columns:", "time:"):
        assert f"\n{label}" in text
    summary = json.loads(js.read_text())
    assert summary["rows"] == 200 and summary["cols"] == 1000
    assert summary["lower_bound"] <= summary["cost"]
    assert f"columns:     {len(summary['columns'])}" in text
    cost, *cols = out.read_text().split()
    assert float(cost) == summary["cost"] and [int(c) for c in cols] == summary["columns"]


def test_out_file_feeds_back_as_initial_solution_and_verifies(tmp_path):
    out = tmp_path / "sol.txt"
    assert kov("solve", SCP41, "--parser", "SCP", "--verbose", "0", "--out", out).returncode == 0
    first = out.read_text()
    r = kov("verify", SCP41, out, "--parser", "SCP")
    assert r.returncode == 0 and r.stdout.startswith("valid:"), r.stdout + r.stderr

    again, js = tmp_path / "again.txt", tmp_path / "again.json"
    r = kov("solve", SCP41, "--parser", "SCP", "--init-sol", out, "--time-limit", "0",
            "--verbose", "0", "--out", again, "--json", js)
    assert r.returncode == 0, r.stderr
    # one search only: the given cover can only be kept or beaten
    assert json.loads(js.read_text())["cost"] <= float(first.split()[0])


@pytest.mark.parametrize("edit, message", [
    (lambda cost, cols: (cost, cols[1:]), "is not covered"),
    (lambda cost, cols: (cost + 1, cols), "differs from the columns' cost"),
    (lambda cost, cols: (cost, cols + ["1000"]), "column 1000 is not a column"),
])
def test_verify_names_the_fault(tmp_path, edit, message):
    out = tmp_path / "sol.txt"
    kov("solve", SCP41, "--parser", "SCP", "--verbose", "0", "--out", out)
    cost, *cols = out.read_text().split()
    cost, cols = edit(float(cost), cols)
    out.write_text(" ".join([str(cost)] + cols) + "\n")
    r = kov("verify", SCP41, out, "--parser", "SCP")
    assert r.returncode == 1 and r.stdout.startswith("invalid:") and message in r.stdout


def test_mps_file_needs_no_parser(tmp_path):
    path = tmp_path / "tiny.mps"
    path.write_text(TINY_MPS)
    js = tmp_path / "s.json"
    r = kov("solve", path, "--verbose", "1", "--json", js)
    assert r.returncode == 0, r.stderr
    assert "Parsing MPS instance" in r.stdout
    assert json.loads(js.read_text())["cost"] == 3.0


def test_mps_file_without_objective_is_refused_not_hung(tmp_path):
    path = tmp_path / "no_objective.mps"   # every column then costs 3.4028235e38
    path.write_text("ROWS\n G  R0\n G  R1\nCOLUMNS\n    A  R0  1  R1  1\n    B  R1  1\n"
                    "    C  R0  1\nRHS\nENDATA\n")
    r = kov("solve", path, "--verbose", "0")
    assert r.returncode == 2 and "unit costs avoid it" in r.stderr
    assert kov("solve", path, "--verbose", "0", "--unit-costs").returncode == 0


@pytest.mark.parametrize("args", [
    ["solve", "no/such/file.txt", "--parser", "SCP"],
    ["solve", SCP41, "--parser", "RAIL"],            # malformed for that format
    ["solve", SCP41, "--parser", "scp"],             # unknown parser
    ["solve", SCP41, "--parser", "SCP", "--init-sol", "missing.txt"],
    ["verify", SCP41, "missing.txt", "--parser", "SCP"],
])
def test_errors_are_one_line_with_exit_code_2(args, tmp_path):
    r = kov(*args, cwd=tmp_path)
    assert r.returncode == 2
    lines = r.stderr.strip().splitlines()
    assert len(lines) == 1 and lines[0].startswith(f"kov {args[0]}: error: ")
    assert "Traceback" not in r.stderr
    r = kov(*args, "--debug", cwd=tmp_path)
    assert r.returncode == 2 and "Traceback" in r.stderr


def test_help_tells_what_ctrl_c_does_and_shows_environment_defaults():
    r = kov("solve", "--help")
    assert r.returncode == 0
    text = " ".join(r.stdout.split())
    assert "Ctrl-C stops the search" in text and "With --single, Ctrl-C cannot" in text
    assert "(default 250)" in text and "(default RAIL)" in text and "(default 0.999)" in text


def test_console_script_is_installed():
    script = Path(sys.executable).parent / "kov"
    r = subprocess.run([script, "--help"], capture_output=True, text=True)
    assert r.returncode == 0 and "solve" in r.stdout and "verify" in r.stdout


@pytest.mark.skipif(not RAIL507.exists(), reason="needs the shared rail instances")
@pytest.mark.parametrize("mode", [[], ["--single"]])
def test_ctrl_c_keeps_the_best_cover(tmp_path, mode, ctrl_c):
    out = tmp_path / "sol.txt"
    code, stdout, stderr = ctrl_c(
        [sys.executable, "-m", "kov", "solve", RAIL507, "--verbose", "2", "--time-limit",
         "60" if not mode else "4", "--out", out, *mode], "KOV> Instance size", delay=2.0)
    assert code == 130, stderr
    assert "status:      interrupted" in stdout and "interrupted" in stderr
    assert kov("verify", RAIL507, out).returncode == 0


def test_plot_draws_a_png_from_the_refinement_log(tmp_path):
    png = tmp_path / "progress.png"
    r = kov("solve", SCP41, "--parser", "SCP", "--verbose", "0", "--plot", png)
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith("cost:")          # verbose 0: the log is followed, not shown
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_parse_history_pairs_the_two_refinement_lines():
    log = [
        "REFN>  0: Best solution 430.00, lb 428.50, gap 0.35%",
        "REFN>  0: Fixed cost 120.00, free rows 70%, time 0.31s",
        "3PHS> Three-phase iteration 0:",
        "REFN>  1: Best solution 429.00, lb 428.50, gap 0.12%",
        "REFN>  1: Fixed cost 0.00, free rows 100%, time 0.52s",
    ]
    assert parse_history(log) == [(0.31, 430.0, 428.5), (0.52, 429.0, 428.5)]
