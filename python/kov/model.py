"""The instance a kov function searches, with what its input says beside it.

kov holds each cost as the user gave it, in double precision. Its searches
weigh a column by the greatest float at or below that cost, which is what a
``kov.Instance`` holds; so every lower bound they prove holds for the given
costs, and every cost, bound and status kov reports is computed on those. A
`Model` carries the instance, the given costs where single precision does not
hold them exactly, the columns as the input numbers them (an HS file's
elements that no set holds cover nothing and are left out), and what reading
an MPS file made of its model.
"""

from __future__ import annotations

import contextlib
import os
import shutil
import stat
import sys
import tempfile
import warnings
from dataclasses import dataclass, field
from typing import Any, Iterator, Sequence

import numpy as np

from . import _bindings as kb
from . import _engine
from .checks import covering_warning, display_path
from .formats import FormatError, detect_format

__all__ = ["PARSERS", "Model", "as_model", "model_of_arrays", "model_of_wide", "model_warning",
           "read_model", "readable_file"]

# The formats of instance files, as the readers name them.
PARSERS = ("SCP", "RAIL", "CVRP", "MPS", "HS")

# The name messages give standard input ("-").
STDIN_NAME = "standard input"


@dataclass
class Model:
    """An instance as kov searches it, and how its input numbers and costs it.

    Attributes:
        instance: a prepared ``kov.Instance`` (at most ``kov.MAX_ROWS`` rows)
            or ``kov.WideInstance``, whose costs guide the search.
        costs: the given costs (float64, one per column) of a ``kov.Instance``
            whose single-precision costs do not hold them exactly; None when
            they do (a WideInstance holds its given costs itself).
        initial: a cover the input carries (a CVRP file's solution line), in
            the instance's columns.
        file_columns: the input's column of each instance column, where
            columns that cover nothing were left out; None when none was.
        columns: the columns the input numbers.
        name: the input as messages name it.
        format: the file format read, or None for an instance given in Python.
        mps: what reading an MPS model made of it (``_engine.FileModel.mps``).
        left_out_cost: the cost of a column left out (an HS element: 1).
    """

    instance: kb.Instance | _engine.WideInstance
    costs: np.ndarray | None = None
    initial: kb.Solution = field(default_factory=kb.Solution)
    file_columns: np.ndarray | None = None
    columns: int = 0
    name: str = ""
    format: str | None = None
    mps: dict[str, int | bool] | None = None
    left_out_cost: float = 1.0

    @property
    def wide(self) -> bool:
        return isinstance(self.instance, _engine.WideInstance)

    @property
    def rows(self) -> int:
        inst = self.instance
        if isinstance(inst, _engine.WideInstance):
            return inst.num_rows
        return _engine.instance_shape(instance=inst)[0]

    def given_costs(self) -> np.ndarray:
        """Every column's given cost, float64."""
        inst = self.instance
        if isinstance(inst, _engine.WideInstance):
            return inst.given_costs
        if self.costs is not None:
            return self.costs
        return np.asarray(self.instance.costs, dtype=np.float64)

    def to_input(self, columns: Sequence[int] | np.ndarray) -> np.ndarray:
        """Instance columns as the input numbers them."""
        cols = np.asarray(columns, dtype=np.int64)
        return cols if self.file_columns is None else self.file_columns[cols]

    def from_input(self, columns: Sequence[int] | np.ndarray) -> tuple[list[int], int]:
        """Columns as the input numbers them in the instance's numbering, and
        how many of them were left out (they cover nothing). ValueError for a
        column the input does not have."""
        cols = np.asarray(columns, dtype=np.int64).reshape(-1)
        if self.file_columns is None:
            return cols.tolist(), 0
        bad = (cols < 0) | (cols >= self.columns)
        if bad.any():
            j = int(cols[np.argmax(bad)])
            raise ValueError(f"column {j} is not a column of {self.name or 'the instance'} "
                             f"(0 to {self.columns - 1})")
        at = np.searchsorted(self.file_columns, cols)
        found = (at < len(self.file_columns)) & (
            self.file_columns[np.minimum(at, len(self.file_columns) - 1)] == cols)
        return at[found].tolist(), int((~found).sum())

    def cover_cost(self, columns: Sequence[int]) -> float:
        """The exact cost of the cover `columns` (instance columns) on the
        given costs, rounded to the nearest double; InvalidCover naming the
        fault when it is no cover."""
        cols = [int(j) for j in columns]
        inst = self.instance
        if isinstance(inst, _engine.WideInstance):
            ok, why, cost, _ = inst.check_cover(cols)
            if not ok or cost is None:
                raise _engine.InvalidCover(why)
            return float(cost)
        return _engine.cover_cost(instance=inst, columns=cols, costs=self.costs)

    def warning(self) -> str | None:
        """What kov's covering relaxation changes of an MPS model that is not
        a set covering model; None for every other input."""
        if self.mps is None or self.mps["covering"]:
            return None
        return covering_warning(self.mps, name=self.name)

    def dropped_line(self) -> str | None:
        """The log line of the rows an MPS model's reading dropped."""
        dropped = 0 if self.mps is None else self.mps["dropped_rows"]
        if not dropped:
            return None
        return (f"{dropped} row{'s' if dropped != 1 else ''} that no cover can violate "
                f"{'were' if dropped != 1 else 'was'} dropped")


