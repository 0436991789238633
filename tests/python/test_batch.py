"""kov.batch and the cluster solve on a real Dask LocalCluster on the loopback
address: every result a cover, resume after a torn line, bad files among good
ones, a worker killed in the middle of a task, Ctrl-C, and the cluster solve
against the local search."""

import json
import math
import os
import re
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import dask
import distributed
import kov
from conftest import default_sigint
from kov.cluster.batch import ResultsFile, expand, task_key
from kov.cli import main
from kov.cluster import connect
from test_solve import as_scp_file, random_columns
from test_wide import blocks_instance, covers, random_wide

ROOT = Path(__file__).resolve().parents[2]
SCP41 = ROOT / "examples" / "scp41.txt"
DONE = {"done", "optimal", "time_limit", "target"}


@pytest.fixture
def client():
    """A client of a fresh LocalCluster: two single-threaded worker processes
    on 127.0.0.1, closed at the end of the test."""
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address="127.0.0.1:0") as cluster:
        with distributed.Client(cluster) as c:
            yield c


@pytest.fixture
def instances(tmp_path):
    """Three small SCP files whose covers the bound does not prove optimal, so
    that searches run to their time limit or budget."""
    paths = []
    for seed in range(3):
        cols, costs = random_columns(seed, m=60 + 20 * seed, n=150)
        paths.append(as_scp_file(tmp_path / f"random{seed}.txt", cols, costs))
    return paths


def read(path):
    env = kov.Environment()
    env.inst_path, env.parser, env.verbose = str(path), kov.detect_format(path), 0
    return kov.parse_inst_and_initsol(env).inst


def assert_cover(path, columns, cost):
    inst = read(path)
    covered = {i for j in columns for i in inst.cols[j]}
    assert covered == set(range(len(inst.rows))), f"{path}: not a cover"
    assert len(set(columns)) == len(columns)
    assert sum(inst.costs[j] for j in columns) == pytest.approx(cost, rel=1e-6)


def lines(path):
    """The records of a results file, read with nothing but the json module."""
    return [json.loads(line) for line in Path(path).read_text().splitlines()]


def stop_a_batch(instances, results, sig):
    """Starts `kov batch` on the instances with three seeds each, and sends it
    `sig` once its first task is recorded. Returns its command line, its
    (standard output, standard error) and its exit code."""
    argv = [sys.executable, "-m", "kov", "batch", *instances, "--seeds", "3", "--time-limit",
            "1", "--workers", "2", "--results", results]
    proc = subprocess.Popen([str(a) for a in argv], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, preexec_fn=default_sigint)
    deadline = time.monotonic() + 120
    while not (results.exists() and results.read_bytes()) and time.monotonic() < deadline:
        time.sleep(0.05)
    proc.send_signal(sig)
    output = proc.communicate(timeout=120)
    return argv, output, proc.returncode


def keys(records):
    return [task_key(r["instance"], r["seed"], r["settings"]) for r in records]


def test_every_task_of_a_batch_is_recorded_once_with_its_cover(client, instances, tmp_path):
    results = tmp_path / "results.jsonl"
    out = kov.batch(instances, seeds=2, runs=1, results=results, scheduler=client)

    records = lines(results)
    assert (out.ran, out.skipped, len(records)) == (6, 0, 6)
    assert sorted((r["instance"], r["seed"]) for r in records) == \
        sorted((str(p), s) for p in instances for s in (0, 1))
    for r in records:
        assert r["status"] in DONE and r["error"] is None
        assert r["worker"].startswith("tcp://127.0.0.1:")
        assert_cover(r["instance"], r["columns"], r["cost"])
    # A task is the local search with its seed and settings.
    for r in records[:2]:
        local = kov.solve(r["instance"], seed=r["seed"], threads=1, runs=1)
        assert (local.cost, local.columns.tolist()) == (r["cost"], r["columns"])
    summary = {s.instance: s for s in out.summaries}
    for p in instances:
        costs = [r["cost"] for r in records if r["instance"] == str(p)]
        s = summary[str(p)]
        assert (s.best, s.worst, s.tasks, s.errors) == (min(costs), max(costs), 2, 0)
        assert s.reached_best == costs.count(min(costs))
        assert s.bound <= s.best


