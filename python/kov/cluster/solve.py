"""The cluster solve: kov's native solve run on every worker of a Dask
cluster, on all of the worker's threads, sharing the best cover and the
bound's multipliers.

Each worker gets one task, the whole solve: the instance (sent once, built
once per worker process), the best cover known, the seed, its threads'
places among all the workers' threads (so that the workers' runs are the
threads of one solve, each with that thread's engine and random streams) and
the time left. While the runs go on, each sends every cheaper cover it finds to
the client through the solve's Dask queue; the client checks and costs it in
its incumbent and publishes the best cover, which every run takes in when it
is cheaper than its own. The first run whose tight bound is done publishes
its multipliers, which the others take when their bound beats their own:
their local searches and their trees start from them. The client stops every
run once its incumbent says the solve may end (a proof or the target), at
the time limit, or on Ctrl-C.

    kov.solve("scpnrh1.txt", time_limit=60, scheduler="tcp://10.0.0.5:8786")
"""

from __future__ import annotations

import contextlib
import hashlib
import math
import os
import threading
import time
from dataclasses import dataclass, field
from typing import Any, Callable

import numpy as np

from .. import _bindings as kb
from .. import _engine
from ..inputs import SOLVER_SETTINGS
from ..model import Model, model_of_arrays
from ..results import SolveResult, solve_result
from .connect import connect, import_dask, worker_address

__all__ = ["search_on_cluster"]

Packed = dict[str, Any]
Found = dict[str, Any]

# A run asks the client's shared state at most this often: each asking is a
# round trip to the scheduler.
_SHARE_SECONDS = 0.25
# How long a solve that has ended waits for its running tasks to stop.
_STOP_WAIT_SECONDS = 5.0


# ---------------------------------------------------------------- the instance on workers


def pack_instance(model: Model) -> Packed:
    """The model's instance as arrays, its given costs with it, and a token
    naming its content."""
    inst = model.instance
    if isinstance(inst, _engine.WideInstance):
        begs, idxs, costs = inst.arrays()
        rows = inst.num_rows
    else:
        begs = np.asarray(inst.cols.begs, dtype=np.int64)
        idxs = np.asarray(inst.cols.idxs, dtype=np.int32)
        costs = model.given_costs()
        rows = len(inst.rows)
    digest = hashlib.sha256()
    for part in (begs, idxs, costs, np.int64(rows)):
        digest.update(np.ascontiguousarray(part).tobytes())
    return {"token": digest.hexdigest(), "begs": begs, "idxs": idxs, "costs": costs,
            "rows": rows}


_built: dict[str, Model] = {}
_built_lock = threading.Lock()
_BUILT_KEPT = 2


def built_instance(packed: Packed) -> Model:
    """The model of `packed`, built once per worker process: building one
    costs more than a short run on a large instance."""
    with _built_lock:
        model = _built.get(packed["token"])
        if model is None:
            model = model_of_arrays(packed["begs"], packed["idxs"].astype(np.int64),
                                    packed["rows"], packed["costs"].astype(np.float64))
            while len(_built) >= _BUILT_KEPT:
                _built.pop(next(iter(_built)))
            _built[packed["token"]] = model
        return model


# ---------------------------------------------------------------- one worker's run


def _names(run_id: str) -> dict[str, str]:
    """The Dask objects of one cluster solve: two solves on one cluster must
    not share them."""
    return {name: f"kov-{name}-{run_id}" for name in ("covers", "best", "multipliers", "stop")}


