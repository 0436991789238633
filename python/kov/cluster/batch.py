"""``kov.batch``: many instances and seeds on a Dask cluster, with results
that survive a crash.

    kov.batch(["orlib/scp4*.txt", "rail/"], seeds=5, time_limit=10,
              results="runs.jsonl")

Every (instance, seed) pair is one Dask task: the anytime search of
`kov.solve` with that seed. As each task finishes, one JSON line is appended
to the results file with a single write and flushed to disk, so that a batch
killed at any moment loses only the tasks still running. Run again with the
same file, a batch skips the tasks already recorded; a line torn by a kill
in the middle of its write is cut off first. A task whose input is bad
becomes an error line naming the fault; a task whose worker dies is run again
on another worker (by Dask's scheduler, up to its allowed failures), and
becomes an error line only after that.
"""

from __future__ import annotations

import contextlib
import datetime
import fcntl
import glob
import json
import os
import re
import socket
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Callable, Iterable, Iterator, Sequence

from .. import _bindings as kb
from .. import _engine
from ..formats import FormatError, detect_format
from ..inputs import SOLVER_SETTINGS, apply_settings, count
from ..inputs import setting_decimal
from ..inputs import time_limit as time_limit_of
from ..model import read_model
from ..settings import solve_options
from ..solve import solve_model
from .connect import connect, import_dask, worker_address
from .report import InstanceSummary, summarize

__all__ = ["BatchResult", "InstanceSummary", "ResultsFile", "batch", "run_task",
           "summarize", "task_key"]


# ---------------------------------------------------------------- tasks


def task_key(instance: str, seed: int, settings: dict[str, Any]) -> str:
    """What tells one task from another in a results file. Solver settings
    count as the decimals they were given as, also in records written with
    their single-precision expansion (0.9990000128746033 for 0.999)."""
    plain = {name: setting_decimal(value) if name in SOLVER_SETTINGS else value
             for name, value in settings.items()}
    return json.dumps([instance, seed, plain], sort_keys=True)


def record_key(record: dict[str, Any]) -> str:
    return task_key(record["instance"], record["seed"], record["settings"])


def task_settings(*, time_limit: float | None, threads: int, runs: int | None,
                  parser: str | None, unit_costs: bool, settings: kb.Environment | None,
                  vary_fixing: bool = True, tight_bound: bool = True,
                  engine: str = "portfolio") -> dict[str, Any]:
    """The settings of every task of a batch, as they are recorded: the solver
    settings read back from an Environment, as the decimals they were given
    as, so that 0.999 given and the default 0.999 are the same setting and
    read 0.999 in the file."""
    env = kb.Environment()
    if settings is not None:
        apply_settings(env, settings)
    return {"time_limit": time_limit, "threads": threads, "runs": runs, "parser": parser,
            "unit_costs": unit_costs, "vary_fixing": vary_fixing, "tight_bound": tight_bound,
            "engine": engine,
            **{name: setting_decimal(getattr(env, name)) for name in SOLVER_SETTINGS}}


