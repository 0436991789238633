"""``kov.solve``: the anytime multi-threaded search for Python users.

    result = kov.solve("rail507.txt", time_limit=30)
    result = kov.solve([[0, 1], [1, 2], [0, 2]], costs=[3, 2, 2.5])
    result = kov.solve(scipy_matrix, costs)          # rows x columns
    print(result.cost, result.columns, result.status)
"""

from __future__ import annotations

import math
import time
from typing import Any, Callable, Sequence

import numpy as np

from . import _bindings as kb
from . import _engine
from .cluster import search_on_cluster
from .inputs import apply_settings, as_initial, count
from .inputs import time_limit as time_limit_of
from .model import Model, as_model, model_warning
from .results import SolveResult, solve_result
from .settings import solve_options

__all__ = ["solve"]


class _Interrupts:
    """Whether a solve starts right after one that Ctrl-C ended: the next
    instance of a loop, which a second Ctrl-C then stops as a whole."""

    # A call that starts within this many seconds of one that Ctrl-C ended
    # belongs to the same loop.
    loop_gap = 1.0

    def __init__(self) -> None:
        self.interrupted_at: float | None = None

    def follows_one(self) -> bool:
        return (self.interrupted_at is not None
                and time.monotonic() - self.interrupted_at < self.loop_gap)

    def ended(self, *, by_interrupt: bool) -> None:
        self.interrupted_at = time.monotonic() if by_interrupt else None


_interrupts = _Interrupts()