class _Link:
    """A run's link to the client and its peers while it runs: its covers go
    to the solve's queue as it finds them, the best cover and the best
    multipliers come back from the solve's variables, and the solve's stop
    event ends it."""

    def __init__(self, run_id: str, number: int):
        from distributed import Event, Queue, Variable
        names = _names(run_id)
        self.number = number
        self.covers = Queue(names["covers"])
        self.best = Variable(names["best"])
        self.multipliers = Variable(names["multipliers"])
        self.stop = Event(names["stop"])
        self.sent_cost = math.inf
        self.sent_bound = -math.inf
        self.seen_best = math.inf
        self.held_bound = -math.inf   # of the multipliers the run holds
        self.asked = -math.inf

    def on_change(self, events: list[tuple[float, float, float]], columns: list[int]) -> bool:
        """Sends a cheaper cover or a higher bound."""
        cost = min((c for _, c, _ in events), default=math.inf)
        bound = max((b for _, _, b in events), default=-math.inf)
        if (cost < self.sent_cost and columns) or bound > self.sent_bound:
            self.sent_cost = min(self.sent_cost, cost)
            self.sent_bound = max(self.sent_bound, bound)
            self.covers.put({"columns": np.array(columns, dtype=np.int64),
                             "bound": bound, "task": self.number})
        return False

    def exchange(self, mults: np.ndarray | None,
                 bound: float | None) -> tuple[Any, Any, Any] | bool | None:
        """Publishes the run's new multipliers when they beat the shared ones,
        and brings the best cover and the best multipliers in; True once the
        solve stops."""
        if bound is not None and mults is not None:
            self.held_bound = max(self.held_bound, bound)
            shared = self._get(self.multipliers)
            if shared is not None and bound > shared["bound"]:
                self.multipliers.set({"values": mults, "bound": bound, "task": self.number})
        now = time.monotonic()
        if now - self.asked < _SHARE_SECONDS:
            return None
        self.asked = now
        if self.stop.is_set():
            return True
        cover = mults_in = bound_in = None
        best = self._get(self.best)
        if best is not None and best["cost"] < min(self.seen_best, self.sent_cost):
            self.seen_best = best["cost"]
            cover = best["columns"].tolist()
        shared = self._get(self.multipliers)
        if shared is not None and shared["values"] is not None and \
                shared["task"] != self.number and shared["bound"] > self.held_bound:
            self.held_bound = shared["bound"]
            mults_in, bound_in = shared["values"], shared["bound"]
        if cover is None and mults_in is None:
            return None
        return cover, mults_in, bound_in

    @staticmethod
    def _get(variable: Any) -> Any:
        try:
            return variable.get(timeout=5)
        except (TimeoutError, OSError):
            return None


def run_task(packed: Packed, start: np.ndarray, seed: int, time_left: float | None,
             settings: dict[str, Any], options: dict[str, Any], run_id: str,
             number: int) -> Found:
    """The native solve run of one worker: `options` (kov.solve's, with the
    threads of this worker) from the cover `start`, for `time_left` seconds
    or its runs, linked to the solve `run_id` as its task `number`."""
    model = built_instance(packed)
    env = kb.Environment()
    env.verbose = 0
    for name, value in settings.items():
        setattr(env, name, value)
    if time_left is not None:
        env.time_limit = max(0.0, time_left)
    own = _engine.SolveOptions()
    for name, value in options.items():
        own.set(name, value)
    own.seed = seed
    own.reorder = False   # the client sent the instance in the order to search
    link = _Link(run_id, number)
    found = _engine.solve(env, model.instance, start.tolist(), own,
                          costs=None if model.wide else model.costs, on_change=link.on_change,
                          exchange=link.exchange)
    return {"cost": found.cost, "columns": np.array(found.sol.idxs, dtype=np.int64),
            "bound": float(found.lower_bound), "status": found.status,
            "searches": found.searches, "threads": found.threads, "nodes": found.nodes,
            "seconds": found.seconds, "worker": worker_address(), "task": number}


# ---------------------------------------------------------------- the client


