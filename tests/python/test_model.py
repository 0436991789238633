"""The Python face of the data model: registration, records, views, conversions."""

import math
import re
import struct

import pytest

import kov
from kov import _bindings


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def test_module_docstring_and_registration_order():
    assert _bindings.__doc__ == "Example of PyBind11 and CGAL."
    expected = ["Environment", "SparseBinMat", "Instance", "KovResult", "Solution",
                "DualState", "FileData", "parse_inst_and_initsol", "fill_rows_from_cols",
                "run"]
    names = [n for n in vars(_bindings) if n in expected]
    assert names == expected
    assert _bindings.Environment.__doc__ == "The Environment for the tessel solver."
    assert _bindings.fill_rows_from_cols.__doc__.endswith("\n\nFill rows from columns.\n")
    assert re.fullmatch(r"parse_inst_and_initsol\(arg0: (kov\.)?_bindings\.Environment\) -> "
                        r"(kov\.)?_bindings\.FileData\n\nParse the instance and initial solution\.\n",
                        _bindings.parse_inst_and_initsol.__doc__)
    assert set(kov.__all__) <= set(vars(kov))


def test_environment_defaults_and_text_form():
    env = kov.Environment()
    assert (env.inst_path, env.sol_path, env.initsol_path, env.parser) == ("", "", "", "RAIL")
    assert (env.seed, env.verbose, env.heur_iters) == (0, 4, 250)
    assert env.time_limit == math.inf and env.use_unit_costs is False
    assert env.alpha == 1.100000023841858 == f32(1.1)
    assert (env.epsilon, env.beta, env.abs_subgrad_exit, env.rel_subgrad_exit, env.min_fixing) \
        == (f32(0.999), 1.0, 1.0, f32(0.001), f32(0.3))
    assert repr(env) == (
        "Environment(inst_path='', sol_path='', initsol_path='', parser=RAIL, seed=0, "
        "time_limit=inf, verbose=4, epsilon=0.999, heur_iters=250, alpha=1.1, beta=1, "
        "abs_subgrad_exit=1, rel_subgrad_exit=0.001, use_unit_costs=false)")


@pytest.mark.parametrize("field, value, stored", [
    ("verbose", 300, 300),
    ("alpha", 2, 2.0),
    ("epsilon", 1e39, math.inf),
    ("use_unit_costs", None, False),
    ("use_unit_costs", 2, True),
    ("inst_path", b"data.txt", "data.txt"),
    ("time_limit", 1.5, 1.5),
    ("seed", 2**64 - 1, 2**64 - 1),
])
def test_environment_accepts(field, value, stored):
    env = kov.Environment()
    setattr(env, field, value)
    assert getattr(env, field) == stored


@pytest.mark.parametrize("field, value", [
    ("verbose", -1), ("verbose", 2.0), ("alpha", "2"), ("use_unit_costs", "yes"),
    ("parser", 3), ("seed", 2**64),
])
def test_environment_refuses_and_keeps_value(field, value):
    env = kov.Environment()
    before = getattr(env, field)
    with pytest.raises(TypeError):
        setattr(env, field, value)
    assert getattr(env, field) == before


def test_sparse_bin_mat_lists_indexing_and_iteration():
    m = kov.SparseBinMat()
    assert repr(m) == "SparseBinMat(idxs=[], begs=[0])" and len(m) == 0
    m.push_back([3, 1])
    m.push_back((0,))
    m.push_back(range(0))
    assert repr(m) == "SparseBinMat(idxs=[3, 1, 0], begs=[0, 2, 3, 3])"
    assert len(m) == 3 and m[0] == [3, 1] and list(m) == [[3, 1], [0], []]
    with pytest.raises(IndexError):
        m[3]
    with pytest.raises(TypeError):
        m[-1]
    m.clear()
    assert repr(m) == "SparseBinMat(idxs=[], begs=[0])"


@pytest.mark.parametrize("bad", [[32768], [1.0], {1, 2}, (x for x in [1]), "12"])
def test_push_back_refuses_and_changes_nothing(bad):
    m = kov.SparseBinMat()
    m.push_back([32767, -32768])
    with pytest.raises(TypeError):
        m.push_back(bad)
    assert m.idxs == [32767, -32768] and m.begs == [0, 2]


def test_instance_add_prepare_and_rows():
    inst = kov.Instance()
    assert [inst.add([0, 1], 3.0), inst.add([1, 2], 2), inst.add([], -0.0)] == [0, 1, 2]
    assert inst.rows == [] and inst.costs == [3.0, 2.0, -0.0]
    inst.prepare()
    assert inst.rows == [[0], [0, 1], [1]]


@pytest.mark.parametrize("idxs, cost, error", [
    ([0, 1], -1.0, RuntimeError),
    ([0, 40000], 1.0, TypeError),
    ([1.0], 1.0, TypeError),
])
def test_instance_add_refuses_and_changes_nothing(idxs, cost, error):
    inst = kov.Instance()
    inst.add([0], 1.0)
    with pytest.raises(error) as info:
        inst.add(idxs, cost)
    if error is RuntimeError:
        assert str(info.value) == "Costs must be non-negative."
    assert len(inst.cols) == 1 and inst.costs == [1.0]


