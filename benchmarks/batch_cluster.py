"""What running on Dask costs and brings: kov.batch and the cluster solve.

  overhead      20 tasks of about 1 s (scp41, seeds 0-19, time limit 1 s):
                one after another in this process (the baseline: the task
                function the workers run), then as kov.batch on a LocalCluster
                of one worker, counted with the cluster's start and without it
                (a cluster started beforehand). Runs interleaved, --repeat times.
  scaling       16 equal tasks of fixed work (scp41, 4 searches per task,
                seeds 0-15) on a cluster of 1 worker and one of 2 (both
                started beforehand), interleaved; the ratio of the batch times.
  kill-resume   kov batch (scp41-410, 10 seeds, 1 s each) in a process group
                of its own, killed (SIGKILL, the client and its workers) at
                random moments, --kills times, then run to its end: every task
                must be in the results file once.
  cluster-solve the rail cores core2586-950 and core4872-1529 and the PACE
                hitting sets heuristic_001 and heuristic_068: one
                single-threaded worker solves for --time-limit seconds (60 by
                default) at --seeds seeds (3 by default); 2 and 4 workers
                then run to the median of its final costs at the same seeds;
                the ratios of their median times to reach it, and the median
                of those over the instances. A single run decides little
                here: one worker's value at 60 s varies by seed.

Each prints a table and appends a JSON record to --json FILE. The load
average is recorded with each run, and the workers' CPU seconds per second of
wall time ("cores busy"): on a shared machine they tell how many cores the
workers really had. (With the kernel's autogroup scheduling, all processes of
one terminal session share one session's fair share of the CPU, however many
workers it runs; --sessions starts the workers as from terminals of their
own, each with its share.)

    .venv/bin/python benchmarks/batch_cluster.py overhead scaling --json b.json
"""

from __future__ import annotations

import argparse
import contextlib
import json
import os
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import kov
from kov.cluster.batch import run_task, task_settings
from kov.cluster import connect

ROOT = Path(__file__).resolve().parents[1]
INSTANCES = ROOT.parent / "shared" / "instances"
SCP41 = str(ROOT / "examples" / "scp41.txt")


def load() -> float:
    return os.getloadavg()[0]


def timed(f):
    start = time.perf_counter()
    value = f()
    return time.perf_counter() - start, value


@contextlib.contextmanager
def cluster(workers: int, sessions: bool):
    """A client of a cluster of `workers` single-threaded workers: a
    LocalCluster, or with `sessions` a `dask scheduler` and `dask worker`
    processes each started in a session of its own (as from terminals of
    their own), which the kernel's autogroup scheduling gives a CPU share
    each."""
    if not sessions:
        with connect(None, workers=workers) as client:
            yield client
        return
    import distributed
    folder = tempfile.mkdtemp(prefix="kov-bench-cluster-")
    file = os.path.join(folder, "scheduler.json")
    dask = str(Path(sys.executable).with_name("dask"))
    procs = [subprocess.Popen([dask, "scheduler", "--host", "127.0.0.1", "--port", "0",
                               "--no-dashboard", "--scheduler-file", file],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)]
    try:
        procs += [subprocess.Popen([dask, "worker", "--nthreads", "1", "--host", "127.0.0.1",
                                    "--no-dashboard", "--scheduler-file", file],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True) for _ in range(workers)]
        while not os.path.exists(file):
            time.sleep(0.1)
        with distributed.Client(scheduler_file=file) as client:
            client.wait_for_workers(workers, timeout=120)
            yield client
    finally:
        for proc in reversed(procs):
            proc.terminate()
            proc.wait()


def worker_cpu(client) -> float:
    """CPU seconds the cluster's worker processes have used so far."""
    return sum(client.run(time.process_time).values())


def measured(client, f):
    """(wall seconds, worker CPU seconds per wall second, f's value)."""
    cpu = worker_cpu(client)
    wall, value = timed(f)
    return wall, (worker_cpu(client) - cpu) / wall, value


def fresh_results() -> str:
    fd, path = tempfile.mkstemp(prefix="kov-bench-", suffix=".jsonl")
    os.close(fd)
    os.unlink(path)
    return path


