"""kov.solve: its input forms, its errors, its stops, determinism and Ctrl-C."""

import json
import math
import signal
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest

import kov
from conftest import default_sigint

ROOT = Path(__file__).resolve().parents[2]
SCP41 = ROOT / "examples" / "scp41.txt"
RAIL507 = ROOT.parent / "shared" / "instances" / "rail" / "rail507.txt"

# Columns A = {0, 1} cost 3, B = {1, 2} cost 2, C = {0, 2} cost 2.5: the
# cheapest cover is {B, C} at 4.5.
TINY_COLS = [[0, 1], [1, 2], [0, 2]]
TINY_COSTS = [3.0, 2.0, 2.5]


def random_columns(seed, m=80, n=160):
    """n columns of 3 to 9 random rows out of m, every row covered; costs 1 to 4."""
    rng = np.random.default_rng(seed)
    cols = [sorted(rng.choice(m, size=rng.integers(3, 10), replace=False).tolist())
            for _ in range(n)]
    for i in set(range(m)) - {i for c in cols for i in c}:
        cols[int(rng.integers(n))].append(i)
    return [sorted(c) for c in cols], rng.integers(1, 5, size=n).astype(float).tolist()


def quiet_env():
    env = kov.Environment()
    env.verbose = 0
    return env


def covers(cols, columns, m):
    return {i for j in columns for i in cols[j]} == set(range(m))


def as_scp_file(path, cols, costs):
    m = 1 + max(i for c in cols for i in c)
    lines = [f"{m} {len(cols)}", " ".join(f"{c:g}" for c in costs)]
    for i in range(m):
        having = [j + 1 for j, c in enumerate(cols) if i in c]
        lines += [str(len(having)), " ".join(map(str, having))]
    path.write_text("\n".join(lines) + "\n")
    return path


def as_instance(cols, costs, prepared=True):
    inst = kov.Instance()
    for c, w in zip(cols, costs):
        inst.add(c, w)
    if prepared:
        inst.prepare()
    return inst


def as_sparse(cols, costs, kind):
    sparse = pytest.importorskip("scipy.sparse")
    m = 1 + max(i for c in cols for i in c)
    rows = [i for c in cols for i in c]
    colidx = [j for j, c in enumerate(cols) for _ in c]
    # values other than 1, and an explicit zero that must not count
    outside = next(j for j, c in enumerate(cols) if 0 not in c)
    data = [2.0] * len(rows) + [0.0]
    coo = sparse.coo_matrix((data, (rows + [0], colidx + [outside])), shape=(m, len(cols)))
    return {"csr": coo.tocsr(), "csc": coo.tocsc(), "coo": coo,
            "csr_array": sparse.csr_array(coo)}[kind]


FORMS = {
    "column lists": lambda cols, costs, tmp: ([list(c) for c in cols], costs),
    "tuples and arrays": lambda cols, costs, tmp: (tuple(np.array(c) for c in cols),
                                                   np.array(costs)),
    "prepared Instance": lambda cols, costs, tmp: (as_instance(cols, costs), None),
    "unprepared Instance": lambda cols, costs, tmp: (as_instance(cols, costs, False), None),
    "file path": lambda cols, costs, tmp: (str(as_scp_file(tmp / "i.txt", cols, costs)), None),
    "Path": lambda cols, costs, tmp: (as_scp_file(tmp / "i.txt", cols, costs), None),
    "scipy csr": lambda cols, costs, tmp: (as_sparse(cols, costs, "csr"), costs),
    "scipy csc": lambda cols, costs, tmp: (as_sparse(cols, costs, "csc"), costs),
    "scipy coo": lambda cols, costs, tmp: (as_sparse(cols, costs, "coo"), costs),
    "scipy csr_array": lambda cols, costs, tmp: (as_sparse(cols, costs, "csr_array"), costs),
}


@pytest.mark.parametrize("form", FORMS)
def test_every_input_form_gives_the_same_search(form, tmp_path):
    cols, costs = random_columns(3)
    reference = kov.solve(as_instance(cols, costs), threads=1, runs=2, seed=5)
    instance, given_costs = FORMS[form](cols, costs, tmp_path)
    res = kov.solve(instance, given_costs, threads=1, runs=2, seed=5)
    assert isinstance(res.columns, np.ndarray) and res.columns.dtype.kind == "i"
    assert res.columns.tolist() == reference.columns.tolist()
    assert res.cost == reference.cost == sum(costs[j] for j in res.columns)
    assert covers(cols, res.columns, 80)
    assert res.status == "done" and res.searches == 2 and res.threads == 1
    assert res.lower_bound <= res.cost and res.gap == pytest.approx(res.cost - res.lower_bound)


