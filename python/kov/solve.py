"""``kov.solve``: the anytime multi-threaded search for Python users.

    result = kov.solve("rail507.txt", time_limit=30)
    result = kov.solve([[0, 1], [1, 2], [0, 2]], costs=[3, 2, 2.5])
    result = kov.solve(scipy_matrix, costs)          # rows x columns
    print(result.cost, result.columns, result.status)
"""

from __future__ import annotations

import math
import os
import time
import warnings
from dataclasses import dataclass, field
from typing import Any, Sequence

import numpy as np

from . import _bindings as kb
from . import _engine
from .checks import mps_model_warning
from .formats import detect_format

__all__ = ["SolveResult", "solve"]

MAX_ROWS = 32767   # rows are 16-bit indices in the solver

# Settings of an Environment that shape the search itself.
SOLVER_SETTINGS = ("epsilon", "heur_iters", "alpha", "beta", "abs_subgrad_exit",
                   "rel_subgrad_exit", "min_fixing")


@dataclass(frozen=True)
class SolveResult:
    """What `solve` found.

    cost:        cost of the best cover
    columns:     its columns (0-based indices), as a NumPy array
    lower_bound: a lower bound on the cost of every cover, or None without one
    gap:         cost - lower_bound, or None without a bound
    status:      why the search ended: "optimal" (the bound proves the cover
                 optimal), "time_limit", "target", "interrupted" (Ctrl-C) or
                 "done" (every search of the run budget finished)
    searches:    searches run, on all threads
    seconds:     seconds from the start of the call to its end
    history:     (time, best cost, bound) at every improvement, time in
                 seconds from the start of the call; the cost is inf before
                 the first cover, the bound -inf before the first bound
    threads:     threads the search ran on
    """

    cost: float
    columns: np.ndarray
    lower_bound: float | None
    gap: float | None
    status: str
    searches: int
    seconds: float
    history: list[tuple[float, float, float]] = field(default_factory=list)
    threads: int = 1