def overhead(args) -> dict:
    seeds = list(range(20))
    # The tight bound proves scp41's optimum at once: without it, every task
    # searches for its whole second.
    settings = task_settings(time_limit=1.0, threads=1, runs=None, parser=None,
                             unit_costs=False, settings=None, tight_bound=False)
    rows = []
    with connect(None, workers=1) as client:
        for rep in range(args.repeat):
            base, _ = timed(lambda: [run_task(SCP41, s, settings) for s in seeds])
            own, out = timed(lambda: kov.batch(SCP41, seeds=seeds, time_limit=1.0,
                                               tight_bound=False, results=fresh_results(),
                                               workers=1))
            assert out.ran == 20 and not out.errors
            warm, out = timed(lambda: kov.batch(SCP41, seeds=seeds, time_limit=1.0,
                                                tight_bound=False, results=fresh_results(),
                                                scheduler=client))
            assert out.ran == 20 and not out.errors
            rows.append({"baseline": base, "batch": own, "batch_started_cluster": warm,
                         "load": load()})
            print(f"rep {rep}: one process {base:.2f}s, batch {own:.2f}s "
                  f"({own / base - 1:+.1%}), on a started cluster {warm:.2f}s "
                  f"({warm / base - 1:+.1%}), load {rows[-1]['load']:.1f}", flush=True)
    base = statistics.median(r["baseline"] for r in rows)
    own = statistics.median(r["batch"] for r in rows)
    warm = statistics.median(r["batch_started_cluster"] for r in rows)
    print(f"median: overhead {own / base - 1:+.1%} with the cluster's start, "
          f"{warm / base - 1:+.1%} without (goal <= 5%)")
    return {"runs": rows, "overhead": own / base - 1, "overhead_started": warm / base - 1}


def scaling(args) -> dict:
    seeds = list(range(16))
    rows = []
    with cluster(1, args.sessions) as one, cluster(2, args.sessions) as two:
        for rep in range(args.repeat):
            pair = {}
            for name, client in (("1", one), ("2", two)) if rep % 2 == 0 else \
                    (("2", two), ("1", one)):
                pair[name], pair["cores" + name], out = measured(client, lambda: kov.batch(
                    SCP41, seeds=seeds, runs=4, tight_bound=False, results=fresh_results(),
                    scheduler=client))
                assert out.ran == 16 and not out.errors
            pair["load"] = load()
            rows.append(pair)
            print(f"rep {rep}: 1 worker {pair['1']:.2f}s ({pair['cores1']:.2f} cores busy), "
                  f"2 workers {pair['2']:.2f}s ({pair['cores2']:.2f} cores busy), "
                  f"ratio {pair['2'] / pair['1']:.2f}, load {pair['load']:.1f}", flush=True)
    ratio = statistics.median(r["2"] / r["1"] for r in rows)
    print(f"median ratio 2 workers / 1 worker: {ratio:.2f} (goal <= 0.6)")
    return {"runs": rows, "ratio": ratio, "sessions": args.sessions}


def kill_resume(args) -> dict:
    results = fresh_results()
    files = sorted(str(p) for p in (INSTANCES / "orlib").glob("scp4*.txt"))
    argv = [sys.executable, "-m", "kov", "batch", *files, "--seeds", "10", "--time-limit",
            "1", "--workers", "2", "--no-tight-bound", "--results", results]
    rng = random.Random(args.seed)
    counts = []
    for _ in range(args.kills):
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        time.sleep(rng.uniform(2.0, 12.0))
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        text = Path(results).read_bytes() if os.path.exists(results) else b""
        counts.append({"lines": text.count(b"\n"), "torn": not text.endswith(b"\n") and
                       bool(text)})
        print(f"killed with {counts[-1]['lines']} lines"
              f"{' and a torn one' if counts[-1]['torn'] else ''}", flush=True)
    final = subprocess.run(argv, capture_output=True, text=True)
    records = [json.loads(line) for line in Path(results).read_text().splitlines()]
    keys = [(r["instance"], r["seed"]) for r in records]
    expected = {(f, s) for f in files for s in range(10)}
    ok = final.returncode == 0 and len(keys) == len(set(keys)) and set(keys) == expected
    print(f"after {args.kills} kills and a last run: {len(records)} records for "
          f"{len(expected)} tasks, {len(keys) - len(set(keys))} twice, "
          f"{len(expected - set(keys))} missing: {'every task exactly once' if ok else 'FAIL'}")
    os.unlink(results)
    return {"kills": counts, "records": len(records), "tasks": len(expected), "ok": ok}


CLUSTER = ["rail-cores/core2586-950.mps.gz", "rail-cores/core4872-1529.mps.gz",
           "pace2025/heuristic_001.hgr.gz", "pace2025/heuristic_068.hgr.gz"]


def reached_at(res, value: float) -> float | None:
    return next((t for t, c, _ in res.history if c <= value), None)


