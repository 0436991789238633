"""Every claim kov makes, checked against exact optima.

Small instances of several structures (random weighted, unicost, odd cycles,
Steiner triples, intervals with noise), each with costs of several kinds
(whole, fractional, huge, tiny, nearly equal in single precision; decimals,
whole numbers beyond 2^24 and costs that single precision cannot tell apart,
all given in double precision), solved from no cover, a poor cover and an
optimal one. The optimum comes from exhaustive enumeration with exact
rational sums of the costs as given. Whatever kov returns must hold: a cover
at the exact cost of its columns (correctly rounded), a lower bound at or
below the optimum, and "optimal" only for a cover at the optimum. The
Lagrangian search (`kov.run`) is checked on its own single-precision costs.
The reproducers of faults once found are named cases at the end.
"""

from __future__ import annotations

import itertools
from fractions import Fraction
from pathlib import Path

import numpy as np
import pytest

import kov
from kov import _engine
from kov.model import as_model


STS27 = Path(__file__).resolve().parents[2] / "tests" / "data" / "fuzz" / "scp" / "sts27.txt"


def f32(x: float) -> float:
    return float(np.float32(x))


# ---------------------------------------------------------------- structures


def random_weighted(rng):
    m, n = int(rng.integers(5, 10)), int(rng.integers(7, 12))
    cols = [sorted(rng.choice(m, size=int(rng.integers(1, 4)), replace=False).tolist())
            for _ in range(n)]
    return cover_every_row(cols, m, rng)


def odd_cycle(rng):
    m = int(rng.choice([5, 7, 9]))
    return [[i, (i + 1) % m] for i in range(m)]


def steiner_triples(rng):
    # The affine plane of order 3: 9 points, 12 lines. Rows are the lines,
    # columns the points; a point covers the lines through it.
    points = [(x, y) for x in range(3) for y in range(3)]
    lines = []
    for a, b in [(0, 1), (1, 0), (1, 1), (1, 2)]:
        for c in range(3):
            lines.append([p for p, (x, y) in enumerate(points) if (a * x + b * y) % 3 == c])
    return [[r for r, line in enumerate(lines) if p in line] for p in range(9)]


def intervals_with_noise(rng):
    m, n = int(rng.integers(6, 11)), int(rng.integers(7, 12))
    cols = []
    for _ in range(n):
        start = int(rng.integers(0, m))
        rows = set(range(start, min(m, start + int(rng.integers(1, 4)))))
        if rng.random() < 0.3:
            rows.add(int(rng.integers(0, m)))
        cols.append(sorted(rows))
    return cover_every_row(cols, m, rng)


def cover_every_row(cols, m, rng):
    for i in set(range(m)) - {i for c in cols for i in c}:
        cols[int(rng.integers(len(cols)))].append(i)
    return [sorted(set(c)) for c in cols]


STRUCTURES = {"weighted": random_weighted, "cycle": odd_cycle, "steiner": steiner_triples,
              "intervals": intervals_with_noise}

# ---------------------------------------------------------------- costs


def costs_of(kind: str, n: int, rng) -> list[float]:
    if kind == "unicost":
        return [1.0] * n
    if kind == "whole":
        return rng.integers(1, 6, size=n).astype(float).tolist()
    if kind == "fractional":
        return [f32(x) for x in rng.choice([0.1, 0.2, 0.3, 0.7, 1.1, 2.5], size=n)]
    if kind == "huge":
        # Past 2^24 single-precision sums lose whole units; one column far
        # above the others loses the small ones entirely.
        base = rng.choice([1e7, 1e8])
        return [f32(base + float(r)) for r in rng.integers(0, 4, size=n)]
    if kind == "tiny":
        return [f32(x * 1e-7) for x in rng.integers(1, 4, size=n)]
    if kind == "nearly_equal":
        return [f32(1.0 + float(k) * 2.0**-22) for k in rng.integers(0, 3, size=n)]
    # Given in double precision, as a file or a user writes them:
    if kind == "decimal":
        return [float(x) for x in rng.choice([0.1, 0.439, 0.7, 1.3, 2.07, 3.14], size=n)]
    if kind == "beyond_2_24":
        # 16777217 and its neighbours: no float holds most of them.
        return [16777216.0 + float(r) for r in rng.integers(0, 4, size=n)]
    if kind == "single_alike":
        # Distinct doubles with one single-precision guide.
        return [1e8 + float(r) for r in rng.integers(0, 3, size=n)]
    raise ValueError(kind)


