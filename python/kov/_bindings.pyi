"""Example of PyBind11 and CGAL."""

from typing import Sequence, SupportsFloat, SupportsIndex

class Environment:
    """The Environment for the tessel solver."""

    inst_path: str
    sol_path: str
    initsol_path: str
    parser: str
    seed: int
    time_limit: float
    verbose: int
    epsilon: float
    heur_iters: int
    alpha: float
    beta: float
    abs_subgrad_exit: float
    rel_subgrad_exit: float
    use_unit_costs: bool
    min_fixing: float
    def __init__(self) -> None: ...
    def __repr__(self) -> str: ...

class SparseBinMat:
    idxs: list[int]
    begs: list[int]
    def __init__(self) -> None: ...
    def __getitem__(self, arg0: SupportsIndex, /) -> list[int]: ...
    def __len__(self) -> int: ...
    def __repr__(self) -> str: ...
    def clear(self) -> None: ...
    def push_back(self, arg0: Sequence[SupportsIndex], /) -> None: ...

class Instance:
    cols: SparseBinMat
    rows: list[list[int]]
    costs: list[float]
    def __init__(self) -> None: ...
    def add(self, arg0: Sequence[SupportsIndex], arg1: SupportsFloat, /) -> int: ...
    def copy(self) -> Instance: ...
    def prepare(self) -> None: ...

class KovResult:
    sol: Solution
    dual: DualState
    def __init__(self) -> None: ...
    def copy(self) -> KovResult: ...
    def __repr__(self) -> str: ...

class Solution:
    idxs: list[int]
    cost: float
    def __init__(self) -> None: ...
    def copy(self) -> Solution: ...
    def __repr__(self) -> str: ...

class DualState:
    idxs: list[float]
    cost: float
    def __init__(self) -> None: ...
    def copy(self) -> DualState: ...
    def __repr__(self) -> str: ...

class FileData:
    inst: Instance
    init_sol: Solution

def parse_inst_and_initsol(arg0: Environment, /) -> FileData:
    """Parse the instance and initial solution."""

def fill_rows_from_cols(
    arg0: SparseBinMat, arg1: SupportsIndex, arg2: list[list[int]], /
) -> None:
    """Fill rows from columns."""

def run(arg0: Environment, arg1: Instance, arg2: Solution, /) -> KovResult:
    """Run the tessel solver."""
