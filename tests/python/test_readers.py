"""Reading instance files from Python: errors, console lines, initial
solutions, unit costs, and every benchmark instance of ../shared/instances."""

import csv
from pathlib import Path

import pytest

import kov

INSTANCES = Path(__file__).resolve().parents[2].parent / "shared" / "instances"


def env_for(parser, path, verbose=0, initsol=""):
    env = kov.Environment()
    env.parser, env.inst_path, env.verbose, env.initsol_path = parser, str(path), verbose, initsol
    return env


@pytest.fixture
def write(tmp_path):
    def write(text, name="input.txt"):
        path = tmp_path / name
        path.write_text(text)
        return str(path)
    return write


@pytest.mark.parametrize("parser, text, error, message", [
    ("SCP", "1 2\n1 1\n2 1\n", ValueError, "Invalid file format: not a SCP instance?"),
    ("SCP", "1 -2\n", ValueError, "cannot create std::vector larger than max_size()"),
    ("RAIL", "70000 10\n", IndexError, "Out of range parsing 70000 10 (as s)"),
    ("RAIL", "3 1\n1 2 1\n", ValueError, "Invalid file format: not a RAIL instance?"),
    ("CVRP", "3 1\n2 1 0\n", ValueError, "Invalid file format: not a CVRP instance?"),
    ("MPS", "NAME x\n", ValueError, "Invalid file format: not a MPS instance?"),
    ("MPS", "ROWS\n N obj\nCOLUMNS\n x obj inf\n x obj -inf\nRHS\n", IndexError,
     "Out of range parsing -inf (as f)"),
    ("scp", "", RuntimeError, "Parser does not exists."),
])
def test_reader_errors_reach_python_as_their_exception(write, parser, text, error, message):
    with pytest.raises(error) as info:
        kov.parse_inst_and_initsol(env_for(parser, write(text)))
    assert str(info.value) == message


def test_missing_file_is_named_after_the_announcement(tmp_path, capfd):
    path = tmp_path / "missing.txt"
    with pytest.raises(ValueError, match=f"^Cannot open file {path}$"):
        kov.parse_inst_and_initsol(env_for("SCP", path, verbose=1))
    assert capfd.readouterr().out == f"KOV> Parsing SCP instance from {path}\n\n"
    with pytest.raises(ValueError) as info:
        kov.parse_inst_and_initsol(kov.Environment())
    assert str(info.value) == "Cannot open file "
    assert capfd.readouterr().out == "KOV> Parsing RAIL instance from \n\n"


@pytest.mark.parametrize("parser, text", [
    ("RAIL", "2 1\n1 2 1 2\n"),
    ("RAIL", "2 1\n1 3 1 2\n"),
    ("RAIL!", "2 1\n1 2 1 2\n"),
])
def test_verbose_zero_prints_nothing(write, capfd, parser, text):
    try:
        kov.parse_inst_and_initsol(env_for(parser, write(text), verbose=0))
    except (ValueError, RuntimeError):
        pass
    assert capfd.readouterr() == ("", "")


def test_verbose_lines(write, capfd):
    path = write("2 3\n1 1 1\n2 1 2\n3 2 1 2\n")
    data = kov.parse_inst_and_initsol(env_for("RAIL", path, verbose=1))
    assert capfd.readouterr().out == \
        f"KOV> Parsing RAIL instance from {path}\n\nKOV> Instance size: 2 x 3.\n"
    assert data.inst.rows == [[0, 2], [1, 2]]
    with pytest.raises(RuntimeError):
        kov.parse_inst_and_initsol(env_for("RAIL ", path, verbose=1))
    assert capfd.readouterr().out == "KOV> Parser RAIL  does not exists.\n\n"


CVRP = "2 3\n1.5 2 0\n2.5 3 1\n4 4 0 1\n0 1\n"


@pytest.mark.parametrize("initsol, unit, idxs, cost, costs", [
    (None, False, [0, 1], 4.0, [1.5, 2.5, 4.0]),
    (None, True, [0, 1], 2.0, [1.0, 1.0, 1.0]),
    ("12.5 3 7\n0 0\n", False, [3, 7], 12.5, [1.5, 2.5, 4.0]),
    ("12.5 3 7\n", True, [3, 7], 2.0, [1.0, 1.0, 1.0]),
    ("9", False, [], 9.0, [1.5, 2.5, 4.0]),
])
def test_initial_solutions_and_unit_costs(write, initsol, unit, idxs, cost, costs):
    env = env_for("CVRP", write(CVRP, "inst.txt"))
    if initsol is not None:
        env.initsol_path = write(initsol, "sol.txt")
    env.use_unit_costs = unit
    data = kov.parse_inst_and_initsol(env)
    assert (data.init_sol.idxs, data.init_sol.cost, data.inst.costs) == (idxs, cost, costs)


def test_unit_costs_without_initial_solution_keep_cost_zero(write):
    env = env_for("SCP", write("1 2\n5 7\n1\n2\n"))
    env.use_unit_costs = True
    data = kov.parse_inst_and_initsol(env)
    assert (data.inst.costs, data.init_sol.idxs, data.init_sol.cost) == ([1.0, 1.0], [], 0.0)