def test_result_of_the_tiny_instance():
    res = kov.solve(TINY_COLS, TINY_COSTS)
    assert sorted(res.columns.tolist()) == [1, 2] and res.cost == 4.5
    assert res.seconds >= 0 and res.history and res.history[-1][1] == 4.5


def test_run_budget_gives_the_same_cover_every_time():
    cols, costs = random_columns(11, m=120, n=300)
    first = kov.solve(cols, costs, threads=3, runs=3, seed=7)
    second = kov.solve(cols, costs, threads=3, runs=3, seed=7)
    assert first.columns.tolist() == second.columns.tolist()
    assert first.cost == second.cost and first.searches == second.searches == 9
    assert [h[1:] for h in first.history] == [h[1:] for h in second.history]


# Each engine in rounds repeats itself, the local search's slices counting
# steps; on a Steiner triple instance, where the local search is the stronger,
# the portfolio runs it and reaches the optimum.
@pytest.mark.parametrize("engine", ["lagrangian", "local", "portfolio"])
def test_every_engine_repeats_itself_in_rounds(engine):
    first, second = (kov.solve(SCP41, threads=2, runs=2, seed=3, engine=engine,
                               tight_bound=False) for _ in range(2))
    assert first.columns.tolist() == second.columns.tolist()
    assert [h[1:] for h in first.history] == [h[1:] for h in second.history]
    assert first.cost <= 1.01 * 429 and first.searches == 4


def test_the_portfolio_takes_the_local_search_on_a_unicost_instance():
    sts45 = ROOT.parent / "shared" / "instances" / "sts" / "sts45.txt"
    local = kov.solve(sts45, threads=1, runs=1, seed=0, tight_bound=False)
    lagrangian = kov.solve(sts45, threads=1, runs=1, seed=0, tight_bound=False,
                           engine="lagrangian")
    assert local.cost == 30 and lagrangian.cost > 30   # the optimum is 30


# Costs with fractions tell every row and column apart: a copy with its rows
# renumbered and its columns shuffled is searched alike, and the cover comes
# back in the copy's own numbering.
def test_the_order_of_the_input_changes_nothing_found():
    rng = np.random.default_rng(4)
    cols, _ = random_columns(4, m=100, n=300)
    costs = (rng.integers(64, 6400, size=300) / 64).tolist()
    row_to, column_from = rng.permutation(100), rng.permutation(300)
    copy_cols = [sorted(row_to[cols[j]].tolist()) for j in column_from]
    copy_costs = [costs[j] for j in column_from]
    options = {"threads": 2, "runs": 2, "seed": 1}
    original = kov.solve(cols, costs, **options)
    copy = kov.solve(copy_cols, copy_costs, **options)
    assert copy.cost == original.cost and covers(copy_cols, copy.columns, 100)
    assert sorted(column_from[copy.columns].tolist()) == sorted(original.columns.tolist())


# Blocks of five rows on a cycle, each row covered by two neighbouring
# columns at cost 1: the bound of the whole instance is 2.5 a block, every
# cover costs 3, so only the branch-and-bound proves the optimum (with the
# reductions off: they solve each block apart).
@pytest.mark.parametrize("prove, status", [(True, "optimal"), (False, "time_limit")])
def test_the_branch_and_bound_proves_what_the_bound_cannot(prove, status):
    cols = [[5 * b + i, 5 * b + (i + 1) % 5] for b in range(6) for i in range(5)]
    res = kov.solve(cols, [1] * len(cols), threads=2, time_limit=2, improve=False, prove=prove,
                    reduce=False)
    assert res.cost == 18 and res.status == status
    assert (res.nodes > 0) == prove and res.lower_bound <= 18
    assert (res.lower_bound > 17) == prove


# Vertex covers: a column per vertex, a row per edge. The bound of the whole
# instance is half the vertices; the tree of a graph bounds by cliques.
# Petersen's graph: 10 vertices of degree 3, covers of 6 at least. The
# icosahedron's: 12 vertices of degree 5, independent sets of 3 at most, so
# covers of 9.
PETERSEN = [(i, (i + 1) % 5) for i in range(5)] + [(i, i + 5) for i in range(5)] + \
    [(5 + i, 5 + (i + 2) % 5) for i in range(5)]
ICOSAHEDRON = [(0, 1 + i) for i in range(5)] + [(1 + i, 1 + (i + 1) % 5) for i in range(5)] + \
    [(1 + i, 6 + i) for i in range(5)] + [(1 + (i + 1) % 5, 6 + i) for i in range(5)] + \
    [(6 + i, 6 + (i + 1) % 5) for i in range(5)] + [(6 + i, 11) for i in range(5)]


