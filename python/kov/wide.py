"""The search of an instance of any size (``kov.WideInstance``, 32-bit rows):
a greedy cover, a Lagrangian bound and the local search on every thread, and
windows of the best cover searched again by the search of at most
``kov.MAX_ROWS`` rows.
"""

from __future__ import annotations

from typing import Any, Callable

from . import _bindings as kb
from . import _engine

__all__ = ["solve_wide"]


def solve_wide(env: kb.Environment, inst: _engine.WideInstance, init: kb.Solution, *,
               threads: int, seed: int, runs: int, target: float | None,
               lower_bound: float | None, tight_bound: bool,
               on_improvement: Callable[[float, float, float], Any] | None,
               raise_on_interrupt: bool) -> Any:
    """The native search of a WideInstance with the time limit and clock of
    `env`; an ``_engine.AnytimeResult``."""
    def on_change(events, columns):
        stop = False
        for seconds, cost, bound in events:
            stop = bool(on_improvement(seconds, cost, bound)) or stop
        return stop

    return _engine.wide_solve(env, inst, list(init.idxs), threads=threads, seed=seed,
                              runs=runs, target=target, lower_bound=lower_bound,
                              bound=tight_bound,
                              on_change=None if on_improvement is None else on_change,
                              raise_on_interrupt=raise_on_interrupt)