def test_resume_skips_recorded_tasks_and_cuts_a_torn_line(client, instances, tmp_path):
    tails = [b'{"instance": "/x", "seed": 0, "sett',   # a record cut short by a kill
             b'{']
    for seeds, tail in enumerate(tails, start=2):
        results = tmp_path / f"results{seeds}.jsonl"
        first = kov.batch(instances[:2], seeds=seeds, runs=1, results=results,
                          scheduler=client)
        before = Path(results).read_bytes()
        with open(results, "ab") as f:
            f.write(tail)

        again = kov.batch(instances[:2], seeds=seeds + 1, runs=1, results=results,
                          scheduler=client)

        assert again.repaired and (again.ran, again.skipped) == (2, 2 * seeds)
        assert Path(results).read_bytes().startswith(before)
        records = lines(results)
        assert len(records) == 2 * seeds + 2 and len(set(keys(records))) == len(records)
        assert [r for r in again.records if r["seed"] < seeds] == first.records
    # A setting given at its default is the same task; another setting is another.
    same = kov.Environment()
    same.epsilon = 0.999
    again = kov.batch(instances[:1], seeds=1, runs=1, settings=same, results=results,
                      scheduler=client)
    assert (again.ran, again.skipped) == (0, 1)
    other = kov.batch(instances[:1], seeds=1, runs=2, results=results, scheduler=client)
    assert (other.ran, other.skipped) == (1, 0)


def test_a_results_file_that_is_not_ours_is_left_alone(tmp_path):
    results = tmp_path / "results.jsonl"
    results.write_text('{"instance": "a", "seed": 0, "settings": {}}\nnot json\n{}\n')
    before = results.read_bytes()
    with pytest.raises(ValueError, match="line 2 of .* is not a task record"):
        kov.batch(SCP41, results=results, scheduler="tcp://127.0.0.1:1")
    assert results.read_bytes() == before


def test_instances_seeds_and_settings_are_checked_before_anything_runs(tmp_path):
    # scp41, scp42, scp410 in natural order; the README is not an instance.
    instance = SCP41.read_text()
    for name in ("scp410.txt", "scp41.txt", "scp42.txt"):
        (tmp_path / name).write_text(instance)
    (tmp_path / "README.txt").write_text("These are the OR-Library instances.\n")
    (tmp_path / ".hidden").write_text("x")
    (tmp_path / "sub").mkdir()
    a, b, c = (str(tmp_path / f"scp{k}.txt") for k in (41, 42, 410))
    readme = str(tmp_path / "README.txt")
    cases = [   # what is given, the files it names
        (tmp_path, [a, b, c]),
        (str(tmp_path / "*.txt"), [a, b, c]),
        ([a, str(tmp_path / "scp4?.txt"), a], [a, b]),
        (readme, [readme]),                                            # named: its task reports
        (tmp_path / "missing.txt", [str(tmp_path / "missing.txt")]),   # its task reports it
    ]
    for given, files in cases:
        assert expand(given) == files, given
    notes = []
    expand(tmp_path, notes)
    assert len(notes) == 1 and notes[0].startswith(f"skipped {readme}: not an instance file")
    for given in (tmp_path / "sub", str(tmp_path / "*.mps")):
        with pytest.raises(ValueError, match="no instance files in"):
            expand(given)
    results = tmp_path / "results.jsonl"
    for keywords, message in (({"seeds": 0}, "seeds must be at least 1"),
                              ({"seeds": []}, "at least one seed"),
                              ({"seeds": [-1]}, "seed must be at least 0"),
                              ({"threads": 0}, "threads must be at least 1"),
                              ({"time_limit": -1}, "time_limit must be")):
        with pytest.raises(ValueError, match=message):
            kov.batch(a, results=results, **keywords)
    assert not results.exists()


