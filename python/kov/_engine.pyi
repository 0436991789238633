"""kov's solver capabilities beyond the Lagrangian search."""

from typing import Any, Callable, Sequence

import numpy as np

from ._bindings import Environment, Instance, Solution

MAX_ROWS: int
MAX_WIDE_ROWS: int
MAX_COLUMNS: int
MAX_COST_TOTAL: float
NO_COVER_COST: float
MIN_FIXING_DRAW: tuple[float, float]
ALPHA_DRAW: tuple[float, float]

class InvalidInstance(ValueError): ...
class InvalidCover(ValueError): ...
class SolutionFileError(ValueError): ...

class SolveOptions:
    """The options of a solve run, each checked against its range as it is set."""

    threads: int
    seed: int
    runs: int
    target: float
    lower_bound: float
    vary_fixing: bool
    tight_bound: bool
    improve: bool
    prove: bool
    reorder: bool
    reduce: bool
    engine: str
    local_steps: int
    local_seconds: float
    share_early: bool
    windows: bool
    first_thread: int
    all_threads: int
    def __init__(self) -> None: ...
    def set(self, name: str, value: Any) -> None: ...

def option_table() -> list[dict[str, Any]]:
    """Every setting of a solve: the run's options, Environment's, the input's."""

def check_settings(env: Environment) -> None:
    """Raises ValueError naming the first setting of `env` outside its range."""

class WideInstance:
    """A prepared instance of up to 2**31 - 1 rows (32-bit row indices)."""

    @property
    def num_rows(self) -> int: ...
    @property
    def num_cols(self) -> int: ...
    @property
    def nonzeros(self) -> int: ...
    @property
    def costs(self) -> list[float]: ...
    @property
    def given_costs(self) -> np.ndarray: ...
    @property
    def costs_exact(self) -> bool: ...
    @property
    def quantum(self) -> float: ...
    def column(self, j: int) -> list[int]: ...
    def memory_bytes(self) -> int: ...
    def arrays(self) -> tuple[np.ndarray, np.ndarray, np.ndarray]: ...
    def narrowed(self) -> Instance: ...
    def check_cover(self, cols: Sequence[int]) -> tuple[bool, str, float | None, float | None]: ...

class FileModel:
    """An instance as a file states it."""

    @property
    def instance(self) -> WideInstance: ...
    @property
    def file_columns(self) -> np.ndarray | None: ...
    @property
    def columns(self) -> int: ...
    @property
    def solution(self) -> list[int]: ...
    @property
    def mps(self) -> dict[str, int | bool]: ...

def read_file(path: str | bytes, format: str, unit_costs: bool = False, name: str = "",
              memory_limit: int = 0) -> FileModel:
    """Reads an instance file with kov's own readers, each cost as written."""

def wide_instance(begs: np.ndarray, idxs: np.ndarray, num_rows: int,
                  costs: np.ndarray) -> WideInstance:
    """A prepared WideInstance of the columns idxs[begs[j]:begs[j + 1]], of the given costs."""

def widened(inst: Instance, costs: np.ndarray | None = None) -> WideInstance:
    """A prepared Instance as a WideInstance, of the given costs."""

def is_gzip(path: str | bytes) -> bool: ...

def usable_memory() -> int:
    """Bytes the process may still take."""

def lower_bound(
    instance: Instance | WideInstance,
    cover: Sequence[int] | None = None,
    upper_bound: float | None = None,
    target: float | None = None,
    time_limit: float | None = None,
    max_iters: int | None = None,
    start_mults: Sequence[float] | None = None,
    costs: np.ndarray | None = None,
) -> tuple[float, np.ndarray, bool | None, float | None, float, int, str]:
    """Lagrangian lower bound of a complete instance; returns (bound, multipliers, optimal, cost, seconds, iterations, end)."""

class RunResult:
    """What a solve run found and why it ended."""

    @property
    def sol(self) -> Solution: ...
    @property
    def cost(self) -> float: ...
    @property
    def lower_bound(self) -> float: ...
    @property
    def status(self) -> str: ...
    @property
    def searches(self) -> int: ...
    @property
    def seconds(self) -> float: ...
    @property
    def threads(self) -> int: ...
    @property
    def nodes(self) -> int: ...
    @property
    def multipliers(self) -> np.ndarray: ...
    @property
    def history(self) -> list[tuple[float, float, float, int]]: ...

