"""kov on a Dask cluster: batches of instances and seeds (batch.py, with
their report, report.py), and the cluster solve (solve.py), over one
connection (connect.py)."""

from .connect import connect, import_dask, worker_address
from .solve import search_on_cluster

__all__ = ["connect", "import_dask", "search_on_cluster", "worker_address"]