COST_KINDS = ["unicost", "whole", "fractional", "huge", "tiny", "nearly_equal", "decimal",
              "beyond_2_24", "single_alike"]

# ---------------------------------------------------------------- the truth


def exact(costs, columns) -> Fraction:
    return sum((Fraction(costs[j]) for j in columns), Fraction(0))


def optimum(cols, costs, m):
    """The exact optimum and one optimal cover, by enumeration."""
    masks = [sum(1 << i for i in c) for c in cols]
    full = (1 << m) - 1
    best, best_cover = None, None
    for k in range(1, len(cols) + 1):
        for subset in itertools.combinations(range(len(cols)), k):
            mask = 0
            for j in subset:
                mask |= masks[j]
            if mask != full:
                continue
            cost = exact(costs, subset)
            if best is None or cost < best:
                best, best_cover = cost, list(subset)
    return best, best_cover


def is_cover(cols, columns, m) -> bool:
    return {i for j in columns for i in cols[j]} == set(range(m))


def check_claims(what, cols, costs, m, opt, cost, columns, bound, status):
    columns = [int(j) for j in columns]
    assert len(set(columns)) == len(columns), what
    assert is_cover(cols, columns, m), what
    truth = exact(costs, columns)
    assert cost == float(truth), f"{what}: cost {cost!r}, columns cost {float(truth)!r}"
    if bound is not None:
        assert Fraction(bound) <= opt, f"{what}: bound {bound!r} above the optimum {float(opt)!r}"
    if status == "optimal":
        assert truth == opt, f"{what}: 'optimal' at {float(truth)!r}, optimum {float(opt)!r}"


def cases():
    rng = np.random.default_rng(20)
    out = []
    for structure, make in STRUCTURES.items():
        for kind in COST_KINDS:
            for k in range(4 if structure in ("weighted", "intervals") else 2):
                cols = make(rng)
                out.append((f"{structure}-{kind}-{k}", cols, costs_of(kind, len(cols), rng)))
    return out


CASES = cases()


@pytest.mark.parametrize("name, cols, costs", CASES, ids=[c[0] for c in CASES])
def test_every_claim_holds_against_enumeration(name, cols, costs):
    m = 1 + max(i for c in cols for i in c)
    opt, best = optimum(cols, costs, m)
    model = as_model(cols, costs, None, False)
    everything = list(range(len(cols)))
    for start_name, start in (("none", None), ("poor", everything), ("optimal", best)):
        what = f"{name} from {start_name}"
        found = kov.solve(cols, costs, threads=1, runs=1, initial=start)
        check_claims(f"{what}: solve", cols, costs, m, opt, found.cost, found.columns,
                     found.lower_bound, found.status)
        if start is not None:
            bound = kov.lower_bound(model, start)
            assert Fraction(bound.bound) <= opt, what
            assert bound.cost == float(exact(costs, start)), what
            if bound.optimal:
                assert exact(costs, start) == opt, what
    # The Lagrangian search, on its own single-precision costs.
    single = [f32(w) for w in costs]
    single_opt, _ = optimum(cols, single, m)
    inst = kov.Instance()
    for c, w in zip(cols, single):
        inst.add(c, w)
    inst.prepare()
    env = kov.Environment()
    env.verbose = 0
    res = kov.run(env, inst, kov.Solution())
    truth = exact(single, res.sol.idxs)
    assert is_cover(cols, list(res.sol.idxs), m), name
    assert res.sol.cost == f32(float(truth)), f"{name}: run's cost {res.sol.cost!r}"
    assert Fraction(res.dual.cost) <= single_opt, f"{name}: run's bound {res.dual.cost!r}"


