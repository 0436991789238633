"""kov solve and kov verify: reading what they are given, running the search,
and reporting its cover."""

from __future__ import annotations

import argparse
import json
import math
import os
import signal
import sys
from dataclasses import dataclass, field
from typing import IO, Any, Callable

from .. import _bindings as kb
from .. import _engine
from ..bound import lower_bound
from ..checks import display_path
from ..formats import FormatError, detect_format
from ..model import Model, read_model
from ..numbers import cost_text, stated_cost_agrees
from ..solve import solve_model
from .options import Stop, UsageError, apply_settings, check_output, run_options, warn

# run's "no bound yet": the negative of its "no cover" cost.
NO_BOUND = -_engine.NO_COVER_COST


def read_instance(args: argparse.Namespace, env: kb.Environment) -> Model:
    """The model of the command's instance file, its faults as one line."""
    try:
        return read_model(args.instance, args.parser, bool(args.unit_costs),
                          verbose=int(env.verbose))
    except (FormatError, ValueError) as err:
        raise UsageError(f"{err}{format_hint(args.instance, args.parser)}") from None
    except OSError as err:
        raise UsageError(f"cannot read the instance: {err.strerror or err}"
                         if not str(err).startswith(display_path(args.instance))
                         else str(err)) from None


def format_hint(path: str, tried: str | None) -> str:
    """A hint naming the format `path` reads as, when that is not `tried`."""
    if tried is None or path == "-":
        return ""
    try:
        fits = detect_format(path, head_only=True)
    except (FormatError, OSError, EOFError):
        return ""
    return "" if fits == tried.upper() else f" (it reads as {fits}: --parser {fits})"


@dataclass
class SolutionFile:
    """A solution file as read: its columns (as the file numbers them), the
    stated cost at full precision, and the lines after the first."""
    columns: list[int]
    stated: float
    more_lines: int

    def note(self, path: str | bytes) -> str | None:
        """A warning for text after the first line, which is not read."""
        if not self.more_lines:
            return None
        return (f"{display_path(path)} holds {self.more_lines + 1} lines of text; only its "
                "first line is read (the cost, then the 0-based columns)")


def read_solution(path: str | bytes, *, what: str) -> SolutionFile:
    """Reads a solution file (the cost, then 0-based columns, on the first line)."""
    try:
        stated, columns, more = _engine.read_solution_file(path=path)
    except _engine.SolutionFileError as err:
        raise UsageError(f"cannot read the {what} {display_path(path)}: {err}") from err
    return SolutionFile(list(columns), stated, more)


def cover_fault(model: Model, columns: list[int]) -> tuple[str | None, float]:
    """(why `columns`, numbered as the file numbers them, are no cover of the
    model, or None; their exact cost on the given costs)."""
    listed = set()
    for j in columns:
        if not 0 <= j < model.columns:
            return f"column {j} is not a column of the instance (0 to {model.columns - 1})", 0.0
        if j in listed:
            return f"column {j} is listed twice", 0.0
        listed.add(j)
    cols, left_out = model.from_input(columns)
    try:
        cost = model.cover_cost(cols)
    except _engine.InvalidCover as err:
        why = str(err).split(": ", 1)[-1].rstrip(".")
        return why, 0.0
    return None, cost + left_out * model.left_out_cost


def initial_cover(args: argparse.Namespace, model: Model) -> kb.Solution:
    """The cover the solve starts from: the --init-sol file's, or the one the
    instance carries; warns of a stated cost that is not the columns' and
    refuses columns that are no cover."""
    init = model.initial
    if not args.initsol_path:
        return init
    solution = read_solution(args.initsol_path, what="initial solution")
    source = display_path(args.initsol_path)
    warn(args, solution.note(args.initsol_path))
    if not solution.columns:
        warn(args, f"the initial solution {source} lists no columns: it is not used")
        return kb.Solution()
    fault, cost = cover_fault(model, solution.columns)
    if fault is not None:
        raise UsageError(f"the initial solution {source} is not used: {fault}")
    if not args.unit_costs and not stated_cost_agrees(solution.stated, cost, model,
                                                          solution.columns):
        warn(args, f"the initial solution {source} states the cost "
                   f"{cost_text(solution.stated)}, but its columns cost {cost_text(cost)}: "
                   f"the solve starts from {cost_text(cost)}")
    init = kb.Solution()
    init.idxs = model.from_input(solution.columns)[0]
    return init


SOLUTION_FORMATS = ("kov", "pace")