@pytest.mark.parametrize("edges, vertices, optimum", [(PETERSEN, 10, 6), (ICOSAHEDRON, 12, 9)])
def test_the_tree_of_a_graph_proves_its_least_vertex_cover(edges, vertices, optimum):
    cols = [[e for e, edge in enumerate(edges) if v in edge] for v in range(vertices)]
    assert all(len(c) == len(cols[0]) for c in cols)
    res = kov.solve(cols, [1] * vertices, threads=2, time_limit=20, improve=False)
    assert res.status == "optimal" and res.cost == optimum and res.lower_bound == optimum
    assert res.nodes > 0 and covers(cols, res.columns, len(edges))


def test_target_stops_a_search_without_time_limit_end():
    res = kov.solve(SCP41, time_limit=600, target=1e9, threads=2, tight_bound=False)
    assert res.status == "target" and res.cost <= 1e9


@pytest.mark.parametrize("improve", [True, False])
def test_time_limit_ends_free_searches(improve):
    # With improve, the neighbourhood search runs beside the searches and
    # ends with them.
    res = kov.solve(SCP41, time_limit=0.5, threads=2, tight_bound=False, improve=improve,
                    prove=False)
    assert res.status == "time_limit" and res.searches >= 2
    env = kov.Environment()
    env.verbose, env.inst_path, env.parser = 0, str(SCP41), "SCP"
    costs = kov.parse_inst_and_initsol(env).inst.costs
    assert res.cost == sum(costs[j] for j in res.columns)


@pytest.mark.parametrize("tight, status", [(True, "optimal"), (False, "done")])
def test_tight_bound_proves_what_the_searches_own_bound_cannot(tight, status):
    # scp41: optimum 429 = its linear optimum; one search's own bound is 420.32.
    res = kov.solve(SCP41, threads=1, runs=1, tight_bound=tight, engine="lagrangian")
    assert res.cost == 429 and res.status == status
    assert (res.lower_bound > 428) == tight and res.lower_bound <= 429


def test_an_mps_model_that_is_not_covering_gives_a_warning():
    stein27 = ROOT.parent / "shared" / "instances" / "mps" / "stein27.mps"
    with pytest.warns(UserWarning, match="1 row that needs more than one of its columns, taken "
                      "as >= 1. kov solves its covering relaxation"):
        res = kov.solve(stein27, threads=1, runs=1)
    assert res.cost == 18


def test_lower_bound_proves_the_initial_cover_before_any_search():
    res = kov.solve(TINY_COLS, TINY_COSTS, initial=[2, 1], lower_bound=4.5)
    assert res.status == "optimal" and res.searches == 0
    assert res.columns.tolist() == [2, 1] and res.cost == 4.5 and res.gap == 0


def test_initial_cover_as_solution_with_its_cost_recomputed():
    given = kov.Solution()
    given.idxs, given.cost = [0, 1], 1.0   # the stated cost is wrong
    res = kov.solve(TINY_COLS, TINY_COSTS, initial=given, runs=1, threads=1)
    assert res.cost <= 5.0 and res.history[0][1] == 5.0


def test_settings_are_those_of_the_environment_given():
    cols, costs = random_columns(5)
    inst = as_instance(cols, costs)
    env = kov.Environment()
    env.verbose, env.heur_iters, env.alpha, env.min_fixing = 0, 5, 1.6, 0.6
    tuned, default = kov.run(env, inst, kov.Solution()), kov.run(quiet_env(), inst, kov.Solution())
    assert tuned.sol.idxs != default.sol.idxs    # else the settings would not show
    # Without the tight bound, whose cover would be the search's start.
    res = kov.solve(inst, settings=env, threads=1, runs=1, tight_bound=False,
                    engine="lagrangian", reorder=False)
    assert res.columns.tolist() == tuned.sol.idxs


def test_unit_costs():
    assert kov.solve(TINY_COLS, TINY_COSTS, unit_costs=True).cost == 2.0


def test_the_callers_instance_is_left_as_it_was():
    inst = as_instance(TINY_COLS, TINY_COSTS, prepared=False)
    kov.solve(inst, unit_costs=True)
    assert len(inst.rows) == 0 and inst.costs == TINY_COSTS