def model_warning(model: Model, *, strict: bool, stacklevel: int = 2) -> None:
    """Warns of an MPS model that is not a set covering model (UserWarning),
    or refuses it with ValueError when `strict`."""
    note = model.warning()
    if note is None:
        return
    if strict:
        raise ValueError(f"{note} Refused: strict.")
    warnings.warn(note, UserWarning, stacklevel=stacklevel + 1)


def model_of_wide(wide: _engine.WideInstance, **fields: Any) -> Model:
    """A Model of a prepared WideInstance: a ``kov.Instance`` when the rows
    fit in one, with the given costs beside it where single precision does
    not hold them."""
    fields.setdefault("columns", wide.num_cols)
    if wide.num_rows > _engine.MAX_ROWS:
        return Model(instance=wide, **fields)
    costs = None if wide.costs_exact else wide.given_costs
    return Model(instance=wide.narrowed(), costs=costs, **fields)


def model_of_arrays(begs: np.ndarray, idxs: np.ndarray, rows: int, costs: np.ndarray,
                    **fields: Any) -> Model:
    """A Model of the columns idxs[begs[j]:begs[j + 1]] over `rows` rows, of
    the given costs `costs`; ValueError naming the first fault (columns and
    rows counted from 0)."""
    if rows > _engine.MAX_WIDE_ROWS:
        raise ValueError(f"{rows} rows, more than the {_engine.MAX_WIDE_ROWS} kov handles")
    wide = _engine.wide_instance(begs, idxs, rows, costs)
    return model_of_wide(wide, **fields)


@contextlib.contextmanager
def readable_file(path: str | bytes | os.PathLike[Any]) -> Iterator[tuple[str | bytes, str]]:
    """(a path kov can read twice, the name messages give the input): the
    path itself for a regular file; standard input ("-"), a pipe or a device
    copied to a temporary file first, since telling the format reads the
    start and the reader the whole. FileNotFoundError and IsADirectoryError
    name the fault."""
    raw = os.fspath(path)
    if raw in ("-", b"-"):
        source, name = sys.stdin.buffer, STDIN_NAME
        owned = False
    else:
        name = display_path(raw)
        try:
            mode = os.stat(raw).st_mode
        except FileNotFoundError:
            raise FileNotFoundError(f"{name} does not exist") from None
        if stat.S_ISDIR(mode):
            raise IsADirectoryError(f"{name} is a directory, not an instance file")
        if stat.S_ISREG(mode):
            yield raw, name
            return
        source, owned = open(raw, "rb"), True
    try:
        with tempfile.NamedTemporaryFile(prefix="kov-input-", delete=True) as copy:
            shutil.copyfileobj(source, copy, 1 << 20)
            copy.flush()
            yield copy.name, name
    finally:
        if owned:
            source.close()


def parser_name(parser: str | None, path: str | bytes, name: str) -> str:
    """The format to read `path` in: `parser` (any case) or, without one, the
    one its content shows; FormatError names the input `name`."""
    if parser is None:
        try:
            return detect_format(path)
        except FormatError as err:
            raise FormatError(str(err).replace(os.fsdecode(path), name)) from None
    if not isinstance(parser, str) or parser.upper() not in PARSERS:
        raise ValueError(f"unknown parser {parser!r}: choose one of {', '.join(PARSERS)}")
    return parser.upper()


def read_model(path: str | bytes | os.PathLike[Any], parser: str | None = None,
               unit_costs: bool = False, *, verbose: int = 0) -> Model:
    """The instance of the file at `path` ("-": standard input), in the format
    `parser` or the one its content shows, plain or gzip-compressed, with
    each cost as written. ValueError naming the file, the line and the fault;
    OSError when it cannot be read. At `verbose` 1 or more, says what it read."""
    with readable_file(path) as (real, name):
        fmt = parser_name(parser, real, name)
        try:
            read = _engine.read_file(os.fsencode(real), fmt, bool(unit_costs), name)
        except (RuntimeError, ValueError) as err:
            raise ValueError(str(err)) from None
    initial = kb.Solution()
    initial.idxs = list(read.solution)   # a CVRP file's cover; no column is left out there
    model = model_of_wide(read.instance, file_columns=read.file_columns, columns=read.columns,
                          name=name, format=fmt, mps=read.mps if fmt == "MPS" else None,
                          initial=initial)
    del read
    if verbose > 0:
        print(f"KOV> {name}: {model.rows} rows, {model.columns} columns ({fmt})", flush=True)
        if model.dropped_line():
            print(f"KOV> {model.dropped_line()}", flush=True)
    return model


