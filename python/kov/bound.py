"""A tight lower bound of a set covering instance, and proofs of optimality.

``lower_bound`` optimises Lagrangian multipliers (one per row) by subgradient
steps on a core of promising columns that pricing refreshes, and returns the
Lagrangian bound of the best multipliers, priced over every column of the
instance: a true lower bound on the cost of every cover, close to the optimum
of the linear relaxation.
"""

from __future__ import annotations

import math
import os
from dataclasses import dataclass, field
from typing import Any, Sequence

import numpy as np

from . import _engine
from ._bindings import Instance, Solution
from .inputs import count, number
from .inputs import time_limit as time_limit_of
from .model import Model, as_model, model_warning

__all__ = ["LowerBound", "lower_bound"]


@dataclass(frozen=True)
class LowerBound:
    """What ``kov.lower_bound`` found.

    Attributes:
        bound: a lower bound on the cost of every cover of the instance.
        multipliers: the row multipliers that give ``bound`` (float32, one per row).
        optimal: whether ``bound`` proves the cover (or the ``upper_bound``)
            optimal; None when neither was given.
        cost: the cover's cost as recomputed from its columns, or the
            ``upper_bound`` given; None when neither was given.
        seconds: time spent.
        iterations: subgradient iterations.
        end: why the computation ended: "target" (the bound reached the
            target, for instance the one proving the cover optimal),
            "converged", "iterations" or "time_limit".
    """

    bound: float
    multipliers: np.ndarray = field(repr=False)
    optimal: bool | None
    cost: float | None
    seconds: float
    iterations: int
    end: str


def _cover_indices(cover: Sequence[int] | np.ndarray | Solution) -> list[int]:
    if isinstance(cover, Solution):
        return list(cover.idxs)
    arr = np.asarray(cover)
    if arr.ndim != 1:
        raise ValueError(f"the cover must be a flat sequence of column indices, not of shape "
                         f"{arr.shape}")
    if arr.size and not np.issubdtype(arr.dtype, np.integer):
        raise ValueError(f"the cover must hold column indices (integers), not {arr.dtype}")
    return [int(j) for j in arr]


def _number(name: str, value: float | None) -> float | None:
    if value is None:
        return None
    value = number(value, name)
    if math.isnan(value):
        raise ValueError(f"{name} must be a number, not nan")
    return value


def lower_bound(
    instance: Instance | _engine.WideInstance | Model | str | os.PathLike[Any],
    cover: Sequence[int] | np.ndarray | Solution | None = None,
    *,
    upper_bound: float | None = None,
    target: float | None = None,
    time_limit: float | None = None,
    max_iters: int | None = None,
    start_multipliers: Sequence[float] | np.ndarray | None = None,
    parser: str | None = None,
) -> LowerBound:
    """Computes a tight lower bound of an instance and tests a cover against it.

    Args:
        instance: a complete ``kov.Instance`` (prepared, or read from a file,
            with every row covered), a ``kov.WideInstance``, a ``kov.Model``
            (``kov.read_model``), or a file path as for ``kov.solve``; the
            bound holds for the costs as given.
        cover: optionally a cover: column indices (a sequence or a NumPy
            array, numbered as the input numbers them) or a ``Solution``,
            whose stated cost is not used: the cost is recomputed from the
            columns' given costs, exactly.
        upper_bound: instead of a cover, the cost of one known elsewhere.
        target: stop once the bound reaches this value. By default, with a
            cover or an upper bound, the least bound that proves it optimal;
            otherwise the computation runs until the bound stops rising.
        time_limit: seconds after which the computation stops; None for none.
        max_iters: cap on the subgradient iterations.
        start_multipliers: one multiplier per row to start from (for instance
            those of an earlier result).
        parser: the format of a file (any case); without it, the content tells.

    Returns:
        A ``LowerBound``. Its ``optimal`` is True only when the bound proves
        the cover optimal: every cover costs a whole multiple of the
        instance's cost quantum (the largest power of two dividing every cost:
        1 for whole-number costs), so a bound above the cover's exact cost
        less one quantum leaves no room for a cheaper one. The comparison is
        exact.

    Raises:
        ValueError: a cover column out of range or given twice, a row the
            cover leaves uncovered, an incomplete instance, or an option that
            is nan or out of range.
        TypeError: an instance of an unknown kind, or an option of the wrong type.

    The interpreter lock is released while the bound is computed.
    """
    if isinstance(instance, Model):
        model = instance
    elif isinstance(instance, (str, bytes, os.PathLike, Instance, _engine.WideInstance)):
        model = as_model(instance, None, parser, False)
        model_warning(model, strict=False, stacklevel=2)
    else:
        raise TypeError(f"instance must be a kov.Instance or a file path, not "
                        f"{type(instance).__name__}")
    idxs = None if cover is None else _cover_indices(cover)
    if idxs is not None and model.file_columns is not None:
        idxs, left_out = model.from_input(idxs)
        if left_out:
            raise ValueError(f"the cover lists {left_out} column{'s' if left_out > 1 else ''} "
                             "that cover nothing: no cover of least cost does")
    instance = model.instance
    if max_iters is not None:
        max_iters = count(max_iters, "max_iters")
    mults: list[float] | None = None
    if start_multipliers is not None:
        values = np.asarray(start_multipliers, dtype=np.float64)
        if values.ndim != 1:
            raise ValueError(f"start_multipliers must be flat, not of shape {values.shape}")
        mults = values.tolist()
    limit = time_limit_of(time_limit)
    bound, multipliers, optimal, cost, seconds, iterations, end = _engine.lower_bound(
        instance,
        idxs,
        _number("upper_bound", upper_bound),
        _number("target", target),
        limit,
        max_iters,
        mults,
        None if model.wide else model.costs,
    )
    multipliers.flags.writeable = False
    return LowerBound(bound, multipliers, optimal, cost, seconds, iterations, end)