def solve(instance: Any, costs: Sequence[float] | np.ndarray | None = None, *,
          time_limit: float | None = None, threads: int | None = None, seed: int = 0,
          target: float | None = None, runs: int | None = None,
          initial: Sequence[int] | np.ndarray | kb.Solution | None = None,
          lower_bound: float | None = None, vary_fixing: bool = True,
          tight_bound: bool = True, improve: bool = True, parser: str | None = None,
          unit_costs: bool = False,
          verbose: int = 0, settings: kb.Environment | None = None,
          scheduler: Any = None) -> SolveResult:
    """Finds a cheap cover of a set covering instance with the anytime search.

    Each of `threads` threads repeats the solver's search, every search
    starting from the best cover found so far, until the first of: the time
    limit, a cover costing at most `target`, a cover proven optimal by the
    lower bound, or Ctrl-C (status "interrupted"; the best cover is returned).

    instance: one of
      - a `kov.Instance` (prepared or not);
      - a file path (str or os.PathLike), in the format `parser` or, without
        one, the format its content shows (SCP, RAIL, CVRP or MPS);
      - a SciPy sparse matrix, rows x columns, any nonzero meaning that the
        column covers the row, with `costs` one per column;
      - a sequence of columns, each a sequence of 0-based row indices, with
        `costs` one per column.
    time_limit: seconds from the start of the call. Without one (and without
      `runs`), every thread runs one search and the best cover is kept.
    threads: worker threads; None uses every core the process may run on.
    seed: seed of the searches' random streams.
    target: stop once a cover costs at most this.
    runs: searches per thread, in rounds: the covers are shared between
      threads only between rounds, so the same seed and thread count give the
      same cover every time (as long as no time limit cuts a search short).
      With a time limit and no `runs`, a search's covers are shared as soon
      as it finds them, and the result may vary from call to call.
    initial: a cover to start from, as column indices or a `kov.Solution`
      (its cost is recomputed). A CVRP file's solution line serves when no
      `initial` is given.
    lower_bound: a lower bound on the optimum known beforehand; with it the
      search can stop as soon as a cover reaches it.
    vary_fixing: every search but the first of thread 0 draws the share of
      its cover that the refinement fixes (min_fixing, from 0.1 to 0.6) and
      its growth (alpha, from 1.05 to 1.4), so that searches from one cover
      fix different parts of it. False: every search uses the settings given.
    tight_bound: compute the instance's tight lower bound (as `kov.lower_bound`)
      beside the searches, or before the first round with `runs`: it usually
      proves the optimum where the linear relaxation has no gap, and the best
      greedy cover from its multipliers and 200 small subgradient steps from
      them joins the covers found (on large instances long before the first
      search ends; only the first of them when `improve` follows and a cover
      is held already). False: only the searches' own bounds.
    improve: with a time limit, no `runs` and no `scheduler`, a
      neighbourhood search runs beside the searches (on the tight bound's
      thread once the bound is done): every new best cover first goes to a
      dive, a short depth-first search of the whole instance guided by the
      bound's multipliers; then it frees a window of consecutive rows of the
      best cover, keeps the cover's columns outside it, searches the rows
      left again and offers every cheaper cover. False: only the searches'
      own covers.
    parser, unit_costs: how a file is read (`unit_costs`: every cost 1). An MPS
      file whose model is more than a set covering model gives a UserWarning
      saying what kov's covering relaxation changes.
    verbose: 0 is silent, 1 shows the reader's lines, 2 or more one line per
      improvement (time, cost, bound, thread).
    settings: a `kov.Environment` whose solver settings (epsilon, heur_iters,
      alpha, beta, abs_subgrad_exit, rel_subgrad_exit, min_fixing) are used.
    scheduler: a Dask scheduler's address ("tcp://HOST:PORT") or a
      `distributed.Client`: the searches run as tasks on the cluster's worker
      threads instead of local threads (`threads` then caps the tasks run at
      once, `runs` counts searches per such task slot); needs `kov[batch]`.

    Raises ValueError naming the fault for bad input (a row no column covers,
    a cost that is NaN, negative or infinite, a negative row index, lengths
    that do not match, a bad initial cover, ...) and TypeError for an
    instance of an unknown kind.
    """
    env = kb.Environment()   # the time limit counts from here
    started = time.perf_counter()
    env.verbose = _count(verbose, "verbose")
    if settings is not None:
        for name in SOLVER_SETTINGS:
            setattr(env, name, getattr(settings, name))
    if time_limit is not None:
        env.time_limit = _seconds(time_limit)
    given = instance
    inst, file_init = _as_instance(instance, costs, parser, unit_costs, env.verbose)
    init = file_init if initial is None else _as_initial(initial)
    return run_anytime(env, inst, init, threads=threads, seed=seed, runs=runs, target=target,
                       lower_bound=lower_bound, vary_fixing=vary_fixing,
                       tight_bound=tight_bound, improve=improve, scheduler=scheduler,
                       started=started, own_instance=inst is not given)


def run_anytime(env: kb.Environment, inst: kb.Instance, init: kb.Solution, *,
                threads: int | None = None, seed: int = 0, runs: int | None = None,
                target: float | None = None, lower_bound: float | None = None,
                vary_fixing: bool = True, tight_bound: bool = True, improve: bool = True,
                scheduler: Any = None, started: float | None = None,
                own_instance: bool = False) -> SolveResult:
    """Runs the anytime search on a prepared instance with the settings, time
    limit and clock of `env`; what `solve` and `kov solve` share. With a
    `scheduler`, on that Dask cluster, the time limit counting from `started`
    (a time.perf_counter() reading taken when `env` was made). `own_instance`:
    the caller made `inst` and no other code holds it, so the search need not
    work on a copy."""
    threads = 0 if threads is None else _count(threads, "threads", least=1)
    runs = 0 if runs is None else _count(runs, "runs", least=1)
    seed = _count(seed, "seed")
    if seed >= 2**64:
        raise ValueError(f"seed must be below 2**64, not {seed}")
    target = None if target is None else _finite(target, "target")
    lower_bound = None if lower_bound is None else _finite(lower_bound, "lower_bound")
    if scheduler is not None:
        from .cluster import search_on_cluster
        return search_on_cluster(env, inst, init, scheduler=scheduler, threads=threads or None,
                                 seed=seed, runs=runs or None, target=target,
                                 lower_bound=lower_bound, vary_fixing=bool(vary_fixing),
                                 tight_bound=bool(tight_bound), started=started)
    found = _engine.anytime(env, inst, init, threads=threads, seed=seed, runs=runs,
                            target=target, lower_bound=lower_bound,
                            vary_fixing=bool(vary_fixing), tight_bound=bool(tight_bound),
                            improve=bool(improve), copy_instance=not own_instance)
    bound = found.lower_bound if math.isfinite(found.lower_bound) else None
    cost = found.cost
    return SolveResult(
        cost=cost, columns=np.array(found.sol.idxs, dtype=np.int64), lower_bound=bound,
        gap=None if bound is None else cost - bound, status=found.status,
        searches=found.searches, seconds=found.seconds,
        history=[(t, c, b) for t, c, b, _ in found.history], threads=found.threads)


