"""kov.lower_bound: the tight bound, proofs of optimality and input checks."""

import dataclasses
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import kov
from test_run import SCP41, make_instance


def solution(idxs, cost):
    sol = kov.Solution()
    sol.idxs, sol.cost = idxs, cost
    return sol


def read_scp41():
    env = kov.Environment()
    env.parser, env.inst_path, env.verbose = "SCP", str(SCP41), 0
    return kov.parse_inst_and_initsol(env).inst


# rows 0..3; the optimum is {1, 2} at cost 3, which the LP bound (u0 = 1,
# u3 = 2) reaches.
SMALL = make_instance([[0, 1, 2, 3], [0, 1], [2, 3], [1, 2]], [5.0, 1.0, 2.0, 1.0])


def test_scp41_cover_of_run_is_proven_optimal():
    inst = read_scp41()
    env = kov.Environment()
    env.verbose = 0
    res = kov.run(env, inst, kov.Solution())
    assert res.sol.cost == 429.0
    found = kov.lower_bound(inst, res.sol)
    assert found.optimal is True and found.cost == 429.0 and found.end == "target"
    assert 428.0 < found.bound <= 429.0
    # one more than the optimum is never proven
    assert kov.lower_bound(inst, upper_bound=430.0).optimal is False


@pytest.mark.parametrize("cover", [
    [1, 2], (2, 1), np.array([1, 2], dtype=np.int32), np.array([2, 1], dtype=np.int64),
    solution([1, 2], 1.0), solution([1, 2], 100.0),
])
def test_the_cost_is_recomputed_from_the_columns(cover):
    found = kov.lower_bound(SMALL, cover)
    assert found.cost == 3.0 and found.optimal is True
    assert found.bound <= 3.0


def test_a_dearer_cover_is_not_proven():
    found = kov.lower_bound(SMALL, solution([0], 1.0))  # the stated cost 1 is ignored
    assert found.cost == 5.0 and found.optimal is False
    assert 2.99 < found.bound <= 3.0


# Three rows, three columns of two rows each: LP 1.5 c, optimum 2 c. With unit
# costs (quantum 1) the bound 1.5 proves the optimum 2, and is 2 itself, the
# least cost a cover can have above it; with costs 1.5 (quantum 0.5) the
# bound 2.25, raised to 2.5, does not reach past 3 - 0.5.
@pytest.mark.parametrize("cost, proven, bound", [(1.0, True, 2.0), (1.5, False, 2.5)])
def test_proof_needs_a_bound_above_the_cost_less_one_quantum(cost, proven, bound):
    inst = make_instance([[0, 1], [1, 2], [0, 2]], [cost] * 3)
    found = kov.lower_bound(inst, [0, 1])
    assert found.optimal is proven
    assert found.bound == bound


def test_without_a_cover_the_result_only_bounds():
    found = kov.lower_bound(SMALL)
    assert found.optimal is None and found.cost is None
    assert found.multipliers.shape == (4,) and found.multipliers.dtype == np.float32
    assert found.end == "converged" and found.iterations >= 0 and found.seconds >= 0
    with pytest.raises(dataclasses.FrozenInstanceError):
        found.bound = 10.0
    with pytest.raises(ValueError):
        found.multipliers[0] = 1.0
    assert "multipliers" not in repr(found)


def test_starting_from_earlier_multipliers_keeps_their_bound():
    inst = read_scp41()
    first = kov.lower_bound(inst, max_iters=100)
    again = kov.lower_bound(inst, start_multipliers=first.multipliers, max_iters=0)
    assert again.bound == first.bound and again.end == "iterations"
    np.testing.assert_array_equal(again.multipliers, first.multipliers)


def test_the_instance_is_left_as_it_was():
    inst = read_scp41()
    before = (list(inst.costs), list(inst.cols.idxs), inst.rows)
    kov.lower_bound(inst, time_limit=0.5)
    assert (list(inst.costs), list(inst.cols.idxs), inst.rows) == before


def test_threads_compute_the_same_bounds_as_one_thread():
    inst = read_scp41()
    alone = [kov.lower_bound(inst, max_iters=k).bound for k in (300, 600, 900, 1200)]
    with ThreadPoolExecutor(max_workers=4) as pool:
        together = list(pool.map(lambda k: kov.lower_bound(inst, max_iters=k).bound,
                                 (300, 600, 900, 1200)))
    assert together == alone


@pytest.mark.parametrize("args, kwargs, message", [
    ([[7]], {}, "Invalid cover: column index 7 is outside 0 to 3."),
    ([[-1, 0]], {}, "Invalid cover: column index -1 is outside 0 to 3."),
    ([[1, 1, 2]], {}, "Invalid cover: column 1 is listed twice."),
    ([[1, 3]], {}, "Invalid cover: row 3 is not covered by its columns."),
    ([[]], {}, "Invalid cover: row 0 is not covered by its columns."),
    ([[[1, 2]]], {}, "flat sequence of column indices"),
    ([[1.0, 2.0]], {}, "must hold column indices"),
    ([[1, 2]], {"upper_bound": 3.0}, "Give a cover or an upper_bound, not both."),
    ([], {"time_limit": float("nan")}, "time_limit must be a number of seconds, 0 or more, not nan"),
    ([], {"time_limit": -1.0}, "time_limit must be a number of seconds, 0 or more, not -1"),
    ([], {"target": float("nan")}, "target must be a number, not nan"),
    ([], {"upper_bound": float("nan")}, "upper_bound must be a number, not nan"),
    ([], {"upper_bound": float("inf")}, "upper_bound must be finite."),
    ([], {"max_iters": -1}, "max_iters must be at least 0, not -1"),
    ([], {"start_multipliers": [1.0, 2.0]}, "There are 2 starting multipliers for 4 rows."),
    ([], {"start_multipliers": [0.0, 0.0, -1.0, 0.0]}, "The starting multiplier of row 2 is -1"),
    ([], {"start_multipliers": [0.0, float("nan"), 0.0, 0.0]},
     "The starting multiplier of row 1 is nan"),
])
def test_bad_input_raises_value_error_naming_the_fault(args, kwargs, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(".", r"\.")):
        kov.lower_bound(SMALL, *args, **kwargs)


# A number where a count belongs, and text where a number belongs, are of the
# wrong type, as in kov.solve.
@pytest.mark.parametrize("kwargs, message", [
    ({"max_iters": 2.5}, "max_iters must be an integer, not float"),
    ({"time_limit": "5"}, "time_limit must be a number, not str"),
])
def test_arguments_of_the_wrong_type_raise_type_error(kwargs, message):
    with pytest.raises(TypeError, match=message):
        kov.lower_bound(SMALL, **kwargs)


def test_a_file_path_serves_as_the_instance():
    from_file = kov.lower_bound(SCP41, max_iters=300)
    assert from_file.bound == kov.lower_bound(read_scp41(), max_iters=300).bound
    assert kov.lower_bound(str(SCP41), parser="scp", max_iters=300).bound == from_file.bound


def test_an_unprepared_instance_is_prepared_and_an_inconsistent_one_rejected():
    unprepared = kov.Instance()
    unprepared.add([0, 1], 1.0)
    assert kov.lower_bound(unprepared, [0]).optimal and len(unprepared.rows) == 0
    inconsistent = SMALL.copy()
    inconsistent.rows = [[0], [0], [0], [0]]
    with pytest.raises(ValueError, match="Invalid instance"):
        kov.lower_bound(inconsistent)
    with pytest.raises(TypeError):
        kov.lower_bound([[0, 1]])