# A file states its costs in decimals; kov solve and kov verify read them in
# double precision, and every claim holds for them.
@pytest.mark.parametrize("name, cols, costs", CASES[1::7], ids=[c[0] for c in CASES[1::7]])
def test_claims_from_a_file_hold_for_its_decimal_costs(cli, tmp_path, name, cols, costs):
    m = 1 + max(i for c in cols for i in c)
    opt, _ = optimum(cols, costs, m)
    path = tmp_path / "x.txt"
    path.write_text(f"{m} {len(cols)}\n" + " ".join(repr(c) for c in costs) + "\n" + "".join(
        f"{len(r)}\n" + " ".join(str(j + 1) for j in r) + "\n"
        for r in ([j for j, c in enumerate(cols) if i in c] for i in range(m))))
    found = kov.solve(path, threads=1, time_limit=2)
    check_claims(name, cols, costs, m, opt, found.cost, found.columns, found.lower_bound,
                 found.status)
    sol = tmp_path / "x.sol"
    r = cli("solve", path, "--parser", "scp", "--threads", "1", "--runs", "1", "--out", sol,
            "--verbose", "0")
    assert r.returncode == 0, r.stderr
    stated, *columns = sol.read_text().split()
    assert float(stated) == float(exact(costs, [int(j) for j in columns]))
    assert cli("verify", path, sol, "--parser", "scp").returncode == 0


# A time limit brings in the neighbourhood search and its dive, which proves
# optimality on its own.
@pytest.mark.parametrize("name, cols, costs", CASES[::5], ids=[c[0] for c in CASES[::5]])
def test_claims_hold_with_the_neighbourhood_search(name, cols, costs):
    m = 1 + max(i for c in cols for i in c)
    opt, _ = optimum(cols, costs, m)
    found = kov.solve(cols, costs, threads=1, time_limit=0.3,
                      initial=list(range(len(cols))))
    check_claims(name, cols, costs, m, opt, found.cost, found.columns, found.lower_bound,
                 found.status)


# The branch-and-bound, once the one thread has stalled, closes every tree of
# these: each solve ends "optimal", and only at the optimum. (Without the
# neighbourhood search, whose dive would prove some first.)
def test_the_branch_and_bound_proves_every_optimum_and_nothing_else():
    nodes = 0
    for name, cols, costs in CASES:
        m = 1 + max(i for c in cols for i in c)
        opt, _ = optimum(cols, costs, m)
        found = kov.solve(cols, costs, threads=1, time_limit=20, improve=False,
                          initial=list(range(len(cols))))
        check_claims(name, cols, costs, m, opt, found.cost, found.columns, found.lower_bound,
                     found.status)
        assert found.status == "optimal", name
        nodes += found.nodes
    assert nodes > len(CASES)   # the trees did the proving, not the bound alone


# ---------------------------------------------------------------- reproducers


def test_an_initial_cover_with_one_huge_column_is_not_proven_at_its_rounded_cost():
    # Rows 0..799 and row 800. The huge column covers row 800 alone; 400 pairs
    # cost 3 each, 800 singles 1 each: the optimum and its bound are 1e8 + 800,
    # the initial cover of the huge column and the pairs costs 1e8 + 1200.
    cols = [[800]] + [[2 * k, 2 * k + 1] for k in range(400)] + [[i] for i in range(800)]
    costs = [1e8] + [3.0] * 400 + [1.0] * 800
    initial = list(range(401))
    found = kov.solve(cols, costs, threads=1, runs=1, initial=initial, improve=False)
    assert found.cost == 1e8 + 800
    assert found.status == "optimal"
    # Without a search to improve it, the initial cover is never called optimal.
    inst = kov.Instance()
    for c, w in zip(cols, costs):
        inst.add(c, w)
    inst.prepare()
    checked = kov.lower_bound(inst, initial)
    assert checked.cost == 1e8 + 1200 and checked.optimal is False


def test_a_cover_of_a_thousand_tenths_reports_the_exact_cost(tmp_path):
    # The costs are the doubles 0.1 as given, not their single-precision
    # guides 0.099999994; the tree proves the cover of them all.
    cols = [[i] for i in range(1000)]
    found = kov.solve(cols, [0.1] * 1000, threads=1, time_limit=10)
    assert found.cost == float(1000 * Fraction(0.1))
    assert found.status == "optimal"
    assert Fraction(found.lower_bound) <= 1000 * Fraction(0.1)


def test_run_reports_the_cost_of_its_columns_beyond_two_to_the_24():
    for seed in range(12):
        rng = np.random.default_rng(seed)
        cols = [sorted(rng.choice(10, size=int(rng.integers(1, 4)), replace=False).tolist())
                for _ in range(30)]
        cols = cover_every_row(cols, 10, rng)
        costs = [1e7 + float(r) for r in rng.integers(0, 1000, size=30)]
        inst = kov.Instance()
        for c, w in zip(cols, costs):
            inst.add(c, w)
        inst.prepare()
        env = kov.Environment()
        env.verbose = 0
        res = kov.run(env, inst, kov.Solution())
        assert is_cover(cols, list(res.sol.idxs), 10)
        assert res.sol.cost == f32(float(exact([f32(c) for c in costs], res.sol.idxs))), seed


