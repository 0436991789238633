"""kov: a fast Lagrangian heuristic for the set covering problem.

The solver itself lives in the compiled module ``kov._bindings``; this package
re-exports its classes and functions, and adds ``kov.solve`` (the anytime
search on every core, for an instance given as a file, a matrix, column lists
or a ``kov.Instance``), ``kov.lower_bound`` (a tight lower bound that
proves covers optimal) and ``kov.batch``: many instances and seeds on a Dask
cluster, with a results file that survives crashes (``kov[batch]``).
"""

import os as _os
import sys as _sys
from importlib import metadata as _metadata

try:
    __version__ = _metadata.version("kov")
except _metadata.PackageNotFoundError:   # a source tree that was never installed
    __version__ = "unknown"

try:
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
    from ._engine import (
        ALPHA_DRAW,
        MAX_COLUMNS,
        MAX_ROWS,
        MAX_WIDE_ROWS,
        MIN_FIXING_DRAW,
        InvalidCover,
        InvalidInstance,
        WideInstance,
    )
    from . import numbers
    from . import settings as _settings
    from .cluster.batch import BatchResult, batch
    from .bound import LowerBound, lower_bound
    from .formats import FormatError, detect_format
    from .model import Model, read_model
    from .results import SolveResult
    from .solve import solve
except KeyboardInterrupt:
    # Ctrl-C while the command line (python -m kov, or the kov script) loads
    # the package: nothing has run yet, and the command exits as interrupted.
    if _sys.orig_argv[1:3] == ["-m", "kov"] or _os.path.basename(_sys.argv[0]) == "kov":
        from .interrupts import exit_interrupted
        exit_interrupted()
    raise

# The ranges in which the settings of Environment make sense: name -> (low,
# high, low included, high included, the range in words, what it is).
SETTING_RANGES = _settings.setting_ranges()

__all__ = [
    "ALPHA_DRAW",
    "MAX_COLUMNS",
    "MAX_ROWS",
    "MAX_WIDE_ROWS",
    "MIN_FIXING_DRAW",
    "SETTING_RANGES",
    "BatchResult",
    "DualState",
    "Environment",
    "FileData",
    "FormatError",
    "Instance",
    "InvalidCover",
    "InvalidInstance",
    "KovResult",
    "LowerBound",
    "Model",
    "Solution",
    "SolveResult",
    "SparseBinMat",
    "WideInstance",
    "batch",
    "detect_format",
    "fill_rows_from_cols",
    "lower_bound",
    "parse_inst_and_initsol",
    "run",
    "read_model",
    "solve",
]