def run_task(instance: str, seed: int, settings: dict[str, Any], contents: bytes | None = None) -> dict[str, Any]:
    """Runs one task and returns its record; never raises for bad input, which
    becomes a record with the status "error" naming the fault. `contents`, when
    given, is the file's content, read here instead of the file at `instance`."""
    start = time.perf_counter()
    record = {"instance": instance, "seed": seed, "settings": settings}
    try:
        env = kb.Environment()
        env.verbose = 0
        apply_settings(env, settings)
        if settings["time_limit"] is not None:
            env.time_limit = settings["time_limit"]
        with _instance_file(instance, contents) as path:
            try:
                model = read_model(path, settings["parser"], settings["unit_costs"])
            except (OSError, ValueError) as err:
                raise type(err)(str(err).replace(path, instance)) from None
        # Without the neighbourhood search, whose thread would work beside the
        # task's `threads`: the workers are sized to the cores by them.
        options = solve_options(threads=settings["threads"], seed=seed, runs=settings["runs"],
                                vary_fixing=settings["vary_fixing"],
                                tight_bound=settings["tight_bound"], improve=False,
                                engine=settings.get("engine", "lagrangian"))
        found = solve_model(env, model, model.initial, options, own_instance=True)
        record.update(status=found.status, cost=found.cost, lower_bound=found.lower_bound,
                      rows=model.rows, cols=model.columns, searches=found.searches,
                      columns=found.columns.tolist(), error=None)
    except Exception as err:   # any fault of a task is its input's: record it, go on
        fault = _fault(err)
        if instance not in fault:
            fault = f"{instance}: {fault}"
        record.update(status="error", cost=None, lower_bound=None, error=fault)
    record.update(seconds=time.perf_counter() - start, worker=worker_address(),
                  host=socket.gethostname(),
                  finished=datetime.datetime.now(datetime.timezone.utc).isoformat(
                      timespec="seconds"))
    return record


@contextlib.contextmanager
def _instance_file(instance: str, contents: bytes | None) -> Iterator[str]:
    if contents is None:
        yield instance
        return
    fd, path = tempfile.mkstemp(prefix="kov-", suffix="-" + os.path.basename(instance))
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(contents)
        yield path
    finally:
        os.unlink(path)


def _fault(err: BaseException) -> str:
    text = str(err) or type(err).__name__
    return text if isinstance(err, (ValueError, OSError)) else f"{type(err).__name__}: {text}"


def error_record(instance: str, seed: int, settings: dict[str, Any], fault: str) -> dict[str, Any]:
    """The record of a task that did not run to its end."""
    return {"instance": instance, "seed": seed, "settings": settings, "status": "error",
            "cost": None, "lower_bound": None, "error": fault, "seconds": None, "worker": None,
            "host": None,
            "finished": datetime.datetime.now(datetime.timezone.utc).isoformat(
                timespec="seconds")}


# ---------------------------------------------------------------- the results file


class ResultsFile:
    """A JSON Lines file of task records, open for appending.

    Each record is written as one line by one write(2) in append mode and
    synced to disk before `append` returns. On opening, a last line without its
    newline (a write cut short by a kill) is cut off, so that every standard
    JSON Lines reader keeps reading the file. The file is locked for as long as
    it is open, so that two batches never append to it at once.
    """

    def __init__(self, path: str | os.PathLike[Any]):
        self.path = os.fspath(path)
        self.fd = os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_APPEND, 0o644)
        try:
            try:
                fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                raise OSError(f"{self.path} is in use by another batch") from None
            self.records, self.repaired = self._load()
        except BaseException:
            os.close(self.fd)
            raise

    def _load(self) -> tuple[list[dict[str, Any]], bool]:
        data = b""
        while chunk := os.pread(self.fd, 1 << 20, len(data)):
            data += chunk
        complete = data.rfind(b"\n") + 1
        repaired = complete < len(data)
        if repaired:
            os.ftruncate(self.fd, complete)
            os.fsync(self.fd)
        records = []
        for number, line in enumerate(data[:complete].split(b"\n")[:-1], start=1):
            if not line.strip():
                continue
            try:
                record = json.loads(line)
                record_key(record)
            except (ValueError, KeyError, TypeError):
                raise ValueError(f"line {number} of {self.path} is not a task record; "
                                 "not appending to it") from None
            records.append(record)
        return records, repaired

    def append(self, record: dict[str, Any]) -> None:
        line = (json.dumps(record, allow_nan=False, separators=(",", ":")) + "\n").encode()
        written = os.write(self.fd, line)
        if written != len(line):
            raise OSError(f"only {written} of {len(line)} bytes of a record reached "
                          f"{self.path}")
        os.fsync(self.fd)
        self.records.append(record)

    def close(self) -> None:
        os.close(self.fd)

    def __enter__(self) -> ResultsFile:
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()