@pytest.mark.parametrize("argv, message", [
    (["--seed-list", "1,x"], "--seed-list takes integers"),
    (["--seed-list", "-1"], "one or more seeds, 0 or more"),
    (["--parser", "XYZ"], "unknown parser 'XYZ'"),
    (["--scheduler", "tcp://127.0.0.1:1", "--workers", "2"], "--workers set the local cluster"),
])
def test_kov_batch_usage_errors(tmp_path, capsys, argv, message):
    code = main(["batch", str(SCP41), "--results", str(tmp_path / "r.jsonl"), *argv])
    assert code == 2 and message in capsys.readouterr().err
    assert not (tmp_path / "r.jsonl").exists()


def test_a_second_batch_on_the_same_results_file_is_refused(tmp_path):
    results = tmp_path / "results.jsonl"
    with ResultsFile(results):
        with pytest.raises(OSError, match="in use by another batch"):
            ResultsFile(results)


def test_bad_files_become_error_records_and_the_batch_goes_on(client, instances, tmp_path):
    bad = tmp_path / "bad"
    bad.mkdir()
    (bad / "garbage.txt").write_text("this is no instance\n")
    (bad / "truncated.txt").write_text(instances[0].read_text()[:200])
    (bad / "uncovered.txt").write_text("3 2\n1 1\n1\n1\n1\n2\n0\n\n")
    cases = {   # file: what its error must say
        bad / "garbage.txt": "cannot tell the format",
        bad / "truncated.txt": "cannot tell the format",
        bad / "uncovered.txt": "line 7: row 3 lists no column, so no cover exists",
        tmp_path / "missing.txt": "missing.txt does not exist",
    }
    results = tmp_path / "results.jsonl"
    for send_files in (False, True):
        out = kov.batch([instances[0], *cases, instances[1]], seeds=1, runs=1,
                        results=results, scheduler=client, send_files=send_files,
                        retry_errors=True)
        by_file = {r["instance"]: r for r in out.records}
        assert len(by_file) == 6
        for path in instances[:2]:
            r = by_file[str(path)]
            assert r["status"] in DONE
            assert_cover(path, r["columns"], r["cost"])
        for path, fault in cases.items():
            r = by_file[str(path)]
            assert r["status"] == "error" and fault in r["error"] and str(path) in r["error"], \
                (send_files, r["error"])
            assert "kov-" not in r["error"]   # names the file, not a copy of it
    # The good tasks were not run twice; the bad ones were, on --retry-errors.
    assert len(lines(results)) == 2 + 2 * len(cases)


def executing(client):
    """{worker address: (pid, keys of the tasks it is executing)}."""
    def look(dask_worker):
        return os.getpid(), [str(ts.key) for ts in dask_worker.state.executing]
    return client.run(look)


def kill_a_busy_worker(client, running):
    """Kills with SIGKILL the process of a worker executing a task, once one
    does, while `running()`; returns its address."""
    deadline = time.monotonic() + 60
    while running() and time.monotonic() < deadline:
        for address, (pid, keys) in executing(client).items():
            if keys:
                os.kill(pid, signal.SIGKILL)
                return address
        time.sleep(0.1)
    return None


def batch_in_thread(**kwargs):
    outcome = {}
    runner = threading.Thread(target=lambda: outcome.update(result=kov.batch(**kwargs)))
    runner.start()
    return runner, outcome


def test_a_worker_killed_during_a_task_has_the_task_run_again(client, instances, tmp_path):
    results = tmp_path / "results.jsonl"
    runner, outcome = batch_in_thread(instances=instances[:2], seeds=1, time_limit=3,
                                      results=results, scheduler=client)
    victim = kill_a_busy_worker(client, runner.is_alive)
    runner.join(timeout=120)

    assert victim is not None and not runner.is_alive()
    records = lines(results)
    assert len(records) == 2 and len(set(keys(records))) == 2
    for r in records:
        assert r["status"] in DONE, r
        assert r["worker"] != victim   # the killed worker finished nothing
        assert_cover(r["instance"], r["columns"], r["cost"])
    assert outcome["result"].ran == 2