def solve(instance: Any, costs: Sequence[float] | np.ndarray | None = None, *,
          time_limit: float | None = None, threads: int | None = None, seed: int = 0,
          target: float | None = None, runs: int | None = None,
          initial: Sequence[int] | np.ndarray | kb.Solution | None = None,
          lower_bound: float | None = None, vary_fixing: bool = True,
          tight_bound: bool = True, improve: bool = True, parser: str | None = None,
          unit_costs: bool = False, engine: str = "portfolio", reorder: bool = True,
          prove: bool = True, reduce: bool = True, strict: bool = False,
          verbose: int = 0, settings: kb.Environment | None = None,
          scheduler: Any = None,
          on_improvement: Callable[[float, float, float], Any] | None = None) -> SolveResult:
    """Finds a cheap cover of a set covering instance with the anytime search.

    Each of `threads` threads repeats the solver's search, every search
    starting from the best cover found so far, until the first of: the time
    limit, a cover costing at most `target`, a cover proven optimal by the
    lower bound, or Ctrl-C (status "interrupted"; the best cover is returned).

    Args:
        instance: a ``kov.Instance`` (prepared or not), a ``kov.WideInstance``
            or a ``kov.Model`` (``kov.read_model``);
            a file path (str or os.PathLike[Any]) in the format `parser` or,
            without one, the format its content shows (SCP, RAIL, CVRP, MPS
            or HS, plain or gzip-compressed); a SciPy sparse matrix, rows x
            columns, any nonzero meaning that the column covers the row; or a
            sequence of columns, each a sequence of 0-based row indices. A
            matrix and column lists take `costs`, one per column. An instance
            of more than ``kov.MAX_ROWS`` rows (up to 2**31 - 1) is searched
            by kov's search of any size: a greedy cover, a Lagrangian bound
            (with `tight_bound`) and the local search on every thread, in
            slices that share the best cover (with `runs`, that many local
            searches per thread in rounds, after the bound); `engine`,
            `improve`, `reorder`, `prove`, `vary_fixing` and `settings` do not
            apply to it.
        costs: the column costs, with a matrix or column lists.
        time_limit: seconds from the start of the call; None for none. Without
            one (and without `runs`), every thread runs one search and the
            best cover is kept.
        threads: worker threads; None or 0 uses every core the process may run on.
        seed: seed of the searches' random streams.
        target: stop once a cover costs at most this.
        runs: searches per thread, in rounds: the covers are shared between
            threads only between rounds, so the same seed and thread count
            give the same cover every time (as long as no time limit cuts a
            search short). With a time limit and no `runs`, a search's covers
            are shared as soon as it finds them, and the result may vary from
            call to call.
        initial: a cover to start from, as column indices or a ``kov.Solution``
            (its cost is recomputed). A CVRP file's solution line serves when
            no `initial` is given.
        lower_bound: a lower bound on the optimum known beforehand; with it
            the search can stop as soon as a cover reaches it. A cover cheaper
            than it shows it false: ValueError.
        vary_fixing: every search but the first of thread 0 draws the share
            of its cover that the refinement fixes (min_fixing) and its growth
            (alpha) from the ranges ``kov.MIN_FIXING_DRAW`` and
            ``kov.ALPHA_DRAW``, so that searches from one cover fix different
            parts of it. False: every search uses the settings given.
        tight_bound: compute the instance's tight lower bound (as
            ``kov.lower_bound``) beside the searches, or before the first
            round with `runs`: it usually proves the optimum where the linear
            relaxation has no gap, and greedy covers from its multipliers join
            the covers found. False: only the searches' own bounds.
        improve: with a time limit, no `runs` and no `scheduler`, a
            neighbourhood search runs beside the searches: every new best
            cover first goes to a dive, a short depth-first search of the
            whole instance guided by the bound's multipliers; then windows of
            consecutive rows of the best cover are searched again, and every
            cheaper cover is offered. Beyond 32767 rows, where thread 0
            searches windows of the best cover (a weighted instance, two
            threads or more), those windows take its place. False: only the
            searches' own covers.
        parser: the format of a file (any case); without it, the content tells.
        unit_costs: every cost 1.
        strict: refuse, with ValueError, an MPS model that is not a set
            covering model; without, it gives a UserWarning saying what kov's
            covering relaxation changes, and kov solves that relaxation.
        engine: what the threads run: "lagrangian" (the solver's search,
            from a Lagrangian bound, a core and a greedy), "local" (a
            row-weighting local search, in slices that each start from the
            best cover when it is cheaper than the slice's own), or
            "portfolio" (each thread's next search as the engine policy picks
            it: on a unicost instance mostly the local search; on a weighted
            one the first half of the threads (thread 0 alone beyond 32767
            rows) runs the Lagrangian search and the others the engine that
            brought the recent improvements). With `runs`, a slice of
            the local search counts steps, not seconds, so that the result
            stays that of the seed.
        reorder: search the instance with its rows and columns in kov's own
            order (rows that columns cover together come together, columns
            by cost), so that what the search finds does not depend on the
            order of the input. False: in the order given, as ``kov.run``
            does. The columns returned are in the order given either way.
        prove: with a time limit, no `runs` and no `scheduler`, once the
            best cover has not improved for a fifth of the time so far, the
            last thread runs a Lagrangian branch-and-bound: when it closes,
            the cover is proven optimal (status "optimal") also where the
            bound of the whole instance leaves a gap; while it runs, the least
            bound of its open nodes raises the lower bound. False: leave it out.
        reduce: before any search, reduce the instance until no rule
            applies: a row that holds all of another row's columns goes, a
            row of one column and a column of cost 0 have their column taken,
            and a column goes whose rows lie within another's of no higher
            cost, or that covers nothing. What is left has the same optimum,
            less the cost of the columns taken; the cover, its cost, the
            bound and the history returned are the given instance's. False:
            search the instance as given.
        verbose: 0 is silent, 1 shows the reader's lines, 2 or more one line
            per improvement (time, cost, bound, thread).
        settings: a ``kov.Environment`` whose solver settings (epsilon,
            heur_iters, alpha, beta, abs_subgrad_exit, rel_subgrad_exit,
            min_fixing) are used; each must lie in its range
            (``kov.SETTING_RANGES``).
        scheduler: a Dask scheduler's address ("tcp://HOST:PORT") or a
            ``distributed.Client``: the searches run as tasks on the cluster's
            worker threads instead of local threads (`threads` then caps the
            tasks run at once, `runs` counts searches per such task slot);
            needs ``kov[batch]``.
        on_improvement: called as ``on_improvement(seconds, cost, bound)`` on
            the calling thread at each new best cover or bound (seconds from
            the start of the call; cost inf before the first cover, bound
            -inf before the first bound), so that a notebook can show
            progress; the search stops (status "interrupted") when it returns
            True.

    Costs are held as given, in double precision: the searches weigh each
    column by the greatest float at or below its cost, and every cost, bound,
    gap and status returned is computed on the given costs, the search ending
    with its cover made cheaper on them where single precision could not tell
    two columns apart.

    Returns:
        A ``SolveResult``, its columns numbered as the input numbers them.

    Raises:
        ValueError: bad input, named: a row no column covers, a cost that is
            NaN, negative or infinite, a negative row index, lengths that do
            not match, a bad initial cover, a setting out of its range.
        TypeError: an instance of an unknown kind, or an argument of the
            wrong type.
    """
    env = kb.Environment()   # the solve's one clock starts here
    env.verbose = count(verbose, "verbose")
    if settings is not None:
        apply_settings(env, settings)
    limit = time_limit_of(time_limit)
    if limit is not None:
        env.time_limit = limit
    given = instance
    model = as_model(instance, costs, parser, unit_costs, env.verbose)
    model_warning(model, strict=bool(strict), stacklevel=2)
    if initial is None:
        init = model.initial
    else:
        init = as_initial(initial)
        init.idxs = model.from_input(list(init.idxs))[0]
    options = solve_options(threads=threads, seed=seed, runs=runs, target=target,
                            lower_bound=lower_bound, vary_fixing=vary_fixing,
                            tight_bound=tight_bound, improve=improve, engine=engine,
                            reorder=reorder, prove=prove, reduce=reduce)
    return solve_model(env, model, init, options, scheduler=scheduler,
                       own_instance=model.instance is not given and model is not given,
                       on_improvement=on_improvement, second_interrupt=True)


