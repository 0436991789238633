"""Instances of any size: kov's own readers (compressed files, the HS format,
files beyond 32767 rows) and the search of a WideInstance."""

import csv
import gzip
import itertools
import math
import shutil
from pathlib import Path

import numpy as np
import pytest

import kov
from kov import _engine

ROOT = Path(__file__).resolve().parents[2]
SCP41 = ROOT / "examples" / "scp41.txt"
INSTANCES = ROOT.parent / "shared" / "instances"


def gz_copy(path: Path, tmp_path: Path, name: str | None = None) -> Path:
    out = tmp_path / (name or path.name + ".gz")
    with open(path, "rb") as src, gzip.open(out, "wb") as dst:
        shutil.copyfileobj(src, dst)
    return out


def blocks_instance(blocks=100, size=400, decoys=3000, seed=0):
    """Rows in `blocks` blocks of `size`: one column per block at cost 1 (the
    optimum takes each of them, cost `blocks`), and decoys of 2 to 40 rows
    across blocks at cost 1 each, which no cover of fewer columns can use."""
    rng = np.random.default_rng(seed)
    m = blocks * size
    cols = [list(range(b * size, (b + 1) * size)) for b in range(blocks)]
    for _ in range(decoys):
        cols.append(sorted(rng.choice(m, size=int(rng.integers(2, 41)), replace=False).tolist()))
    return cols, m


def covers(columns, chosen, m):
    covered = np.zeros(m, dtype=bool)
    for j in chosen:
        covered[columns[j]] = True
    return covered.all()


# A gzipped copy reads as the file does, without naming its format, and
# solves to the same cover; so does a copy named without ".gz".
@pytest.mark.parametrize("name", ["scp41.txt.gz", "scp41.data"])
def test_a_gzipped_copy_solves_as_the_file(tmp_path, name):
    packed = gz_copy(SCP41, tmp_path, name)
    assert kov.detect_format(packed) == "SCP"
    plain = kov.solve(SCP41, threads=1, runs=1, seed=3)
    copy = kov.solve(packed, threads=1, runs=1, seed=3)
    assert copy.cost == plain.cost and copy.columns.tolist() == plain.columns.tolist()


