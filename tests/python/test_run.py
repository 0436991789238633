"""The solver from Python: `run`, its input checks, its log and its results."""

from pathlib import Path

import pytest

import kov
from kov import _bindings


SCP41 = Path(__file__).resolve().parents[2] / "examples" / "scp41.txt"


def make_instance(cols, costs):
    inst = kov.Instance()
    for c, w in zip(cols, costs):
        inst.add(c, w)
    inst.prepare()
    return inst


def quiet(**settings):
    env = kov.Environment()
    env.verbose = 0
    for k, v in settings.items():
        setattr(env, k, v)
    return env


# rows 0..3; the optimum is {1, 2} at cost 3 (column 0 alone costs 5)
SMALL = make_instance([[0, 1, 2, 3], [0, 1], [2, 3], [1, 2]], [5.0, 1.0, 2.0, 1.0])


def covers(inst, idxs):
    covered = set()
    for j in idxs:
        covered.update(inst.cols[j])
    return covered == set(range(len(inst.rows)))


def test_run_is_registered_last_with_its_signature():
    assert list(n for n in vars(_bindings) if not n.startswith("_"))[-1] == "run"
    doc = _bindings.run.__doc__
    assert doc.startswith("run(arg0: kov._bindings.Environment, arg1: kov._bindings.Instance, "
                          "arg2: kov._bindings.Solution) -> kov._bindings.KovResult")
    assert doc.rstrip().endswith("Run the tessel solver.")


@pytest.mark.parametrize("args, kwargs", [
    ((kov.Environment(), SMALL), {}),
    ((kov.Environment(), SMALL, None), {}),
    ((), {"arg0": kov.Environment(), "arg1": SMALL, "arg2": kov.Solution()}),
])
def test_bad_arguments_raise_type_error_before_anything_prints(args, kwargs, capfd):
    with pytest.raises(TypeError):
        kov.run(*args, **kwargs)
    assert capfd.readouterr().out == ""


def test_run_solves_and_leaves_its_arguments_unchanged():
    inst = SMALL.copy()
    init = kov.Solution()
    res = kov.run(quiet(), inst, init)
    assert sorted(res.sol.idxs) == [1, 2] and res.sol.cost == 3.0
    assert len(res.dual.idxs) == 4 and res.dual.cost <= 3.0
    assert inst.costs == SMALL.costs and inst.rows == SMALL.rows and init.idxs == []


def test_result_outlives_the_instance():
    inst = SMALL.copy()
    res = kov.run(quiet(), inst, kov.Solution())
    del inst
    assert covers(SMALL, res.sol.idxs)


def test_fresh_environments_repeat_a_run():
    inst = kov.Instance()
    for j in range(300):
        inst.add([(j * 7 + k * 13) % 97 for k in range(j % 5 + 1)], float(1 + j % 4))
    inst.prepare()
    first = kov.run(quiet(), inst, kov.Solution())
    second = kov.run(quiet(seed=42), inst, kov.Solution())
    assert (first.sol.idxs, first.sol.cost) == (second.sol.idxs, second.sol.cost)
    assert (first.dual.idxs, first.dual.cost) == (second.dual.idxs, second.dual.cost)


def solution(idxs, cost):
    sol = kov.Solution()
    sol.idxs, sol.cost = idxs, cost
    return sol


@pytest.mark.parametrize("stated", [0.5, 3.0, 100.0])
def test_initial_solution_counts_at_the_cost_of_its_columns(stated):
    # [1, 2] is the optimum at 3: kept with its true cost whatever is stated.
    # [0] costs 5: a stated 0.5 no longer hides the optimum behind it.
    res = kov.run(quiet(), SMALL, solution([1, 2], stated))
    assert (res.sol.idxs, res.sol.cost) == ([1, 2], 3.0)
    res = kov.run(quiet(), SMALL, solution([0], stated))
    assert sorted(res.sol.idxs) == [1, 2] and res.sol.cost == 3.0