def test_instance_add_overflowing_cost_becomes_infinite():
    inst = kov.Instance()
    inst.add([0], 1e39)
    assert inst.costs == [math.inf]


@pytest.mark.parametrize("cols, message", [
    ([[5]], "Item index out of bounds. Maximum index is 6 but size is 1. Please make sure "
            "that the n items are indexed from 0 to n-1."),
    ([[0], [3], [3], [3]], "Item 1 not contained in any set."),
    ([[0], [1, -2]], "Column 1 holds the negative row index -2. Please make sure that the n "
                     "items are indexed from 0 to n-1."),
])
def test_prepare_rejects_and_changes_nothing(cols, message):
    inst = kov.Instance()
    for c in cols:
        inst.add(c, 1.0)
    inst.rows = [[7]]
    with pytest.raises(RuntimeError, match="^" + message.replace(".", r"\.") + "$"):
        inst.prepare()
    assert inst.rows == [[7]]


def test_record_properties_are_views_and_vectors_are_snapshots():
    inst = kov.Instance()
    inst.cols.push_back([0, 1])   # a view: changes the instance
    assert len(inst.cols) == 1
    costs = inst.costs
    costs.append(4.0)              # a snapshot: changes nothing
    assert inst.costs == []
    inst.costs = [4.0, 5.0]
    assert inst.costs == [4.0, 5.0]

    cols = kov.Instance().cols     # the view keeps its temporary parent alive
    cols.push_back([2])
    assert len(cols) == 1

    res = kov.KovResult()
    res.sol.cost = 5
    assert res.sol.cost == 5.0
    sol = kov.Solution()
    sol.idxs = [4, 7]
    res.sol = sol                  # a write copies
    sol.idxs = [1]
    assert res.sol.idxs == [4, 7]
    assert res.sol.idxs is not res.sol.idxs


def test_copies_are_deep():
    inst = kov.Instance()
    inst.add([0], 1.0)
    other = inst.copy()
    other.add([0], 2.0)
    other.costs = [9.0, 2.0]
    assert inst.costs == [1.0] and len(inst.cols) == 1
    sol = kov.Solution()
    sol.idxs = [1]
    dup = sol.copy()
    dup.idxs = [2]
    assert sol.idxs == [1]
    res = kov.KovResult()
    res.dual.cost = 3.0
    res_copy = res.copy()
    res_copy.dual.cost = 4.0
    assert res.dual.cost == 3.0


def test_record_text_forms():
    sol = kov.Solution()
    assert repr(sol) == "Solution(idxs=[], cost=0)"
    sol.idxs, sol.cost = [4, 7], 2.5
    assert repr(sol) == "Solution(idxs=[4, 7], cost=2.5)"
    dual = kov.DualState()
    dual.idxs, dual.cost = [0.5, 1.1], 1.5
    assert repr(dual) == "DualState(mults=[0.5, 1.1], lb=1.5)"
    assert not hasattr(dual, "mults") and not hasattr(dual, "lb")
    res = kov.KovResult()
    assert repr(res) == "KovResult(sol=([],0), dual=([],0))"
    res.sol = sol
    assert repr(res) == "KovResult(sol=([4, 7],2.5), dual=([],0))"


@pytest.mark.parametrize("cls", [kov.Environment, kov.SparseBinMat, kov.Instance,
                                 kov.KovResult, kov.Solution, kov.DualState])
def test_no_foreign_attributes_and_no_constructor_arguments(cls):
    obj = cls()
    with pytest.raises(AttributeError):
        obj.not_a_field = 1
    with pytest.raises(TypeError):
        cls(1)


def test_file_data_has_no_constructor():
    with pytest.raises(TypeError, match="No constructor defined"):
        kov.FileData()


def test_fill_rows_from_cols_writes_back_into_the_list():
    cols = kov.SparseBinMat()
    for c in ([0, 2], [1], [2]):
        cols.push_back(c)
    rows = [[9, 9], [8]]
    assert kov.fill_rows_from_cols(cols, 3, rows) is None
    assert rows == [[0], [1], [0, 2]]
    kov.fill_rows_from_cols(cols, 3, rows)
    assert rows == [[0], [1], [0, 2]]
    kov.fill_rows_from_cols(cols, 4, ())   # any sequence converts; only lists are written


@pytest.mark.parametrize("nrows, rows, error", [
    (40000, [], TypeError),
    (3, [[2**31]], TypeError),
    (2, [], ValueError),     # row 2 of column 0 has no entry
    (-1, [], ValueError),    # length error
])
def test_fill_rows_from_cols_errors_leave_the_list(nrows, rows, error):
    cols = kov.SparseBinMat()
    cols.push_back([0, 2])
    with pytest.raises(error):
        kov.fill_rows_from_cols(cols, nrows, rows)
    assert rows in ([], [[2**31]])


def test_keyword_arguments_are_refused():
    with pytest.raises(TypeError):
        kov.fill_rows_from_cols(arg0=kov.SparseBinMat(), arg1=0, arg2=[])
