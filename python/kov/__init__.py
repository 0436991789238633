"""kov: a fast Lagrangian heuristic for the set covering problem.

The solver itself lives in the compiled module ``kov._bindings``; this package
re-exports its classes and functions, and adds ``kov.solve``: the anytime
search on every core, for an instance given as a file, a matrix, column lists
or a ``kov.Instance``; and ``kov.batch``: many instances and seeds on a Dask
cluster, with a results file that survives crashes (``kov[batch]``).
"""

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
    "Solution",
    "SolveResult",
    "SparseBinMat",
    "batch",
    "detect_format",
    "fill_rows_from_cols",
    "parse_inst_and_initsol",
    "run",
    "solve",
]
