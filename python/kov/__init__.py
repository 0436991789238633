"""kov: a fast Lagrangian heuristic for the set covering problem.

The solver itself lives in the compiled module ``kov._bindings``; this package
re-exports its classes and functions. ``lower_bound`` (from ``kov._engine``)
computes a tight lower bound and proves covers optimal.
"""

from importlib import metadata as _metadata

try:
    __version__ = _metadata.version("kov")
except _metadata.PackageNotFoundError:   # a source tree that was never installed
    __version__ = "unknown"

from ._bindings import (
    DualState,
    Environment,
    FileData,
    Instance,
    KovResult,
    Solution,
    SparseBinMat,
    fill_rows_from_cols,
    parse_inst_and_initsol,
    run,
)
from .bound import LowerBound, lower_bound

__all__ = [
    "DualState",
    "Environment",
    "FileData",
    "Instance",
    "KovResult",
    "LowerBound",
    "Solution",
    "SparseBinMat",
    "fill_rows_from_cols",
    "lower_bound",
    "parse_inst_and_initsol",
    "run",
]
