"""The connection to a Dask cluster that batches and the cluster solve share:
a LocalCluster of this machine, or a scheduler's address, or a client."""

from __future__ import annotations

import contextlib
import logging
import signal
from typing import Any, Iterator

from .. import _engine
from ..interrupts import uninterrupted_import

__all__ = ["connect", "dask_setup", "import_dask", "worker_address"]


def import_dask() -> Any:
    """The `distributed` package, or an ImportError that says how to get it."""
    try:
        with uninterrupted_import():
            import distributed
    except ImportError as err:
        raise ImportError("running on a Dask cluster needs Dask: "
                          "pip install 'kov[batch]'") from err
    return distributed


@contextlib.contextmanager
def connect(scheduler: Any = None, *, workers: int | None = None,
            allowed_failures: int | None = None) -> Iterator[Any]:
    """Yields a `distributed.Client`.

    scheduler: None starts a LocalCluster of this machine on the loopback
      address, with `workers` single-threaded worker processes (default one per
      core), and closes it at the end; a "tcp://HOST:PORT" address connects to
      that scheduler; a `distributed.Client` is used as it is and left open.
    allowed_failures: for the LocalCluster, how many workers may die while
      running one task before the task is given up (Dask's
      distributed.scheduler.allowed-failures); a cluster of one's own has its
      scheduler's setting.
    """
    distributed = import_dask()
    if isinstance(scheduler, distributed.Client):
        yield scheduler
        return
    if scheduler is not None:
        if not isinstance(scheduler, str):
            raise TypeError("scheduler must be an address such as 'tcp://HOST:PORT' or a "
                            f"distributed.Client, not {type(scheduler).__name__}")
        try:
            client = distributed.Client(scheduler, timeout="10s")
        except (OSError, TimeoutError) as err:
            raise OSError(f"cannot reach the Dask scheduler at {scheduler}: {err}") from err
        with client:
            yield client
        return
    import dask
    config = {} if allowed_failures is None else {
        "distributed.scheduler.allowed-failures": int(allowed_failures)}
    with dask.config.set(config):
        # The scheduler of a LocalCluster runs in this process and reads the
        # setting when it starts.
        cluster = distributed.LocalCluster(
            n_workers=workers or _engine.usable_cores(), threads_per_worker=1, processes=True,
            host="127.0.0.1", dashboard_address="127.0.0.1:0", silence_logs=logging.ERROR,
            preload=[__name__])
    try:
        with distributed.Client(cluster) as client:
            yield client
    finally:
        cluster.close(timeout=30)


def dask_setup(worker: Any) -> None:
    """Run by each worker process of a local cluster as it starts (its preload):
    Ctrl-C at a terminal reaches every process of the foreground group, and
    only the client decides what it stops; the workers end with the cluster."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)


def worker_address() -> str:
    """The address of the Dask worker running the calling task, or "local"."""
    try:
        from distributed import get_worker
        return get_worker().address
    except (ImportError, ValueError):
        return "local"


