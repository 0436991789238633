"""The command line: kov solve, kov verify and --plot, run as a user runs them."""

import importlib.metadata
import json
import random
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest
from conftest import default_sigint, run_kov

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


def test_solve_prints_log_and_summary_and_writes_outputs(cli, tmp_path):
    out, js = tmp_path / "sol.txt", tmp_path / "sol.json"
    r = cli("solve", SCP41, "--parser", "SCP", "--verbose", "2", "--out", out, "--json", js)
    assert r.returncode == 0, r.stderr
    text = r.stdout
    assert text.index(f"KOV> {SCP41}: 200 rows, 1000 columns (SCP)") < text.index("cost:")
    for label in ("cost:", "lower bound:", "gap:", "columns:", "time:"):
        assert f"\n{label}" in text
    summary = json.loads(js.read_text())
    assert summary["rows"] == 200 and summary["cols"] == 1000
    assert summary["lower_bound"] <= summary["cost"]
    assert f"columns:     {len(summary['columns'])}" in text
    cost, *cols = out.read_text().split()
    assert float(cost) == summary["cost"] and [int(c) for c in cols] == summary["columns"]


@pytest.mark.parametrize("mode", [["--time-limit", "60"], ["--single"]])
def test_tight_bound_proves_scp41_optimal(cli, tmp_path, mode):
    # scp41's linear optimum is its optimum, 429: the tight bound proves the
    # cover, which ends the anytime search long before its time limit.
    js = tmp_path / "s.json"
    r = cli("solve", SCP41, "--verbose", "0", "--json", js, *mode)
    assert r.returncode == 0, r.stderr
    assert "cost:        429 (optimal)\n" in r.stdout and "status:      optimal" in r.stdout
    summary = json.loads(js.read_text())
    assert summary["status"] == "optimal" and 428 < summary["lower_bound"] <= 429
    assert summary["seconds"] < 30
    if mode == ["--single"]:
        # The single search's own bound is shown beside the tight one.
        assert "(the search's own: 420.3203430175781)" in r.stdout


def test_out_file_feeds_back_as_initial_solution_and_verifies(cli, tmp_path):
    out = tmp_path / "sol.txt"
    assert cli("solve", SCP41, "--parser", "SCP", "--verbose", "0", "--out", out).returncode == 0
    first = out.read_text()
    r = cli("verify", SCP41, out, "--parser", "SCP")
    assert r.returncode == 0 and r.stdout.startswith("valid:"), r.stdout + r.stderr

    again, js = tmp_path / "again.txt", tmp_path / "again.json"
    r = cli("solve", SCP41, "--parser", "SCP", "--init-sol", out, "--time-limit", "0",
            "--verbose", "0", "--out", again, "--json", js)
    assert r.returncode == 0, r.stderr
    # one search only: the given cover can only be kept or beaten
    assert json.loads(js.read_text())["cost"] <= float(first.split()[0])


@pytest.mark.parametrize("edit, message", [
    (lambda cost, cols: (cost, cols[1:]), "is not covered"),
    (lambda cost, cols: (cost + 1, cols), "is not the columns' cost"),
    (lambda cost, cols: (cost, cols + ["1000"]), "column 1000 is not a column"),
])
def test_verify_names_the_fault(cli, tmp_path, edit, message):
    out = tmp_path / "sol.txt"
    cli("solve", SCP41, "--parser", "SCP", "--verbose", "0", "--out", out)
    cost, *cols = out.read_text().split()
    cost, cols = edit(float(cost), cols)
    out.write_text(" ".join([str(cost)] + cols) + "\n")
    r = cli("verify", SCP41, out, "--parser", "SCP")
    assert r.returncode == 1 and r.stdout.startswith("invalid:") and message in r.stdout


def test_mps_file_needs_no_parser(cli, tmp_path):
    path = tmp_path / "tiny.mps"
    path.write_text(TINY_MPS)
    js = tmp_path / "s.json"
    r = cli("solve", path, "--verbose", "1", "--json", js)
    assert r.returncode == 0, r.stderr
    assert f"KOV> {path}: 3 rows, 3 columns (MPS)" in r.stdout
    assert json.loads(js.read_text())["cost"] == 3.0


