"""kov on a Dask cluster: the connection that batches and the cluster solve
share, and the cluster solve itself.

The cluster solve spreads the anytime search over the threads of a cluster's
workers: each Dask task is one search, single-threaded, started from the best
cover known when the task was submitted, with a generator state of its own
and, in a portfolio, the engine the policy picks for it (the Lagrangian
search with settings drawn of its own, or a slice of the local search), so
that the workers search differently. The client keeps the best cover and the best bound, and submits a
new task each time a result comes in, so that every worker stays busy until
the time limit, the target or a proof of optimality.

    kov.solve("scpnrh1.txt", time_limit=60, scheduler="tcp://10.0.0.5:8786")
"""

from __future__ import annotations

import contextlib
import hashlib
import math
import os
import threading
import time
from typing import Any, Callable

import numpy as np

from .. import _bindings as kb
from .. import _engine
from ..inputs import SOLVER_SETTINGS
from ..model import Model, model_of_arrays
from ..results import SolveResult
from ..settings import solve_options
from .connect import connect, import_dask, worker_address

__all__ = ["search_on_cluster"]


# ---------------------------------------------------------------- the instance on workers


def pack_instance(inst: kb.Instance | _engine.WideInstance,
                  costs: np.ndarray | None = None) -> dict:
    """The instance as arrays, its given costs `costs` (the instance's own
    without them), with a token naming its content and whether it is a
    WideInstance."""
    wide = isinstance(inst, _engine.WideInstance)
    if wide:
        begs, idxs, costs = inst.arrays()
        rows = inst.num_rows
    else:
        begs = np.asarray(inst.cols.begs, dtype=np.int64)
        idxs = np.asarray(inst.cols.idxs, dtype=np.int32)
        if costs is None:
            costs = np.asarray(inst.costs, dtype=np.float64)
        rows = len(inst.rows)
    digest = hashlib.sha256()
    for part in (begs, idxs, costs, np.int64(rows), np.int8(wide)):
        digest.update(np.ascontiguousarray(part).tobytes())
    return {"token": digest.hexdigest(), "begs": begs, "idxs": idxs, "costs": costs,
            "rows": rows, "wide": wide}


_built: dict[str, Model] = {}
_built_lock = threading.Lock()
_BUILT_KEPT = 2


def built_instance(packed: dict) -> Model:
    """The model of `packed`, built once per worker process: building one
    costs more than a short search on a large instance, and every task of a
    cluster solve needs the same one."""
    with _built_lock:
        model = _built.get(packed["token"])
        if model is None:
            model = model_of_arrays(packed["begs"], packed["idxs"].astype(np.int64),
                                    packed["rows"], packed["costs"].astype(np.float64))
            while len(_built) >= _BUILT_KEPT:
                _built.pop(next(iter(_built)))
            _built[packed["token"]] = model
        return model


def search_task(packed: dict, start: np.ndarray, seed: int, time_left: float | None,
                settings: dict, tight_bound: bool = False, run_id: str | None = None,
                number: int = 0, engine: str = "lagrangian") -> dict:
    """One search of the solver on a worker, from the cover `start` (columns;
    empty for none), with `time_left` seconds at most; with `tight_bound`, the
    instance's tight bound first, whose greedy cover joins the start. With a
    `run_id`, every cheaper cover it finds goes to the client at once, through
    the Dask queue of that solve, and the search stops once the solve's stop
    event is set. `engine`: "lagrangian" or "local", what the task runs. The
    instance is searched in the order sent: the client has ordered it."""
    model = built_instance(packed)
    env = kb.Environment()
    env.verbose = 0
    for name, value in settings.items():
        setattr(env, name, value)
    if time_left is not None:
        env.time_limit = max(0.0, time_left)
    init = kb.Solution()
    init.idxs = start.tolist()
    on_change = None if run_id is None else _Sharing(run_id, number)
    options = solve_options(threads=1, seed=seed, runs=1, vary_fixing=False,
                            tight_bound=tight_bound, share_early=True, engine=engine,
                            reorder=False)
    found = _engine.solve(env, model.instance, list(init.idxs), options, costs=model.costs,
                          on_change=on_change)
    return {"cost": found.cost, "columns": np.array(found.sol.idxs, dtype=np.int64),
            "bound": float(found.lower_bound), "seconds": found.seconds,
            "searches": found.searches, "worker": worker_address()}