_OnChange = Callable[[list[tuple[float, float, float]], list[int]], Any]
_Exchange = Callable[[np.ndarray | None, float | None],
                    tuple[Sequence[int] | None, Sequence[float] | None, float | None] | bool | None]

def solve(env: Environment, instance: Instance | WideInstance, init: Sequence[int],
          options: SolveOptions, *, costs: np.ndarray | None = None,
          copy_instance: bool = True, on_change: _OnChange | None = None,
          exchange: _Exchange | None = None, raise_on_interrupt: bool = False) -> RunResult:
    """The solve run of `instance` with the SolveOptions `options`."""

def run_with_history(env: Environment, inst: Instance,
                     init_sol: Solution) -> tuple[Any, list[tuple[float, float, float]]]:
    """run, with the covers it stores on the way."""

class EnginePolicy:
    """Which engine a portfolio's next search runs, by the instance and the
    engines of the recent improvements."""

    def __init__(self, engine: str, instance: Instance, threads: int) -> None: ...
    def pick(self, thread: int, run: int) -> str: ...
    def credit(self, engine: str) -> None: ...

class Incumbent:
    """The best cover and bound of a solve, and when they end it."""

    def __init__(self, instance: Instance | WideInstance, initial: Sequence[int], *,
                 lower_bound: float | None = None, target: float | None = None,
                 costs: np.ndarray | None = None) -> None: ...
    def offer(self, columns: Sequence[int]) -> bool: ...
    def offer_bound(self, bound: float) -> bool: ...
    @property
    def end(self) -> str | None: ...
    @property
    def cost(self) -> float: ...
    @property
    def columns(self) -> list[int]: ...
    @property
    def bound(self) -> float: ...

def canonical_order(instance: Instance) -> tuple[Instance, list[int]] | None:
    """(the instance in kov's own order, the given column of each of its columns), or None."""

def search_seed(seed: int, thread: int, run: int) -> int: ...

def search_settings(env: Environment, seed: int, thread: int, run: int, *,
                    vary_fixing: bool = True) -> Environment:
    """A copy of `env` with the settings of search `run` of thread `thread`."""

def usable_cores() -> int: ...

def elapsed(env: Environment) -> float:
    """Seconds since `env`'s clock started: the one clock of a solve."""

def read_initial_solution(path: str | bytes) -> Solution:
    """Reads an initial-solution file as parse_inst_and_initsol does."""

def read_solution_file(path: str | bytes) -> tuple[float, list[int], int]:
    """(stated cost, columns, lines after the first) of a solution file."""

def initial_solution_cost(instance: Instance, solution: Solution) -> float:
    """The cost of a cover's columns, summed exactly and rounded to a float, as run takes it."""

def cover_cost(instance: Instance, columns: Sequence[int],
               costs: np.ndarray | None = None) -> float:
    """The exact cost of a cover's columns on the given costs, rounded to the nearest double."""

def cost_quantum(instance: Instance, costs: np.ndarray | None = None) -> float:
    """The largest power of two of which every cost is a whole multiple."""

def integer_costs(instance: Instance) -> bool:
    """Whether every cost of `instance` is a whole number."""

def proves_optimal(cost: float, bound: float, quantum: float) -> bool:
    """Whether `bound` proves a cover of `cost` optimal: bound > cost - quantum, exactly."""

def instance_shape(instance: Instance) -> tuple[int, int, int]:
    """(rows, columns, nonzeros) of an instance, without converting its lists."""

def kernel_paths() -> list[str]:
    """The vector kernel paths this processor runs, the scalar reference first."""

def kernel_path(env: Environment) -> str:
    """The vector kernel path the searches of `env` take."""

def set_kernel_path(env: Environment, path: str) -> None:
    """Makes the searches of `env` take the kernel path `path`, for tests and benchmarks."""
