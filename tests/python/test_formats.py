"""Format detection by content: every shared instance, the repository's own
test files, and files that fit no format or more than one."""

from pathlib import Path

import pytest

import kov
from kov import formats

ROOT = Path(__file__).resolve().parents[2]
INSTANCES = ROOT.parent / "shared" / "instances"
DATA = ROOT / "tests" / "data" / "fuzz"
FORMAT_OF_FOLDER = {"orlib": "SCP", "sts": "SCP", "rail": "RAIL", "mps": "MPS"}
NOT_INSTANCES = {"README-orlib-scpinfo.txt", "README-sts-original.txt", "miplib3.cat"}


def shared_files():
    if not INSTANCES.exists():
        return []
    return sorted(p for p in INSTANCES.glob("*/*") if p.parent.name in FORMAT_OF_FOLDER)


@pytest.mark.skipif(not INSTANCES.exists(), reason="needs the shared instances")
def test_every_shared_instance_is_told_by_its_content():
    wrong = {}
    for path in shared_files():
        if path.name in NOT_INSTANCES:
            with pytest.raises(kov.FormatError, match="tried MPS: .*; SCP: .*; RAIL: .*; CVRP: "):
                kov.detect_format(path)
        elif (found := kov.detect_format(path)) != FORMAT_OF_FOLDER[path.parent.name]:
            wrong[path.name] = found
    assert not wrong


@pytest.mark.parametrize("name, expected", [
    ("scp/sts9.txt", "SCP"),
    ("scp/small_crlf.txt", "SCP"),
    ("rail/small.txt", "RAIL"),          # hexadecimal costs, digits followed by letters
    ("rail/rail507_head.txt", "RAIL"),   # would read as CVRP too, but for its counts
    ("cvrp/small.txt", "CVRP"),
    ("cvrp/crlf.txt", "CVRP"),
    ("mps/small.mps", "MPS"),
    ("mps/stein27_head.mps", "MPS"),     # comment lines before ROWS
])
def test_repository_files_are_told_by_their_content(name, expected):
    assert kov.detect_format(DATA / name) == expected


@pytest.mark.parametrize("text, message", [
    ("2 0\n\n", "it reads as RAIL and as CVRP; name the format"),   # no columns: any reading
    ("hello world\n", "tried MPS: no ROWS line"),
    ("", "SCP: the first line is not the two counts m n"),
    ("2 2\n1 1\n2\n1\n1 2\n", "SCP: .* where row 2's count should be"),   # a row short
    ("2 2\n1 1\n1 2\n3\n", "SCP: row 1's count line holds 2 values, not 1"),
    ("2 2\n1 1 9\n1 1 2\n", "RAIL: row 9 is outside 1 to 2"),
    ("2 1\n3 2 0 1\n", "CVRP: column line 1's first cost is above its second"),
    ("NAME x\nROWS\n N obj\nENDATA\n", "MPS: no COLUMNS line after ROWS"),
])
def test_a_file_that_fits_no_format_or_several_is_refused(tmp_path, text, message):
    path = tmp_path / "f.txt"
    path.write_text(text)
    with pytest.raises(kov.FormatError, match=message):
        kov.detect_format(path)


def rail_text(columns, rows_per_column, broken_last=False, rows=None):
    lines = [f"{rows or rows_per_column} {columns}"]
    for j in range(columns):
        rows = [1 + (j + k) % rows_per_column for k in range(rows_per_column)]
        count = rows_per_column + (1 if broken_last and j == columns - 1 else 0)
        lines.append(f"1 {count} " + " ".join(map(str, rows)))
    return "\n".join(lines) + "\n"


def scp_text(rows, columns):
    lines = [f"{rows} {columns}", " ".join(["1"] * columns)]
    for i in range(rows):
        lines += ["1", str(1 + i % columns)]
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("text, expected", [
    # Told by the head: its many lines each count the numbers after them,
    # even though the end, never read, breaks that.
    (rail_text(400, 5, broken_last=True), "RAIL"),
    # The same where the rows listed stay below the last, so that the head
    # reads as CVRP too.
    (rail_text(2000, 2, broken_last=True, rows=50), "RAIL"),
    (scp_text(400, 10), "SCP"),
    # The head's 30 lines read as RAIL and as SCP costs: the whole file decides.
    (rail_text(30, 40), "RAIL"),
    ("2 1\n" + "1 " * 2000 + "\n1\n1\n1\n1\n", "SCP"),   # no line ends in the head
])
def test_a_large_file_is_told_by_its_head(tmp_path, monkeypatch, text, expected):
    monkeypatch.setattr(formats, "_HEAD_BYTES", 1000)
    path = tmp_path / "f.txt"
    path.write_text(text)
    assert len(text) > 1000
    assert kov.detect_format(path) == expected


def test_cli_needs_no_parser_and_an_explicit_one_wins(cli, tmp_path):
    sol = tmp_path / "sol.txt"
    r = cli("solve", DATA / "cvrp/small.txt", "--verbose", "1", "--out", sol)
    assert r.returncode == 0 and "rows, 3 columns (CVRP)" in r.stdout, r.stderr
    assert cli("verify", DATA / "cvrp/small.txt", sol).returncode == 0
    # ambiguous without a parser, read as asked with one
    ambiguous = tmp_path / "none.txt"
    ambiguous.write_text("0 0\n\n")
    r = cli("solve", ambiguous, "--verbose", "1", "--parser", "RAIL")
    assert r.returncode == 0 and "0 rows, 0 columns (RAIL)" in r.stdout, r.stderr


@pytest.mark.parametrize("text", ["2 0\n\n", "not an instance\n"])
@pytest.mark.parametrize("command", ["solve", "verify"])
def test_cli_refuses_an_unknown_format_in_one_line(cli, tmp_path, text, command):
    path = tmp_path / "f.txt"
    path.write_text(text)
    (tmp_path / "sol.txt").write_text("0\n")
    args = [path] + ([tmp_path / "sol.txt"] if command == "verify" else [])
    r = cli(command, *args)
    assert r.returncode == 2
    lines = r.stderr.strip().splitlines()
    assert len(lines) == 1 and lines[0].startswith(f"kov {command}: error: cannot tell the format")