@pytest.mark.parametrize("args, kwargs, error, message", [
    (([[0, 1], [2, 3]], [1, 1]), {}, None, None),   # the valid base case
    (([[0, 1], [3]], [1, 1]), {}, ValueError, "row 2 is not covered by any column"),
    (([[0, 1], [1, 2]], [1, float("nan")]), {}, ValueError, "cost of column 1 is not a number"),
    (([[0, 1], [1, 2]], [1, -2]), {}, ValueError, "cost of column 1 is negative"),
    (([[0, 1], [1, 2]], [math.inf, 1]), {}, ValueError, "cost of column 0 is infinite"),
    (([[0, 1], [1, 2]], [1, 1e39]), {}, ValueError,
     r"the costs of columns 0 to 1 add up to more than 1e\+30, the most kov's single-precision "
     "search can hold"),
    (([[0, 1], [-1, 2]], [1, 1]), {}, ValueError, "column 1 lists the negative row index -1"),
    (([[0, 1], [1.5]], [1, 1]), {}, ValueError, "column 1 must be a sequence of row indices"),
    (([[0, 1], [1, 2]], [1, 1, 1]), {}, ValueError, "3 costs for 2 columns"),
    (([[0, 1], [1, 1, 2]], [1, 1]), {}, ValueError, "column 1 lists row 1 twice"),
    # Beyond the rows of a kov.Instance: kov's own search of any size checks it.
    (([[0, 40000]], [1]), {}, ValueError, "row 1 is not covered by any column"),
    (([[0, 1], [1, 2]],), {}, TypeError, "costs are needed"),
    (({0: [0]}, [1]), {}, TypeError, "cannot solve a dict"),
    (([[0, 1], [1, 2]], [1, 1]), {"initial": [0]}, ValueError,
     "Invalid initial solution: row 2 is not covered"),
    (([[0, 1], [1, 2]], [1, 1]), {"initial": [0, 5]}, ValueError,
     "Invalid initial solution: column index 5 is outside 0 to 1"),
    (([[0, 1], [1, 2]], [1, 1]), {"initial": [0, 1, 1]}, ValueError, "column 1 is listed twice"),
    (([[0, 1], [1, 2]], [1, 1]), {"threads": -1}, ValueError,
     "threads must be from 0 to 1024, not -1"),
    (([[0, 1], [1, 2]], [1, 1]), {"threads": 2000}, ValueError,
     "threads must be from 0 to 1024, not 2000"),
    (([[0, 1], [1, 2]], [1, 1]), {"runs": -1}, ValueError, "runs must be at least 0, not -1"),
    (([[0, 1], [1, 2]], [1, 1]), {"seed": 2**64}, ValueError,
     "seed must be at least 0 and below 18446744073709551616, not 18446744073709551616"),
    (([[0, 1], [1, 2]], [1, 1]), {"time_limit": -1}, ValueError, "time_limit must be"),
    (([[0, 1], [1, 2]], [1, 1]), {"time_limit": math.nan}, ValueError, "time_limit must be"),
    (([[0, 1], [1, 2]], [1, 1]), {"target": math.nan}, ValueError,
     "target must be a number, not nan"),
    (([[0, 1], [1, 2]], [1, 1]), {"threads": 1.5}, TypeError,
     "threads must be an integer, not float"),
    (([[0, 1], [1, 2]], [1, 1]), {"engine": "tabu"}, ValueError,
     "engine must be one of lagrangian, local, portfolio, not 'tabu'"),
    (([[0, 1], [1, 2]], [1, 1]), {"engine": 3}, TypeError, "engine must be a str, not int"),
])
def test_bad_input_names_the_fault(args, kwargs, error, message):
    if error is None:
        assert kov.solve(*args, **kwargs).cost == 2
        return
    with pytest.raises(error, match=message):
        kov.solve(*args, **kwargs)


def test_bad_files_name_the_fault(tmp_path):
    with pytest.raises(FileNotFoundError, match="missing.txt does not exist"):
        kov.solve(tmp_path / "missing.txt")
    garbage = tmp_path / "garbage.txt"
    garbage.write_text("hello world\n")
    with pytest.raises(kov.FormatError, match="tried MPS: .*SCP: .*RAIL: .*CVRP: "):
        kov.solve(garbage)
    with pytest.raises(ValueError, match=r"scp41\.txt, line 2: column 1 lists more than the 1 "
                       r"rows its count says"):
        kov.solve(SCP41, parser="RAIL")
    with pytest.raises(ValueError, match=r"unknown parser 'XYZ': choose one of SCP, RAIL, "
                       r"CVRP, MPS"):
        kov.solve(SCP41, parser="XYZ")
    with pytest.raises(TypeError, match="costs come with a file"):
        kov.solve(SCP41, [1.0])


