"""Which reader an instance file needs, told by its content.

Each format is checked against the whole file with the line rules of its
reader: MPS by its sections (a ``ROWS`` line among the first 11 lines that are not
``*`` comments, a ``COLUMNS`` line after it); SCP by the column costs followed by row blocks,
each a count alone on its line and that many column numbers from 1 to n; RAIL
by one line per column, a cost, a count and exactly that many row numbers from
1 to m; CVRP by one line per column, two costs (the first not above the
second) and row numbers from 0 to m - 1, then a line of column numbers. The
file's format is the one check that passes; a file with columns that passes
both RAIL and CVRP is RAIL (every second number counts the rows after it,
which in a CVRP file would be chance).

An HS file (the hitting-set format of the PACE 2025 challenge) starts, after
``c`` comment lines, with a line ``p hs <elements> <sets>``; each later line
lists the elements of one set, from 1. A gzip-compressed file is checked on
what it decompresses to.

A large file is first checked on its head (its first 64 KiB, whole lines): a
rule broken there is broken in the file, so when the head leaves one format
standing, that is the answer, and a million-column file costs a few
milliseconds instead of several times its size in memory (the readers then
check the whole file as they read it). A head that reads
as RAIL over more than 100 lines is RAIL even though it also reads as the
costs of an SCP file. Only when the head leaves several formats standing
otherwise is the whole file checked, up to 64 MiB; a larger one must then
name its format.
"""

from __future__ import annotations

import gzip
import os
import re
from typing import IO, Any

from .checks import display_path

FORMATS = ("MPS", "SCP", "RAIL", "CVRP", "HS")

_INTEGER = re.compile(rb"[+-]?\d+")
_HEAD_BYTES = 1 << 16
# The most a file is read in whole to tell its format, when its head leaves
# several standing: beyond, the format must be named.
_WHOLE_BYTES = 64 << 20
_HEAD_RAIL_LINES = 100
_MPS_HEAD_LINES = 11
_COLUMNS_LINE = re.compile(rb"^[ \t\v\f]*COLUMNS[ \t\v\f\r]*$", re.MULTILINE)


def is_gzip(path: str | bytes | os.PathLike[Any]) -> bool:
    """Whether the file at `path` starts as a gzip stream does."""
    with open(path, "rb") as file:
        return file.read(2) == b"\x1f\x8b"


def open_instance(path: str | bytes | os.PathLike[Any]) -> IO[bytes]:
    """The file at `path` for reading its bytes, decompressed when it is gzip."""
    if is_gzip(path):
        return gzip.GzipFile(path, "rb")  # type: ignore[return-value]
    return open(path, "rb")


class FormatError(ValueError):
    """The format of a file could not be told: no format fits, or several do."""


class _Misfit(Exception):
    """Why a file does not fit one format."""


class _HeadEnds(Exception):
    """The head of a file ended before a check could finish: so far it fits."""


def detect_format(path: str | bytes | os.PathLike[Any], *, head_only: bool = False) -> str:
    """Returns the name of the reader ("MPS", "SCP", "RAIL", "CVRP" or "HS")
    whose format `path` follows, compressed or not. Raises FormatError naming the formats tried when
    none or more than one fits, and OSError when the file cannot be read.
    With `head_only`, only the head is read: several formats that it leaves
    standing are a FormatError."""
    try:
        with open_instance(path) as file:
            data = file.read(_HEAD_BYTES + 1)
            whole = len(data) <= _HEAD_BYTES
            if not whole and b"\n" not in data:
                raise FormatError(f"cannot tell the format of {display_path(path)}: its first "
                                  f"{_HEAD_BYTES:,} bytes hold no line end; name the format")
            if not whole:
                # Whole lines only; the split's last piece is then empty, not a line.
                data = data[:data.rfind(b"\n") + 1]
            fits, misfits = _fitting(data, head=not whole)
            if len(fits) > 1 and not whole and not head_only:
                file.seek(0)
                data = file.read(_WHOLE_BYTES + 1)
                if len(data) > _WHOLE_BYTES:
                    raise FormatError(f"cannot tell the format of {display_path(path)}: its start "
                                      f"reads as {' and as '.join(fits)}; name the format")
                fits, misfits = _fitting(data, head=False)
    except EOFError:
        raise FormatError(f"cannot tell the format of {display_path(path)}: the compressed file "
                          "is cut short") from None
    if len(fits) == 1:
        return fits[0]
    if fits:
        raise FormatError(f"cannot tell the format of {display_path(path)}: it reads as "
                          f"{' and as '.join(fits)}; name the format")
    tried = "; ".join(f"{name}: {why}" for name, why in misfits.items())
    raise FormatError(f"cannot tell the format of {display_path(path)} (tried {tried})")


