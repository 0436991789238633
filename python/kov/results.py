"""What a solve returns: the best cover, its bound and how the search went."""

from __future__ import annotations

import math
from dataclasses import dataclass, field
from typing import Any, Callable

import numpy as np

__all__ = ["SolveResult", "solve_result"]


@dataclass(frozen=True)
class SolveResult:
    """What `kov.solve` found.

    Attributes:
        cost: the exact cost of the best cover (its columns' costs summed
            exactly and rounded once); None when no cover was found (a search
            stopped before its first cover).
        columns: the best cover's columns (0-based indices), as a NumPy array;
            empty when no cover was found.
        lower_bound: a lower bound on the cost of every cover, or None without one.
        gap: cost - lower_bound, or None without both.
        status: why the search ended: "optimal" (the bound proves the cover
            optimal), "time_limit", "target", "interrupted" (Ctrl-C or a
            caller's stop) or "done" (every search of the run budget finished).
        searches: searches run, on all threads.
        seconds: seconds from the start of the call to its end.
        history: (time, best cost, bound) at every change of either, time in
            seconds from the start of the call; the cost is inf before the
            first cover, the bound -inf before the first bound.
        threads: threads (or, on a cluster, worker slots) the search ran on.
        nodes: nodes of the branch-and-bound, which proves covers optimal
            beyond the bound of the whole instance (0 when it did not run).
    """

    cost: float | None
    columns: np.ndarray
    lower_bound: float | None
    gap: float | None
    status: str
    searches: int
    seconds: float
    history: list[tuple[float, float, float]] = field(default_factory=list)
    threads: int = 1
    nodes: int = 0

    @property
    def found(self) -> bool:
        """Whether a cover was found."""
        return self.cost is not None

    def __repr__(self) -> str:
        found = (f"cost={self.cost!r}, columns={self.columns.size}" if self.found else
                 "no cover found")
        return (f"SolveResult({found}, lower_bound={self.lower_bound!r}, "
                f"status={self.status!r}, searches={self.searches}, "
                f"seconds={self.seconds:.2f}, threads={self.threads})")


def solve_result(found: Any, to_input: Callable[[np.ndarray], np.ndarray], *,
                 history: list[tuple[float, float, float]] | None = None,
                 seconds: float | None = None, threads: int | None = None) -> SolveResult:
    """The SolveResult of a native solve's result `found` (an
    ``_engine.RunResult``, or what a cluster solve gathered in its
    form), its columns turned into the input's numbering by `to_input`."""
    bound = found.lower_bound if math.isfinite(found.lower_bound) else None
    cost = found.cost if math.isfinite(found.cost) else None
    columns = np.asarray(found.sol.idxs if cost is not None else [], dtype=np.int64)
    return SolveResult(
        cost=cost, columns=to_input(columns), lower_bound=bound,
        gap=None if bound is None or cost is None else cost - bound, status=found.status,
        searches=found.searches, seconds=found.seconds if seconds is None else seconds,
        history=[(t, c, b) for t, c, b, *_ in found.history] if history is None else history,
        threads=found.threads if threads is None else threads,
        nodes=getattr(found, "nodes", 0))