# ---------------------------------------------------------------- arguments


def _count(value: Any, name: str, least: int = 0) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    if value < least:
        raise ValueError(f"{name} must be at least {least}, not {value}")
    return int(value)


def _finite(value: Any, name: str) -> float:
    number = float(value)
    if not math.isfinite(number):
        raise ValueError(f"{name} must be a finite number, not {value}")
    return number


def _seconds(value: Any) -> float:
    seconds = float(value)
    if math.isnan(seconds) or seconds < 0:
        raise ValueError(f"time_limit must be a number of seconds, 0 or more, not {value}")
    return seconds


def _as_initial(initial: Any) -> kb.Solution:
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


def _as_instance(instance, costs, parser, unit_costs, verbose) -> tuple[kb.Instance, kb.Solution]:
    """The instance to search and the initial cover that comes with it."""
    if isinstance(instance, kb.Instance):
        _no_costs(costs, "a kov.Instance")
        if unit_costs or (len(instance.rows) == 0 and len(instance.cols) > 0):
            instance = instance.copy()   # the caller's instance stays as it is
        if len(instance.rows) == 0 and len(instance.cols) > 0:
            instance.prepare()
        if unit_costs:
            instance.costs = [1.0] * len(instance.costs)
        return instance, kb.Solution()
    if isinstance(instance, (str, os.PathLike)):
        _no_costs(costs, "a file")
        return _read(os.fspath(instance), parser, unit_costs, verbose)
    if costs is None:
        raise TypeError("costs are needed with a matrix or with column lists: one per column")
    if hasattr(instance, "tocsc") and hasattr(instance, "shape"):
        begs, idxs, m = _from_sparse(instance)
    elif isinstance(instance, (list, tuple)):
        begs, idxs, m = _from_columns(instance)
    else:
        raise TypeError(f"cannot solve a {type(instance).__name__}: give a kov.Instance, a file "
                        "path, a SciPy sparse matrix or a list of column row-lists")
    inst = _build(begs, idxs, m, _costs(costs, len(begs) - 1))
    if unit_costs:
        inst.costs = [1.0] * len(inst.costs)
    return inst, kb.Solution()


def _no_costs(costs, what: str) -> None:
    if costs is not None:
        raise TypeError(f"costs come with {what}; give them only with a matrix or column lists")


def _read(path: str, parser: str | None, unit_costs: bool, verbose: int):
    if not os.path.isfile(path):
        raise FileNotFoundError(f"no such file: {path}")
    env = kb.Environment()
    env.inst_path, env.use_unit_costs, env.verbose = path, unit_costs, verbose
    env.parser = parser.upper() if parser is not None else detect_format(path)
    try:
        data = kb.parse_inst_and_initsol(env)
    except (ValueError, RuntimeError, IndexError) as err:
        raise ValueError(f"cannot read {path} as {env.parser}: {err}") from err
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
    if values.ndim != 1 or len(values) != n:
        raise ValueError(f"{values.size} costs for {n} columns: give one cost per column")
    for what, bad in (("not a number", np.isnan(values)), ("infinite", np.isinf(values)),
                      ("negative", values < 0)):
        if bad.any():
            j = int(np.argmax(bad))
            raise ValueError(f"the cost of column {j} is {what} ({values[j]})")
    if (values > np.finfo(np.float32).max).any():
        j = int(np.argmax(values > np.finfo(np.float32).max))
        raise ValueError(f"the cost of column {j} ({values[j]}) is beyond single precision")
    return values


def _build(begs: np.ndarray, idxs: np.ndarray, m: int, costs: np.ndarray) -> kb.Instance:
    if m > MAX_ROWS:
        raise ValueError(f"{m} rows, more than the {MAX_ROWS} the solver handles")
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