def write_solution(out: IO[str], cost: float, columns: list[int], form: str = "kov") -> None:
    """Writes a cover in the initial-solution format (the cost, then the
    columns from 0) or in the PACE 2025 challenge's (the number of columns,
    then one column from 1 per line)."""
    if form == "pace":
        out.write("\n".join([str(len(columns))] + [str(j + 1) for j in columns]) + "\n")
        return
    out.write(" ".join([cost_text(cost)] + [str(j) for j in columns]) + "\n")


def read_pace_solution(path: str, *, what: str) -> list[int]:
    """The columns (from 0) of a solution in the PACE 2025 challenge's format:
    the number of columns on the first line, then one column from 1 per line
    ("c" lines are comments)."""
    shown = display_path(path)
    try:
        with open(path) as f:
            lines = [(k, line.split()) for k, line in enumerate(f, 1)]
    except (OSError, UnicodeDecodeError) as err:
        raise UsageError(f"cannot read the {what} {shown}: {err}") from err
    values = [(k, words) for k, words in lines if words and words[0] != "c"]
    numbers = []
    for k, words in values:
        if len(words) != 1 or not words[0].isdigit():
            raise UsageError(f"cannot read the {what} {shown}: line {k} is not one whole "
                             f"number: {' '.join(words)!r}")
        numbers.append(int(words[0]))
    if not numbers:
        raise UsageError(f"cannot read the {what} {shown}: it is empty")
    count, chosen = numbers[0], numbers[1:]
    if count != len(chosen):
        raise UsageError(f"cannot read the {what} {shown}: its first line says {count} "
                         f"columns, and {len(chosen)} follow")
    if 0 in chosen:
        raise UsageError(f"cannot read the {what} {shown}: columns count from 1, and it "
                         "lists 0")
    return [j - 1 for j in chosen]


@dataclass
class Summary:
    instance: str
    parser: str
    rows: int
    cols: int
    cost: float | None
    lower_bound: float | None
    columns: list[int]
    time: float
    interrupted: bool = False
    history: list[tuple[float, float, float]] = field(default_factory=list)
    status: str = "done"
    searches: int = 1
    threads: int = 1
    single: bool = False                  # the single search rather than the anytime one
    search_bound: float | None = None     # the single search's own bound, beside the tight one
    slots: str = "thread"                 # what the searches ran on: threads or worker slots
    nodes: int = 0                        # nodes of the branch-and-bound

    @property
    def gap(self) -> float | None:
        if self.cost is None or self.lower_bound is None:
            return None
        return self.cost - self.lower_bound

    def lines(self) -> list[str]:
        if self.cost is None:
            return ["no cover found yet" if self.interrupted else "no cover found",
                    f"time:        {self.time:.2f}s", f"status:      {self.status}"]
        bound = "none" if self.lower_bound is None else cost_text(self.lower_bound)
        gap = "n/a" if self.gap is None else (
            f"{cost_text(self.gap)} ({100 * self.gap / self.cost:.2f}%)" if self.cost else
            cost_text(self.gap))
        if self.search_bound is not None:
            bound += f" (the search's own: {cost_text(self.search_bound)})"
        proven = " (optimal)" if self.status == "optimal" else ""
        return [f"cost:        {cost_text(self.cost)}{proven}",
                f"lower bound: {bound}",
                f"gap:         {gap}",
                f"columns:     {len(self.columns)}",
                f"time:        {self.time:.2f}s",
                f"status:      {self.status}",
                f"searches:    {self.searches} on {self.threads} "
                f"{self.slots}{'s' if self.threads != 1 else ''}"] + (
                    [f"nodes:       {self.nodes}"] if self.nodes else [])

    def as_json(self) -> dict[str, Any]:
        return {"instance": self.instance, "parser": self.parser, "rows": self.rows,
                "cols": self.cols, "cost": self.cost, "lower_bound": self.lower_bound,
                "gap": self.gap, "seconds": self.time, "interrupted": self.interrupted,
                "status": self.status, "searches": self.searches, "threads": self.threads,
                "nodes": self.nodes, "columns": self.columns}


class DeferredInterrupt:
    """Holds Ctrl-C and SIGTERM back while the solver runs, so that its result
    is never lost."""

    def __enter__(self) -> DeferredInterrupt:
        self.pressed = False
        self.previous = {sig: signal.signal(sig, self.note)
                         for sig in (signal.SIGINT, signal.SIGTERM)}
        return self

    def note(self, signum: int, frame: Any) -> None:
        self.pressed = True
        if signum == signal.SIGTERM:
            Stop.signal = signal.SIGTERM

    def __exit__(self, *exc: Any) -> None:
        for sig, handler in self.previous.items():
            signal.signal(sig, handler)