@dataclass
class _Gathered:
    """What the client gathered, in the form of a native run's result."""

    env: kb.Environment
    native: Any
    history: list[tuple[float, float, float]] = field(default_factory=list)
    status: str = "done"
    searches: int = 0
    threads: int = 0
    nodes: int = 0

    @property
    def cost(self) -> float:
        return float(self.native.cost)

    @property
    def lower_bound(self) -> float:
        return float(self.native.bound)

    @property
    def sol(self) -> Any:
        sol = kb.Solution()
        sol.idxs = list(self.native.columns)
        return sol

    @property
    def seconds(self) -> float:
        return _engine.elapsed(self.env)

    def note(self) -> None:
        self.history.append((_engine.elapsed(self.env), self.cost, self.lower_bound))

    def offer(self, found: Found) -> bool:
        """Takes a run's cover and bound where better; returns whether either was."""
        changed = len(found["columns"]) > 0 and bool(
            self.native.offer(found["columns"].tolist()))
        changed = bool(self.native.offer_bound(found["bound"])) or changed
        if changed:
            self.note()
        return changed


def _slots(nthreads: dict[str, int], threads: int) -> list[tuple[str, int]]:
    """(worker, threads) of each run: every worker with all its threads, or
    as many threads as `threads` says, worker after worker."""
    plan = []
    left = threads or math.inf
    for address, count in sorted(nthreads.items()):
        if left <= 0:
            break
        take = int(min(count, left))
        plan.append((address, take))
        left -= take
    return plan