# ---------------------------------------------------------------- the outcome


@dataclass
class BatchResult:
    """What ``kov.batch`` did.

    Attributes:
        records: the record of every task of the batch (the latest one, for a
            task recorded more than once), in task order.
        summaries: one InstanceSummary per instance, in instance order.
        ran: tasks run and recorded by this call.
        skipped: tasks found in the results file already.
        interrupted: whether Ctrl-C or SIGTERM stopped the batch before its end.
        repaired: whether a torn last line was cut off the results file.
        missing: the (instance, seed) tasks left without a record.
        errors: the records of the tasks that failed.
    """

    records: list[dict[str, Any]]
    summaries: list[InstanceSummary]
    ran: int
    skipped: int
    interrupted: bool = False
    repaired: bool = False
    missing: list[tuple[str, int]] = field(default_factory=list)

    @property
    def errors(self) -> list[dict[str, Any]]:
        return [r for r in self.records if r["status"] == "error"]


# ---------------------------------------------------------------- the batch


def natural_key(path: str) -> list[Any]:
    """Orders names as people do: scp41, scp42, ..., scp49, scp410."""
    return [int(part) if part.isdigit() else part for part in re.split(r"(\d+)", path)]


def expand(paths: str | os.PathLike[Any] | Sequence[str | os.PathLike[Any]],
           notes: list[str] | None = None) -> list[str]:
    """The instance files of `paths`: files as they are (checked by the
    task), and the files of a directory or of a glob pattern that a format
    detection accepts (the others, a README say, are noted in `notes` and
    left out); absolute, each once, in natural order within each path."""
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    files: list[str] = []
    for given in paths:
        given = os.fspath(given)
        if os.path.isdir(given):
            found = [str(p) for p in Path(given).iterdir()
                     if p.is_file() and not p.name.startswith(".")]
        elif glob.has_magic(given):
            found = [p for p in glob.glob(given, recursive=True) if os.path.isfile(p)]
        else:
            files.append(os.path.abspath(given))
            continue
        found = [p for p in sorted(found, key=natural_key) if _is_instance(p, notes)]
        if not found:
            raise ValueError(f"no instance files in {given}")
        files.extend(os.path.abspath(p) for p in found)
    return list(dict.fromkeys(files))


def _is_instance(path: str, notes: list[str] | None) -> bool:
    try:
        detect_format(path)
        return True
    except (FormatError, OSError) as err:
        if notes is not None:
            notes.append(f"skipped {path}: not an instance file ({err})")
        return False


def _seeds(seeds: int | Iterable[int]) -> list[int]:
    if isinstance(seeds, bool) or isinstance(seeds, int):
        return list(range(count(seeds, "seeds", least=1)))
    values = [count(s, "seed") for s in seeds]
    if not values:
        raise ValueError("seeds must name at least one seed")
    if any(s >= 2**64 for s in values):
        raise ValueError("a seed must be below 2**64")
    return list(dict.fromkeys(values))