def test_mps_columns_without_an_objective_entry_cost_0(cli, tmp_path):
    path = tmp_path / "no_objective.mps"
    path.write_text("ROWS\n G  R0\n G  R1\nCOLUMNS\n    A  R0  1  R1  1\n    B  R1  1\n"
                    "    C  R0  1\nRHS\n    RHS  R0  1  R1  1\nENDATA\n")
    r = cli("solve", path, "--verbose", "0")
    assert r.returncode == 0 and "cost:        0 (optimal)" in r.stdout, r.stderr
    r = cli("solve", path, "--verbose", "0", "--unit-costs")
    assert r.returncode == 0 and "cost:        1 (optimal)" in r.stdout


# Input files of the command-line tests, written into the working folder.
FILES = {
    "ok.txt": b"2 2\n1 1\n1\n1\n1\n2\n",   # columns 0 and 1 cover rows 0 and 1, cost 1 each
    "garbage": b"\xdf\xff\x89PNG\r\n\x1a\n\x00\xc3( 1\n",
    "partial.sol": b"0.5 0\n",
    "cheap.sol": b"0.5 0 1\n",
    "twice.sol": b"2 0 1 1\n",
    "beyond.sol": b"2 0 1 7\n",
    "two_lines.sol": b"2 0 1\n5 0\n",
    "cost_only.sol": b"2\n",
    "blank_first.sol": b"\n2 0 1\n",
    "not_covering.mps": TINY_MPS.replace("B  R1  1", "B  R1  2").encode(),
}


@pytest.fixture
def files(tmp_path):
    for name, data in FILES.items():
        (tmp_path / name).write_bytes(data)
    (tmp_path / "folder").mkdir()
    return tmp_path


SOLVE_OK = ["solve", "ok.txt", "--parser", "SCP"]


@pytest.mark.parametrize("args, says", [
    (["solve", "no/such/file.txt", "--parser", "SCP"], "no/such/file.txt does not exist"),
    (["solve", "folder", "--parser", "SCP"], "folder is a directory, not an instance file"),
    (["solve", SCP41, "--parser", "RAIL"], f"{SCP41}, line 2: column 1 lists more than the 1 "
     "rows its count says (it reads as SCP: --parser SCP)"),
    (["solve", SCP41, "--parser", "SPC"], "unknown parser 'SPC'"),
    (SOLVE_OK + ["--init-sol", "missing.txt"],
     "cannot read the initial solution missing.txt: it cannot be opened"),
    (["verify", SCP41, "missing.txt", "--parser", "SCP"],
     "cannot read the solution missing.txt: it cannot be opened"),
    (["solve", "garbage", "--parser", "SCP"],
     r"garbage, line 1: the number of rows must be a whole number, not '\xdf\xff\x89PNG'"),
    (["solve", "garbage", "--parser", "RAIL"], "garbage, line 1: the number of rows must be"),
    (["solve", "garbage", "--parser", "CVRP"], "garbage, line 1: the number of rows must be"),
    (["verify", "ok.txt", "garbage", "--parser", "SCP"],
     r"cannot read the solution garbage: it states the cost '\xdf\xff"),
    (SOLVE_OK + ["--init-sol", "garbage"],
     r"cannot read the initial solution garbage: it states the cost '\xdf\xff"),
    (SOLVE_OK + ["--init-sol", "partial.sol"], "the initial solution partial.sol is not "
     "used: row 1 is not covered by its columns"),
    (SOLVE_OK + ["--init-sol", "twice.sol"], "column 1 is listed twice"),
    (SOLVE_OK + ["--init-sol", "beyond.sol"],
     "column 7 is not a column of the instance (0 to 1)"),
    (["solve", "not_covering.mps", "--strict"], "3 continuous columns taken as binary"),
    (["verify", "ok.txt", "two_lines.sol", "--parser", "SCP", "--strict"],
     "two_lines.sol holds 2 lines of text; only its first line is read"),
    (SOLVE_OK + ["--init-sol", "cheap.sol", "--strict"], "states the cost 0.5"),
    (["verify", "ok.txt", "blank_first.sol", "--parser", "SCP"], "cannot read the solution "
     "blank_first.sol: its first line is blank; it should hold the cost, then the 0-based "
     "columns"),
])
def test_errors_are_one_line_with_exit_code_2(cli, files, args, says):
    r = cli(*args, "--verbose", "0", cwd=files) if args[0] == "solve" else cli(*args, cwd=files)
    assert r.returncode == 2, r.stdout + r.stderr
    lines = r.stderr.strip().splitlines()
    assert len(lines) == 1 and lines[0].startswith(f"kov {args[0]}: error: "), r.stderr
    assert says in lines[0]
    r = cli(*args, "--debug", cwd=files)
    assert r.returncode == 2 and "Traceback" in r.stderr


