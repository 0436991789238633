"""Input checks beyond reading: an MPS model read as the covering model it
states, solution files of several lines, and the cost of an initial cover."""

import gzip
from pathlib import Path

import pytest

import kov
from kov import _engine

INSTANCES = Path(__file__).resolve().parents[2].parent / "shared" / "instances"

# Rows r1, r2 (G, right-hand side 1), binary columns x and y: a covering model.
COVERING = (Path(__file__).resolve().parents[1] / "data" / "models" / "covering.mps").read_text()


def write(tmp_path, text, name="model.mps"):
    path = tmp_path / name
    path.write_bytes(text if isinstance(text, bytes) else text.encode())
    return path


# (edits of the covering model, rows kept, rows dropped, what the warning
# says it has; None: a set covering model, no warning).
@pytest.mark.parametrize("edits, rows, dropped, parts", [
    ([], 2, 0, None),
    # Coefficients and right-hand side 2: still "one of its columns".
    ([("x   obj  2   r1  1", "x   obj  2   r1  2"), ("y   obj  1   r1  1", "y   obj  1   r1  2"),
      ("rhs  r1  1", "rhs  r1  2")], 2, 0, None),
    # x counts 2, y 1, the right-hand side 2: y alone does not do.
    ([("x   obj  2   r1  1", "x   obj  2   r1  2"), ("rhs  r1  1", "rhs  r1  2")], 2, 0,
     "1 row that needs more than one of its columns, taken as >= 1"),
    ([(" G  r1\n G  r2", " E  r1\n E  r2")], 2, 0, "2 equality rows (E) taken as >= 1"),
    # -x - y <= -1 is x + y >= 1.
    ([(" G  r1", " L  r1"), ("x   obj  2   r1  1", "x   obj  2   r1  -1"),
      ("y   obj  1   r1  1", "y   obj  1   r1  -1"), ("rhs  r1  1", "rhs  r1  -1")], 2, 0, None),
    # Rows no cover can violate: x + y >= -3, x + 2 y <= 3, and x + y <= 1,
    # which only two columns could break, beside one covering row.
    ([("rhs  r1  1", "rhs  r1  -3")], 1, 1, None),
    ([(" G  r2", " L  r2"), ("  r2  1\nBOUNDS", "  r2  3\nBOUNDS")], 1, 1, None),
    ([(" G  r2", " L  r2")], 1, 1, None),
    ([(" N  obj", " N  obj\n N  free")], 2, 1, None),
    ([(" UP bnd  x  1", " UP bnd  x  3"), (" BV bnd  y", " LO bnd  y  1")], 2, 0,
     "2 bounds other than binary"),
    ([("    M1  'MARKER'  'INTORG'\n", "")], 2, 0, "2 continuous columns taken as binary"),
    ([("ROWS", "OBJSENSE\n    MAX\nROWS")], 2, 0, "maximisation (OBJSENSE MAX), minimised"),
    ([("rhs  r1  1", "rhs  r1  1  obj  5")], 2, 0, "1 constant term of the objective, dropped"),
])
def test_an_mps_model_is_read_as_the_covering_model_it_states(tmp_path, edits, rows, dropped,
                                                              parts):
    text = COVERING
    for old, new in edits:
        assert old in text
        text = text.replace(old, new)
    path = write(tmp_path, text)
    model = kov.read_model(path)
    assert (model.rows, model.mps["dropped_rows"]) == (rows, dropped)
    if parts is None:
        assert model.warning() is None and model.mps["covering"]
    else:
        assert model.warning() == (f"{path} is not a set covering model: it has {parts}. kov "
                                   "solves its covering relaxation, and its bound and status "
                                   "are that relaxation's.")


# x + y <= 1 beside the two rows x and y cover alone: two columns break it,
# and a cover needs both: kov leaves it out of the relaxation and says so.
def test_a_row_that_only_limits_its_columns_is_left_out_and_said(tmp_path):
    path = write(tmp_path, "NAME m\nROWS\n N obj\n G a\n G b\n L lim\nCOLUMNS\n"
                           " x obj 1 a 1 lim 1\n y obj 1 b 1 lim 1\nRHS\n r a 1 b 1 lim 1\n")
    model = kov.read_model(path)
    assert model.rows == 2
    assert "1 row that only limits its columns, left out" in model.warning()


@pytest.mark.skipif(not (INSTANCES / "mps").exists(), reason="needs the shared MPS files")
@pytest.mark.parametrize("name, rows, warned", [
    ("mps/air03.mps", 124, "124 equality rows (E) taken as >= 1"),
    ("mps/nw04.mps", 36, "36 equality rows (E) taken as >= 1"),
    ("mps/stein27.mps", 118, "1 row that needs more than one of its columns, taken as >= 1"),
    ("mps/fast0507.mps", 507, None), ("mps/seymour.mps", 4944, None),
    ("rail-cores/core2536-691.mps.gz", 2536, None), ("rail-cores/core2586-950.mps.gz", 2586, None),
    ("rail-cores/core4284-1064.mps.gz", 4284, None),
    ("rail-cores/core4872-1529.mps.gz", 4872, None),
])
def test_shared_mps_files(name, rows, warned):
    model = kov.read_model(INSTANCES / name)
    assert model.rows == rows
    if warned is None:
        assert model.warning() is None
    else:
        assert f"it has {warned}. kov solves its covering relaxation" in model.warning()
    if name.startswith("rail-cores"):
        assert model.dropped_line() == "3 rows that no cover can violate were dropped"


