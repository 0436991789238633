"""Crew-like set covering instances that do not close in seconds.

Rows are trips, columns are duties, as in benchmarks/rail_like.py, but with
what makes real crew models hard:

- Trips belong to vehicle blocks: each block runs 12 to 36 trips back to back,
  from its own start time (04:00 to 15:00), each trip 25 to 70 minutes long.
- A duty works one to three pieces (drawn: a quarter one, three fifths two,
  the rest three). A piece is 2 to 8 trips in a row of one block. After a
  piece comes a break of 20 to 120 minutes, and the next piece starts on the
  first trip that leaves after the break on a nearby block (at most 16 blocks
  away: the first of 4 drawn that runs then). No duty spreads over more than
  12 hours; where no block runs or the spread is spent, the duty ends. Split
  duties overlap each other in every way, so the matrix is far from an
  interval matrix and its linear relaxation is fractional.
- A duty costs its paid time in units of 10 minutes: the work, half the
  breaks and 30 minutes to sign on and off, plus 0 to 3 units at random
  (from 5 to about 80, 38 on average).
- The rows are numbered in a random order, not in time order.

Every draw comes from SplitMix64 evaluated at a counter, in 64-bit integer
arithmetic, so that one seed gives the same file on every machine and numpy
version. Trips that no duty happens to cover get a duty of that trip alone at
cost 60.

    python benchmarks/crew_like.py ROWS COLS OUT.txt [--seed S]
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
from rail_like import splitmix64, write_arrays  # noqa: E402

BLOCK_TRIPS = (12, 36)
BLOCK_START = (240, 900)       # minutes after midnight
TRIP_MINUTES = (25, 70)
PIECE_TRIPS = (2, 8)
BREAK_MINUTES = (20, 120)
NEAR_BLOCKS = 16
NEAR_TRIES = 4
MAX_SPREAD = 720
MAX_PIECES = 3
LONE_COST = 60

# Streams of draws, one counter space each.
# Draws per piece: its break, a block for each try, its length.
SLOTS = 2 + NEAR_TRIES
_BLOCKS, _DUTIES, _ORDER = 0x5EED_B10C, 0x5EED_D07E, 0x5EED_0DE2


def _draw(seed: int, stream: int, counters: np.ndarray, low: int, high: int) -> np.ndarray:
    """Integers in [low, high] from the stream's draws at `counters`."""
    z = splitmix64(seed ^ stream, counters)
    return low + ((z >> np.uint64(11)) % np.uint64(high - low + 1)).astype(np.int64)


def _blocks(nrows: int, seed: int):
    """Each trip's block, and each block's first trip, trip count, start and trip length."""
    counts = []
    total, b = 0, 0
    while total < nrows:
        k = int(_draw(seed, _BLOCKS, np.array([3 * b], np.uint64), *BLOCK_TRIPS)[0])
        k = min(k, nrows - total)
        counts.append(k)
        total += k
        b += 1
    counts = np.array(counts, np.int64)
    nb = counts.size
    ids = np.arange(nb, dtype=np.uint64)
    start = _draw(seed, _BLOCKS, 3 * ids + np.uint64(1), *BLOCK_START)
    minutes = _draw(seed, _BLOCKS, 3 * ids + np.uint64(2), *TRIP_MINUTES)
    first = np.concatenate([[0], np.cumsum(counts)[:-1]])
    return first, counts, start, minutes


def _row_of_trip(nrows: int, seed: int) -> np.ndarray:
    """Rows in a random order: trip t (block by block, in time) is row result[t]."""
    order = np.argsort(splitmix64(seed ^ _ORDER, np.arange(nrows, dtype=np.uint64)), kind="stable")
    row_of = np.empty(nrows, np.int64)
    row_of[order] = np.arange(nrows)
    return row_of


def timetable(nrows: int, seed: int = 1):
    """Each row's trip: its block, and its start and end in minutes."""
    first, counts, bstart, bmin = _blocks(nrows, seed)
    block = np.repeat(np.arange(counts.size), counts)
    k = np.arange(nrows) - first[block]
    row_of = _row_of_trip(nrows, seed)
    out = np.empty((3, nrows), np.int64)
    out[:, row_of] = [block, bstart[block] + k * bmin[block], bstart[block] + (k + 1) * bmin[block]]
    return out[0], out[1], out[2]


