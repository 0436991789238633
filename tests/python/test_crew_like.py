"""The crew-like generator of benchmarks/: split duties over vehicle blocks."""

import sys
from pathlib import Path

import numpy as np
import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "benchmarks"))
import crew_like  # noqa: E402

import kov

ROWS, COLS, SEED = 1200, 6000, 5


@pytest.fixture(scope="module")
def drawn():
    return crew_like.generate(ROWS, COLS, seed=SEED)


def test_duties_are_pieces_of_blocks_with_breaks_within_a_spread(drawn):
    costs, begs, rows = drawn
    block, start, end = crew_like.timetable(ROWS, seed=SEED)
    nb = block.max() + 1
    pieces_seen = []
    for j in range(COLS):
        duty = rows[begs[j]:begs[j + 1]]
        assert len(set(duty.tolist())) == duty.size
        trips = duty[np.argsort(start[duty], kind="stable")]
        assert end[trips[-1]] - start[trips[0]] <= crew_like.MAX_SPREAD
        pieces, work, breaks = 1, end[trips[0]] - start[trips[0]], 0
        for a, b in zip(trips[:-1], trips[1:]):
            work += end[b] - start[b]
            if block[a] == block[b] and end[a] == start[b]:
                continue        # the next trip of the same block
            pieces += 1
            pause = start[b] - end[a]
            assert crew_like.BREAK_MINUTES[0] <= pause
            # Break plus the wait for the first trip of the next block.
            assert pause < crew_like.BREAK_MINUTES[1] + crew_like.TRIP_MINUTES[1]
            assert min((block[b] - block[a]) % nb, (block[a] - block[b]) % nb) <= \
                crew_like.NEAR_BLOCKS
            breaks += pause
        assert pieces <= crew_like.MAX_PIECES
        pieces_seen.append(pieces)
        # Paid time in units of 10 minutes, plus 0 to 3; a wait for the
        # next trip after a break counts as break.
        assert (work + 30) // 10 <= costs[j] <= (work + breaks // 2 + 30) // 10 + 3
    # Drawn a quarter, three fifths and the rest; a piece that finds no
    # block running, or no room in the spread, is not worked.
    shares = np.bincount(pieces_seen, minlength=4)[1:] / COLS
    assert 0.25 <= shares[0] < 0.4 and 0.5 < shares[1] < 0.65 and 0.05 < shares[2] <= 0.15


def test_rows_are_not_in_time_order_and_every_trip_is_covered(drawn):
    costs, begs, rows = drawn
    block, start, end = crew_like.timetable(ROWS, seed=SEED)
    assert np.bincount(rows, minlength=ROWS).min() >= 1
    # Consecutive trips of a block are rarely consecutive rows.
    order = np.lexsort((start, block))
    same = block[order[1:]] == block[order[:-1]]
    assert np.mean(np.abs(np.diff(order))[same] == 1) < 0.01
    assert costs.min() >= 1 and len(np.unique(costs)) > 20


def test_a_seed_gives_one_instance_and_the_file_reads_back(drawn, tmp_path):
    again = crew_like.generate(ROWS, COLS, seed=SEED)
    other = crew_like.generate(ROWS, COLS, seed=SEED + 1)
    assert all(np.array_equal(a, b) for a, b in zip(drawn, again))
    assert not np.array_equal(drawn[2][:100], other[2][:100])
    path = tmp_path / "crew.txt"
    crew_like.write_crew(path, ROWS, COLS, seed=SEED)
    inst = kov.read_model(path).instance
    costs, begs, rows = drawn
    assert [sorted(inst.cols[j]) for j in range(len(inst.cols))] == [
        sorted(rows[begs[j]:begs[j + 1]].tolist()) for j in range(costs.size)]
    assert list(inst.costs) == costs.tolist() and len(inst.rows) == ROWS


def test_too_few_rows_are_refused():
    with pytest.raises(ValueError, match="at least"):
        crew_like.generate(100, 10)
