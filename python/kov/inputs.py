"""The arguments of kov's Python functions, checked: counts, numbers, time
limits, settings and initial covers (instances are model.py's). Shared by
`kov.solve`, `kov.lower_bound`, batches and the cluster solve; every check
raises TypeError for a value of the wrong kind and ValueError for one out of
range, in one style of message.
"""

from __future__ import annotations

import math
import numbers
from typing import Any

import numpy as np

from . import _bindings as kb
from . import _engine
from .model import PARSERS
from .settings import OPTION_TABLE

__all__ = ["PARSERS", "SOLVER_SETTINGS", "apply_settings", "as_initial", "count", "finite",
           "number", "setting_decimal", "time_limit"]

# Settings of an Environment that shape the search itself: the table's, but
# for the clock and the log.
SOLVER_SETTINGS = tuple(name for name, entry in OPTION_TABLE.items()
                        if entry["home"] == "environment" and name not in ("time_limit", "verbose"))


# ---------------------------------------------------------------- arguments


def count(value: Any, name: str, least: int = 0) -> int:
    """A whole number of at least `least`."""
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    if value < least:
        raise ValueError(f"{name} must be at least {least}, not {value}")
    return int(value)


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
