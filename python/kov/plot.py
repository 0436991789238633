"""Progress of a solve over time: the best cost and the lower bound against
time, from the history a solve returns (``SolveResult.history``, or the
covers ``kov solve --single`` records)."""

from __future__ import annotations

import importlib.util
import math
import os
from typing import Any


# The formats matplotlib writes without a screen, by the file's extension.
FORMATS = ("png", "pdf", "svg", "svgz", "eps", "ps", "jpg", "jpeg", "tif", "tiff", "webp",
           "pgf", "raw", "rgba")


def check_available(path: str | None = None) -> None:
    """Fails early when matplotlib is missing, or (with `path`) when the
    file's extension names no format it writes. matplotlib is only looked
    up, not imported: importing it takes long enough to show in the solve's
    time."""
    if importlib.util.find_spec("matplotlib") is None:
        raise ImportError("--plot needs matplotlib: pip install 'kov[plot]'")
    if path is None:
        return
    extension = os.path.splitext(os.fsdecode(path))[1].lstrip(".").lower()
    if extension not in FORMATS:
        raise ValueError(f"--plot {os.fsdecode(path)}: matplotlib writes no format called "
                         f"'{extension or '(none)'}'; name the file .png, .pdf or .svg "
                         f"(or {', '.join('.' + f for f in FORMATS[3:])})")


def draw(path: str, summary: Any) -> None:
    """Draws the best cost and the lower bound against time into `path`."""
    import matplotlib.pyplot as plt

    fig = figure(summary)
    fig.savefig(path)
    plt.close(fig)


def y_range(summary: Any, costs: list[float],
            bounds: list[tuple[float, float]]) -> tuple[float, float]:
    """The cost axis: from a little below the final bound (or the lowest cost)
    to a few gaps above the final cost, at least one unit of cost high."""
    finals = [v for v in (summary.cost, summary.lower_bound) if v is not None]
    finals += [b for _, b in bounds[-1:]]
    if not finals:
        finals = costs[-1:] or [0.0]
    low, high = min(finals), max(finals)
    span = max(high - low, 1.0, 0.02 * abs(high))
    top = high + 3 * span
    # Every cost shown when the whole curve fits in a few gaps anyway.
    if costs and max(costs) <= high + 6 * span:
        top = max(top, max(costs) + 0.1 * span)
    return low - 0.5 * span, top


def _count(n: int, noun: str) -> str:
    return f"{n} {noun}" if n == 1 else f"{n} {noun}es" if noun.endswith("h") else f"{n} {noun}s"


def figure(summary: Any) -> Any:
    """The figure of `draw`: best cost and lower bound against time, the
    legend below the axes."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    times = [t for t, _, _ in summary.history]
    costs = [c for _, c, _ in summary.history]
    bounds = [(t, b) for t, _, b in summary.history if math.isfinite(b)]
    end = max([summary.time] + times)
    fig, ax = plt.subplots(figsize=(8, 4.5), dpi=120)
    if summary.cost is not None:
        ax.step(times + [end], costs + [summary.cost], where="post", color="tab:blue",
                linewidth=2, label="best cost")
        ax.plot(times, costs, "o", color="tab:blue", markersize=4)
        ax.annotate(f"{summary.cost:g}", (end, summary.cost), textcoords="offset points",
                    xytext=(-4, 6), ha="right", color="tab:blue")
    if len({b for _, b in bounds}) > 1:
        ax.step([t for t, _ in bounds] + [end], [b for _, b in bounds] + [bounds[-1][1]],
                where="post", color="tab:red", linewidth=1, alpha=0.6,
                label="lower bound over time")
    if summary.lower_bound is not None:
        # The best bound known at the end: the tight one once it was computed.
        ax.axhline(summary.lower_bound, color="tab:red", linestyle="--", linewidth=1.5,
                   label=f"lower bound {summary.lower_bound:.2f}")
    name = os.path.basename(os.fsdecode(summary.instance))
    gap = "" if summary.gap is None else f", gap {summary.gap:.2f}"
    if summary.status == "optimal":
        gap += ", optimal"
    steps = (_count(len(summary.history), "refinement iteration") if summary.single else
             f"{_count(summary.searches, 'search')} on {_count(summary.threads, 'thread')}")
    ax.set_title(f"{name}: {steps}{gap}")
    # Plain cost values on the axis, and the axis fitted to the final values:
    # at least one unit of cost shown, so that a cost and a bound a hair apart
    # do not fill the plot, and covers far above the end (a poor first cover)
    # noted at the top instead of squashing the curve.
    ax.ticklabel_format(axis="y", style="plain", useOffset=False)
    low, high = y_range(summary, costs, bounds)
    ax.set_ylim(low, high)
    above = [(t, c) for t, c in zip(times, costs) if c > high]
    if above:
        t, c = above[0]
        ax.annotate(f"first cover {c:g} at {t:.2f}s, above the plot", (t, high),
                    textcoords="offset points", xytext=(8, -14), color="tab:blue",
                    fontsize=8, arrowprops={"arrowstyle": "->", "color": "tab:blue"})
    ax.set_xlabel("time since start (s)")
    ax.set_ylabel("cost")
    ax.set_xlim(0, end * 1.02 if end > 0 else 1)
    ax.grid(True, alpha=0.3)
    # Below the axes, where no data can be hidden by it.
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.14), ncol=2, frameon=False)
    fig.tight_layout()
    return fig