@pytest.mark.parametrize("text, error, message", [
    ("", ValueError, "Invalid argument parsing f"),
    ("1 2 x\n", ValueError, "Invalid argument parsing  x (as i)"),
    ("1 99999999999\n", IndexError, "Out of range parsing  99999999999 (as i)"),
])
def test_bad_initial_solution_files(write, text, error, message):
    env = env_for("SCP", write("1 1\n1\n1\n1\n", "inst.txt"), initsol=write(text, "sol.txt"))
    with pytest.raises(error) as info:
        kov.parse_inst_and_initsol(env)
    assert str(info.value) == message
    env.initsol_path = str(Path(env.initsol_path).with_name("missing.txt"))
    with pytest.raises(ValueError, match="^Cannot open file .*missing.txt$"):
        kov.parse_inst_and_initsol(env)


def manifest():
    with open(INSTANCES / "MANIFEST.csv") as f:
        for row in csv.DictReader(f):
            folder = {"RAIL": "rail", "MPS": "mps"}.get(row["format"], "orlib")
            if row["name"].startswith("sts"):
                folder = "sts"
            suffix = ".mps" if row["format"] == "MPS" else ".txt"
            yield pytest.param(row, INSTANCES / folder / (row["name"] + suffix), id=row["name"])


# Row indices are 16-bit: the two largest Steiner triple instances have more
# rows than an instance can hold, and their first line is out of range.
@pytest.mark.parametrize("row, path", list(manifest()))
def test_benchmark_instance_reads_with_manifest_sizes(row, path):
    env = env_for(row["format"], path)
    if int(row["rows"]) > 32767:
        with pytest.raises(IndexError, match=r"^Out of range parsing \d+ \d+ *\(as s\)$"):
            kov.parse_inst_and_initsol(env)
        return
    inst = kov.parse_inst_and_initsol(env).inst
    cols = inst.cols
    assert (len(inst.rows), len(cols), cols.begs[-1], len(inst.costs)) == \
        (int(row["rows"]), int(row["cols"]), int(row["nnz"]), int(row["cols"]))
    inst.prepare()


def test_fast0507_in_mps_is_rail507():
    rail = kov.parse_inst_and_initsol(env_for("RAIL", INSTANCES / "rail" / "rail507.txt")).inst
    mps = kov.parse_inst_and_initsol(env_for("MPS", INSTANCES / "mps" / "fast0507.mps")).inst
    assert rail.costs == mps.costs
    assert rail.rows == mps.rows
    # Both readers keep the rows of a column in file order, which differs.
    begs = rail.cols.begs
    assert begs == mps.cols.begs
    rail_idxs, mps_idxs = rail.cols.idxs, mps.cols.idxs
    assert all(sorted(rail_idxs[a:b]) == sorted(mps_idxs[a:b]) for a, b in zip(begs, begs[1:]))


# Byte sequences that are not UTF-8 (a lone byte, a stray continuation, a cut
# sequence, a surrogate, beyond U+10FFFF, an overlong form) and one that is.
JUNK = [b"\xdf", b"\xff\xfe", b"\xc3(", b"\xe2\x82", b"\xed\xa0\x80", b"\xf4\x90\x80\x80",
        b"\xc0\xaf", "é€𝄞".encode()]


@pytest.mark.parametrize("junk", JUNK, ids=lambda b: b.hex())
@pytest.mark.parametrize("parser, text, error, message", [
    ("SCP", b"2 #\n", ValueError, "Invalid argument parsing  # (as i)"),
    ("RAIL", b"70000# 1\n", IndexError, "Out of range parsing 70000# 1 (as s)"),
    ("CVRP", b"#\n", ValueError, "Invalid argument parsing # (as s)"),
    ("MPS", b"ROWS\n N obj\n G r\nCOLUMNS\n x obj 1 r# 1\nRHS\n", ValueError,
     "Invalid file format: line 5 of the MPS file names the undeclared row r#."),
    ("init_sol", b"1 #\n", ValueError, "Invalid argument parsing  # (as i)"),
], ids=["SCP", "RAIL", "CVRP", "MPS", "init_sol"])
def test_bytes_that_are_not_utf8_are_shown_escaped(tmp_path, junk, parser, text, error,
                                                   message):
    # The message quotes the file byte for byte; Python shows what is not
    # UTF-8 as its own "backslashreplace" decoding does, in the reader's type.
    path = tmp_path / "input"
    path.write_bytes(text.replace(b"#", junk))
    env = env_for(parser, path)
    if parser == "init_sol":
        env = env_for("SCP", write_scp(tmp_path), initsol=str(path))
    with pytest.raises(error) as info:
        kov.parse_inst_and_initsol(env)
    assert str(info.value) == message.replace("#", junk.decode("utf-8", "backslashreplace"))


def write_scp(tmp_path):
    path = tmp_path / "inst.txt"
    path.write_text("1 1\n1\n1\n1\n")
    return str(path)


def test_file_names_that_are_not_utf8(tmp_path):
    missing = bytes(tmp_path) + b"/no\xff\xfe.txt"
    env = env_for("SCP", "")
    env.inst_path = missing
    with pytest.raises(ValueError) as info:
        kov.parse_inst_and_initsol(env)
    assert str(info.value) == "Cannot open file " + missing.decode("utf-8", "backslashreplace")
    existing = bytes(tmp_path) + b"/inst\xdf.txt"
    with open(existing, "wb") as f:
        f.write(b"1 1\n1\n1\n1\n")
    env.inst_path = existing
    assert kov.parse_inst_and_initsol(env).inst.costs == [1.0]