# Run in a child, which is sent SIGINT as a user's Ctrl-C, to show that the
# search stops and returns its best cover with the status "interrupted".
CHILD = """
import json, sys, kov
res = kov.solve(sys.argv[1], time_limit=60, verbose=2)
json.dump({"status": res.status, "cost": res.cost, "columns": res.columns.tolist()},
          open(sys.argv[2], "w"))
"""


@pytest.mark.skipif(not RAIL507.exists(), reason="needs the shared rail instances")
def test_ctrl_c_returns_the_best_cover_as_interrupted(tmp_path, ctrl_c):
    out = tmp_path / "res.json"
    code, _, stderr = ctrl_c([sys.executable, "-c", CHILD, RAIL507, out], "ANYT> Searching")
    assert code == 0, stderr
    res = json.loads(out.read_text())
    assert res["status"] == "interrupted"
    solution = tmp_path / "sol.txt"
    solution.write_text(" ".join([repr(res["cost"])] + [str(j) for j in res["columns"]]))
    check = subprocess.run([sys.executable, "-m", "kov", "verify", RAIL507, solution],
                           capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr


# A loop over instances: the first Ctrl-C ends one solve with its best cover,
# the next one, in the solve that follows at once, ends the loop.
LOOP = """
import sys, kov
for k in range(20):
    res = kov.solve(sys.argv[1], time_limit=60, threads=1, verbose=2 if k == 0 else 0)
    print("solved", res.status, flush=True)
"""


@pytest.mark.skipif(not RAIL507.exists(), reason="needs the shared rail instances")
def test_a_second_ctrl_c_stops_a_loop_of_solves(tmp_path):
    proc = subprocess.Popen([sys.executable, "-c", LOOP, str(RAIL507)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, preexec_fn=default_sigint)
    for line in proc.stdout:
        if line.startswith("ANYT> Searching"):
            break
    time.sleep(1.0)
    proc.send_signal(signal.SIGINT)
    assert next(line for line in proc.stdout if line.startswith("solved")) == \
        "solved interrupted\n"
    time.sleep(0.3)   # the next solve has started
    proc.send_signal(signal.SIGINT)
    stdout, stderr = proc.communicate(timeout=60)
    assert "KeyboardInterrupt" in stderr and proc.returncode != 0
    assert "solved" not in stdout


def test_on_improvement_sees_every_change_and_can_stop_the_search():
    seen = []
    res = kov.solve(SCP41, time_limit=2, threads=1, tight_bound=False,
                    on_improvement=lambda t, cost, bound: seen.append((t, cost, bound)))
    assert seen == [tuple(h) for h in res.history]
    assert [t for t, _, _ in seen] == sorted(t for t, _, _ in seen)
    stopped = kov.solve(SCP41, time_limit=30, threads=1, tight_bound=False,
                        on_improvement=lambda t, cost, bound: cost < math.inf)
    assert stopped.status == "interrupted" and stopped.found
    with pytest.raises(ZeroDivisionError):
        kov.solve(SCP41, time_limit=30, threads=1, on_improvement=lambda t, c, b: 1 / 0)
    with pytest.raises(TypeError, match="on_improvement must be callable"):
        kov.solve(SCP41, runs=1, on_improvement=5)


def test_the_result_reads_in_one_line():
    res = kov.solve(SCP41, runs=1, threads=1)
    text = repr(res)
    assert text.startswith("SolveResult(cost=429.0, columns=") and "\n" not in text
    assert len(text) < 200


@pytest.mark.parametrize("kwargs, error, message", [
    ({"time_limit": "5"}, TypeError, "time_limit must be a number, not str"),
    ({"threads": 2.5}, TypeError, "threads must be an integer, not float"),
    ({"settings": "x"}, TypeError, "settings must be a kov.Environment, not str"),
])
def test_arguments_of_the_wrong_kind_are_treated_alike(kwargs, error, message):
    with pytest.raises(error, match=message):
        kov.solve(TINY_COLS, TINY_COSTS, runs=1, **kwargs)


def test_costs_must_be_one_dimensional():
    with pytest.raises(ValueError, match=r"costs must be one-dimensional, one per column, not "
                       r"of shape \(3, 1\)"):
        kov.solve(TINY_COLS, np.ones((3, 1)))


def test_settings_outside_their_range_are_refused():
    env = kov.Environment()
    env.min_fixing = 2.0
    with pytest.raises(ValueError, match=r"min_fixing must be from 0 to 1"):
        kov.solve(TINY_COLS, TINY_COSTS, settings=env, runs=1)