def test_a_task_whose_workers_keep_dying_is_recorded_as_an_error(tmp_path, instances):
    """With no failure allowed, the first death of a task's worker gives the
    task up; the other task is recorded as usual. (One task per worker at a
    time, so that the death touches one task only.)"""
    results = tmp_path / "results.jsonl"
    with dask.config.set({"distributed.scheduler.worker-saturation": 1.0}):
        with connect(None, workers=2, allowed_failures=0) as own:
            runner, outcome = batch_in_thread(instances=instances[:1], seeds=2, time_limit=3,
                                              results=results, scheduler=own)
            victim = kill_a_busy_worker(own, runner.is_alive)
            runner.join(timeout=120)
    assert victim is not None
    records = lines(results)
    errors = [r for r in records if r["status"] == "error"]
    assert len(records) == 2 and len(errors) == 1, records
    assert "died" in errors[0]["error"]
    assert [r["worker"] for r in records if r["status"] != "error"] != [victim]


# The Lagrangian engine's searches: a task of the local search starts afresh,
# where a local thread's slices go on with the weights of the last one.
def test_the_cluster_solve_on_one_slot_is_the_search_on_one_local_thread(client, instances):
    lagrangian = {"engine": "lagrangian"}
    for path, runs, seed, options in ((instances[0], 3, 0, lagrangian),
                                      (instances[1], 2, 7, lagrangian),
                                      (instances[1], 3, 7, {"vary_fixing": False,
                                                            "tight_bound": False,
                                                            **lagrangian})):
        local = kov.solve(path, threads=1, runs=runs, seed=seed, **options)
        remote = kov.solve(path, threads=1, runs=runs, seed=seed, scheduler=client, **options)
        assert (remote.cost, remote.columns.tolist(), remote.status, remote.searches) == \
            (local.cost, local.columns.tolist(), local.status, local.searches)
        assert remote.lower_bound == pytest.approx(local.lower_bound)


def test_the_cluster_solve_stops_as_the_local_search_does(client, instances):
    cases = [   # options, the statuses it may end with, searches when it ends so
        ({"time_limit": 1.5}, {"time_limit", "optimal"}, None),
        ({"target": 1e9}, {"target"}, None),
        ({"runs": 2}, {"done"}, 4),
        ({"runs": 2, "time_limit": 0}, {"time_limit"}, 2),
    ]
    for options, statuses, searches in cases:
        res = kov.solve(instances[2], scheduler=client, **options)
        assert res.status in statuses, options
        assert res.threads == 2
        assert_cover(instances[2], res.columns.tolist(), res.cost)
        assert res.lower_bound <= res.cost
        costs = [c for _, c, _ in res.history]
        assert costs == sorted(costs, reverse=True) and costs[-1] == res.cost
        if searches is not None:
            assert res.searches == searches, options


def test_the_cluster_solve_proves_optimality_and_checks_its_initial_cover(client):
    # Every row has a column of its own at cost 1: the bound proves {0, 1} optimal.
    cols, costs = [[0], [1], [0, 1]], [1, 1, 3]
    res = kov.solve(cols, costs, scheduler=client, time_limit=30)
    assert (res.status, res.cost, sorted(res.columns.tolist())) == ("optimal", 2, [0, 1])
    # On one slot, the first task's tight bound proves its greedy cover before
    # any search, as on one local thread; without it, one Lagrangian search
    # proves it.
    for tight, searches in ((True, 0), (False, 1)):
        local = kov.solve(cols, costs, threads=1, runs=1, tight_bound=tight, engine="lagrangian")
        remote = kov.solve(cols, costs, scheduler=client, threads=1, runs=1, tight_bound=tight,
                           engine="lagrangian")
        assert (remote.status, remote.searches) == (local.status, local.searches) == \
            ("optimal", searches)
    with pytest.raises(ValueError, match="row 1 is not covered"):
        kov.solve(cols, costs, scheduler=client, initial=[0], runs=1)


