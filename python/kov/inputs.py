"""What kov's Python functions accept, turned into what the solver takes: an
instance from a file, a matrix or column lists, an initial cover, and checked
arguments. Shared by `kov.solve`, `kov.lower_bound`, batches and the cluster
solve; every check raises TypeError for a value of the wrong kind and
ValueError for one out of range, in one style of message.
"""

from __future__ import annotations

import math
import numbers
import os
import warnings
from typing import Any

import numpy as np

from . import _bindings as kb
from . import _engine
from .checks import mps_model_warning
from .formats import detect_format, explain
from .wide import needs_wide_reader, read_wide_file

__all__ = ["SOLVER_SETTINGS", "PARSERS", "as_initial", "as_instance", "build_instance",
           "count", "finite", "read_instance_file", "setting_decimal", "time_limit"]

# Settings of an Environment that shape the search itself.
SOLVER_SETTINGS = ("epsilon", "heur_iters", "alpha", "beta", "abs_subgrad_exit",
                   "rel_subgrad_exit", "min_fixing")

# The formats of instance files, as the readers name them.
PARSERS = ("SCP", "RAIL", "CVRP", "MPS", "HS")


# ---------------------------------------------------------------- arguments


def count(value: Any, name: str, least: int = 0) -> int:
    """A whole number of at least `least`."""
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    if value < least:
        raise ValueError(f"{name} must be at least {least}, not {value}")
    return int(value)


ENGINES = ("lagrangian", "local", "portfolio")


def engine_choice(value: Any) -> str:
    """One of ENGINES."""
    if not isinstance(value, str):
        raise TypeError(f"engine must be a str, not {type(value).__name__}")
    if value not in ENGINES:
        raise ValueError(f"engine must be 'lagrangian', 'local' or 'portfolio', not {value!r}")
    return value