def wide_search_task(packed: dict, start: np.ndarray, seed: int, time_left: float | None,
                     bound: bool, run_id: str | None = None, number: int = 0) -> dict:
    """search_task for a WideInstance: a greedy cover, with `bound` the
    Lagrangian bound first, and the local search from `start` for
    `time_left` seconds, or one search of its steps without a time limit."""
    inst = built_instance(packed).instance
    env = kb.Environment()
    env.verbose = 0
    if time_left is not None:
        env.time_limit = max(0.0, time_left)
    on_change = None if run_id is None else _Sharing(run_id, number)
    options = solve_options(threads=1, seed=seed, runs=1 if time_left is None else 0,
                            tight_bound=bound)
    found = _engine.solve(env, inst, start.tolist(), options, on_change=on_change)
    return {"cost": found.cost, "columns": np.array(found.sol.idxs, dtype=np.int64),
            "bound": float(found.lower_bound), "seconds": found.seconds,
            "searches": found.searches, "worker": worker_address()}


def wide_task_seconds(time_left: float, bound: bool) -> float:
    """How long a task of a timed cluster solve of a WideInstance searches:
    a tenth of the time left, a second at least, so that the tasks share
    their covers through the client often; the task of the bound takes a
    fifth more, the bound's share of a local solve."""
    seconds = max(1.0, 0.1 * time_left) + (0.2 * time_left if bound else 0.0)
    return min(time_left, seconds)


class _Sharing:
    """A task's link to the client while it searches: its covers go to the
    solve's queue as it finds them, and the solve's stop event ends it."""

    # The stop event is asked at most this often: each asking is a round trip
    # to the scheduler.
    stop_check_seconds = 0.25

    def __init__(self, run_id: str, number: int):
        from distributed import Event, Queue
        self.number = number
        self.covers = Queue(cover_queue(run_id))
        self.stop = Event(stop_event(run_id))
        self.sent = math.inf
        self.checked = time.monotonic()

    def __call__(self, events, columns) -> bool:
        cost = min((c for _, c, _ in events), default=math.inf)
        if cost < self.sent and columns:
            self.sent = cost
            self.covers.put({"columns": np.array(columns, dtype=np.int64),
                             "bound": max(b for _, _, b in events), "task": self.number})
        now = time.monotonic()
        if now - self.checked < self.stop_check_seconds:
            return False
        self.checked = now
        return self.stop.is_set()


# How long a solve that has ended waits for its running tasks to stop.
stop_wait_seconds = 2.0


def cover_queue(run_id: str) -> str:
    return f"kov-covers-{run_id}"


def stop_event(run_id: str) -> str:
    return f"kov-stop-{run_id}"


# ---------------------------------------------------------------- the client's loop


class Incumbent:
    """The best cover and bound of a cluster solve, and why it should stop: the
    native incumbent of the anytime search, which checks and costs every cover
    exactly, with the history of its changes."""

    def __init__(self, inst: kb.Instance | _engine.WideInstance, costs: np.ndarray | None,
                 init: kb.Solution, lower_bound: float | None,
                 target: float | None, started: float):
        self.started = started
        if isinstance(inst, _engine.WideInstance):
            self.native = _engine.Incumbent(inst, list(init.idxs), lower_bound=lower_bound,
                                            target=target)
        else:
            self.native = _engine.Incumbent(inst, list(init.idxs), lower_bound=lower_bound,
                                            target=target, costs=costs)
        self.history: list[tuple[float, float, float]] = []
        if math.isfinite(self.cost) or math.isfinite(self.bound):
            self.note()

    @property
    def cost(self) -> float:
        return self.native.cost

    @property
    def bound(self) -> float:
        return self.native.bound

    @property
    def columns(self) -> np.ndarray:
        return np.array(self.native.columns, dtype=np.int64)

    def note(self) -> None:
        self.history.append((time.perf_counter() - self.started, self.cost, self.bound))

    def offer(self, found: dict) -> bool:
        """Takes a task's cover and bound where better; returns whether either was."""
        changed = len(found["columns"]) > 0 and self.native.offer(found["columns"].tolist())
        changed = self.native.offer_bound(found["bound"]) or changed
        if changed:
            self.note()
        return changed

    def stop_reason(self) -> str | None:
        return self.native.end