# Beyond 32767 rows the tasks run the search of any size: the first task's
# bound proves a planted optimum, and on an open instance the tasks' covers
# come in, true and ever cheaper, until the time limit.
def test_the_cluster_solve_of_a_wide_instance(client):
    cols, m = blocks_instance(blocks=90, decoys=1500)
    res = kov.solve(cols, [1.0] * len(cols), scheduler=client, time_limit=30)
    assert (res.status, res.cost) == ("optimal", 90) and covers(cols, res.columns.tolist(), m)
    cols, costs, m = random_wide(3, m=33000, n=5000, size=30)
    res = kov.solve(cols, costs, scheduler=client, time_limit=3)
    assert res.status == "time_limit" and res.searches >= 2 and res.threads == 2
    assert covers(cols, res.columns.tolist(), m)
    assert res.cost == math.fsum(costs[j] for j in res.columns.tolist())
    assert res.lower_bound < res.cost
    seen = [c for _, c, _ in res.history]
    assert seen == sorted(seen, reverse=True) and seen[-1] == res.cost
    once = kov.solve(cols, costs, scheduler=client, runs=1, tight_bound=False)
    assert once.status == "done" and once.searches == 2
    assert covers(cols, once.columns.tolist(), m)
    with pytest.raises(ValueError, match="row 0 is not covered"):
        kov.solve(cols, costs, scheduler=client, initial=[len(cols) - 1], runs=1)


