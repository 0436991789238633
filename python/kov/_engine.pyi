"""kov's solver capabilities beyond the specified search."""

from typing import Sequence

import numpy as np

from ._bindings import Instance

def lower_bound(
    instance: Instance,
    cover: Sequence[int] | None = None,
    upper_bound: float | None = None,
    target: float | None = None,
    time_limit: float | None = None,
    max_iters: int | None = None,
    start_mults: Sequence[float] | None = None,
) -> tuple[float, np.ndarray, bool | None, float | None, float, int, str]:
    """Lagrangian lower bound of a complete instance; returns (bound, multipliers, optimal, cost, seconds, iterations, end). Releases the interpreter lock while it computes."""