@pytest.mark.parametrize("idxs, message", [
    ([1], "row 2 is not covered by its columns."),
    ([2, 3], "row 0 is not covered by its columns."),
    ([1, 2, 1], "column 1 is listed twice."),
    ([4], "column index 4 is outside 0 to 3."),
    ([-1], "column index -1 is outside 0 to 3."),
    ([0, 2**31 - 1], "column index 2147483647 is outside 0 to 3."),
])
def test_initial_solution_that_is_not_a_cover_is_rejected(idxs, message, capfd):
    with pytest.raises(ValueError) as info:
        kov.run(quiet(verbose=4), SMALL, solution(idxs, 1.0))
    assert str(info.value) == "Invalid initial solution: " + message
    assert capfd.readouterr().out == ""   # refused before any search


def spoil_costs(inst):
    inst.costs = inst.costs[:-1]


def spoil_rows(inst):
    inst.rows = inst.rows[::-1]


def add_uncovered_row(inst):
    inst.rows = inst.rows + [[]]


def add_row_out_of_range(inst):
    inst.cols.push_back([9])
    inst.costs = inst.costs + [1.0]


@pytest.mark.parametrize("spoil, message", [
    (spoil_costs, "Invalid instance: 3 costs for 4 columns."),
    (spoil_rows, "Invalid instance: rows is not the transpose of cols"),
    (add_uncovered_row, "Invalid instance: row 4 is not covered by any column."),
    (add_row_out_of_range, "Invalid instance: column 4 holds the row index 9, outside 0 to 3."),
])
def test_inconsistent_instance_is_rejected(spoil, message):
    inst = SMALL.copy()
    spoil(inst)
    with pytest.raises(ValueError, match="^" + message.replace("(", r"\(").replace(")", r"\)")):
        kov.run(quiet(), inst, kov.Solution())


def test_uncovered_row_from_unprepared_instance_is_rejected():
    inst = kov.Instance()
    inst.add([0], 1.0)
    inst.add([2], 1.0)      # row 1 is covered by nobody
    inst.rows = [[0], [], [1]]
    with pytest.raises(ValueError, match="row 1 is not covered"):
        kov.run(quiet(), inst, kov.Solution())


def read_scp41():
    env = quiet(parser="SCP", inst_path=str(SCP41))
    return kov.parse_inst_and_initsol(env).inst


def test_verbosity_gates_the_log(capfd):
    inst = read_scp41()   # its first bound leaves a gap, so the refinement iterates
    kov.run(quiet(), inst, kov.Solution())
    assert capfd.readouterr().out == ""
    kov.run(quiet(verbose=2), inst, kov.Solution())
    out = capfd.readouterr().out
    lines = [line for line in out.splitlines() if line]
    assert lines and all(line.startswith("REFN> ") for line in lines)
    kov.run(quiet(verbose=3), inst, kov.Solution())
    out = capfd.readouterr().out
    assert "3PHS> Three-phase iteration 0:" in out and "SUBG>" not in out
    kov.run(quiet(verbose=5), inst, kov.Solution())
    out = capfd.readouterr().out
    assert "SUBG> Subgradient start" in out and "HEUR> " in out and "CFIX> Fixing " in out


def test_expired_time_limit_ends_after_one_search(capfd):
    env = kov.Environment()
    env.time_limit = 0.0
    env.verbose = 2
    res = kov.run(env, SMALL, kov.Solution())
    assert covers(SMALL, res.sol.idxs)
    assert "REFN>" not in capfd.readouterr().out


def test_scp41_reaches_its_optimum():
    res = kov.run(quiet(), read_scp41(), kov.Solution())
    inst = read_scp41()
    assert res.sol.cost == 429.0 and covers(inst, res.sol.idxs)
    assert sum(inst.costs[j] for j in res.sol.idxs) == 429.0
    assert 400.0 < res.dual.cost <= 429.0