NOT_COVERING = ("not_covering.mps is not a set covering model: it has 3 continuous columns "
                "taken as binary. kov solves its covering relaxation, and its bound and status "
                "are that relaxation's.")


@pytest.mark.parametrize("args, warning, out", [
    (SOLVE_OK + ["--init-sol", "cheap.sol"], "the initial solution cheap.sol states the "
     "cost 0.5, but its columns cost 2: the solve starts from 2", "cost:        2 (optimal)\n"),
    (SOLVE_OK + ["--init-sol", "cost_only.sol"],
     "the initial solution cost_only.sol lists no columns: it is not used", "cost:        2 (optimal)\n"),
    (["solve", "not_covering.mps"], NOT_COVERING, "cost:        3 (optimal)\n"),
    (["verify", "not_covering.mps", "cheap.sol"], NOT_COVERING, "invalid: the stated cost 0.5"),
    (["verify", "ok.txt", "two_lines.sol", "--parser", "SCP"],
     "two_lines.sol holds 2 lines of text; only its first line is read (the cost, then the "
     "0-based columns)", "valid: 2 columns"),
])
def test_warnings_go_to_standard_error_and_the_command_goes_on(cli, files, args, warning, out):
    r = cli(*args, "--verbose", "0", cwd=files) if args[0] == "solve" else cli(*args, cwd=files)
    assert r.returncode == (1 if out.startswith("invalid") else 0), r.stderr
    assert r.stderr == f"kov {args[0]}: warning: {warning}\n"
    assert r.stdout.startswith(out)


@pytest.mark.parametrize("limit", ["-1", "nan", "-inf"])
def test_time_limit_must_be_seconds(cli, files, limit):
    r = cli(*SOLVE_OK, f"--time-limit={limit}", cwd=files)
    assert r.returncode == 2 and r.stdout == ""
    assert f"argument --time-limit: must be a number of seconds, 0 or more (inf for no " \
           f"limit): {limit}" in r.stderr and "Traceback" not in r.stderr


def test_parser_names_in_any_case(cli, files):
    r = cli("solve", "ok.txt", "--parser", "scp", "--verbose", "1", cwd=files)
    assert r.returncode == 0 and "KOV> ok.txt: 2 rows, 2 columns (SCP)" in r.stdout


def test_file_name_that_is_not_utf8(files):
    name = bytes(files) + b"/ok\xff.txt"
    with open(name, "wb") as f:
        f.write(FILES["ok.txt"])
    r = subprocess.run([sys.executable, "-m", "kov", "solve", name, "--parser", "SCP",
                        "--verbose", "0"], capture_output=True, cwd=files, timeout=60)
    assert r.returncode == 0 and r.stdout.startswith(b"cost:        2"), r.stderr
    r = subprocess.run([sys.executable, "-m", "kov", "solve", name + b".missing"],
                       capture_output=True, cwd=files, timeout=60)
    assert r.returncode == 2
    assert r.stderr.endswith(b"ok\\xff.txt.missing does not exist\n")


def test_version(cli):
    import kov as package
    r = cli("--version")
    assert r.returncode == 0 and r.stdout == f"kov {package.__version__}\n"
    assert package.__version__ == importlib.metadata.version("kov")


@pytest.mark.parametrize("mode, tags", [
    ([], {"KOV", "REDU", "ANYT"}),       # the reductions, the anytime search's improvements
    (["--single"], {"KOV", "REFN"}),     # the refinement lines of the single search
])
def test_default_log_is_one_line_per_step_and_the_summary(cli, mode, tags):
    r = cli("solve", SCP41, "--parser", "SCP", *mode)
    assert r.returncode == 0
    assert {line.split(">")[0] for line in r.stdout.splitlines() if ">" in line} == tags
    assert "\ncost:" in r.stdout


def test_the_reductions_say_what_they_removed_unless_turned_off(cli):
    r = cli("solve", SCP41, "--runs", "1", "--threads", "1")
    assert re.search(r"^REDU> Removed 0 of 200 rows and 61 of 1000 columns \(0 taken, cost 0\), "
                     r"\d+\.\d\ds$", r.stdout, re.MULTILINE), r.stdout
    assert "cost:        429" in r.stdout
    r = cli("solve", SCP41, "--runs", "1", "--threads", "1", "--no-reduce")
    assert "REDU>" not in r.stdout and "cost:        429" in r.stdout