def search_on_cluster(env: kb.Environment, model: Model, init: kb.Solution, options: Any, *,
                      scheduler: Any,
                      on_improvement: Callable[[float, float, float], Any] | None = None
                      ) -> SolveResult:
    """The solve run on every worker of the cluster of `scheduler`, sharing
    covers and multipliers (the module's doc).

    Arguments as `solve_model`'s, checked by it; `env` gives the solver
    settings, the time limit and the clock it counts on, and the verbosity
    (above 1: a line per improvement, naming its task). `options.threads`
    caps the worker threads used in all (0: every thread of every worker);
    each worker's run has the others of `options`, and its threads are
    those of one solve on all the workers' threads: the threads of a local
    solve on as many, each with that thread's engine, random streams and
    turn at the tree. With one worker of one thread, the result is that of
    a local solve on one thread with the same seed. With
    `reorder`, the runs search the instance in kov's own order, sent once in
    that order.
    """
    distributed = import_dask()
    given_model = model
    inst, costs = model.instance, model.costs
    lower_bound = options.lower_bound if math.isfinite(options.lower_bound) else None
    target = options.target if math.isfinite(options.target) else None
    column_of = None
    if options.reorder and isinstance(inst, kb.Instance):
        # The initial cover's faults are named in the numbering given.
        _engine.Incumbent(inst, list(init.idxs), lower_bound=lower_bound, target=target,
                          costs=costs)
        ordered = _engine.canonical_order(inst)
        if ordered is not None:
            inst, column_of = ordered[0], np.asarray(ordered[1], dtype=np.int64)
            if costs is not None:
                costs = costs[column_of]
            place = np.empty_like(column_of)
            place[column_of] = np.arange(len(column_of))
            given = np.asarray(list(init.idxs), dtype=np.int64)
            init = kb.Solution()
            init.idxs = place[given].tolist()
            model = Model(instance=inst, costs=costs)
    if isinstance(inst, _engine.WideInstance):
        native = _engine.Incumbent(inst, list(init.idxs), lower_bound=lower_bound, target=target)
    else:
        native = _engine.Incumbent(inst, list(init.idxs), lower_bound=lower_bound,
                                   target=target, costs=costs)
    best = _Gathered(env, native)
    if math.isfinite(best.cost) or math.isfinite(best.lower_bound):
        best.note()
    settings = {name: getattr(env, name) for name in SOLVER_SETTINGS}
    shared_options = {entry["name"]: getattr(options, entry["name"])
                      for entry in _engine.option_table() if entry["home"] == "run"}
    limit = env.time_limit if math.isfinite(env.time_limit) else None
    status = native.end
    names: dict[str, str] = {}
    with connect(scheduler) as client:
        plan = _slots(client.nthreads(), options.threads)
        best.threads = sum(t for _, t in plan)
        run_id = os.urandom(6).hex()
        names = _names(run_id)
        covers = distributed.Queue(names["covers"], client=client)
        published = distributed.Variable(names["best"], client=client)
        stop = distributed.Event(names["stop"], client=client)
        # In a list: scatter would send a dict's values one by one.
        [packed] = client.scatter([pack_instance(model)], broadcast=True, hash=False)
        outstanding: dict[Any, int] = {}

        def publish() -> None:
            published.set({"cost": best.cost,
                           "columns": np.asarray(native.columns, dtype=np.int64)})

        def take(found: Found) -> str | None:
            """Offers a run's cover and bound; the status the solve ends with, if any."""
            if not best.offer(found):
                return None
            publish()
            t, cost, bound = best.history[-1]
            if env.verbose > 1:
                shown = "none" if not math.isfinite(cost) else f"{cost:.2f}"
                print(f"ANYT> {t:7.2f}s: best {shown}, lb {bound:.2f}, task {found['task']}",
                      flush=True)
            if on_improvement is not None and bool(on_improvement(t, cost, bound)):
                return "interrupted"
            return native.end

        def gather(found: Found) -> None:
            best.searches += found["searches"]
            best.nodes += found["nodes"]

        try:
            # Set before any run asks: asking an unset variable waits.
            publish()
            distributed.Variable(names["multipliers"], client=client).set(
                {"values": None, "bound": -math.inf, "task": -1})
            if status is None:
                time_left = None if limit is None else limit - _engine.elapsed(env)
                first = 0
                for number, (address, threads) in enumerate(plan):
                    # Covers go to the client as they are found, in rounds
                    # too. The runs are the threads of one solve: each thread
                    # gets the engine, the random streams and the turn at the
                    # tree of its place among all the workers' threads.
                    task_options = dict(shared_options, threads=threads, share_early=True,
                                        first_thread=first, all_threads=best.threads)
                    first += threads
                    future = client.submit(
                        run_task, packed, np.asarray(native.columns, dtype=np.int64),
                        options.seed, time_left, settings, task_options, run_id, number,
                        workers=[address], allow_other_workers=False,
                        key=f"kov-run-{run_id}-{number}", pure=False)
                    outstanding[future] = number
            ended: list[str] = []
            while status is None and outstanding:
                for found in covers.get(batch=True):
                    status = take(found) or status
                    if status is not None:
                        break
                done = [f for f in outstanding if f.done()] if status is None else []
                for future in done:
                    outstanding.pop(future)
                    found = future.result()
                    gather(found)
                    ended.append(found["status"])
                    status = take(found) or status
                    if status is not None:
                        break
                if status is None and not done:
                    time.sleep(0.05)
            if status is None:
                timed_out = "time_limit" in ended or (
                    limit is not None and _engine.elapsed(env) >= limit)
                status = "time_limit" if timed_out else "done"
        except KeyboardInterrupt:
            status = "interrupted"
        finally:
            # The running tasks stop at their next look at the event; what
            # they found by then counts, as a local run cut short does.
            with contextlib.suppress(Exception):
                stop.set()
                finished, _ = distributed.wait(list(outstanding), timeout=_STOP_WAIT_SECONDS)
                for future in finished:
                    if future.status == "finished":
                        found = future.result()
                        gather(found)
                        best.offer(found)
            client.cancel(list(outstanding) + [packed], force=True)
            with contextlib.suppress(Exception):
                covers.close()
            with contextlib.suppress(Exception):
                published.delete()
                distributed.Variable(names["multipliers"], client=client).delete()
    # A proof that came with the last results ends a solve that ran out of
    # time or runs as "optimal", as a local run's does.
    best.status = "optimal" if status in ("time_limit", "done") and native.end == "optimal" \
        else status

    def to_input(columns: np.ndarray) -> np.ndarray:
        if column_of is not None:
            columns = column_of[columns]
        return given_model.to_input(columns)

    return solve_result(best, to_input, history=best.history)
