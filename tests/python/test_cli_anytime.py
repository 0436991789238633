"""kov solve with the anytime search: its log, its options and --single."""

import json
import re
from pathlib import Path

import pytest

import kov

SCP41 = Path(__file__).resolve().parents[2] / "examples" / "scp41.txt"
IMPROVEMENT = re.compile(r"^ANYT> +(\S+)s: best (\S+), lb (\S+), thread (\d+), search (\d+)"
                         r"(?:, local search)?$", re.MULTILINE)


def summary(cli, tmp_path, *args):
    js = tmp_path / "s.json"
    r = cli("solve", SCP41, "--json", js, *args)
    assert r.returncode == 0, r.stderr
    return r.stdout, json.loads(js.read_text())


def test_log_shows_one_line_per_improvement_and_the_summary_its_searches(cli, tmp_path):
    # Without the tight bound, which proves scp41's first cover optimal.
    out, s = summary(cli, tmp_path, "--threads", "2", "--runs", "2", "--no-tight-bound")
    found = IMPROVEMENT.findall(out)
    assert found, out
    costs = [float(c) for _, c, _, _, _ in found]
    assert costs == sorted(costs, reverse=True) and costs[-1] == s["cost"]
    assert {int(t) for *_, t, _ in found} <= {0, 1}
    assert "REFN>" not in out
    assert s["status"] == "done" and s["searches"] == 4 and s["threads"] == 2
    assert "searches:    4 on 2 threads" in out


def test_the_tight_bound_is_taken_as_it_rises(cli, tmp_path):
    out, s = summary(cli, tmp_path, "--threads", "2", "--time-limit", "5")
    so_far = [float(lb) for lb in re.findall(r"^ANYT> .*, lb (\S+), tight bound so far$", out,
                                             re.MULTILINE)]
    assert so_far, out
    assert so_far == sorted(so_far) and so_far[-1] <= s["lower_bound"]


def test_single_is_the_solvers_own_search_with_its_log(cli, tmp_path):
    out, s = summary(cli, tmp_path, "--single", "--verbose", "2")
    assert "REFN>  0: Best solution" in out and "ANYT>" not in out
    env = kov.Environment()
    env.verbose, env.inst_path, env.parser = 0, str(SCP41), "SCP"
    res = kov.run(env, kov.parse_inst_and_initsol(env).inst, kov.Solution())
    assert s["columns"] == list(res.sol.idxs) and s["cost"] == res.sol.cost
    assert s["searches"] == 1 and s["threads"] == 1


def test_runs_give_the_same_cover_every_time(cli, tmp_path):
    args = ("--threads", "2", "--runs", "2", "--seed", "3", "--verbose", "0")
    assert summary(cli, tmp_path, *args)[1]["columns"] == summary(cli, tmp_path, *args)[1]["columns"]


def test_target_ends_a_timed_search(cli, tmp_path):
    _, s = summary(cli, tmp_path, "--time-limit", "600", "--target", "10000", "--verbose", "0",
                   "--no-tight-bound")
    assert s["status"] == "target" and s["cost"] <= 10000


def test_no_improve_leaves_the_neighbourhood_search_out(cli, tmp_path):
    out, s = summary(cli, tmp_path, "--time-limit", "1", "--no-improve", "--no-tight-bound",
                     "--no-prove", "--threads", "1", "--verbose", "2")
    assert "neighbourhood" not in out and s["status"] == "time_limit"


@pytest.mark.parametrize("engine, local_lines", [("local", True), ("lagrangian", False)])
def test_engine_says_what_the_threads_run(cli, tmp_path, engine, local_lines):
    out, s = summary(cli, tmp_path, "--engine", engine, "--runs", "2", "--threads", "1",
                     "--no-tight-bound", "--verbose", "2")
    lines = IMPROVEMENT.findall(out)
    assert lines and s["searches"] == 2
    assert all(line.endswith(", local search") for line in out.splitlines()
               if re.match(r"ANYT> .*, thread \d+, search \d+", line)) == local_lines


@pytest.mark.parametrize("args, message", [
    (["--single", "--threads", "2"], "--single runs one search: --threads does not apply"),
    (["--single", "--target", "3", "--runs", "2"], "--target, --runs does not apply"),
    (["--single", "--same-settings"], "--same-settings does not apply"),
    (["--single", "--engine", "local"], "--engine does not apply"),
])
def test_single_refuses_the_anytime_options(cli, args, message):
    r = cli("solve", SCP41, *args)
    assert r.returncode == 2 and message in r.stderr


def odd_cycles_file(path, blocks):
    """Blocks of five rows on a cycle, each covered by two neighbouring
    columns at cost 1, in the SCP format: every cover costs 3 a block, the
    bound of the whole instance 2.5."""
    m = 5 * blocks
    having = {i: [] for i in range(m)}
    for j, (b, i) in enumerate((b, i) for b in range(blocks) for i in range(5)):
        for r in (5 * b + i, 5 * b + (i + 1) % 5):
            having[r].append(j + 1)
    lines = [f"{m} {m}", " ".join(["1"] * m)]
    for i in range(m):
        lines += [str(len(having[i])), " ".join(map(str, having[i]))]
    path.write_text("\n".join(lines) + "\n")
    return path


@pytest.mark.parametrize("args, status", [([], "optimal"), (["--no-prove"], "time_limit")])
def test_the_branch_and_bound_shows_its_nodes(cli, tmp_path, args, status):
    path = odd_cycles_file(tmp_path / "cycles.txt", 6)
    js = tmp_path / "s.json"
    # The reductions would solve each block apart.
    r = cli("solve", path, "--time-limit", "2", "--no-improve", "--no-reduce", "--json", js, *args)
    assert r.returncode == 0, r.stderr
    s = json.loads(js.read_text())
    assert s["cost"] == 18 and s["status"] == status
    assert (s["nodes"] > 0) == (status == "optimal")
    assert ("nodes:" in r.stdout) == (status == "optimal")


def test_small_components_are_solved_apart_before_any_search(cli, tmp_path):
    # Each block is a component of its own, whose optimum the reductions
    # prove: the run is proven before any search.
    path = odd_cycles_file(tmp_path / "cycles.txt", 6)
    js = tmp_path / "s.json"
    r = cli("solve", path, "--time-limit", "10", "--json", js)
    assert r.returncode == 0, r.stderr
    assert re.search(r"^REDU> Removed 30 of 30 rows and 30 of 30 columns \(18 taken, cost 18\); "
                     r"6 of 6 components solved apart, \d+\.\d\ds$", r.stdout, re.MULTILINE), r.stdout
    s = json.loads(js.read_text())
    assert s["cost"] == 18 and s["status"] == "optimal" and s["lower_bound"] == 18


def test_an_unknown_engine_is_refused(cli):
    r = cli("solve", SCP41, "--engine", "tabu")
    assert r.returncode == 2 and "argument --engine: invalid choice: 'tabu'" in r.stderr


# Counts outside their range, named by their option with the table's range.
@pytest.mark.parametrize("option, value, says", [
    ("--threads", "-1", "--threads must be from 0 to 1024, not -1"),
    ("--threads", "5000", "--threads must be from 0 to 1024, not 5000"),
    ("--runs", "-2", "--runs must be at least 0, not -2"),
    ("--threads", "1.5", "argument --threads: must be a whole number: 1.5"),
])
def test_counts_outside_their_range_are_refused(cli, option, value, says):
    r = cli("solve", SCP41, option, value)
    assert r.returncode == 2 and says in r.stderr, r.stderr
