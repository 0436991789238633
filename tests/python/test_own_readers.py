"""kov's own readers of every format: each fault in one line naming the file,
the line and the row or column as the file numbers them; memory bounded by
what the file holds; standard input and pipes."""

import gzip
import os
import resource
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import kov

ROOT = Path(__file__).resolve().parents[2]
SCP41 = ROOT / "examples" / "scp41.txt"


# (format, text, what the message says after "f.txt"). Rows and columns are
# numbered as the file numbers them: from 1 in SCP, RAIL and HS, by name in
# MPS, from 0 in CVRP.
FAULTS = [
    ("SCP", "3 2\n1 1\n1 1\n1 2\n", ": the file ends after 2 of 3 rows"),
    ("SCP", "3 2\n1\n", ": the file ends after 1 of 2 column costs"),
    ("SCP", "2 2\n1 1\n1 1\n1 3\n", ", line 4: a column of row 2 must lie in 1 to 2, not 3"),
    ("SCP", "2 2\n1 x\n", ", line 2: the cost of column 2 must be a number, not 'x'"),
    ("SCP", "1 1\nnan\n1 1\n", ", line 2: the cost of column 1 (nan) is not a number"),
    ("SCP", "1 1\ninf\n1 1\n", ", line 2: the cost of column 1 (inf) is infinite"),
    ("SCP", "1 1\n-2\n1 1\n", ", line 2: the cost of column 1 (-2) is negative"),
    ("SCP", "1 1\n1e400\n1 1\n", ", line 2: the cost of column 1 (1e400) is beyond double"),
    ("SCP", "1 2\n1 1e308\n1 1\n", ", line 2: with column 2 the costs add up to more than 1e+30"),
    ("SCP", "1 1\n1e31\n1 1\n", ", line 2: with column 1 the costs add up to more than 1e+30, "
                                "the most kov's single-precision search can hold"),
    ("SCP", "-5 2\n", ", line 1: the number of rows must lie in 0 to 2,147,483,647, not -5"),
    ("SCP", "2147483648 1\n", ", line 1: the number of rows must lie in 0 to 2,147,483,647"),
    ("SCP", "1 2 3\n", ", line 1: the first line should hold only the two counts"),
    ("SCP", "1 2\n1 1\n1 1\njunk\n", ", line 4: 'junk' follows the last of the 1 rows"),
    ("SCP", "1 2\n1 1\n2 2 2\n", ", line 3: row 1 lists column 2 twice"),
    ("SCP", "1 2\n1 1\n0\n", ", line 3: row 1 lists no column, so no cover exists"),
    ("RAIL", "3 4\n1 1 1\n1 2 1 2\n", ": the file ends after 2 of 4 columns"),
    ("RAIL", "2 1\n1 2 1 5\n", ", line 2: a row of column 1 must lie in 1 to 2, not 5"),
    ("RAIL", "2 1\n1 2 1\n", ", line 2: column 1 lists 1 of the 2 rows its count says"),
    ("RAIL", "2 1\n1 1 1 2\n", ", line 2: column 1 lists more than the 1 rows its count says"),
    ("RAIL", "2 1\n1 2 2 2\n", ", line 2: column 1 lists row 2 twice"),
    ("RAIL", "3 1\n1 2 1 2\n", ": row 3 is covered by no column, so no cover exists"),
    ("RAIL", "1 1\n1 1 1\n7\n", ", line 3: '7' follows the last of the 1 columns"),
    ("HS", "c x\np hs 3 2\n1 2\n", ": the file ends after 1 of 2 sets"),
    ("HS", "p hs 3 1\n1 4\n", ", line 2: an element of set 1 must lie in 1 to 3, not 4"),
    ("HS", "p hs 3 1\n1\n2\n", ", line 3: a set beyond the 1 the header says"),
    ("HS", "p sc 3 1\n1\n", ", line 1: the first line that is not a comment must be 'p hs"),
    ("HS", "p hs 3 1\n2 2\n", ", line 2: set 1 lists element 2 twice"),
    ("MPS", "NAME x\nROWS\n N obj\n G r1\nCOLUMNS\n x obj 1 r2 1\nRHS\n",
     ", line 6: column x names the undeclared row r2"),
    ("MPS", "NAME x\nROWS\n N obj\n G r1\n G r2\nCOLUMNS\n x obj 1 r1 1\nRHS\n r r1 1 r2 1\n",
     ": row r2 is covered by no column, so no cover exists"),
    ("MPS", "NAME x\nROWS\n N obj\n G r1\nCOLUMNS\n x obj -1 r1 1\n",
     ", line 6: the cost of column x (-1) is negative"),
    ("MPS", "NAME x\n", ": no ROWS line among the first 11 lines: not an MPS file"),
    ("CVRP", "2 1\n1 0.5 0\n", ", line 2: the cost of column 0 (1) is above its second cost"),
    ("CVRP", "2 1\n1 2 0 5\n", ", line 2: a row of column 0 must lie in 0 to 1, not 5"),
    ("CVRP", "2 1\n1 2 0 1\n0\n9\n", ", line 4: '9' follows the solution line"),
]