def _fitting(data: bytes, head: bool) -> tuple[list[str], dict[str, str]]:
    """The formats `data` fits, and why it does not fit the others; with
    `head`, `data` is the start of a longer file and may end anywhere."""
    lines = data.split(b"\n")
    if head or lines[-1] == b"":
        # A head's last piece is no line; nor is what follows the file's final
        # line feed.
        lines.pop()
    misfits = {}
    for name, check in _CHECKS:
        try:
            check(data, lines, head)
        except _Misfit as why:
            misfits[name] = str(why)
        except _HeadEnds:
            pass
    fits = [name for name in FORMATS if name not in misfits]
    if "RAIL" in fits and "CVRP" in fits and _header(lines)[1] > 0:
        # Read as CVRP, every column's second cost would equal its number of
        # rows; read as RAIL, that is what the number says.
        fits.remove("CVRP")
    if head and fits == ["SCP", "RAIL"] and len(lines) > _HEAD_RAIL_LINES:
        # The head of a RAIL file reads as the costs of an SCP file, which
        # only the file's end could refute; but that the second number of
        # every one of so many lines counts the numbers after it would be
        # chance in an SCP file.
        fits = ["RAIL"]
    return fits, misfits


def _shown(token: bytes) -> str:
    return repr(token[:20].decode(errors="replace"))


def _int(token: bytes, what: str, leading: bool = False) -> int:
    found = (_INTEGER.match if leading else _INTEGER.fullmatch)(token)
    if not found or len(found.group()) > 30:
        raise _Misfit(f"{what} {_shown(token)} is not an integer kov reads")
    return int(found.group())


def _ints(tokens: list[bytes], low: int, high: int, what: str, leading: bool = False) -> None:
    """Checks that every token is an integer from `low` to `high`; with
    `leading`, the digits a token starts with, as the RAIL reader takes them."""
    try:
        values = list(map(int, tokens)) if all(len(t) <= 30 for t in tokens) else []
    except ValueError:
        values = []
    if len(values) != len(tokens):
        values = [_int(t, what, leading) for t in tokens]
    if values and (min(values) < low or max(values) > high):
        bad = next(v for v in values if not low <= v <= high)
        raise _Misfit(f"{what} {bad} is outside {low} to {high}")


def _number(token: bytes, what: str) -> float:
    try:
        return float(token)
    except ValueError:
        pass
    try:
        return float.fromhex(token.decode())   # the readers take C's hexadecimal floats too
    except (ValueError, UnicodeDecodeError):
        raise _Misfit(f"{what} {_shown(token)} is not a number") from None


def _header(lines: list[bytes]) -> tuple[int, int]:
    tokens = lines[0].split() if lines else []
    if len(tokens) != 2:
        raise _Misfit("the first line is not the two counts m n")
    m, n = (_int(t, "count") for t in tokens)
    if m < 0 or n < 0:
        raise _Misfit("a count on the first line is negative")
    return m, n


def _check_mps(data: bytes, lines: list[bytes], partial: bool) -> None:
    head = []
    for line in lines:
        line = line.strip()
        if not line.startswith(b"*"):
            head.append(line)
            if len(head) == _MPS_HEAD_LINES:
                break
    if b"ROWS" not in head:
        if partial and len(head) < _MPS_HEAD_LINES:
            raise _HeadEnds
        raise _Misfit(f"no ROWS line among the first {_MPS_HEAD_LINES} lines after the comments")
    if not _COLUMNS_LINE.search(data, data.find(b"ROWS")):
        if partial:
            raise _HeadEnds
        raise _Misfit("no COLUMNS line after ROWS")