def solve_model(env: kb.Environment, model: Model, init: kb.Solution, options: Any, *,
                scheduler: Any = None, own_instance: bool = False,
                on_improvement: Callable[[float, float, float], Any] | None = None,
                second_interrupt: bool = False) -> SolveResult:
    """Runs the anytime search on a model's prepared instance, of its given
    costs, with the SolveOptions `options` and the settings, time limit and
    clock of `env`; what `solve`, `kov solve` and batches share. Columns in
    and out are the instance's; the result's are the input's. With a
    `scheduler`, on that Dask cluster. `own_instance`:
    the caller made `inst` and no other code holds it, so the search need not
    work on a copy. `second_interrupt`: Ctrl-C raises KeyboardInterrupt when
    this call started right after one that Ctrl-C ended."""
    if on_improvement is not None and not callable(on_improvement):
        raise TypeError(f"on_improvement must be callable, not "
                        f"{type(on_improvement).__name__}")
    inst = model.instance
    if scheduler is not None:
        return search_on_cluster(env, model, init, options, scheduler=scheduler,
                                 on_improvement=on_improvement)

    watch = None
    if on_improvement is not None:
        report = on_improvement

        def on_change(events: list[tuple[float, float, float]], columns: list[int]) -> bool:
            stop = False
            for seconds, cost, bound in events:
                stop = bool(report(seconds, cost, bound)) or stop
            return stop

        watch = on_change
    loop = second_interrupt and _interrupts.follows_one()
    try:
        found = _engine.solve(env, inst, list(init.idxs), options,
                              costs=None if model.wide else model.costs,
                              copy_instance=not own_instance and not model.wide,
                              on_change=watch, raise_on_interrupt=loop)
    except KeyboardInterrupt:
        _interrupts.ended(by_interrupt=False)
        raise
    _interrupts.ended(by_interrupt=found.status == "interrupted" and on_improvement is None)
    return solve_result(found, model.to_input)