@pytest.mark.parametrize("fmt, text, says", FAULTS)
@pytest.mark.parametrize("compressed", [False, True])
def test_a_fault_is_one_line_naming_the_file_the_line_and_the_place(tmp_path, fmt, text, says,
                                                                    compressed):
    path = tmp_path / "f.txt"
    if compressed:
        with gzip.open(path, "wt") as f:
            f.write(text)
    else:
        path.write_text(text)
    with pytest.raises(ValueError) as err:
        kov.read_model(path, fmt)
    assert str(err.value).startswith(f"{path}{says}"), str(err.value)
    assert "\n" not in str(err.value) and "MPS" not in str(err.value).replace(str(path), "") \
        or fmt == "MPS"


# The command line gives the same one line, exit code 2, no traceback.
@pytest.mark.parametrize("fmt, text, says", [FAULTS[4], FAULTS[13], FAULTS[21], FAULTS[29]])
def test_the_command_line_gives_the_fault_in_one_line(cli, tmp_path, fmt, text, says):
    path = tmp_path / "f.txt"
    path.write_text(text)
    r = cli("solve", path, "--parser", fmt.lower(), "--time-limit", "1")
    assert r.returncode == 2
    assert r.stderr == f"kov solve: error: {path}{says}" + r.stderr.split(says, 1)[1]
    assert r.stderr.count("\n") == 1


def peak_of(code: str) -> tuple[subprocess.CompletedProcess, int]:
    """Runs Python `code` in a child process; its result and its own peak
    memory (bytes), which it prints last, whether the code raised or not."""
    wrapped = ("import resource, sys, traceback\ntry:\n    exec(sys.argv[1])\n"
               "except BaseException:\n    traceback.print_exc()\n"
               "print('peak', resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n")
    r = subprocess.run([sys.executable, "-c", wrapped, code], capture_output=True, text=True,
                       timeout=120)
    *rest, peak = r.stdout.splitlines()
    r.stdout = "\n".join(rest) + "\n"
    return r, int(peak.split()[1]) * 1024


# A file's claims cost no memory that its content does not fill: elements of
# an HS file that no set holds are left out (the cover names the file's
# element), and a line longer than any real one ends the reading at once.
def test_memory_follows_what_the_file_holds_not_what_it_claims(tmp_path):
    tiny = tmp_path / "claims.hgr"
    tiny.write_text("p hs 2000000000 1\n1999999999\n")
    r, peak = peak_of(f"import kov; r = kov.solve({str(tiny)!r}, time_limit=5, threads=1); "
                      "print(r.cost, r.columns.tolist(), r.status)")
    assert r.stderr == "" and r.stdout.split() == ["1.0", "[1999999998]", "optimal"]
    assert peak < 200e6
    long_line = tmp_path / "line.gz"
    with gzip.open(long_line, "wb", compresslevel=1) as f:
        chunk = b"1" * (1 << 24)
        f.write(b"p hs 9 1\n")
        for _ in range(12):   # 200 MB on one line, in about 200 kB
            f.write(chunk)
    r, peak = peak_of(f"import kov; kov.read_model({str(long_line)!r}, 'HS')")
    assert "more than 128 characters" in r.stderr.splitlines()[-1]
    assert peak < 200e6


def test_an_instance_beyond_the_memory_limit_says_what_it_needs(tmp_path):
    path = tmp_path / "big.txt"
    path.write_text("2 3\n1 1 1\n2 1 2\n2 1 2\n")
    with pytest.raises(RuntimeError, match=r"big\.txt: the instance needs \d+ bytes of memory "
                                           r"\(4 nonzeros in 3 columns and 2 rows\), more than "
                                           r"the 100 bytes this process may use"):
        kov._engine.read_file(str(path), "SCP", memory_limit=100)


# Standard input ("-") and a pipe read as a file does, gzip included, the
# format told from the content; messages name standard input.
@pytest.mark.parametrize("compressed", [False, True])
def test_standard_input_and_pipes_read_as_files(cli, tmp_path, compressed):
    data = SCP41.read_bytes()
    if compressed:
        data = gzip.compress(data)
    r = subprocess.run([sys.executable, "-m", "kov", "solve", "-", "--threads", "1", "--runs",
                        "1", "--verbose", "0"], input=data, capture_output=True, timeout=120)
    assert r.returncode == 0, r.stderr
    assert b"cost:        429" in r.stdout
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    writer = threading.Thread(target=lambda: fifo.write_bytes(data))
    writer.start()
    found = kov.solve(fifo, threads=1, runs=1)
    writer.join()
    assert found.cost == 429
    r = subprocess.run([sys.executable, "-m", "kov", "solve", "-", "--parser", "scp"],
                       input=b"1 1\nx\n1 1\n",
                       capture_output=True, timeout=60)
    assert r.returncode == 2
    assert r.stderr.decode().startswith("kov solve: error: standard input, line 2: the cost of "
                                        "column 1 must be a number")


@pytest.mark.parametrize("path, error, says", [
    ("/nonexistent/x.txt", FileNotFoundError, "/nonexistent/x.txt does not exist"),
    ("/tmp", IsADirectoryError, "/tmp is a directory, not an instance file"),
])
def test_a_path_that_is_no_file_is_named_alike_everywhere(cli, path, error, says):
    with pytest.raises(error, match=says):
        kov.solve(path)
    r = cli("solve", path)
    assert r.returncode == 2 and says in r.stderr