def _check_scp(data: bytes, lines: list[bytes], partial: bool) -> None:
    m, n = _header(lines)
    at = 1

    def next_tokens(what: str) -> list[bytes]:
        nonlocal at
        if partial and at >= len(lines):
            raise _HeadEnds
        if at >= len(lines) or not lines[at].split():
            raise _Misfit(f"a blank line or the end of the file where {what} should be")
        at += 1
        return lines[at - 1].split()

    need = n
    while need > 0:
        tokens = next_tokens("column costs")[:need]
        for t in tokens:
            _number(t, "cost")
        need -= len(tokens)
    for i in range(m):
        count = next_tokens(f"row {i + 1}'s count")
        if len(count) != 1:
            raise _Misfit(f"row {i + 1}'s count line holds {len(count)} values, not 1")
        need = _int(count[0], "count")
        while need > 0:
            tokens = next_tokens(f"row {i + 1}'s columns")[:need]
            _ints(tokens, 1, n, "column")
            need -= len(tokens)


def _column_lines(lines: list[bytes], n: int, partial: bool) -> list[list[bytes]]:
    columns = [line.split() for line in lines[1:n + 1]]
    blank = next((k for k, tokens in enumerate(columns) if not tokens), None)
    if blank is not None:
        raise _Misfit(f"line {blank + 2} is blank where column {blank + 1:,} of {n:,} should be")
    if len(columns) < n and not partial:
        raise _Misfit(f"the file ends after {len(columns):,} of {n:,} columns")
    return columns


def _check_rail(data: bytes, lines: list[bytes], partial: bool) -> None:
    m, n = _header(lines)
    for j, tokens in enumerate(_column_lines(lines, n, partial)):
        if len(tokens) < 2:
            raise _Misfit(f"column line {j + 1} lacks a cost or a count")
        _number(tokens[0], "cost")
        if _int(tokens[1], "count") != len(tokens) - 2:
            raise _Misfit(f"column line {j + 1} holds {len(tokens) - 2} rows, not its count "
                          f"{int(tokens[1])}")
        _ints(tokens[2:], 1, m, "row", leading=True)


def _check_cvrp(data: bytes, lines: list[bytes], partial: bool) -> None:
    m, n = _header(lines)
    for j, tokens in enumerate(_column_lines(lines, n, partial)):
        if len(tokens) < 2:
            raise _Misfit(f"column line {j + 1} lacks its two costs")
        if _number(tokens[0], "cost") > _number(tokens[1], "cost"):
            raise _Misfit(f"column line {j + 1}'s first cost is above its second")
        _ints(tokens[2:], 0, m - 1, "row")
    if len(lines) > n + 1:
        _ints(lines[n + 1].split(), 0, n - 1, "column")


def _check_hs(data: bytes, lines: list[bytes], partial: bool) -> None:
    at = next((k for k, line in enumerate(lines) if line.split()[:1] != [b"c"]
               and line.strip()), None)
    if at is None:
        if partial:
            raise _HeadEnds
        raise _Misfit("no line 'p hs <elements> <sets>'")
    tokens = lines[at].split()
    if len(tokens) != 4 or tokens[:2] != [b"p", b"hs"]:
        raise _Misfit("the first line that is not a comment is not 'p hs <elements> <sets>'")
    n = _int(tokens[2], "count")
    _int(tokens[3], "count")
    for line in lines[at + 1:]:
        tokens = line.split()
        if tokens[:1] != [b"c"]:
            _ints(tokens, 1, n, "element")


_CHECKS = [("MPS", _check_mps), ("SCP", _check_scp), ("RAIL", _check_rail),
           ("CVRP", _check_cvrp), ("HS", _check_hs)]
