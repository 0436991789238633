"""How fast Ctrl-C stops a running anytime search.

Runs kov.solve on an instance (default rail507) with a 60 s time limit and
sends the process SIGINT after a series of delays; for each, the time from the
signal to kov.solve's return, next to the time of one Lagrangian search on the
same instance measured in the same run.

    .venv/bin/python benchmarks/anytime_stop.py [--instance PATH] [--delays 1 3 ...]
"""

import argparse
import os
import signal
import threading
import time
from pathlib import Path

import kov

RAIL507 = Path(__file__).resolve().parents[1].parent / "shared" / "instances" / "rail" / "rail507.txt"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--instance", default=str(RAIL507))
    ap.add_argument("--delays", type=float, nargs="+", default=[0.5, 1, 2, 4, 8, 16])
    ap.add_argument("--threads", type=int, default=None)
    args = ap.parse_args()
    env = kov.Environment()
    env.inst_path, env.parser, env.verbose = args.instance, kov.detect_format(args.instance), 0
    inst = kov.parse_inst_and_initsol(env).inst

    env = kov.Environment()
    env.verbose = 0
    start = time.perf_counter()
    kov.run(env, inst, kov.Solution())
    single = time.perf_counter() - start
    print(f"one Lagrangian search: {single:.2f}s, load {os.getloadavg()[0]:.1f}")
    print("| delay (s) | stop latency (s) | latency / 0.5 s | latency / one search | status |")
    print("|---:|---:|---:|---:|---|")
    worst = 0.0
    for delay in args.delays:
        sent = []

        def interrupt():
            sent.append(time.perf_counter())
            os.kill(os.getpid(), signal.SIGINT)

        timer = threading.Timer(delay, interrupt)
        timer.start()
        res = kov.solve(inst, time_limit=60, threads=args.threads)
        latency = time.perf_counter() - sent[0]
        worst = max(worst, latency)
        print(f"| {delay:g} | {latency:.3f} | {latency / 0.5:.2f} | {latency / single:.4f} | "
              f"{res.status} |", flush=True)
    print(f"\nworst latency {worst:.3f}s ({worst / 0.5:.2f} of the 0.5 s allowed)")


if __name__ == "__main__":
    main()