def test_run_never_bounds_above_the_optimum_of_three_thousand_tenths():
    inst = kov.Instance()
    for i in range(3000):
        inst.add([i], 0.1)
    inst.prepare()
    env = kov.Environment()
    env.verbose = 0
    res = kov.run(env, inst, kov.Solution())
    assert Fraction(res.dual.cost) <= 3000 * Fraction(f32(0.1))


@pytest.mark.parametrize("scale", [1e-7, 5e-8])
def test_tiny_costs_are_proven_only_at_the_optimum(scale):
    cycle = [[i, (i + 1) % 5] for i in range(5)]
    costs = [scale] * 5
    found = kov.solve(cycle, costs, threads=1, runs=1, initial=list(range(5)))
    assert found.cost == float(3 * Fraction(scale))
    inst = kov.Instance()
    for c, w in zip(cycle, costs):
        inst.add(c, w)
    inst.prepare()
    assert kov.lower_bound(inst, list(range(5))).optimal is False
    assert _engine.proves_optimal(5 * f32(scale), 2.5 * f32(scale),
                                  _engine.cost_quantum(inst)) is False


def test_tiny_costs_on_sts27_are_never_proven_above_the_optimum():
    env = kov.Environment()
    env.verbose, env.parser, env.inst_path = 0, "SCP", str(STS27)
    inst = kov.parse_inst_and_initsol(env).inst
    inst.costs = [5e-8] * len(inst.costs)
    found = kov.solve(inst, threads=1, time_limit=1.0)
    unit = Fraction(f32(5e-8))
    if found.status == "optimal":
        assert exact(inst.costs, found.columns) == 18 * unit
    assert Fraction(found.lower_bound) <= 18 * unit


@pytest.mark.parametrize("initial", [None, [1, 2]])
def test_a_lower_bound_above_a_cover_is_refused(initial):
    with pytest.raises(ValueError, match="exceeds the cost 4.5 .*: it is no lower bound"):
        kov.solve([[0, 1], [1, 2], [0, 2]], [3, 2, 2.5], lower_bound=100, runs=1, threads=1,
                  initial=initial)
    found = kov.solve([[0, 1], [1, 2], [0, 2]], [3, 2, 2.5], lower_bound=4.5, runs=1,
                      threads=1)
    assert found.status == "optimal" and found.cost == 4.5


# The faults once found with costs that single precision rounds: each gives
# the cheaper column by its given cost, at that cost, proven optimal, from
# Python, from a file and in verify.
@pytest.mark.parametrize("costs, column", [
    ([100000001, 100000000], 1),
    ([16777217, 16777216], 1),
    ([0.4390000001, 0.439], 1),
])
def test_columns_alike_in_single_precision_are_told_apart_by_their_given_costs(
        cli, tmp_path, costs, column):
    found = kov.solve([[0], [0]], costs=costs, threads=1, time_limit=5)
    assert found.columns.tolist() == [column] and found.cost == costs[column]
    assert found.status == "optimal" and Fraction(found.lower_bound) <= Fraction(costs[column])
    path = tmp_path / "two.txt"
    path.write_text(f"1 2\n{costs[0]!r} {costs[1]!r}\n2\n1 2\n")
    sol = tmp_path / "two.sol"
    r = cli("solve", path, "--parser", "scp", "--out", sol, "--verbose", "0", "--time-limit",
            "5")
    assert r.returncode == 0 and f"cost:        {kov.numbers.cost_text(costs[column])} (optimal)" \
        in r.stdout, r.stdout + r.stderr
    assert sol.read_text() == f"{kov.numbers.cost_text(costs[column])} {column}\n"
    assert cli("verify", path, sol, "--parser", "scp").returncode == 0
    sol.write_text(f"{kov.numbers.cost_text(costs[column])} {1 - column}\n")
    r = cli("verify", path, sol, "--parser", "scp")
    assert r.returncode == 1 and "is not the columns' cost" in r.stdout