class DataOut:
    """Standard output as the command's data stream (--out - or --json -):
    the log, native and Python alike, goes to standard error meanwhile, so
    that what reaches standard output is the data alone."""

    def __init__(self, wanted: bool):
        self.stream: IO[str] | None = None
        if not wanted:
            return
        sys.stdout.flush()
        self.stream = os.fdopen(os.dup(1), "w")
        os.dup2(2, 1)

    def close(self) -> None:
        if self.stream is not None:
            self.stream.flush()
            self.stream.close()


def solve(args: argparse.Namespace) -> int:
    env = kb.Environment()   # the command's one clock starts here
    if args.single:
        given = [option for option, value in (("--threads", args.threads),
                 ("--target", args.target), ("--runs", args.runs),
                 ("--lower-bound", args.lower_bound),
                 ("--same-settings", None if args.vary_fixing else True),
                 ("--engine", None if args.engine == "portfolio" else args.engine),
                 ("--scheduler", args.scheduler)) if value is not None]
        if given:
            raise UsageError(f"--single runs one search: {', '.join(given)} does not apply")
    options = run_options(args)
    check_outputs(args)
    if args.plot:
        from ..plot import check_available
        check_available(args.plot)
    apply_settings(env, args)
    data = DataOut("-" in (args.sol_path, args.json))
    try:
        return solve_to(args, env, data, options)
    finally:
        data.close()


def check_outputs(args: argparse.Namespace) -> None:
    """Refuses, before any reading or search, an output that cannot be
    written, that is the instance or the initial solution (the same file,
    however named), or that another output names too."""
    outputs = [(option, path) for option, path in (("--out", args.sol_path),
               ("--json", args.json), ("--plot", args.plot)) if path is not None]
    for option, path in outputs:
        check_output(path, option)
    if args.plot == "-":
        raise UsageError("--plot -: a plot is a file; name one (.png, .pdf or .svg)")
    inputs = [("the instance", args.instance), ("the initial solution", args.initsol_path)]
    for option, path in outputs:
        for what, given in inputs:
            # "-" reads standard input, which no output writes.
            if given and given != "-" and same_file(path, given):
                raise UsageError(f"{option} {display_path(path)} is {what}: writing it "
                                 "would destroy it")
    for k, (option, path) in enumerate(outputs):
        for other, elsewhere in outputs[k + 1:]:
            if same_file(path, elsewhere):
                raise UsageError(f"{option} and {other} both name {display_path(path)}: "
                                 "one would overwrite the other")


def same_file(a: str, b: str) -> bool:
    """Whether the paths `a` and `b` name one file: by the file itself when
    both exist (links and other names included), by the path otherwise; "-"
    names standard input and output alike."""
    if a == "-" or b == "-":
        return a == b
    try:
        return os.path.samefile(a, b)
    except OSError:
        return os.path.realpath(a) == os.path.realpath(b)


def solve_to(args: argparse.Namespace, env: kb.Environment, data: DataOut,
             options: Any) -> int:
    with DeferredInterrupt() as interrupt:
        model = read_instance(args, env)
        args.parser = model.format
        single = model.instance if isinstance(model.instance, kb.Instance) else None
        if single is None and args.single:
            raise UsageError(f"--single takes instances of at most {_engine.MAX_ROWS:,} rows; "
                             f"{model.name} has {model.rows:,}")
        warn(args, model.warning())
        init = initial_cover(args, model)
        if interrupt.pressed:
            print(f"interrupted by {Stop.what()} while reading the instance", file=sys.stderr)
            return Stop.exit_code()
        if single is not None and args.single:
            if args.plot:
                result, history = _engine.run_with_history(env, single, init)
            else:
                result, history = kb.run(env, single, init), []
    if args.single:
        summary = single_summary(args, model, result, _engine.elapsed(env), history)
        summary.interrupted = interrupt.pressed
        summary.status = "interrupted" if interrupt.pressed else "done"
        if not interrupt.pressed and args.tight_bound:
            add_tight_bound(summary, model)
            summary.time = _engine.elapsed(env)
    else:
        # Outside DeferredInterrupt: Ctrl-C raises KeyboardInterrupt, which
        # the search turns into a stop that keeps its best cover.
        found = solve_model(env, model, init, options, scheduler=args.scheduler,
                            own_instance=True)
        summary = anytime_summary(args, model, found, _engine.elapsed(env))
    written = report(summary, args, data)
    if summary.interrupted:
        what = Stop.what()
        print(f"interrupted: the solve finished before {what} could take effect" if args.single
              else f"interrupted: {what} stopped the search; "
              + ("its best cover is reported" if summary.cost is not None
                 else "it had found no cover yet"),
              file=sys.stderr)
        return Stop.exit_code()
    if not written:
        return 2
    return 0 if summary.cost is not None else 1


