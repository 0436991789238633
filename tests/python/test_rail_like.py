"""The rail-like generator of benchmarks/: duties as runs of trips, costs by span."""

import sys
from pathlib import Path

import numpy as np
import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "benchmarks"))
import rail_like  # noqa: E402

import kov


@pytest.fixture(scope="module")
def drawn():
    return rail_like.generate(300, 5000, seed=7)


def test_duties_are_runs_of_five_to_fifteen_trips_with_small_gaps(drawn):
    costs, begs, rows = drawn
    lens = np.diff(begs)
    duties = lens > 1     # single-trip duties only patch uncovered trips
    assert lens[duties].min() >= 5 and lens[duties].max() <= 15
    steps = np.diff(rows)
    inside = np.ones(rows.size - 1, bool)
    inside[begs[1:-1] - 1] = False      # a step across two duties is no gap
    assert set(np.unique(steps[inside])) <= {1, 2, 3}
    assert rows.min() >= 0 and rows.max() < 300


def test_costs_grow_with_the_span(drawn):
    costs, begs, rows = drawn
    spans = rows[begs[1:] - 1] - rows[begs[:-1]] + 1
    for span, cost in zip(spans, costs):
        assert cost == (1 if span <= 12 else 2 if span <= 24 else 3) or span == 1


def test_every_trip_is_covered_and_a_seed_gives_one_instance(drawn):
    costs, begs, rows = drawn
    assert np.bincount(rows, minlength=300).min() >= 1
    again = rail_like.generate(300, 5000, seed=7)
    other = rail_like.generate(300, 5000, seed=8)
    assert all(np.array_equal(a, b) for a, b in zip(drawn, again))
    assert not np.array_equal(drawn[2], other[2])


def test_the_written_file_reads_back_as_generated(tmp_path):
    costs, begs, rows = rail_like.generate(100, 400, seed=3)
    path = tmp_path / "small.txt"
    rail_like.write_rail(path, 100, 400, seed=3)
    env = kov.Environment()
    env.verbose = 0
    env.parser, env.inst_path = "RAIL", str(path)
    inst = kov.parse_inst_and_initsol(env).inst
    assert len(inst.cols) == costs.size
    assert [inst.cols[j] for j in (0, 17, costs.size - 1)] == [
        list(rows[begs[j]:begs[j + 1]]) for j in (0, 17, costs.size - 1)]
    assert len(inst.rows) == 100
