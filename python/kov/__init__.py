"""kov: a fast Lagrangian heuristic for the set covering problem.

The solver itself lives in the compiled module ``kov._bindings``; this package
re-exports its classes and functions.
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

__all__ = [
    "DualState",
    "Environment",
    "FileData",
    "Instance",
    "KovResult",
    "Solution",
    "SparseBinMat",
    "fill_rows_from_cols",
    "parse_inst_and_initsol",
    "run",
]