def single_summary(args: argparse.Namespace, model: Model, result: kb.KovResult, seconds: float,
                   history: list[tuple[float, float, float]]) -> Summary:
    """The summary of the single search: its cover costed on the given costs,
    its bound, which holds for them (the search weighs each column at or
    below its given cost)."""
    found = result.sol.cost != _engine.NO_COVER_COST
    bound = result.dual.cost
    cost = model.cover_cost(list(result.sol.idxs)) if found else None
    return Summary(instance=args.instance, parser=args.parser, rows=model.rows,
                   cols=model.columns, cost=cost,
                   lower_bound=bound if bound > NO_BOUND else None,
                   columns=model.to_input(list(result.sol.idxs)).tolist(), time=seconds,
                   history=history, single=True)


def add_tight_bound(summary: Summary, model: Model) -> None:
    """Replaces the single search's own bound in `summary` by the instance's
    tight bound, which proves the search's cover optimal when it can; Ctrl-C
    while it computes keeps the search's bound."""
    summary.search_bound = summary.lower_bound
    try:
        found = lower_bound(model, summary.columns if summary.cost is not None else None)
    except KeyboardInterrupt:
        summary.search_bound, summary.interrupted, summary.status = None, True, "interrupted"
        return
    summary.lower_bound = found.bound
    if found.optimal:
        summary.status = "optimal"


def anytime_summary(args: argparse.Namespace, model: Model, found: Any, seconds: float) -> Summary:
    return Summary(instance=args.instance, parser=args.parser, rows=model.rows,
                   cols=model.columns, cost=found.cost,
                   lower_bound=found.lower_bound,
                   columns=found.columns.tolist(), time=seconds,
                   interrupted=found.status == "interrupted",
                   history=[h for h in found.history if math.isfinite(h[1])],
                   status=found.status, searches=found.searches, threads=found.threads,
                   slots="worker slot" if args.scheduler else "thread", nodes=found.nodes)


def report(summary: Summary, args: argparse.Namespace, data: DataOut | None = None) -> bool:
    """Prints the summary and writes the outputs asked for. A write that fails
    is said on standard error with the cover itself, so that it is not lost;
    returns whether every write succeeded. Without a cover, no --out file."""
    data = data or DataOut(False)
    print("\n".join(summary.lines()), file=sys.stderr if data.stream else sys.stdout,
          flush=True)
    written = True

    def write(option: str, path: str, action: Callable[[Any], None]) -> None:
        nonlocal written
        try:
            if path == "-":
                action(data.stream)
                return
            with open(path, "w") as out:
                action(out)
        except OSError as err:
            written = False
            print(f"kov solve: error: {option} {display_path(path)} could not be written: "
                  f"{err.strerror or err}", file=sys.stderr)
            if summary.cost is not None:
                print(f"the cover: cost {cost_text(summary.cost)}, columns "
                      + " ".join(str(j) for j in summary.columns), file=sys.stderr, flush=True)

    cost = summary.cost
    if args.sol_path and cost is not None:
        write("--out", args.sol_path,
              lambda out: write_solution(out, cost, summary.columns, args.out_format))
    if args.json:
        text = json.dumps(summary.as_json(), indent=2) + "\n"
        write("--json", args.json, lambda out: out.write(text))
    if args.plot and summary.cost is not None:
        from ..plot import draw
        try:
            draw(args.plot, summary)
        except OSError as err:
            written = False
            print(f"kov solve: error: --plot {display_path(args.plot)} could not be written: "
                  f"{err.strerror or err}", file=sys.stderr)
    return written


# ---------------------------------------------------------------- verify


def verify(args: argparse.Namespace) -> int:
    env = kb.Environment()
    env.verbose = 0
    model = read_instance(args, env)
    warn(args, model.warning())
    if args.solution_format == "pace":
        solution = SolutionFile(read_pace_solution(args.solution, what="solution"),
                                math.nan, 0)
    else:
        solution = read_solution(args.solution, what="solution")
        warn(args, solution.note(args.solution))
    problem, cost = cover_fault(model, solution.columns)
    if problem is None and not math.isnan(solution.stated) and \
            not stated_cost_agrees(solution.stated, cost, model, solution.columns):
        problem = (f"the stated cost {cost_text(solution.stated)} is not the columns' cost "
                   f"{cost_text(cost)}")
    if problem:
        print(f"invalid: {problem}")
        return 1
    print(f"valid: {len(solution.columns)} columns cover all {model.rows} rows at cost "
          f"{cost_text(cost)}")
    return 0

