"""Input checks beyond reading: how far an MPS model is from a covering
model, solution files of several lines, and the cost of an initial cover."""

from pathlib import Path

import pytest

import kov
from kov import _engine, checks

INSTANCES = Path(__file__).resolve().parents[2].parent / "shared" / "instances"

# Rows r1, r2 (G, right-hand side 1), binary columns x and y: a covering model.
COVERING = (Path(__file__).resolve().parents[1] / "data" / "models" / "covering.mps").read_text()


def write(tmp_path, text, name="model.mps"):
    path = tmp_path / name
    path.write_bytes(text if isinstance(text, bytes) else text.encode())
    return path


@pytest.mark.parametrize("edits, parts", [
    ([], None),
    # the model: a coefficient 2, a right-hand side 7 and x <= 1
    ([("x   obj  2   r1  1", "x   obj  2   r1  2"), ("rhs  r1  1", "rhs  r1  7")],
     "1 coefficient other than 1, 1 right-hand side other than 1"),
    ([(" G  r1\n G  r2", " E  r1\n E  r2")], "2 equality rows (E)"),
    ([(" G  r2", " L  r2"), ("  r2  1\nBOUNDS", "\nBOUNDS")],
     "1 less-or-equal row (L), 1 right-hand side other than 1"),
    ([(" UP bnd  x  1", " UP bnd  x  3"), (" BV bnd  y", " LO bnd  y  1")],
     "2 bounds other than binary"),
    ([("    M1  'MARKER'  'INTORG'\n", "")], "2 columns outside integer markers"),
    ([("ROWS", "OBJSENSE\n    MAX\nROWS")], "maximisation (OBJSENSE MAX)"),
])
def test_mps_model_warning_counts_what_the_covering_reading_changes(tmp_path, edits, parts):
    text = COVERING
    for old, new in edits:
        assert old in text
        text = text.replace(old, new)
    path = write(tmp_path, text)
    warning = checks.mps_model_warning(path=path)
    if parts is None:
        assert warning is None
        return
    assert warning == (f"{path} is not a set covering model: it has {parts}. kov solves its "
                       "covering relaxation: every row >= 1, binary columns.")


def test_mps_model_check_is_in_engine_with_every_count():
    counts = _engine.mps_model_check(path=str(INSTANCES / "mps" / "stein27.mps"))
    assert counts.pop("rhs") == 1   # the extra row: at least 13 of the columns
    assert not any(counts.values())


@pytest.mark.skipif(not (INSTANCES / "mps").exists(), reason="needs the shared MPS files")
@pytest.mark.parametrize("name, warned", [
    ("air03", "124 equality rows (E)"), ("air04", "823 equality rows (E)"),
    ("air05", "426 equality rows (E)"), ("nw04", "36 equality rows (E)"),
    ("stein27", "1 right-hand side other than 1"), ("stein45", "1 right-hand side other than 1"),
    ("fast0507", None), ("seymour", None),
])
def test_shared_mps_files(name, warned):
    warning = checks.mps_model_warning(path=INSTANCES / "mps" / f"{name}.mps")
    if warned is None:
        assert warning is None
    else:
        assert f"it has {warned}. kov solves its covering relaxation" in warning


def test_unreadable_mps_file_raises_value_error_with_escaped_name(tmp_path):
    missing = bytes(tmp_path) + b"/no\xff.mps"
    with pytest.raises(ValueError) as info:
        _engine.mps_model_check(path=missing)
    assert str(info.value) == "Cannot open file " + missing.decode("utf-8", "backslashreplace")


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
