"""Instances of any size: kov's own readers for files beyond the 32767 rows of
``kov.Instance``, compressed files and the hitting-set format, and the search
of a ``WideInstance`` (32-bit rows).

A file goes to these readers when it is gzip-compressed, in the HS format, or
declares more rows than ``kov.MAX_ROWS``. An instance that fits in a
``kov.Instance`` after all is handed on as one, so that it gets the full
search; a larger one stays a ``WideInstance``, which ``kov.solve`` searches
with a greedy cover, a Lagrangian bound and the local search on every thread.
"""

from __future__ import annotations

import math
import os
from typing import Any, Callable

import numpy as np

from . import _bindings as kb
from . import _engine
from .formats import is_gzip, rows_of
from .results import SolveResult

__all__ = ["needs_wide_reader", "read_wide_file", "shape", "solve_wide"]

WideInstance = _engine.WideInstance


def needs_wide_reader(path: str | os.PathLike, name: str) -> bool:
    """Whether the file at `path`, in the format `name`, needs kov's own
    readers: it is compressed, in the HS format, or declares more rows than
    a ``kov.Instance`` holds."""
    if name == "HS" or is_gzip(path):
        return True
    if name == "CVRP":
        return False
    rows = rows_of(path, name)
    return rows is not None and rows > _engine.MAX_ROWS


def shape(inst: kb.Instance | WideInstance) -> tuple[int, int]:
    """(rows, columns) of either kind of instance."""
    if isinstance(inst, WideInstance):
        return inst.num_rows, inst.num_cols
    rows, cols, _ = _engine.instance_shape(instance=inst)
    return rows, cols


def read_wide_file(path: str, name: str, unit_costs: bool) -> kb.Instance | WideInstance:
    """The instance of the file at `path` read by kov's own readers: a
    ``kov.Instance`` when it has at most ``kov.MAX_ROWS`` rows, a
    ``WideInstance`` otherwise. ValueError naming the file and the line of
    a fault."""
    if name == "CVRP":
        raise ValueError(f"cannot read {path} as CVRP: kov reads CVRP files only uncompressed")
    try:
        wide = _engine.read_wide(path, name, unit_costs)
    except (RuntimeError, ValueError) as err:
        raise ValueError(f"cannot read {path} as {name}: {err}") from err
    if wide.num_rows <= _engine.MAX_ROWS:
        return wide.narrowed()
    return wide


def solve_wide(env: kb.Environment, inst: WideInstance, init: kb.Solution, *,
               threads: int, seed: int, runs: int, target: float | None,
               lower_bound: float | None, tight_bound: bool,
               on_improvement: Callable[[float, float, float], Any] | None,
               raise_on_interrupt: bool) -> SolveResult:
    """``kov.solve`` on a WideInstance: the time limit and clock of `env`."""
    def on_change(events, columns):
        stop = False
        for seconds, cost, bound in events:
            stop = bool(on_improvement(seconds, cost, bound)) or stop
        return stop

    found = _engine.wide_solve(env, inst, list(init.idxs), threads=threads, seed=seed,
                               runs=runs, target=target, lower_bound=lower_bound, bound=tight_bound,
                               on_change=None if on_improvement is None else on_change,
                               raise_on_interrupt=raise_on_interrupt)
    bound = found.lower_bound if math.isfinite(found.lower_bound) else None
    cost = found.cost if math.isfinite(found.cost) else None
    return SolveResult(
        cost=cost, columns=np.array(found.sol.idxs if cost is not None else [], dtype=np.int64),
        lower_bound=bound, gap=None if bound is None or cost is None else cost - bound,
        status=found.status, searches=found.searches, seconds=found.seconds,
        history=[(t, c, b) for t, c, b, _ in found.history], threads=found.threads, nodes=0)