def number(value: Any, name: str) -> float:
    """A real number (not a string, not a bool)."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    return float(value)


def finite(value: Any, name: str) -> float:
    """A finite real number."""
    x = number(value, name)
    if not math.isfinite(x):
        raise ValueError(f"{name} must be a finite number, not {value}")
    return x


def time_limit(value: Any) -> float | None:
    """Seconds, 0 or more; None (or infinity) for no limit. None is how kov
    says "no limit" everywhere past this point."""
    if value is None:
        return None
    seconds = number(value, "time_limit")
    if math.isnan(seconds) or seconds < 0:
        raise ValueError(f"time_limit must be a number of seconds, 0 or more, not {value}")
    return None if math.isinf(seconds) else seconds


def setting_decimal(value: float | int) -> float | int:
    """A setting as the decimal it was given as: Environment keeps its
    settings in single precision, which reads back as 0.9990000128746033 for
    0.999; the shortest decimal that reads back as the same float is 0.999."""
    if isinstance(value, int):
        return value
    return float(str(np.float32(value)))


def apply_settings(env: kb.Environment, settings: Any) -> None:
    """Copies the solver settings of `settings` (an Environment, or a mapping
    of setting names) into `env`, and checks that each lies in its range."""
    if not isinstance(settings, (kb.Environment, dict)):
        raise TypeError(f"settings must be a kov.Environment, not {type(settings).__name__}")
    for name in SOLVER_SETTINGS:
        value = settings[name] if isinstance(settings, dict) else getattr(settings, name)
        setattr(env, name, value)
    if isinstance(settings, kb.Environment):
        # The vector kernels too, which only tests and benchmarks choose.
        _engine.set_kernel_path(env, _engine.kernel_path(settings))
    _engine.check_settings(env)


# ---------------------------------------------------------------- covers


def as_initial(initial: Any) -> kb.Solution:
    """A cover to start from: column indices or a `kov.Solution` (whose stated
    cost is not used)."""
    sol = kb.Solution()
    idxs = initial.idxs if isinstance(initial, kb.Solution) else initial
    columns = np.asarray(idxs)
    if columns.ndim != 1 or (columns.size and not np.issubdtype(columns.dtype, np.integer)):
        raise ValueError("initial must be a sequence of column indices")
    if columns.size and (columns.min() < -2**31 or columns.max() >= 2**31):
        raise ValueError("initial names a column index outside the 32-bit range")
    sol.idxs = columns.tolist()
    return sol


# ---------------------------------------------------------------- instances


def as_instance(instance: Any, costs: Any, parser: str | None, unit_costs: bool,
                verbose: int) -> tuple[kb.Instance, kb.Solution]:
    """The instance to search and the initial cover that comes with it (a CVRP
    file's solution line), from any of the forms `kov.solve` accepts."""
    if isinstance(instance, kb.Instance):
        _no_costs(costs, "a kov.Instance")
        if unit_costs or (len(instance.rows) == 0 and len(instance.cols) > 0):
            instance = instance.copy()   # the caller's instance stays as it is
        if len(instance.rows) == 0 and len(instance.cols) > 0:
            instance.prepare()
        if unit_costs:
            instance.costs = [1.0] * len(instance.costs)
        return instance, kb.Solution()
    if isinstance(instance, _engine.WideInstance):
        _no_costs(costs, "a kov.WideInstance")
        if unit_costs:
            raise ValueError("unit_costs does not apply to a kov.WideInstance: read its file "
                             "with unit costs instead")
        return instance, kb.Solution()
    if isinstance(instance, (str, os.PathLike)):
        _no_costs(costs, "a file")
        return read_instance_file(os.fspath(instance), parser, unit_costs, verbose)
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
    if m > _engine.MAX_ROWS:
        # More rows than a kov.Instance holds: kov's own search of any size.
        return _engine.wide_instance(begs, idxs, m, np.ones_like(values) if unit_costs
                                     else values), kb.Solution()
    inst = build_instance(begs, idxs, m, values)
    if unit_costs:
        inst.costs = [1.0] * len(inst.costs)
    return inst, kb.Solution()


def _no_costs(costs, what: str) -> None:
    if costs is not None:
        raise TypeError(f"costs come with {what}; give them only with a matrix or column lists")


def parser_name(parser: str | None, path: str | bytes | os.PathLike) -> str:
    """The format to read `path` in: `parser` (any case) or, without one, the
    one its content shows."""
    if parser is None:
        return detect_format(path)
    if not isinstance(parser, str) or parser.upper() not in PARSERS:
        raise ValueError(f"unknown parser {parser!r}: choose one of {', '.join(PARSERS)}")
    return parser.upper()


def read_instance_file(path: str, parser: str | None, unit_costs: bool,
                       verbose: int) -> tuple[kb.Instance, kb.Solution]:
    """The instance of the file at `path` and the initial cover it carries."""
    if not os.path.isfile(path):
        raise FileNotFoundError(f"no such file: {path}")
    name = parser_name(parser, path)
    if needs_wide_reader(path, name):
        return read_wide_file(path, name, unit_costs), kb.Solution()
    env = kb.Environment()
    env.inst_path, env.use_unit_costs, env.verbose = path, unit_costs, verbose
    env.parser = name
    try:
        data = kb.parse_inst_and_initsol(env)
    except (ValueError, RuntimeError, IndexError) as err:
        reason = explain(path, env.parser) or err
        raise ValueError(f"cannot read {path} as {env.parser}: {reason}") from err
    if env.parser == "MPS":
        note = mps_model_warning(path=path)
        if note is not None:
            warnings.warn(note, UserWarning, stacklevel=4)
    return data.inst, data.init_sol


def _from_sparse(matrix) -> tuple[np.ndarray, np.ndarray, int]:
    if len(matrix.shape) != 2:
        raise ValueError(f"the matrix must have two dimensions, not {len(matrix.shape)}")
    csc = matrix.tocsc(copy=True)
    csc.sum_duplicates()     # also sorts each column's rows
    csc.eliminate_zeros()
    return (np.asarray(csc.indptr, dtype=np.int64), np.asarray(csc.indices, dtype=np.int64),
            int(matrix.shape[0]))


def _from_columns(columns) -> tuple[np.ndarray, np.ndarray, int]:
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


def _costs(costs, n: int) -> np.ndarray:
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
    if (values > np.finfo(np.float32).max).any():
        j = int(np.argmax(values > np.finfo(np.float32).max))
        raise ValueError(f"the cost of column {j} ({values[j]}) is beyond single precision")
    return values


def build_instance(begs: np.ndarray, idxs: np.ndarray, m: int, costs: np.ndarray) -> kb.Instance:
    """A prepared instance of the columns idxs[begs[j]:begs[j + 1]] over `m`
    rows, every row covered."""
    if m > _engine.MAX_ROWS:
        raise ValueError(f"{m} rows, more than the {_engine.MAX_ROWS} the solver handles")
    covered = np.zeros(m, dtype=bool)
    covered[idxs] = True
    if not covered.all():
        raise ValueError(f"row {int(np.argmin(covered))} is not covered by any column")
    inst = kb.Instance()
    cols = kb.SparseBinMat()
    cols.idxs = idxs.tolist()
    cols.begs = begs.tolist()
    inst.cols = cols
    inst.costs = costs.tolist()
    # Built natively: row lists made of Python integers would take several
    # times the instance's own size on their way in.
    inst.prepare()
    return inst
