"""Costs as kov shows them and reads them back: exact numbers in text, and
whether a cost written in a file states a cover's exact cost."""

from __future__ import annotations

import math
from typing import TYPE_CHECKING, Sequence

import numpy as np

if TYPE_CHECKING:
    from .model import Model

__all__ = ["cost_text", "stated_cost_agrees"]


def cost_text(value: float) -> str:
    """`value` exactly: a whole number in full (2214797, not 2.2148e+06),
    any other in the shortest form that reads back as the same double."""
    if math.isfinite(value) and value == int(value) and abs(value) < 2.0**63:
        return str(int(value))
    return repr(float(value))


def stated_cost_agrees(stated: float, cost: float, model: Model,
                       columns: Sequence[int]) -> bool:
    """Whether `stated`, a cost read from a solution file, states `cost`,
    the exact cost of `columns` (as the file numbers them) on the given
    costs: equal, or off by no more than the decimal texts of the costs and
    of the stated cost can be from the doubles they read as (half an ulp of
    each), so that "0.878" states the cost of two columns of cost 0.439,
    while 16777216 does not state 16777217."""
    if stated == cost:
        return True
    costs = model.given_costs()
    cols, _ = model.from_input(columns)
    slack = math.fsum(np.spacing(costs[np.asarray(cols, dtype=np.int64)]) / 2)
    slack += math.fsum([np.spacing(abs(stated)) / 2, np.spacing(abs(cost)) / 2])
    return abs(stated - cost) <= slack