def test_kov_solve_on_a_scheduler(client, instances):
    address = client.scheduler.address
    out = subprocess.run([sys.executable, "-m", "kov", "solve", str(instances[0]), "--runs",
                          "2", "--threads", "1", "--seed", "4", "--scheduler", address,
                          "--verbose", "0", "--engine", "lagrangian"],
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    local = kov.solve(instances[0], threads=1, runs=2, seed=4, engine="lagrangian")
    assert f"cost:        {local.cost:g}" in out.stdout
    assert "searches:    2 on 1 worker slot" in out.stdout


def test_kov_batch_on_its_own_cluster_then_ctrl_c_and_resume(instances, tmp_path):
    results = tmp_path / "results.jsonl"
    plot = tmp_path / "costs.png"
    argv, (_, stderr), code = stop_a_batch(instances, results, signal.SIGINT)
    assert code == 130, stderr
    assert "run the same command again to resume" in stderr
    recorded = lines(results)
    assert 0 < len(recorded) < 9

    out = subprocess.run([str(a) for a in argv + ["--plot", plot]], capture_output=True,
                         text=True, timeout=180)
    assert out.returncode == 0, out.stderr
    records = lines(results)
    assert records[:len(recorded)] == recorded
    assert len(records) == 9 and len(set(keys(records))) == 9
    assert f"{9 - len(recorded)} tasks run, {len(recorded)} found" in out.stdout
    for p in instances:
        assert p.name in out.stdout
    assert plot.read_bytes().startswith(b"\x89PNG")


# A task shares each cheaper cover as its search finds it, not only when it
# ends: one task of one search on one slot brings several covers.
def test_a_running_task_shares_its_covers_as_it_finds_them(client):
    cols, costs = random_columns(5, m=300, n=3000)   # a search of a second or so
    seen = []
    # The Lagrangian search finds its covers over the second; the local
    # search finds all of them in its first hundredth.
    res = kov.solve(cols, costs, scheduler=client, threads=1, runs=1, tight_bound=False,
                    engine="lagrangian", on_improvement=lambda t, cost, bound: seen.append(cost))
    assert len({c for c in seen if math.isfinite(c)}) >= 2
    assert seen[-1] == res.cost


# An ended solve stops its running tasks, so that the next solve has the
# workers to itself.
def test_an_ended_cluster_solve_stops_its_running_tasks(client):
    cols, costs = random_columns(5, m=300, n=3000)
    res = kov.solve(cols, costs, scheduler=client, time_limit=60,
                    on_improvement=lambda t, cost, bound: math.isfinite(cost))
    assert res.status == "interrupted" and res.found and res.seconds < 30
    deadline = time.monotonic() + 10
    while any(client.processing().values()) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert not any(client.processing().values())


def test_the_cluster_solve_shows_its_progress_and_counts_worker_slots(client, instances):
    out = subprocess.run([sys.executable, "-m", "kov", "solve", str(instances[0]), "--runs",
                          "2", "--scheduler", client.scheduler.address],
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert re.search(r"^ANYT> +\S+s: best \S+, lb \S+, task \d+(, local search)?$", out.stdout,
                     re.MULTILINE)
    assert "searches:    4 on 2 worker slots" in out.stdout


# Ctrl-C at any moment, from the start to the cluster's shutdown, and once
# more a moment later: the batch ends with exit code 130 (or 0 when it was
# done first), never killed by the signal, every record it wrote whole.
def test_a_batch_stopped_at_any_moment_exits_130_with_its_records(instances, tmp_path):
    argv = [sys.executable, "-m", "kov", "batch", *instances, "--seeds", "2", "--runs", "1",
            "--workers", "2"]
    codes = set()
    for k, delay in enumerate([0.2, 1.0, 1.5, 2.5, 3.5, 5.0, 7.0]):
        results = tmp_path / f"r{k}.jsonl"
        proc = subprocess.Popen([str(a) for a in argv + ["--results", results]],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                preexec_fn=default_sigint)
        time.sleep(delay)
        for _ in range(2):
            if proc.poll() is None:
                proc.send_signal(signal.SIGINT)
                time.sleep(0.3)
        _, stderr = proc.communicate(timeout=120)
        assert proc.returncode in (0, 130), (delay, proc.returncode, stderr)
        codes.add(proc.returncode)
        if results.exists():
            assert all(r["status"] in DONE for r in lines(results))
    assert 130 in codes


def test_sigterm_stops_a_batch_and_keeps_its_records(instances, tmp_path):
    results = tmp_path / "results.jsonl"
    _, (_, stderr), code = stop_a_batch(instances, results, signal.SIGTERM)
    assert code == 143, stderr
    assert "interrupted by SIGTERM" in stderr
    recorded = lines(results)
    assert 0 < len(recorded) < 9 and all(r["status"] in DONE for r in recorded)


# Records read as kov solve --json does: cost, lower_bound and seconds, and
# the settings as the decimals given. A record written with a setting's
# single-precision expansion still counts as the same task.
def test_records_name_their_fields_as_the_summary_does(client, instances, tmp_path):
    results = tmp_path / "results.jsonl"
    env = kov.Environment()
    env.epsilon = 0.999
    env.alpha = 1.2
    kov.batch(instances[:1], seeds=1, runs=1, results=results, scheduler=client, settings=env)
    [record] = lines(results)
    assert {"cost", "lower_bound", "seconds"} <= record.keys() and "bound" not in record
    assert (record["settings"]["epsilon"], record["settings"]["alpha"]) == (0.999, 1.2)
    old = dict(record["settings"], epsilon=0.9990000128746033, alpha=1.2000000476837158)
    assert task_key(record["instance"], 0, old) == task_key(record["instance"], 0,
                                                             record["settings"])


def test_the_plot_shows_whole_seeds():
    pytest.importorskip("matplotlib")
    from kov.cluster.report import figure
    records = [{"instance": "/x/a.txt", "seed": s, "cost": 10.0 + s, "lower_bound": 9.0,
                "status": "done", "seconds": 1.0} for s in range(3)]
    fig = figure(records, x="seed")
    ticks = fig.axes[0].get_xticks()
    assert list(ticks) == [0, 1, 2]