def test_verbose_shows_every_phase_of_the_single_search(cli):
    r = cli("solve", SCP41, "--parser", "SCP", "--single", "--verbose", "4",
            "--time-limit", "0")
    assert "3PHS> " in r.stdout and "SUBG> " in r.stdout


@pytest.mark.parametrize("plot", [False, True])
def test_output_into_a_closed_pipe_ends_quietly(cli, files, plot):
    # What `kov solve ... | head -1` does: the reader leaves after a line. The
    # solve still finishes and writes its cover.
    args = [sys.executable, "-m", "kov", "solve", str(SCP41), "--parser", "SCP",
            "--verbose", "5", "--out", "sol.txt"] + (["--plot", "p.png"] if plot else [])
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=files)
    proc.stdout.readline()
    proc.stdout.close()
    err = proc.stderr.read()
    assert proc.wait(timeout=300) == 0 and err == b""
    assert cli("verify", SCP41, files / "sol.txt", "--parser", "SCP").returncode == 0


def test_help_tells_what_ctrl_c_does_and_shows_environment_defaults(cli):
    r = cli("solve", "--help")
    assert r.returncode == 0
    text = " ".join(r.stdout.split())
    assert "Ctrl-C or SIGTERM stops the search" in text
    assert "With --single, a stop cannot interrupt" in text
    assert "(default 250)" in text and "(default 0.999)" in text
    # Format detection is the default, not RAIL, and every range is shown.
    assert "(default RAIL)" not in text and "(default: told by the file's content)" in text
    assert "--min-fixing X the share of rows the refinement fixes after an improvement; from " \
        "0 to 1 (default 0.3)" in text
    for group in ("input options:", "search options:", "output options:",
                  "cluster (Dask) options:"):
        assert group in r.stdout


def test_console_script_is_installed():
    script = Path(sys.executable).parent / "kov"
    r = subprocess.run([script, "--help"], capture_output=True, text=True)
    assert r.returncode == 0 and "solve" in r.stdout and "verify" in r.stdout


# A Ctrl-C that left an exec of a string (an interrupted import builds
# dataclasses that way) and was caught once killed `python -m kov` by SIGINT
# at its exit, whatever exit code the command had decided; and one inside an
# import could come out as another error.
EXIT_AFTER_A_CAUGHT_CTRL_C = """
import sys
from kov.interrupts import forget_caught_interrupts, ignore_stops
try:
    exec("raise KeyboardInterrupt")
except KeyboardInterrupt:
    pass
ignore_stops()
if sys.argv[1] == "forget":
    forget_caught_interrupts()
sys.exit(130)
"""

CTRL_C_WHILE_IMPORTING = """
import os, signal
from kov.interrupts import uninterrupted_import
reached = False
try:
    with uninterrupted_import():
        os.kill(os.getpid(), signal.SIGINT)
        for _ in range(1000):
            pass
        reached = True
except KeyboardInterrupt:
    print("interrupted after the import" if reached else "cut inside")
"""


def test_a_caught_ctrl_c_leaves_the_exit_code_and_an_import_finishes_first(tmp_path):
    module = tmp_path / "exits" / "__main__.py"
    module.parent.mkdir()
    module.write_text(EXIT_AFTER_A_CAUGHT_CTRL_C)
    codes = [subprocess.run([sys.executable, "-m", "exits", how], cwd=tmp_path,
                            preexec_fn=default_sigint).returncode for how in ("keep", "forget")]
    assert codes == [-signal.SIGINT, 130]   # the first shows what CPython does unaided
    r = subprocess.run([sys.executable, "-c", CTRL_C_WHILE_IMPORTING], capture_output=True,
                       text=True, preexec_fn=default_sigint)
    assert r.stdout.strip() == "interrupted after the import", r.stderr


def hitting_sets(path, sets, elements, seed=0):
    """A random hitting-set file in the PACE 2025 format: `sets` sets of 2 to
    5 of the `elements` elements."""
    rng = random.Random(seed)
    lines = [f"p hs {elements} {sets}"]
    for _ in range(sets):
        lines.append(" ".join(str(e) for e in rng.sample(range(1, elements + 1),
                                                         rng.randint(2, 5))))
    path.write_text("\n".join(lines) + "\n")
    return path