def search_on_cluster(env: kb.Environment, model: Model, init: kb.Solution, options: Any, *,
                      scheduler: Any, started: float | None = None,
                      on_improvement: Callable[[float, float, float], Any] | None = None):
    """The anytime search with its searches run as Dask tasks.

    Arguments as `run_anytime`'s, checked by it; `env` gives the solver
    settings, the time limit, counted from `started` (a time.perf_counter()
    reading; default now), and the verbosity (above 1: a line per
    improvement, as the local search logs). `threads` caps the tasks in
    flight (default: every thread of the cluster's workers); `runs` is the
    number of searches per such slot. Task k runs the engine that the policy
    of `engine` picks for search k // slots of thread k % slots, and each
    improvement credits the engine of its task. With one slot, `runs` and the
    engine "lagrangian", the result is the anytime search's on one thread
    with the same seed and `runs`: search
    number k has the generator state and, with `vary_fixing`, the settings of
    search k of the local thread 0, and the first task computes the tight bound
    before its search, as the local rounds do. Running tasks send every
    cheaper cover as they find it; at the end, and on Ctrl-C, the tasks still
    running are stopped. With `reorder`, the tasks search the instance in
    kov's own order, as a local solve does, sent once in that order.

    A WideInstance (more rows than kov.Instance holds) is searched as a local
    solve of one does: every task runs the local search from the best cover
    (for a tenth of the time left, with a time limit; one search of its steps
    without), the first task computing the Lagrangian bound before it, and
    the instance is searched in the order given.
    """
    started = time.perf_counter() if started is None else started
    threads, seed, runs = options.threads or None, options.seed, options.runs or None
    target = options.target if math.isfinite(options.target) else None
    lower_bound = options.lower_bound if math.isfinite(options.lower_bound) else None
    vary_fixing, tight_bound = options.vary_fixing, options.tight_bound
    engine, reorder = options.engine, options.reorder
    distributed = import_dask()
    column_of = None
    inst, costs = model.instance, model.costs
    wide = model.wide
    ordered = _engine.canonical_order(inst) if reorder and not wide else None
    if ordered is not None:
        # The initial cover's faults are named in the numbering given.
        Incumbent(inst, costs, init, lower_bound, target, started)
        inst, column_of = ordered[0], np.asarray(ordered[1], dtype=np.int64)
        if costs is not None:
            costs = costs[column_of]
        place = np.empty_like(column_of)
        place[column_of] = np.arange(len(column_of))
        given = np.asarray(list(init.idxs), dtype=np.int64)
        init = kb.Solution()
        init.idxs = place[given].tolist()
    packed = pack_instance(inst, costs)
    best = Incumbent(inst, costs, init, lower_bound, target, started)
    settings = {name: getattr(env, name) for name in SOLVER_SETTINGS}
    limit = env.time_limit if math.isfinite(env.time_limit) else None
    status = best.stop_reason()
    searches = 0
    with connect(scheduler) as client:
        slots = threads or max(1, sum(client.nthreads().values()))
        budget = slots * (runs or 1) if runs or limit is None else None
        # In a list: scatter would send a dict's values one by one.
        [shared] = client.scatter([packed], broadcast=True, hash=False)
        outstanding: dict = {}   # future -> its task number
        submitted = 0
        run_id = os.urandom(6).hex()   # two solves on one cluster must not share tasks
        covers = distributed.Queue(cover_queue(run_id), client=client)
        policy = None if wide else _engine.EnginePolicy(engine, inst, slots)
        engines: dict[int, str] = {}   # task number -> its engine
        stop = distributed.Event(stop_event(run_id), client=client)

        def elapsed() -> float:
            return time.perf_counter() - started

        def submit() -> None:
            nonlocal submitted
            own = settings
            if vary_fixing and submitted > 0:
                drawn = _engine.search_settings(env, seed, 0, submitted)
                own = dict(settings, min_fixing=drawn.min_fixing, alpha=drawn.alpha)
            time_left = None if limit is None else limit - elapsed()
            if wide:
                engines[submitted] = "local"
                bound = tight_bound and submitted == 0
                future = client.submit(
                    wide_search_task, shared, best.columns,
                    _engine.search_seed(seed, 0, submitted),
                    None if time_left is None else wide_task_seconds(time_left, bound), bound,
                    run_id, submitted, key=f"kov-search-{run_id}-{submitted}", pure=False)
                outstanding[future] = submitted
                submitted += 1
                return
            engines[submitted] = policy.pick(submitted % slots, submitted // slots)
            future = client.submit(
                search_task, shared, best.columns, _engine.search_seed(seed, 0, submitted),
                None if limit is None else limit - elapsed(), own,
                tight_bound and submitted == 0, run_id, submitted, engines[submitted],
                key=f"kov-search-{run_id}-{submitted}", pure=False)
            outstanding[future] = submitted
            submitted += 1

        def may_submit() -> bool:
            if budget is not None and submitted >= budget:
                return False
            # The first tasks run even when the limit has passed, so that there
            # is a cover to return, as on the local threads.
            return submitted < slots or limit is None or elapsed() <= limit

        def take(found: dict, number: int) -> bool:
            """Offers task `number`'s cover and bound; true when the solve should stop."""
            before = best.cost
            if not best.offer(found):
                return False
            if policy is not None and math.isfinite(before) and best.cost < before:
                policy.credit(engines[number])   # not the first cover
            source = f"task {number}" + (", local search" if engines[number] == "local" else "")
            t, cost, bound = best.history[-1]
            if env.verbose > 1:
                shown = "none" if not math.isfinite(cost) else f"{cost:.2f}"
                print(f"ANYT> {t:7.2f}s: best {shown}, lb {bound:.2f}, {source}", flush=True)
            return on_improvement is not None and bool(on_improvement(t, cost, bound))

        try:
            while status is None and len(outstanding) < slots and may_submit():
                submit()
            def end_due(stopped: bool) -> str | None:
                return best.stop_reason() or ("interrupted" if stopped else None)

            while status is None and outstanding:
                for found in covers.get(batch=True):
                    status = end_due(take(found, found["task"]))
                    if status is not None:
                        break
                done = [f for f in outstanding if f.done()] if status is None else []
                for future in done:
                    number = outstanding.pop(future)
                    found = future.result()
                    # A task whose tight bound proves its start optimal runs no search.
                    searches += found["searches"]
                    status = end_due(take(found, number))
                    if status is not None:
                        break
                while status is None and done and len(outstanding) < slots and may_submit():
                    submit()
                if status is None and not done:
                    time.sleep(0.05)
            if status is None:
                timed_out = limit is not None and (budget is None or elapsed() > limit)
                status = "time_limit" if timed_out else "done"
        except KeyboardInterrupt:
            status = "interrupted"
        finally:
            # The running tasks stop at their next look at the event; those
            # that end within moments count, as a local search cut short does.
            with contextlib.suppress(Exception):
                stop.set()
                ended, _ = distributed.wait(list(outstanding), timeout=stop_wait_seconds)
                for future in ended:
                    if future.status == "finished":
                        found = future.result()
                        searches += found["searches"]
                        best.offer(found)
            client.cancel(list(outstanding) + [shared], force=True)
            with contextlib.suppress(Exception):
                covers.close()
    cost = best.cost if math.isfinite(best.cost) else None
    bound = best.bound if math.isfinite(best.bound) else None
    columns = np.asarray(best.columns if cost is not None else [], dtype=np.int64)
    if column_of is not None:
        columns = column_of[columns]
    return SolveResult(cost=cost, columns=model.to_input(columns),
                       lower_bound=bound,
                       gap=None if bound is None or cost is None else cost - bound,
                       status=status, searches=searches,
                       seconds=time.perf_counter() - started, history=best.history,
                       threads=slots)