def as_model(instance: Any, costs: Any, parser: str | None, unit_costs: bool,
             verbose: int = 0) -> Model:
    """The Model of any input `kov.solve` takes: a ``kov.Instance`` (prepared
    or not), a ``kov.WideInstance``, a file path, a SciPy sparse matrix (rows
    x columns) or a sequence of column row-lists, the last two with `costs`;
    a Model is taken as it is."""
    if isinstance(instance, Model):
        _no_costs(costs, "a kov.Model")
        if unit_costs:
            raise ValueError("unit_costs does not apply to a kov.Model: read its file with "
                             "unit costs instead")
        return instance
    if isinstance(instance, kb.Instance):
        _no_costs(costs, "a kov.Instance")
        if unit_costs or (len(instance.rows) == 0 and len(instance.cols) > 0):
            instance = instance.copy()   # the caller's instance stays as it is
        if len(instance.rows) == 0 and len(instance.cols) > 0:
            instance.prepare()
        if unit_costs:
            instance.costs = [1.0] * len(instance.costs)
        return Model(instance=instance, columns=len(instance.costs))
    if isinstance(instance, _engine.WideInstance):
        _no_costs(costs, "a kov.WideInstance")
        if unit_costs:
            raise ValueError("unit_costs does not apply to a kov.WideInstance: read its file "
                             "with unit costs instead")
        return Model(instance=instance, columns=instance.num_cols)
    if isinstance(instance, (str, bytes, os.PathLike)):
        _no_costs(costs, "a file")
        return read_model(instance, parser, unit_costs, verbose=verbose)
    if costs is None:
        raise TypeError("costs are needed with a matrix or with column lists: one per column")
    if hasattr(instance, "tocsc") and hasattr(instance, "shape"):
        begs, idxs, m = _from_sparse(instance)
    elif isinstance(instance, (list, tuple)):
        begs, idxs, m = _from_columns(instance)
    else:
        raise TypeError(f"cannot solve a {type(instance).__name__}: give a kov.Instance, a file "
                        "path, a SciPy sparse matrix or a list of column row-lists")
    values = _costs(costs, len(begs) - 1)
    if unit_costs:
        values = np.ones_like(values)
    return model_of_arrays(begs, idxs, m, values)


def _no_costs(costs: Any, what: str) -> None:
    if costs is not None:
        raise TypeError(f"costs come with {what}; give them only with a matrix or column lists")


def _from_sparse(matrix: Any) -> tuple[np.ndarray, np.ndarray, int]:
    if len(matrix.shape) != 2:
        raise ValueError(f"the matrix must have two dimensions, not {len(matrix.shape)}")
    csc = matrix.tocsc(copy=True)
    csc.sum_duplicates()     # also sorts each column's rows
    csc.eliminate_zeros()
    return (np.asarray(csc.indptr, dtype=np.int64), np.asarray(csc.indices, dtype=np.int64),
            int(matrix.shape[0]))


def _from_columns(columns: Sequence[Any]) -> tuple[np.ndarray, np.ndarray, int]:
    lists = []
    for j, col in enumerate(columns):
        rows = np.asarray(col)
        if rows.ndim != 1 or (rows.size and not np.issubdtype(rows.dtype, np.integer)):
            raise ValueError(f"column {j} must be a sequence of row indices, not {col!r}")
        if rows.size and rows.min() < 0:
            raise ValueError(f"column {j} lists the negative row index {rows.min()}")
        lists.append(rows.astype(np.int64))
    begs = np.zeros(len(lists) + 1, dtype=np.int64)
    np.cumsum([len(r) for r in lists], out=begs[1:])
    idxs = np.concatenate(lists) if lists else np.zeros(0, dtype=np.int64)
    m = int(idxs.max()) + 1 if idxs.size else 0
    return begs, idxs, m


def _costs(costs: Any, n: int) -> np.ndarray:
    values = np.asarray(costs, dtype=np.float64)
    if values.ndim != 1:
        raise ValueError(f"costs must be one-dimensional, one per column, not of shape "
                         f"{values.shape}")
    if len(values) != n:
        raise ValueError(f"{len(values)} costs for {n} columns: give one cost per column")
    for what, bad in (("not a number", np.isnan(values)), ("infinite", np.isinf(values)),
                      ("negative", values < 0)):
        if bad.any():
            j = int(np.argmax(bad))
            raise ValueError(f"the cost of column {j} is {what} ({values[j]})")
    return values