def is_pace_cover(text, path):
    lines = text.split()
    chosen = {int(e) for e in lines[1:]}
    sets = [set(map(int, line.split())) for line in path.read_text().splitlines()[1:]]
    return int(lines[0]) == len(lines) - 1 == len(chosen) and all(s & chosen for s in sets)


# kov as a PACE 2025 solver: the instance on standard input, the solution on
# standard output in the challenge's format, also when SIGTERM stops it; and
# verify reads that format back.
def test_kov_runs_as_a_pace_solver(tmp_path):
    small = hitting_sets(tmp_path / "small.hgr", 60, 30)
    argv = [sys.executable, "-m", "kov", "solve", "-", "--out", "-", "--out-format", "pace"]
    with open(small) as stdin:
        r = subprocess.run(argv + ["--runs", "1", "--threads", "1"], stdin=stdin,
                           capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    assert is_pace_cover(r.stdout, small) and "cost:" in r.stderr
    (tmp_path / "small.sol").write_text(r.stdout)
    v = run_kov("verify", small, tmp_path / "small.sol", "--solution-format", "pace")
    assert v.returncode == 0 and v.stdout.startswith("valid: "), v.stdout + v.stderr
    (tmp_path / "bad.sol").write_text("2\n1\n")
    v = run_kov("verify", small, tmp_path / "bad.sol", "--solution-format", "pace")
    assert v.returncode == 2 and "its first line says 2 columns, and 1 follow" in v.stderr

    large = hitting_sets(tmp_path / "large.hgr", 20000, 6000, seed=1)
    with open(large) as stdin:
        proc = subprocess.Popen(argv + ["--threads", "1", "--time-limit", "120", "--verbose", "2"],
                                stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, preexec_fn=default_sigint)
        for line in proc.stderr:
            if line.startswith("ANYT> ") and "best" in line:
                break
        time.sleep(1.0)
        proc.send_signal(signal.SIGTERM)
        stdout, _ = proc.communicate(timeout=60)
    assert proc.returncode == 143
    assert is_pace_cover(stdout, large)


@pytest.mark.skipif(not RAIL507.exists(), reason="needs the shared rail instances")
@pytest.mark.parametrize("sig, code", [(signal.SIGINT, 130), (signal.SIGTERM, 143)])
@pytest.mark.parametrize("mode", [[], ["--single"]])
def test_ctrl_c_and_sigterm_keep_the_best_cover(cli, tmp_path, mode, ctrl_c, sig, code):
    out, js = tmp_path / "sol.txt", tmp_path / "sol.json"
    returned, stdout, stderr = ctrl_c(
        [sys.executable, "-m", "kov", "solve", RAIL507, "--verbose", "2", "--time-limit",
         "60" if not mode else "4", "--out", out, "--json", js, *mode], "KOV> ",
        delay=2.0, sig=sig)
    assert returned == code, stderr
    assert "status:      interrupted" in stdout and "interrupted" in stderr
    assert cli("verify", RAIL507, out).returncode == 0
    assert json.loads(js.read_text())["status"] == "interrupted"


# Each of these once lost a cover at the end of a solve: the write failed
# after the whole search. Now the path is refused before the search starts.
@pytest.mark.parametrize("option", ["--out", "--json", "--plot"])
@pytest.mark.parametrize("path, says", [
    ("/nonexistent/dir/x.out", "the folder /nonexistent/dir does not exist"),
    (".", "it is a directory"),
])
def test_an_output_that_cannot_be_written_is_refused_before_the_search(cli, tmp_path, option,
                                                                       path, says):
    r = cli("solve", SCP41, "--time-limit", "600", option, path, "--verbose", "0", cwd=tmp_path)
    assert r.returncode == 2 and r.stdout == ""
    assert f"kov solve: error: {option} {path}: {says}" in r.stderr


# A write that fails all the same (a full disk) says so and shows the cover.
def test_a_write_that_fails_shows_the_cover_on_standard_error(cli):
    r = cli("solve", SCP41, "--runs", "1", "--out", "/dev/full", "--verbose", "0")
    assert r.returncode == 2
    assert "--out /dev/full could not be written" in r.stderr
    cover = next(line for line in r.stderr.splitlines() if line.startswith("the cover: cost "))
    assert cover.startswith("the cover: cost 429, columns ")
    shown = next(line for line in r.stdout.splitlines() if line.startswith("columns:"))
    assert len(cover.split("columns ")[1].split()) == int(shown.split()[1])


@pytest.mark.parametrize("option, value, says", [
    ("--min-fixing", "2", "--min-fixing must be from 0 to 1"),
    ("--min-fixing", "-1", "--min-fixing must be from 0 to 1"),
    ("--alpha", "0", "--alpha must be above 1"),
    ("--alpha", "1", "--alpha must be above 1"),
    ("--epsilon", "-1", "--epsilon must be at least 0"),
    ("--beta", "-3", "--beta must be above 0"),
    ("--abs-subgrad-exit", "-0.5", "--abs-subgrad-exit must be at least 0"),
])
@pytest.mark.parametrize("command", ["solve", "batch"])
def test_settings_outside_their_range_are_refused(cli, tmp_path, command, option, value, says):
    args = ([SCP41, "--runs", "1"] if command == "solve" else
            [SCP41, "--results", tmp_path / "r.jsonl"])
    r = cli(command, *args, option, value)
    assert r.returncode == 2, r.stdout
    assert says in r.stderr and f"not {float(value):g}" in r.stderr.replace(".0,", ",")


# "-" is standard output for --json and --out alike; standard output then
# carries the data alone, the log (native and Python) going to standard error.
@pytest.mark.parametrize("option", ["--json", "--out"])
def test_dash_writes_the_data_alone_to_standard_output(cli, option):
    r = cli("solve", SCP41, "--runs", "1", "--verbose", "2", option, "-")
    assert r.returncode == 0, r.stderr
    if option == "--json":
        summary = json.loads(r.stdout)
        assert summary["cost"] == 429 and summary["status"] == "optimal"
        assert {"seconds", "lower_bound"} <= summary.keys() and "time" not in summary
    else:
        cost, *columns = r.stdout.split()
        assert cost == "429" and len(columns) == len(set(columns)) > 0
        assert r.stdout.count("\n") == 1
    assert "ANYT> " in r.stderr and "\ncost:        429 (optimal)" in r.stderr


# Before anything is read or searched, an output that would destroy an
# input, or that another output names too, is refused, however it is named.
@pytest.mark.parametrize("outputs, says", [
    (["--out", "{inst}"], "--out {inst} is the instance: writing it would destroy it"),
    (["--json", "{link}"], "--json {link} is the instance: writing it would destroy it"),
    (["--init-sol", "{sol}", "--out", "{sol}"],
     "--out {sol} is the initial solution: writing it would destroy it"),
    (["--out", "{x}", "--json", "{x}"], "--out and --json both name {x}: one would overwrite"),
    (["--out", "-", "--json", "-"], "--out and --json both name -: one would overwrite"),
    (["--plot", "{txt}"], "--plot {txt}: matplotlib writes no format called 'txt'"),
])
def test_outputs_never_destroy_an_input_or_each_other(cli, tmp_path, outputs, says):
    inst, sol = tmp_path / "in.txt", tmp_path / "start.sol"
    inst.write_bytes(SCP41.read_bytes())
    (tmp_path / "link.txt").symlink_to(inst)
    sol.write_text("429 " + " ".join(map(str, range(1000))) + "\n")
    names = {"inst": inst, "link": tmp_path / "link.txt", "sol": sol, "x": tmp_path / "x",
             "txt": tmp_path / "x.txt"}
    before = inst.read_bytes(), sol.read_bytes()
    r = cli("solve", inst, "--time-limit", "600", *[o.format(**names) for o in outputs])
    assert r.returncode == 2 and r.stdout == ""
    assert r.stderr == f"kov solve: error: {says.format(**names)}" + r.stderr.split(
        says.format(**names), 1)[1]
    assert (inst.read_bytes(), sol.read_bytes()) == before
    assert not (tmp_path / "x").exists()


# Costs in the summary and the files are exact: whole numbers in full, others
# as the shortest decimal that reads back as the same double.
def test_the_summary_and_the_cover_file_state_costs_exactly(cli, tmp_path):
    path = tmp_path / "big.txt"
    path.write_text("2 3\n2214797 1234567 0.1\n2\n1 3\n1\n2\n")
    out = tmp_path / "big.sol"
    r = cli("solve", path, "--parser", "scp", "--time-limit", "5", "--out", out,
            "--verbose", "0")
    assert r.returncode == 0, r.stderr
    assert "cost:        1234567.1 (optimal)" in r.stdout
    cost, *columns = out.read_text().split()
    assert cost == "1234567.1" and sorted(columns) == ["1", "2"]
    r = cli("verify", path, out, "--parser", "scp")
    assert r.stdout == "valid: 2 columns cover all 2 rows at cost 1234567.1\n"


def test_a_seed_beyond_64_bits_is_refused_in_one_line(cli):
    r = cli("solve", SCP41, "--seed", str(2**64))
    assert r.returncode == 2 and "Traceback" not in r.stderr
    assert r.stderr.splitlines() == [f"kov solve: error: --seed must be at least 0 and below "
                                     f"{2**64}, not {2**64}"]


def test_a_misspelled_option_shows_the_commands_usage(cli):
    r = cli("solve", SCP41, "--time-limt", "5")
    assert r.returncode == 2
    assert r.stderr.startswith("usage: kov solve ")
    assert "kov solve: error: unrecognized arguments: --time-limt 5" in r.stderr


def test_verify_names_a_column_listed_twice(cli, tmp_path):
    sol = tmp_path / "twice.sol"
    solved = tmp_path / "ok.sol"
    assert cli("solve", SCP41, "--runs", "1", "--out", solved, "--verbose", "0").returncode == 0
    cost, *columns = solved.read_text().split()
    sol.write_text(" ".join([cost, *columns, columns[0]]) + "\n")
    r = cli("verify", SCP41, sol)
    assert r.returncode == 1 and r.stdout == f"invalid: column {columns[0]} is listed twice\n"


@pytest.mark.parametrize("content, says", [
    (b"", "it is empty; it should hold the cost, then the 0-based columns"),
    (b"\x00\x01\x02\xff\xfe" * 60, "it is not a text file"),
])
def test_verify_says_what_is_wrong_with_a_solution_file(cli, tmp_path, content, says):
    sol = tmp_path / "s.sol"
    sol.write_bytes(content)
    r = cli("verify", SCP41, sol)
    assert r.returncode == 2
    assert r.stderr.startswith(f"kov verify: error: cannot read the solution {sol}: {says}")
    assert len(r.stderr.splitlines()) == 1


# Files cut short, read with their format named or told, and files beyond
# the 32767 rows of the readers of `_bindings` or the 2**31 - 1 of kov's own: one
# readable line, where the reader alone said "Invalid argument parsing i" or
# "Out of range parsing 88452 3 (as s)".
@pytest.mark.parametrize("text, parser, says", [
    (SCP41.read_text()[:20000].rsplit("\n", 1)[0] + "\n", [],
     "a blank line or the end of the file where row"),
    (SCP41.read_text()[:20000].rsplit("\n", 1)[0] + "\n", ["--parser", "scp"],
     "f.txt: the file ends in row 194 of 200, after 12 of its 19 columns"),
    ("3 4\n1 1 1\n1 2 1 2\n", ["--parser", "RAIL"], "the file ends after 2 of 4 columns"),
    ("88452 3\n1 1 1\n", ["--parser", "SCP"], "the file ends after 0 of 88,452 rows"),
    ("2147483648 3\n1 1 1\n", ["--parser", "SCP"],
     "line 1: the number of rows must lie in 0 to 2,147,483,647, not 2147483648"),
])
def test_a_file_cut_short_or_too_large_says_what_is_wrong(cli, tmp_path, text, parser, says):
    path = tmp_path / "f.txt"
    path.write_text(text)
    r = cli("solve", path, *parser)
    assert r.returncode == 2 and len(r.stderr.splitlines()) == 1
    assert says in r.stderr and "parsing" not in r.stderr


def test_a_solve_without_a_cover_says_so_and_writes_no_cover_file(tmp_path, capsys):
    import argparse

    from kov.cli.solve import Summary, report
    out = tmp_path / "x.sol"
    summary = Summary(instance="x", parser="SCP", rows=1, cols=1, cost=None, lower_bound=None,
                      columns=[], time=0.5, interrupted=True, status="interrupted")
    args = argparse.Namespace(sol_path=str(out), json=None, plot=None)
    assert report(summary, args)
    assert capsys.readouterr().out.startswith("no cover found yet\n")
    assert not out.exists()
