"""How far `run` overshoots its time limit.

For each limit, reads the instance, then creates the Environment (the clock
starts there) and solves; the overshoot is the wall time past the limit.

    .venv/bin/python benchmarks/time_limit.py [INSTANCE] [--limits 1 2 5]
"""

import argparse
import time
from pathlib import Path

import kov

RAIL582 = Path(__file__).resolve().parents[1].parent / "shared/instances/rail/rail582.txt"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("instance", nargs="?", default=str(RAIL582))
    ap.add_argument("--parser", default="RAIL")
    ap.add_argument("--limits", type=float, nargs="+", default=[1.0, 2.0, 5.0])
    args = ap.parse_args()
    reader = kov.Environment()
    reader.inst_path, reader.parser, reader.verbose = args.instance, args.parser, 0
    data = kov.parse_inst_and_initsol(reader)
    print("| limit (s) | wall (s) | overshoot (s) | overshoot / limit | cost |")
    print("|---:|---:|---:|---:|---:|")
    for limit in args.limits:
        env = kov.Environment()
        start = time.perf_counter()
        env.verbose, env.time_limit = 0, limit
        res = kov.run(env, data.inst, data.init_sol)
        wall = time.perf_counter() - start
        print(f"| {limit:g} | {wall:.3f} | {wall - limit:+.3f} | {(wall - limit) / limit:+.3f} "
              f"| {res.sol.cost:g} |", flush=True)


if __name__ == "__main__":
    main()
