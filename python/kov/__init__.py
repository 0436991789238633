"""kov: a fast Lagrangian heuristic for the set covering problem.

The solver itself lives in the compiled module ``kov._bindings``; this package
re-exports its classes and functions, and adds ``kov.solve`` (the anytime
search on every core, for an instance given as a file, a matrix, column lists
or a ``kov.Instance``), ``kov.lower_bound`` (a tight lower bound that
proves covers optimal) and ``kov.batch``: many instances and seeds on a Dask
cluster, with a results file that survives crashes (``kov[batch]``).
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
from .batch import BatchResult, batch
from .bound import LowerBound, lower_bound
from .formats import FormatError, detect_format
from .solve import SolveResult, solve

__all__ = [
    "BatchResult",
    "DualState",
    "Environment",
    "FileData",
    "FormatError",
    "Instance",
    "KovResult",
    "LowerBound",
    "Solution",
    "SolveResult",
    "SparseBinMat",
    "batch",
    "detect_format",
    "fill_rows_from_cols",
    "lower_bound",
    "parse_inst_and_initsol",
    "run",
    "solve",
]