def test_a_compressed_file_cut_short_is_named(tmp_path):
    packed = gz_copy(SCP41, tmp_path)
    cut = tmp_path / "cut.gz"
    cut.write_bytes(packed.read_bytes()[:len(packed.read_bytes()) // 2])
    with pytest.raises(kov.FormatError, match="the compressed file is cut short"):
        kov.detect_format(cut)
    with pytest.raises(ValueError, match=r"^cannot read .*cut\.gz: the compressed file is cut "
                                         r"short \(unexpected end of file\)$"):
        kov.read_model(cut, "SCP")


# HS: the sets are the rows to hit and the elements the columns, at cost 1: a
# cover is a hitting set, and the search finds the least one that
# enumeration finds.
@pytest.mark.parametrize("seed", range(6))
def test_a_hitting_set_file_gives_the_least_hitting_set(tmp_path, seed):
    rng = np.random.default_rng(seed)
    n, sets = 10, [sorted(set(rng.integers(1, 11, size=int(rng.integers(1, 4))).tolist()))
                   for _ in range(14)]
    path = tmp_path / "x.hs"
    path.write_text("c random\np hs %d %d\n" % (n, len(sets))
                    + "".join(" ".join(map(str, s)) + "\n" for s in sets))
    assert kov.detect_format(path) == "HS"
    least = min(k for k in range(n + 1) for chosen in itertools.combinations(range(1, n + 1), k)
                if all(set(s) & set(chosen) for s in sets))
    res = kov.solve(path, time_limit=1, threads=1)
    chosen = {j + 1 for j in res.columns.tolist()}
    assert all(set(s) & chosen for s in sets)
    assert res.cost == least == len(chosen)
    assert res.lower_bound <= least


# Beyond 32767 rows: the search of any size finds the planted optimum, and
# its bound proves it, from column lists and from a file, plain and gzipped.
@pytest.mark.parametrize("source", ["columns", "file", "gzip"])
def test_an_instance_beyond_32767_rows_solves_to_its_proven_optimum(tmp_path, source):
    cols, m = blocks_instance()
    if source == "columns":
        instance, costs = cols, [1.0] * len(cols)
    else:
        path = tmp_path / "blocks.txt"
        with open(path, "w") as f:
            f.write(f"{m} {len(cols)}\n")
            for c in cols:
                f.write(f"1 {len(c)} " + " ".join(str(i + 1) for i in c) + "\n")
        instance, costs = (path if source == "file" else gz_copy(path, tmp_path)), None
    res = kov.solve(instance, costs, time_limit=20, threads=2)
    assert res.status == "optimal" and res.cost == 100
    assert covers(cols, res.columns.tolist(), m)
    assert res.lower_bound <= 100


def planted_cycles(pairs=16400, cycles=3, decoys=300, seed=1):
    """Pairs of rows best covered by their pair column (cost 1; singletons
    0.75), odd cycles of 5 rows whose 5 edge columns (cost 2) need 3 for
    each cycle, and decoys of 4 rows at cost 5 that no cheaper cover uses:
    the optimum is pairs + 6 * cycles, the linear relaxation 1 below it on
    each cycle."""
    rng = np.random.default_rng(seed)
    cols, costs = [], []
    for b in range(pairs):
        cols += [[2 * b, 2 * b + 1], [2 * b], [2 * b + 1]]
        costs += [1.0, 0.75, 0.75]
    for c in range(cycles):
        rows = [2 * pairs + 5 * c + k for k in range(5)]
        cols += [sorted([rows[k], rows[(k + 1) % 5]]) for k in range(5)]
        costs += [2.0] * 5
    m = 2 * pairs + 5 * cycles
    cols += [sorted(rng.choice(m, 4, replace=False).tolist()) for _ in range(decoys)]
    costs += [5.0] * decoys
    return cols, costs, m, pairs + 6.0 * cycles


# Beyond 32767 rows, where the linear relaxation is short of the optimum, the
# branch-and-bound proves the planted optimum (the neighbourhood search, whose
# dive could prove it too, is off, and so are the reductions, which solve
# each cycle apart once the pairs' singletons go).
def test_the_tree_proves_a_planted_optimum_beyond_32767_rows(tmp_path):
    cols, costs, m, optimum = planted_cycles()
    assert m > 32767
    path = tmp_path / "planted.txt"
    with open(path, "w") as f:
        f.write(f"{m} {len(cols)}\n")
        for c, w in zip(cols, costs):
            f.write(f"{w} {len(c)} " + " ".join(str(i + 1) for i in c) + "\n")
    relaxation = kov.lower_bound(path, parser="RAIL", time_limit=10)
    assert relaxation.bound <= optimum - 2
    res = kov.solve(cols, costs, time_limit=60, threads=2, improve=False, reduce=False)
    assert res.status == "optimal" and res.cost == optimum and res.lower_bound == optimum
    assert res.nodes > 1
    assert covers(cols, res.columns.tolist(), m)


def test_a_wide_solve_keeps_to_its_time_limit_and_reports_a_true_cover():
    rng = np.random.default_rng(4)
    m = 40000
    cols = [sorted(rng.choice(m, 25, replace=False).tolist()) for _ in range(6000)]
    seen = np.zeros(m, dtype=bool)
    for c in cols:
        seen[c] = True
    cols += [[int(i)] for i in np.flatnonzero(~seen)]
    costs = rng.integers(1, 10, size=len(cols)).astype(float).tolist()
    changes = []
    res = kov.solve(cols, costs, time_limit=2, threads=2,
                    on_improvement=lambda t, c, b: changes.append((t, c, b)))
    assert res.status == "time_limit" and res.seconds < 4
    assert covers(cols, res.columns.tolist(), m)
    assert res.cost == math.fsum(costs[j] for j in res.columns.tolist())
    assert changes and changes[-1][1] == res.cost
    costs_seen = [c for _, c, _ in changes if math.isfinite(c)]
    assert costs_seen == sorted(costs_seen, reverse=True)
    wide = _engine.wide_instance(np.cumsum([0] + [len(c) for c in cols]),
                                 np.concatenate([np.array(c) for c in cols]), m, np.array(costs))
    bound = kov.lower_bound(wide, res.columns, time_limit=2)
    assert bound.bound <= res.cost and bound.optimal in (True, False)


@pytest.mark.parametrize("kwargs, says", [
    ({"initial": [0]}, "row 400 is not covered"),
    ({"initial": [0, 1, 1]}, "column 1 is listed twice"),
    ({"initial": [250]}, "column index 250 is outside 0 to 99"),
])
def test_a_bad_initial_cover_of_a_wide_solve_is_named(kwargs, says):
    cols, m = blocks_instance(decoys=0)
    with pytest.raises(ValueError, match=says):
        kov.solve(cols, [1.0] * len(cols), time_limit=1, **kwargs)


def random_wide(seed, m=40000, n=3000, size=40):
    """Columns of `size` random rows of `m`, at costs 1 to 9, and a column
    of one row for each row no other covers: a cover the bound leaves open."""
    rng = np.random.default_rng(seed)
    cols = [sorted(rng.choice(m, size, replace=False).tolist()) for _ in range(n)]
    seen = np.zeros(m, dtype=bool)
    for c in cols:
        seen[c] = True
    cols += [[int(i)] for i in np.flatnonzero(~seen)]
    return cols, rng.integers(1, 10, size=len(cols)).astype(float).tolist(), m


# With `runs`, a wide solve runs its local searches in rounds after the
# bound: the same seed and thread count give the same cover, another seed
# searches otherwise, and a time limit still cuts it short.
def test_runs_of_a_wide_solve_repeat_for_their_seed():
    cols, costs, m = random_wide(5, m=33000, n=5000, size=30)
    first, again = (kov.solve(cols, costs, runs=2, threads=2, seed=7) for _ in range(2))
    other = kov.solve(cols, costs, runs=2, threads=2, seed=8, tight_bound=False)
    assert first.status == "done" and first.searches == 4 and first.lower_bound < first.cost
    assert first.columns.tolist() == again.columns.tolist() and first.cost == again.cost
    assert covers(cols, first.columns.tolist(), m) and covers(cols, other.columns.tolist(), m)
    assert first.history == [] or first.history[-1][1] == first.cost
    cut = kov.solve(cols, costs, runs=10**6, threads=2, time_limit=1)
    assert cut.status == "time_limit" and cut.seconds < 3


# The two Steiner triple instances beyond 32767 rows read with the sizes the
# manifest gives, plain and gzipped.
@pytest.mark.parametrize("name", ["sts729", "sts1215"])
def test_the_large_steiner_instances_read(tmp_path, name):
    path = INSTANCES / "sts" / f"{name}.txt"
    if not path.exists():
        pytest.skip("needs the shared instances")
    with open(INSTANCES / "MANIFEST.csv") as f:
        row = next(r for r in csv.DictReader(f) if r["name"] == name)
    for source in (path, gz_copy(path, tmp_path)):
        inst = kov.read_model(source).instance
        assert isinstance(inst, kov.WideInstance)
        assert (inst.num_rows, inst.num_cols, inst.nonzeros) == \
            (int(row["rows"]), int(row["cols"]), int(row["nnz"]))


def manifest():
    if not (INSTANCES / "MANIFEST.csv").exists():
        return []
    with open(INSTANCES / "MANIFEST.csv") as f:
        rows = list(csv.DictReader(f))
    found = []
    for row in rows:
        folder = "sts" if row["name"].startswith("sts") else \
            {"RAIL": "rail", "MPS": "mps"}.get(row["format"], "orlib")
        suffix = ".mps" if row["format"] == "MPS" else ".txt"
        found.append(pytest.param(row, INSTANCES / folder / (row["name"] + suffix),
                                  id=row["name"]))
    return found


# Every shared instance, gzipped, is told by its content and reads with the
# manifest's sizes, as a kov.Instance when it fits in one.
@pytest.mark.parametrize("row, path", manifest())
def test_every_shared_instance_reads_gzipped_without_its_format(tmp_path, row, path):
    packed = gz_copy(path, tmp_path, "instance")
    assert kov.detect_format(packed) == row["format"]
    inst = kov.read_model(packed).instance
    if int(row["rows"]) > kov.MAX_ROWS:
        shape = (inst.num_rows, inst.num_cols, inst.nonzeros)
    else:
        shape = (len(inst.rows), len(inst.cols), inst.cols.begs[-1])
    assert shape == (int(row["rows"]), int(row["cols"]), int(row["nnz"]))


# The command line: solve and verify a wide gzipped file, and refuse what
# the Lagrangian search alone could do with it.
def test_the_command_line_solves_and_verifies_a_wide_file(cli, tmp_path):
    cols, m = blocks_instance(blocks=90, decoys=500)
    path = tmp_path / "b.txt"
    with open(path, "w") as f:
        f.write(f"{m} {len(cols)}\n")
        for c in cols:
            f.write(f"2 {len(c)} " + " ".join(str(i + 1) for i in c) + "\n")
    packed = gz_copy(path, tmp_path)
    sol = tmp_path / "b.sol"
    r = cli("solve", packed, "--time-limit", "10", "--out", sol, "--verbose", "0")
    assert r.returncode == 0, r.stderr
    assert "cost:        180 (optimal)" in r.stdout
    v = cli("verify", packed, sol)
    assert v.returncode == 0 and v.stdout.startswith(f"valid: 90 columns cover all {m} rows")
    sol.write_text("180 " + " ".join(str(j) for j in range(89)) + "\n")
    v = cli("verify", path, sol)
    assert v.returncode == 1 and "row 35600 is not covered" in v.stdout
    r = cli("solve", packed, "--single")
    assert r.returncode == 2 and "--single takes instances of at most 32,767 rows" in r.stderr
    # The reductions alone solve it (each block has rows that its column
    # alone covers, which take it); without them, one search does.
    r = cli("solve", packed, "--runs", "1", "--threads", "1", "--no-tight-bound", "--verbose", "0",
            "--no-reduce")
    assert r.returncode == 0 and "cost:        180" in r.stdout, r.stderr
    assert "searches:    1 on 1 thread" in r.stdout
