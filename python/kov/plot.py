"""Progress of a solve over time, read from the solver's own log.

The solver writes its log to the process's standard output (file descriptor 1),
not to Python's sys.stdout. To follow it, the descriptor is pointed at a pipe
for the length of the solve; a child process copies everything to the real output and
picks the refinement lines ("REFN> ") out of it.
"""

from __future__ import annotations

import ctypes
import importlib.util
import json
import math
import os
import re
import subprocess
import sys
import tempfile

from . import _bindings as kb

BEST = re.compile(r"^REFN> +(\d+): Best solution (\S+), lb (\S+), gap")
TIME = re.compile(r"^REFN> +(\d+): Fixed cost .*, time (\S+)s$")


def check_available() -> None:
    """Fails early when matplotlib is missing. It is only looked up, not
    imported: importing it takes long enough to show in the solve's time."""
    if importlib.util.find_spec("matplotlib") is None:
        raise ImportError("--plot needs matplotlib: pip install 'kov[plot]'")


def parse_history(lines) -> list[tuple[float, float, float]]:
    """(time, best cost, lower bound) for each refinement iteration in the log."""
    best = {}
    history = []
    for line in lines:
        if m := BEST.match(line):
            best[m.group(1)] = (float(m.group(2)), float(m.group(3)))
        elif (m := TIME.match(line)) and m.group(1) in best:
            cost, bound = best.pop(m.group(1))
            history.append((float(m.group(2)), cost, bound))
    return history


def follow(history_path: str, echo: bool) -> None:
    """Copies standard input to standard output (when `echo`) as it arrives and
    writes the refinement history found in it to `history_path` at the end."""
    lines = []
    pending = b""
    while chunk := os.read(0, 65536):
        if echo:
            try:
                os.write(1, chunk)
            except BrokenPipeError:   # `kov solve ... | head`: keep draining, stop showing
                echo = False
        pending += chunk
        *done, pending = pending.split(b"\n")
        lines.extend(line.decode(errors="replace") for line in done)
    lines.append(pending.decode(errors="replace"))
    with open(history_path, "w") as out:
        json.dump(parse_history(lines), out)


class _Follower:
    """Points descriptor 1 at a pipe read by a child process, which shows the
    log and parses it. A child, not a thread: the solver holds the interpreter
    while it runs, and a thread could not drain the pipe."""

    def __init__(self, echo: bool):
        self.echo = echo

    def __enter__(self):
        sys.stdout.flush()
        fd, self.history_path = tempfile.mkstemp(prefix="kov-history-", suffix=".json")
        os.close(fd)
        self.saved = os.dup(1)
        read_end, write_end = os.pipe()
        self.child = subprocess.Popen(
            [sys.executable, "-m", "kov.plot", self.history_path, "1" if self.echo else "0"],
            stdin=read_end, stdout=self.saved, close_fds=True,
            start_new_session=True)   # Ctrl-C at the terminal must not end it
        os.close(read_end)
        os.dup2(write_end, 1)
        os.close(write_end)
        return self

    def __exit__(self, *exc):
        ctypes.CDLL(None).fflush(None)   # whatever the native side still buffers
        sys.stdout.flush()
        os.dup2(self.saved, 1)           # closes the pipe's last write end
        os.close(self.saved)
        self.child.wait()
        try:
            with open(self.history_path) as f:
                self.history = [tuple(h) for h in json.load(f)]
        except (OSError, ValueError):
            self.history = []
        finally:
            os.unlink(self.history_path)
        return False


def run_with_history(env: kb.Environment, inst: kb.Instance, init_sol: kb.Solution):
    """Runs the solver while recording its refinement progress."""
    shown = env.verbose
    echo = shown > 1
    if not echo:
        env.verbose = 2          # the refinement lines are needed, but not shown
    try:
        with _Follower(echo) as follower:
            result = kb.run(env, inst, init_sol)
    finally:
        env.verbose = shown
    return result, follower.history


def draw(path: str, summary) -> None:
    """Draws the best cost and the lower bound against time into `path`."""
    import matplotlib.pyplot as plt

    fig = figure(summary)
    fig.savefig(path)
    plt.close(fig)


def _count(n: int, noun: str) -> str:
    return f"{n} {noun}" if n == 1 else f"{n} {noun}es" if noun.endswith("h") else f"{n} {noun}s"


def figure(summary):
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
    # Plain cost values on the axis, and at least one unit of cost shown, so
    # that a cost and a bound a hair apart do not fill the plot.
    ax.ticklabel_format(axis="y", style="plain", useOffset=False)
    low, high = ax.get_ylim()
    if high - low < 1.0:
        middle = (low + high) / 2
        ax.set_ylim(middle - 0.5, middle + 0.5)
    ax.set_xlabel("time since start (s)")
    ax.set_ylabel("cost")
    ax.set_xlim(0, end * 1.02 if end > 0 else 1)
    ax.grid(True, alpha=0.3)
    # Below the axes, where no data can be hidden by it.
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.14), ncol=2, frameon=False)
    fig.tight_layout()
    return fig


if __name__ == "__main__":
    follow(sys.argv[1], sys.argv[2] == "1")