def generate(nrows: int, ncols: int, seed: int = 1):
    """Returns (costs, begs, idxs): float costs, offsets and 0-based rows."""
    if nrows < 2 * NEAR_BLOCKS * BLOCK_TRIPS[1] or ncols < 1:
        raise ValueError(f"need at least {2 * NEAR_BLOCKS * BLOCK_TRIPS[1]} rows and one column")
    first, counts, bstart, bmin = _blocks(nrows, seed)
    nb = counts.size
    j = np.arange(ncols, dtype=np.uint64)
    draws = 3 + SLOTS * MAX_PIECES  # and the last for the cost

    def d(q: int, low: int, high: int) -> np.ndarray:
        return _draw(seed, _DUTIES, draws * j + np.uint64(q), low, high)

    pieces = np.select([d(0, 0, 19) < 5, d(0, 0, 19) < 17], [1, 2], 3)
    block = d(1, 0, nb - 1)
    trip = (d(2, 0, 1 << 30) % counts[block]).astype(np.int64)
    alive = np.ones(ncols, bool)
    day_start = bstart[block] + trip * bmin[block]
    end = day_start.copy()
    work = np.zeros(ncols, np.int64)
    breaks = np.zeros(ncols, np.int64)
    trips = np.zeros((ncols, MAX_PIECES * PIECE_TRIPS[1]), np.int64)
    used = np.zeros(ncols, np.int64)
    for p in range(MAX_PIECES):
        q = 2 + SLOTS * p
        if p > 0:
            alive &= pieces > p
            pause = d(q, *BREAK_MINUTES)
            leave = end + pause
            # The first of a few nearby blocks that runs when the break ends.
            here = block
            found = np.zeros(ncols, bool)
            for tries in range(NEAR_TRIES):
                other = (here + d(q + 1 + tries, -NEAR_BLOCKS, NEAR_BLOCKS)) % nb
                k = np.maximum(0, -((bstart[other] - leave) // bmin[other]))
                runs = (k < counts[other]) & (bstart[other] + k * bmin[other] - leave < bmin[other])
                pick = runs & ~found
                block = np.where(pick, other, block)
                trip = np.where(pick, k, trip)
                found |= runs
            alive &= found
        length = np.minimum(d(q + SLOTS - 1, *PIECE_TRIPS), counts[block] - np.minimum(trip, counts[block]))
        # The piece stops where the spread would pass its limit.
        room = (day_start + MAX_SPREAD - (bstart[block] + trip * bmin[block])) // bmin[block]
        length = np.where(alive, np.clip(np.minimum(length, room), 0, None), 0)
        if p == 0:
            length = np.maximum(length, 1)
        else:
            breaks += np.where(length > 0, pause, 0)
        for t in range(PIECE_TRIPS[1]):
            take = t < length
            trips[take, used[take]] = first[block[take]] + trip[take] + t
            used += take
        work += length * bmin[block]
        end = np.where(length > 0, bstart[block] + (trip + length) * bmin[block], end)
        alive &= length > 0
    costs = (work + breaks // 2 + 30) // 10 + d(draws - 1, 0, 3)

    row_of = _row_of_trip(nrows, seed)
    mask = np.arange(trips.shape[1])[None, :] < used[:, None]
    rows = row_of[trips[mask]]
    begs = np.concatenate([[0], np.cumsum(used)])
    uncovered = np.flatnonzero(np.bincount(rows, minlength=nrows) == 0)
    costs = costs.astype(np.float64)
    if uncovered.size:
        rows = np.concatenate([rows, uncovered])
        costs = np.concatenate([costs, np.full(uncovered.size, float(LONE_COST))])
        begs = np.concatenate([begs, begs[-1] + 1 + np.arange(uncovered.size)])
    return costs, begs, rows


def write_crew(path, nrows: int, ncols: int, seed: int = 1) -> None:
    """Writes the instance in the RAIL format (rows numbered from 1)."""
    write_arrays(path, nrows, *generate(nrows, ncols, seed))


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("rows", type=int)
    ap.add_argument("cols", type=int)
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args(argv)
    write_crew(a.out, a.rows, a.cols, a.seed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
