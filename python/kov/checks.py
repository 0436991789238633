"""How kov shows its input in messages: file names, and what its covering
relaxation changes of an MPS model that is not a set covering model.

kov reads an MPS model as the set covering model it states: rows that no
cover can violate are dropped, and every other row that needs one of its
columns is a row to cover. A model that says more than that (an equality, a
row that needs several columns, a row that only limits its columns, bounds,
continuous columns, a maximised objective) is solved as its covering
relaxation, and `covering_warning` says how.
"""

from __future__ import annotations

import os
from typing import Any
from collections.abc import Mapping

# What each count of an MPS model's reading means, singular and plural.
_PARTS = [
    ("relaxed_equalities", "equality row (E) taken as >= 1",
     "equality rows (E) taken as >= 1"),
    ("relaxed_rows", "row that needs more than one of its columns, taken as >= 1",
     "rows that need more than one of their columns, taken as >= 1"),
    ("left_out_rows", "row that only limits its columns, left out",
     "rows that only limit their columns, left out"),
    ("bounds", "bound other than binary", "bounds other than binary"),
    ("continuous_columns", "continuous column taken as binary",
     "continuous columns taken as binary"),
    ("objective_constants", "constant term of the objective, dropped",
     "constant terms of the objective, dropped"),
    ("other_sections", "section kov ignores (SOS, quadratic, ...)",
     "sections kov ignores (SOS, quadratic, ...)"),
]


def display_path(path: str | bytes | os.PathLike[Any]) -> str:
    """`path` as text to show: bytes that are not UTF-8 appear escaped (\\xdf)."""
    return os.fsencode(path).decode("utf-8", "backslashreplace")


def covering_warning(counts: Mapping[str, int | bool], *, name: str) -> str | None:
    """The warning for an MPS model of the given counts (``_engine.FileModel.mps``),
    for the file shown as `name`; None for a set covering model."""
    parts = [f"{counts[key]} {one if counts[key] == 1 else many}"
             for key, one, many in _PARTS if counts[key]]
    if counts["maximise"]:
        parts.append("maximisation (OBJSENSE MAX), minimised")
    if not parts:
        return None
    return (f"{name} is not a set covering model: it has {', '.join(parts)}. kov solves its "
            "covering relaxation, and its bound and status are that relaxation's.")
