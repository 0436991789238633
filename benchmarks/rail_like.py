"""Rail-like set covering instances: crew duties over trips in time order.

Rows are trips numbered in time order. A column is a duty: it covers 5 to 15
trips taken as a run with small gaps (each next trip is 1 to 3 places after
the previous one, mostly 1), and costs 1, 2 or 3 as its span of trips grows.
Every draw comes from SplitMix64 evaluated at a counter, in 64-bit integer
arithmetic, so that one seed gives the same file on every machine and numpy
version. Rows that no duty happens to cover get a single-trip duty of cost 3.

    python benchmarks/rail_like.py ROWS COLS OUT.txt [--seed S]
    python benchmarks/rail_like.py --size 4284 OUT.txt      # a rail-sized one

The three sizes of the large rail instances (rows, columns):
"""

import argparse
import sys

import numpy as np

SIZES = {2536: 1_081_841, 4284: 1_092_610, 4872: 968_672}

MIN_LEN, MAX_LEN = 5, 15
# Gap to the next trip, indexed by four random bits: mostly the next trip.
GAPS = np.array([1] * 14 + [2, 3], dtype=np.int64)
# Cost by span (last trip - first trip + 1): up to 12 costs 1, up to 24 costs 2.
SPAN_STEPS = (12, 24)

_GAMMA = np.uint64(0x9E3779B97F4A7C15)
_M1 = np.uint64(0xBF58476D1CE4E5B9)
_M2 = np.uint64(0x94D049BB133111EB)


def splitmix64(seed: int, counters: np.ndarray) -> np.ndarray:
    """The SplitMix64 outputs number `counters` (0-based) of the stream `seed`."""
    with np.errstate(over="ignore"):
        z = np.uint64(seed) + (counters.astype(np.uint64) + np.uint64(1)) * _GAMMA
        z = (z ^ (z >> np.uint64(30))) * _M1
        z = (z ^ (z >> np.uint64(27))) * _M2
        return z ^ (z >> np.uint64(31))


def generate(nrows: int, ncols: int, seed: int = 1):
    """Returns (costs, begs, idxs): float costs, offsets and 0-based rows."""
    if nrows < 4 * MAX_LEN or ncols < 1:
        raise ValueError(f"need at least {4 * MAX_LEN} rows and one column")
    j = np.arange(ncols, dtype=np.uint64)
    # Two draws per column: lengths and starts from the first, gaps from the second.
    first = splitmix64(seed, 2 * j)
    second = splitmix64(seed, 2 * j + np.uint64(1))
    lens = (MIN_LEN + (first >> np.uint64(32)) % np.uint64(MAX_LEN - MIN_LEN + 1)).astype(np.int64)
    bits = GAPS.size.bit_length() - 1
    shifts = np.arange(MAX_LEN - 1, dtype=np.uint64) * np.uint64(bits)
    gap_bits = ((second[:, None] >> shifts[None, :]) & np.uint64(GAPS.size - 1)).astype(np.int64)
    steps = GAPS[gap_bits]
    steps[np.arange(MAX_LEN - 1)[None, :] >= (lens - 1)[:, None]] = 0
    offsets = np.concatenate([np.zeros((ncols, 1), np.int64), np.cumsum(steps, axis=1)], axis=1)
    spans = offsets[:, -1] + 1
    starts = ((first & np.uint64(0xFFFFFFFF)) % (nrows - spans + 1).astype(np.uint64)).astype(np.int64)
    mask = np.arange(MAX_LEN)[None, :] < lens[:, None]
    rows = (offsets + starts[:, None])[mask]
    costs = 1.0 + (spans > SPAN_STEPS[0]) + (spans > SPAN_STEPS[1])

    uncovered = np.flatnonzero(np.bincount(rows, minlength=nrows) == 0)
    begs = np.concatenate([[0], np.cumsum(lens)])
    if uncovered.size:
        rows = np.concatenate([rows, uncovered])
        costs = np.concatenate([costs, np.full(uncovered.size, 3.0)])
        begs = np.concatenate([begs, begs[-1] + 1 + np.arange(uncovered.size)])
    return costs, begs, rows


def write_arrays(path, nrows: int, costs, begs, rows) -> None:
    """Writes (costs, begs, rows) in the RAIL format (rows numbered from 1)."""
    n = costs.size
    with open(path, "w") as f:
        f.write(f" {nrows} {n} \n")
        chunk = 50_000
        for lo in range(0, n, chunk):
            hi = min(n, lo + chunk)
            lines = []
            for c in range(lo, hi):
                b, e = begs[c], begs[c + 1]
                lines.append(f" {int(costs[c])} {e - b} {' '.join(map(str, rows[b:e] + 1))} \n")
            f.write("".join(lines))


def write_rail(path, nrows: int, ncols: int, seed: int = 1) -> None:
    """Writes the instance in the RAIL format (rows numbered from 1)."""
    write_arrays(path, nrows, *generate(nrows, ncols, seed))


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("dims", nargs="*", help="ROWS COLS OUT, or OUT with --size")
    ap.add_argument("--size", type=int, choices=sorted(SIZES), help="rows of a rail-sized instance")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args(argv)
    if a.size is not None and len(a.dims) == 1:
        nrows, ncols, out = a.size, SIZES[a.size], a.dims[0]
    elif a.size is None and len(a.dims) == 3:
        nrows, ncols, out = int(a.dims[0]), int(a.dims[1]), a.dims[2]
    else:
        ap.error("give ROWS COLS OUT, or --size ROWS OUT")
    write_rail(out, nrows, ncols, a.seed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