def median_time(runs: list[dict], value: float, limit: float) -> float:
    """Sets each run's time to `value` from its result, which it drops, and
    returns their median; a run that did not reach it counts `limit`."""
    for r in runs:
        r["time"] = reached_at(r.pop("res"), value)
    return statistics.median(limit if r["time"] is None else r["time"] for r in runs)


def solve_run(client, model, args, seed: int, target: float | None = None) -> dict:
    kw = {} if target is None else {"target": target}
    _, cores, res = measured(client, lambda: kov.solve(
        model, scheduler=client, time_limit=args.time_limit, seed=seed, **kw))
    return {"seed": seed, "cost": res.cost, "status": res.status, "searches": res.searches,
            "seconds": res.seconds, "cores": cores, "load": load(), "res": res}


def cluster_solve(args) -> dict:
    """For each seed, one worker solves for --time-limit seconds. The value
    to reach is the median of their final costs (with one seed, its final
    cost), and one worker's time is the median over the seeds of the time
    each run first reached it (the time limit for a run that did not). 2 and
    4 workers then run to that value (as their target, with the same limit)
    at each seed, and their time is the median in the same way; the ratio is
    their time over one worker's."""
    seeds = list(range(args.seed, args.seed + args.seeds))
    limit = args.time_limit
    rows = []
    with cluster(1, args.sessions) as one, cluster(2, args.sessions) as two, \
            cluster(4, args.sessions) as four:
        for name in (n for n in CLUSTER if not args.only or Path(n).name.split(".")[0]
                     in args.only):
            model = kov.read_model(INSTANCES / name)
            ones = [solve_run(one, model, args, seed) for seed in seeds]
            value = statistics.median_low(r["cost"] for r in ones)
            row: dict = {"instance": name, "value": value, "seeds": seeds, "1": ones}
            times = {"1": median_time(ones, value, limit)}
            for workers, client in (("2", two), ("4", four)):
                runs = [solve_run(client, model, args, seed, target=value) for seed in seeds]
                row[workers] = runs
                times[workers] = median_time(runs, value, limit)
                row[f"ratio{workers}"] = times[workers] / times["1"]
            row["times"] = times
            rows.append(row)
            print(f"{name}: one worker's value at {limit:g}s {value:g} (median of "
                  f"{len(seeds)}), reached at {times['1']:.1f}s (median); 2 workers "
                  f"{times['2']:.1f}s, ratio {row['ratio2']:.2f}; 4 workers {times['4']:.1f}s, "
                  f"ratio {row['ratio4']:.2f}", flush=True)
            for workers in ("1", "2", "4"):
                print(f"  {workers} worker{'s' if workers != '1' else ''}: "
                      + "; ".join(f"seed {r['seed']} {fmt(r)}" for r in row[workers]),
                      flush=True)
    ratios = {k: statistics.median(r[f"ratio{k}"] for r in rows) for k in ("2", "4")}
    print(f"median ratio of the times to one worker's value: 2 workers {ratios['2']:.2f} "
          f"(goal <= 0.6), 4 workers {ratios['4']:.2f} (goal <= 0.35); a value not reached "
          f"counts as the time limit, {limit:g}s")
    return {"runs": rows, "ratios": ratios, "sessions": args.sessions}


def fmt(run: dict) -> str:
    reached = f"{run['time']:.1f}s" if run["time"] is not None else "not reached"
    return (f"{reached} ({run['cost']:g}, {run['searches']} searches in "
            f"{run['seconds']:.0f}s, {run['cores']:.2f} cores busy, load {run['load']:.1f})")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what", nargs="+", choices=("overhead", "scaling", "kill-resume",
                                                    "cluster-solve"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--kills", type=int, default=5)
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--time-limit", type=float, default=60.0,
                        help="cluster-solve: seconds per solve")
    parser.add_argument("--seeds", type=int, default=3,
                        help="cluster-solve: runs of each configuration, at seeds --seed and on")
    parser.add_argument("--only", nargs="*", help="cluster-solve: these instances")
    parser.add_argument("--sessions", action="store_true",
                        help="scaling, cluster-solve: run the workers in sessions of their "
                        "own instead of a LocalCluster")
    parser.add_argument("--json", metavar="FILE")
    args = parser.parse_args()
    for what in args.what:
        print(f"== {what} (load {load():.1f})", flush=True)
        record = {"benchmark": what, "load_before": load(),
                  **globals()[what.replace("-", "_")](args), "load_after": load()}
        if args.json:
            with open(args.json, "a") as out:
                out.write(json.dumps(record) + "\n")


if __name__ == "__main__":
    main()