# The warning is the same from the plain file and its gzipped copy, from
# kov.solve and the command line; strictness makes it an error.
def test_a_relaxed_model_warns_alike_from_mps_and_mps_gz_and_strict_refuses(tmp_path, cli):
    text = COVERING.replace(" G  r1\n G  r2", " E  r1\n E  r2")
    plain = write(tmp_path, text)
    packed = tmp_path / "model.mps.gz"
    packed.write_bytes(gzip.compress(text.encode()))
    for path in (plain, packed):
        with pytest.warns(UserWarning, match=f"{path} is not a set covering model: it has 2 "
                                             r"equality rows \(E\) taken as >= 1"):
            kov.solve(path, runs=1, threads=1)
        with pytest.raises(ValueError, match="Refused: strict"):
            kov.solve(path, runs=1, threads=1, strict=True)
        r = cli("solve", path, "--runs", "1", "--threads", "1", "--verbose", "0")
        assert r.returncode == 0 and "warning: " + str(path) + " is not a set covering" in r.stderr
        r = cli("solve", path, "--strict")
        assert r.returncode == 2 and "(refused under --strict)" in r.stderr


@pytest.mark.parametrize("text, result", [
    ("3 0 1\n", (3.0, [0, 1], 0)),
    ("3 0 1\n\n  \n", (3.0, [0, 1], 0)),
    ("3.25 0 1\n4 0\n", (3.25, [0, 1], 1)),
    ("100.00000149011612 7", (100.00000149011612, [7], 0)),
    ("", "it is empty; it should hold the cost, then the 0-based columns"),
    ("\n3 0 1\n", "its first line is blank; it should hold the cost"),
    ("abc 1 2\n", "it states the cost 'abc', which is not a number"),
    ("3 1 x2\n", "it lists 'x2' as column 2, which is not a whole number"),
    ("3 1 9999999999\n", "it lists '9999999999' as column 2, outside the 32-bit range"),
    ("\x00\x01\x02garbage\xff" * 40, "it is not a text file"),
])
def test_read_solution_file_names_the_fault(tmp_path, text, result):
    path = tmp_path / "sol.txt"
    path.write_bytes(text.encode("latin-1"))
    if isinstance(result, tuple):
        assert _engine.read_solution_file(path=str(path)) == result
    else:
        with pytest.raises(_engine.SolutionFileError, match="^" + result.replace("(", r"\(")):
            _engine.read_solution_file(path=str(path))


def small_instance():
    inst = kov.Instance()
    for rows, cost in [([0, 1], 3.0), ([1, 2], 2.0), ([0, 2], 2.5)]:
        inst.add(rows, cost)
    inst.prepare()
    return inst


def test_initial_solution_cost_is_the_cost_run_takes():
    sol = kov.Solution()
    sol.idxs, sol.cost = [2, 0], 1.0
    assert _engine.initial_solution_cost(instance=small_instance(), solution=sol) == 5.5
    env = kov.Environment()
    env.verbose = 0
    assert kov.run(env, small_instance(), sol).sol.cost <= 5.5


@pytest.mark.parametrize("idxs, spoil, message", [
    ([0], None, "Invalid initial solution: row 2 is not covered by its columns."),
    ([0, 1, 0], None, "Invalid initial solution: column 0 is listed twice."),
    ([0, 1], lambda inst: setattr(inst, "costs", [1.0]), "Invalid instance: 1 costs for 3 columns."),
])
def test_initial_solution_cost_rejects(idxs, spoil, message):
    inst = small_instance()
    if spoil:
        spoil(inst)
    sol = kov.Solution()
    sol.idxs = idxs
    with pytest.raises(ValueError, match="^" + message.replace("(", r"\(") + "$"):
        _engine.initial_solution_cost(instance=inst, solution=sol)


def test_read_initial_solution_reads_the_first_line(tmp_path):
    sol = _engine.read_initial_solution(path=str(write(tmp_path, "4.5 3 1\n7 7\n", "s.txt")))
    assert (sol.idxs, sol.cost) == ([3, 1], 4.5)
    with pytest.raises(IndexError, match=r"^Out of range parsing  9999999999 \(as i\)$"):
        _engine.read_initial_solution(path=str(write(tmp_path, "1 9999999999\n", "s.txt")))


def test_instance_shape_counts_without_converting():
    inst = small_instance()
    assert _engine.instance_shape(instance=inst) == (len(inst.rows), len(inst.cols),
                                                     len(inst.cols.idxs))
