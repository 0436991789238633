"""What a batch's records say: one summary per instance, the table of them,
and the plot of costs against seeds."""

from __future__ import annotations

import math
import os
import statistics
from dataclasses import dataclass
from typing import Any, Iterable, Sequence

__all__ = ["InstanceSummary", "display_names", "plot", "summarize", "summary_table"]


@dataclass(frozen=True)
class InstanceSummary:
    """The results of one instance over its seeds."""

    instance: str
    tasks: int
    errors: int
    best: float | None
    mean: float | None
    worst: float | None
    bound: float | None
    reached_best: int
    mean_seconds: float | None
    error: str | None = None   # the first error's text


def summarize(records: Iterable[dict[str, Any]]) -> list[InstanceSummary]:
    """One summary per instance, in the order the instances first appear."""
    groups: dict[str, list[dict[str, Any]]] = {}
    for r in records:
        groups.setdefault(r["instance"], []).append(r)
    summaries = []
    for instance, group in groups.items():
        done = [r for r in group if r["status"] != "error" and r.get("cost") is not None]
        costs = [r["cost"] for r in done]
        # Records written before the field had the name of kov solve's --json
        # call it "bound".
        bounds = [b for r in done if (b := r.get("lower_bound", r.get("bound"))) is not None]
        errors = [r for r in group if r["status"] == "error"]
        best = min(costs) if costs else None
        summaries.append(InstanceSummary(
            instance=instance, tasks=len(group), errors=len(errors), best=best,
            mean=statistics.fmean(costs) if costs else None,
            worst=max(costs) if costs else None, bound=max(bounds) if bounds else None,
            reached_best=sum(1 for c in costs if best is not None and c <= best + 1e-6),
            mean_seconds=statistics.fmean(r["seconds"] for r in done) if done else None,
            error=errors[0]["error"] if errors else None))
    return summaries


def display_names(instances: Sequence[str]) -> dict[str, str]:
    """Short names: the file names when they are unique, the paths otherwise."""
    names = [os.path.basename(p) for p in instances]
    unique = len(set(names)) == len(names)
    return {p: (n if unique else p) for p, n in zip(instances, names)}


def summary_table(summaries: Sequence[InstanceSummary]) -> Any:
    """The summaries as a rich Table."""
    from rich.table import Table
    table = Table(title="kov batch: results per instance")
    for name in ("instance", "seeds", "best", "mean", "worst", "best bound", "at best",
                 "mean time", "errors"):
        table.add_column(name, justify="left" if name == "instance" else "right")
    names = display_names([s.instance for s in summaries])

    def number(x: float | None, digits: int = 2) -> str:
        return "-" if x is None else f"{x:.{digits}f}"

    for s in summaries:
        table.add_row(names[s.instance], str(s.tasks - s.errors), number(s.best),
                      number(s.mean), number(s.worst), number(s.bound),
                      f"{s.reached_best}/{s.tasks - s.errors}",
                      "-" if s.mean_seconds is None else f"{s.mean_seconds:.2f}s",
                      str(s.errors))
    return table


def plot(records: Sequence[dict[str, Any]], path: str | os.PathLike[Any], x: str = "seed") -> None:
    """Draws each instance's costs against the seed (or the task's seconds,
    `x` = "seconds"), with its best bound as a dashed line, into `path`."""
    import matplotlib.pyplot as plt
    fig = figure(records, x)
    fig.savefig(path, dpi=100)
    plt.close(fig)


def figure(records: Sequence[dict[str, Any]], x: str = "seed") -> Any:
    """The figure of `plot`."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import MaxNLocator
    summaries = summarize(records)
    names = display_names([s.instance for s in summaries])
    columns = min(3, len(summaries)) or 1
    rows = max(1, math.ceil(len(summaries) / columns))
    fig, axes = plt.subplots(rows, columns, figsize=(4.2 * columns, 3.2 * rows), squeeze=False)
    for ax, s in zip(axes.flat, summaries):
        done = [r for r in records if r["instance"] == s.instance and r.get("cost") is not None]
        ax.plot([r[x] for r in done], [r["cost"] for r in done], "o", label="cost")
        if s.bound is not None:
            ax.axhline(s.bound, linestyle="--", color="grey", label="best bound")
        ax.set_title(names[s.instance], fontsize=9)
        ax.set_xlabel("seed" if x == "seed" else "seconds")
        if x == "seed":
            seeds = sorted({r["seed"] for r in done})
            if 0 < len(seeds) <= 12:
                ax.set_xticks(seeds)
            else:
                ax.xaxis.set_major_locator(MaxNLocator(integer=True))
        ax.set_ylabel("cost")
    for ax in list(axes.flat)[len(summaries):]:
        ax.axis("off")
    axes.flat[0].legend(fontsize=8)
    fig.tight_layout()
    return fig