def batch(instances: str | os.PathLike[Any] | Sequence[str | os.PathLike[Any]], *,
          results: str | os.PathLike[Any], seeds: int | Iterable[int] = 1,
          time_limit: float | None = None, threads: int = 1, runs: int | None = None,
          parser: str | None = None, unit_costs: bool = False,
          vary_fixing: bool = True, tight_bound: bool = True, engine: str = "portfolio",
          settings: kb.Environment | None = None, scheduler: Any = None,
          workers: int | None = None, send_files: bool = False,
          retry_errors: bool = False, allowed_failures: int | None = None,
          progress: bool = False, log: Callable[[str], None] | None = None) -> BatchResult:
    """Solves every instance with every seed on a Dask cluster and appends one
    JSON line per finished task to `results`.

    Args:
        instances: a file, a directory (its files) or a glob pattern, or a
            list of them. Files that no format detection accepts are skipped
            with a note; instances run in natural order.
        results: the JSON Lines file of records. Tasks it holds already are
            skipped; with `retry_errors`, tasks recorded as errors run again.
        seeds: a number N (seeds 0 to N-1) or a list of seeds.
        time_limit: seconds per task, as in ``kov.solve``; None for none.
        threads: threads per task (default 1: the batch's parallelism comes
            from the workers).
        runs: searches per thread of a task, as in ``kov.solve``.
        parser: the format of every file; without it, each file's content tells.
        unit_costs: every cost 1.
        vary_fixing: as in ``kov.solve``.
        tight_bound: as in ``kov.solve``. Tasks run without its neighbourhood
            search, whose thread would work beside the task's threads.
        engine: as in ``kov.solve``.
        settings: a ``kov.Environment`` whose solver settings every task uses.
        scheduler: None runs on a LocalCluster of this machine with `workers`
            worker processes (default: one per `threads` cores); an address
            "tcp://HOST:PORT" or a ``distributed.Client`` runs on that cluster,
            whose workers must reach the files at the same paths unless
            `send_files`.
        workers: worker processes of the local cluster.
        send_files: send the files' contents to the workers with the tasks,
            for a cluster without a shared file system.
        retry_errors: run again the tasks recorded as errors.
        allowed_failures: on the LocalCluster, how many workers may die while
            running one task before it is recorded as an error (default 3; a
            cluster of one's own has its scheduler's setting).
        progress: show a progress bar on standard error.
        log: called with a line of text once the tasks are submitted, and
            with notes such as the files skipped.

    Returns:
        A ``BatchResult``. A record holds: instance (absolute path), seed,
        settings, status (that of ``kov.solve``, or "error"), cost,
        lower_bound, seconds, worker, host, rows, cols, searches, columns (the
        cover), error (the fault, for an error) and finished (UTC time).
        Ctrl-C cancels the tasks not finished, keeps every line written and
        returns with `interrupted` set.
    """
    notes: list[str] = []
    files = expand(instances, notes)
    for note in notes:
        if log is not None:
            log(note)
    seed_list = _seeds(seeds)
    threads = count(threads, "threads", least=1)
    runs = None if runs is None else count(runs, "runs", least=1)
    common = task_settings(time_limit=time_limit_of(time_limit),
                           threads=threads, runs=runs, parser=parser,
                           unit_costs=bool(unit_costs), settings=settings,
                           vary_fixing=bool(vary_fixing), tight_bound=bool(tight_bound),
                           engine=solve_options(engine=engine).engine)
    if scheduler is not None:
        given = [name for name, value in (("workers", workers),
                 ("allowed_failures", allowed_failures)) if value is not None]
        if given:
            raise ValueError(f"{' and '.join(given)} set the local cluster; with a scheduler, "
                             "its own workers and settings apply")
    tasks = [(f, s) for f in files for s in seed_list]
    import_dask()
    with ResultsFile(results) as sink:
        latest = {record_key(r): r for r in sink.records}
        todo = [(f, s) for f, s in tasks
                if (r := latest.get(task_key(f, s, common))) is None
                or (retry_errors and r["status"] == "error")]
        interrupted = False
        known = len(sink.records)
        if todo:
            interrupted = _run(todo, common, sink, scheduler=scheduler,
                               workers=workers or max(1, _engine.usable_cores() // threads),
                               send_files=send_files,
                               allowed_failures=3 if allowed_failures is None else
                               count(allowed_failures, "allowed_failures"),
                               progress=progress, log=log,
                               found=len(tasks) - len(todo))
        latest = {record_key(r): r for r in sink.records}
        keys = [task_key(f, s, common) for f, s in tasks]
        records = [latest[k] for k in keys if k in latest]
        missing = [t for t, k in zip(tasks, keys) if k not in latest]
        return BatchResult(records=records, summaries=summarize(records),
                           ran=len(sink.records) - known, skipped=len(tasks) - len(todo),
                           interrupted=interrupted, repaired=sink.repaired, missing=missing)


def _run(todo: list[tuple[str, int]], common: dict[str, Any], sink: ResultsFile, *,
         scheduler: Any, workers: int | None, send_files: bool,
         allowed_failures: int | None, progress: bool, log: Callable[[str], None] | None,
         found: Any) -> bool:
    """Runs the tasks `todo` and records each as it finishes; True when
    Ctrl-C stopped it."""
    distributed = import_dask()
    bar = _Progress(len(todo)) if progress else None
    futures: dict[str, Any] = {}
    try:
        with connect(scheduler, workers=workers, allowed_failures=allowed_failures) as client:
            try:
                contents = _send(client, todo, common, sink, bar) if send_files else {}
                for f, s in todo:
                    if send_files and f not in contents:
                        continue
                    future = client.submit(run_task, f, s, common, contents.get(f),
                                           key=f"kov-task-{os.urandom(8).hex()}", pure=False)
                    futures[future] = (f, s)
                if log is not None:
                    nthreads = client.nthreads()
                    log(f"kov batch: {len(todo)} tasks to run, {found} found in {sink.path}; "
                        f"on {len(nthreads)} workers ({sum(nthreads.values())} threads) of "
                        f"{client.scheduler.address}")
                for future in distributed.as_completed(futures):
                    f, s = futures.pop(future)
                    if future.cancelled():
                        continue
                    sink.append(_outcome(future, f, s, common, distributed))
                    if bar:
                        bar.advance(sink.records[-1])
            except KeyboardInterrupt:
                client.cancel(list(futures), force=True)
                raise
    except KeyboardInterrupt:
        return True
    finally:
        if bar:
            bar.close()
    return False


def _send(client: Any, todo: list[tuple[str, int]], common: dict[str, Any],
          sink: ResultsFile, bar: Any) -> dict[str, Any]:
    """Scatters each file's content once; a file that cannot be read is
    recorded as an error for each of its tasks."""
    contents = {}
    for f in dict.fromkeys(f for f, _ in todo):
        try:
            [contents[f]] = client.scatter([Path(f).read_bytes()], hash=False)
        except OSError as err:
            fault = f"{f} does not exist" if isinstance(err, FileNotFoundError) else \
                f"cannot read {f}: {err.strerror or err}"
            for g, s in todo:
                if g == f:
                    sink.append(error_record(f, s, common, fault))
                    if bar:
                        bar.advance(sink.records[-1])
    return contents


def _outcome(future: Any, instance: str, seed: int, common: dict[str, Any],
             distributed: Any) -> dict[str, Any]:
    try:
        result: dict[str, Any] = future.result()
        return result
    except distributed.scheduler.KilledWorker as err:
        return error_record(instance, seed, common, "the workers running this task died "
                            f"(killed or out of memory) more often than allowed: {err}")
    except Exception as err:   # the task could not run at all (e.g. unpicklable data)
        return error_record(instance, seed, common, _fault(err))


class _Progress:
    """A progress bar of the finished tasks with the time left, on standard error."""

    def __init__(self, total: int):
        from rich.console import Console
        from rich.progress import (BarColumn, MofNCompleteColumn, Progress, TextColumn,
                                   TimeElapsedColumn, TimeRemainingColumn)
        self.errors = 0
        self.progress = Progress(TextColumn("{task.description}"), BarColumn(),
                                 MofNCompleteColumn(), TimeElapsedColumn(),
                                 TextColumn("left"), TimeRemainingColumn(),
                                 console=Console(stderr=True))
        self.task = self.progress.add_task("tasks", total=total)
        self.progress.start()

    def advance(self, record: dict[str, Any]) -> None:
        self.errors += record["status"] == "error"
        description = f"tasks ({self.errors} failed)" if self.errors else "tasks"
        self.progress.update(self.task, advance=1, description=description)

    def close(self) -> None:
        self.progress.stop()
