"""kov's solver capabilities beyond the specified search."""

from ._bindings import Environment, Instance, Solution

class AnytimeResult:
    """What an anytime search found and why it ended."""

    @property
    def sol(self) -> Solution: ...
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
    def history(self) -> list[tuple[float, float, float, int]]: ...

def anytime(env: Environment, inst: Instance, init_sol: Solution, *, threads: int = 0,
            seed: int = 0, runs: int = 0, target: float | None = None,
            lower_bound: float | None = None, vary_fixing: bool = True) -> AnytimeResult:
    """Repeats the search of `run` on `threads` threads, each search starting
    from the best cover found so far; see the module's documentation."""
