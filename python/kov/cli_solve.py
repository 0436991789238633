"""kov solve and kov verify: reading what they are given, running the search,
and reporting its cover."""

from __future__ import annotations

import argparse
import json
import math
import signal
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

from . import _bindings as kb
from . import _engine, checks
from .bound import lower_bound
from .checks import display_path
from .cli_options import (
    Stop,
    UsageError,
    apply_settings,
    check_output,
    choose_parser,
    file_setting,
    native_text,
    require_file,
    warn,
)
from .formats import FormatError, detect_format, explain
from .solve import run_anytime
from .wide import needs_wide_reader, read_wide_file, shape

# run's "no bound yet": the negative of its "no cover" cost.
NO_BOUND = -_engine.NO_COVER_COST


def read_instance(env: kb.Environment, *, solution_file: str = "initial solution"
                  ) -> tuple[kb.FileData, SolutionFile | None]:
    """Reads the instance file of `env`, then its initial-solution file (called
    `solution_file` in messages) if it names one, each on its own, so that an
    error names the file at fault. Returns the data, with the initial
    solution in it, and the solution file as read (None without one)."""
    initsol = file_setting(env, "initsol_path")
    env.initsol_path = ""
    try:
        data = kb.parse_inst_and_initsol(env)
    except (ValueError, IndexError, RuntimeError) as err:
        path = file_setting(env, "inst_path")
        reason = explain(path, env.parser) or err
        raise UsageError(f"cannot read {display_path(path)} as {env.parser}: {reason}"
                         f"{format_hint(path, env.parser)}") from err
    finally:
        env.initsol_path = initsol
    if not initsol:
        return data, None
    read = read_solution(initsol, what=solution_file)
    data.init_sol = read.solution
    if env.use_unit_costs:
        data.init_sol.cost = float(len(data.init_sol.idxs))
    return data, read


@dataclass
class WideData:
    """What kov's own readers give: the instance and the initial cover."""
    inst: kb.Instance | _engine.WideInstance
    init_sol: kb.Solution


def read_wide_instance(args: argparse.Namespace, env: kb.Environment
                       ) -> tuple[WideData, SolutionFile | None]:
    """read_instance for the files kov's own readers take: compressed, HS, or
    beyond the rows of the specified readers."""
    path = file_setting(env, "inst_path")
    try:
        inst = read_wide_file(path, args.parser, env.use_unit_costs)
    except ValueError as err:
        raise UsageError(str(err).replace(path, display_path(path))) from err
    if env.verbose > 0:
        rows, cols = shape(inst)
        print(f"KOV> {display_path(path)}: {rows} rows, {cols} columns "
              f"({args.parser}, kov's own reader)")
    sol = kb.Solution()
    solution_file = None
    initsol = file_setting(env, "initsol_path")
    if initsol:
        solution_file = read_solution(initsol, what="initial solution")
        sol = solution_file.solution
        if env.use_unit_costs:
            sol.cost = float(len(sol.idxs))
    return WideData(inst, sol), solution_file


def format_hint(path: str | bytes, tried: str) -> str:
    """A hint naming the format `path` reads as, when that is not `tried`."""
    try:
        fits = detect_format(path)
    except (FormatError, OSError):
        return ""
    return "" if fits == tried else f" (it reads as {fits}: --parser {fits})"


@dataclass
class SolutionFile:
    """A solution file as read: its columns as a Solution (with the stated
    cost), the stated cost at full precision, and the lines after the first."""
    solution: kb.Solution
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
    sol = kb.Solution()
    sol.idxs = columns
    sol.cost = stated
    return SolutionFile(sol, stated, more)


def check_input(args: argparse.Namespace, data: kb.FileData,
                solution_file: SolutionFile | None) -> None:
    """Checks what solve read before it runs: warns of an MPS model that is not a
    set covering model, of an initial-solution file of several lines and of a
    stated cost that is not the cost of the solution's columns (the search takes
    the latter), and refuses an initial solution that is not a cover, naming its
    file."""
    if args.parser == "MPS" and isinstance(data, kb.FileData):
        warn(args, checks.mps_model_warning(path=args.instance))
    if solution_file is not None:
        warn(args, solution_file.note(args.initsol_path))
    source = display_path(args.initsol_path or args.instance)
    sol = data.init_sol
    if not sol.idxs:
        if args.initsol_path:
            warn(args, f"the initial solution {source} lists no columns: it is not used")
        return
    if isinstance(data.inst, _engine.WideInstance):
        ok, why, cost, _ = data.inst.check_cover(list(sol.idxs))
        if not ok:
            raise UsageError(f"the initial solution {source} is not used: {why}")
        return
    try:
        cost = _engine.cover_cost(instance=data.inst, columns=list(sol.idxs))
    except _engine.InvalidCover as err:
        raise UsageError(f"the initial solution {source} is not used: {err}") from err
    except _engine.InvalidInstance as err:
        raise UsageError(f"{display_path(args.instance)}: {err}") from err
    stated = solution_file.stated if solution_file is not None else sol.cost
    if not args.use_unit_costs and not math.isclose(cost, stated, rel_tol=1e-6):
        warn(args, f"the initial solution {source} states the cost {stated:g}, but its "
                   f"columns cost {cost:g}: the solve starts from {cost:g}")


def write_solution(path: str, cost: float, columns: list[int]) -> None:
    """Writes a cover in the initial-solution format: the cost, then the columns."""
    Path(path).write_text(" ".join([repr(cost)] + [str(j) for j in columns]) + "\n")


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
        bound = "none" if self.lower_bound is None else f"{self.lower_bound:.2f}"
        gap = "n/a" if self.gap is None else (
            f"{self.gap:.2f} ({100 * self.gap / self.cost:.2f}%)" if self.cost else
            f"{self.gap:.2f}")
        if self.search_bound is not None:
            bound += f" (the search's own: {self.search_bound:.2f})"
        proven = " (optimal)" if self.status == "optimal" else ""
        return [f"cost:        {self.cost:g}{proven}",
                f"lower bound: {bound}",
                f"gap:         {gap}",
                f"columns:     {len(self.columns)}",
                f"time:        {self.time:.2f}s",
                f"status:      {self.status}",
                f"searches:    {self.searches} on {self.threads} "
                f"{self.slots}{'s' if self.threads != 1 else ''}"] + (
                    [f"nodes:       {self.nodes}"] if self.nodes else [])

    def as_json(self) -> dict:
        return {"instance": self.instance, "parser": self.parser, "rows": self.rows,
                "cols": self.cols, "cost": self.cost, "lower_bound": self.lower_bound,
                "gap": self.gap, "seconds": self.time, "interrupted": self.interrupted,
                "status": self.status, "searches": self.searches, "threads": self.threads,
                "nodes": self.nodes, "columns": self.columns}


class DeferredInterrupt:
    """Holds Ctrl-C and SIGTERM back while the solver runs, so that its result
    is never lost."""

    def __enter__(self):
        self.pressed = False
        self.previous = {sig: signal.signal(sig, self.note)
                         for sig in (signal.SIGINT, signal.SIGTERM)}
        return self

    def note(self, signum, frame):
        self.pressed = True
        if signum == signal.SIGTERM:
            Stop.signal = signal.SIGTERM

    def __exit__(self, *exc):
        for sig, handler in self.previous.items():
            signal.signal(sig, handler)
        return False


def solve(args: argparse.Namespace) -> int:
    env = kb.Environment()   # the time limit counts from here
    start = time.perf_counter()
    require_file(args.instance, "instance")
    args.parser = choose_parser(args.instance, args.parser)
    if args.single:
        given = [option for option, value in (("--threads", args.threads),
                 ("--target", args.target), ("--runs", args.runs),
                 ("--same-settings", args.same_settings or None), ("--engine", args.engine),
                 ("--scheduler", args.scheduler)) if value is not None]
        if given:
            raise UsageError(f"--single runs one search: {', '.join(given)} does not apply")
    if args.initsol_path:
        require_file(args.initsol_path, "initial solution")
    if args.plot:
        from .plot import check_available
        check_available()
    for path, option in ((args.sol_path, "--out"), (args.json, "--json"),
                         (args.plot, "--plot")):
        check_output(path, option)
    apply_settings(env, args)

    with DeferredInterrupt() as interrupt:
        if needs_wide_reader(args.instance, args.parser):
            data, solution_file = read_wide_instance(args, env)
        else:
            data, solution_file = read_instance(env)
        inst = data.inst
        if isinstance(inst, _engine.WideInstance):
            for option, value in (("--single", args.single),):
                if value:
                    raise UsageError(
                        f"{option} takes instances of at most {_engine.MAX_ROWS:,} rows; "
                        f"{display_path(args.instance)} has {inst.num_rows:,}")
        check_input(args, data, solution_file)
        if interrupt.pressed:
            print(f"interrupted by {Stop.what()} while reading the instance", file=sys.stderr)
            return Stop.exit_code()
        if args.single:
            if args.plot:
                result, history = _engine.run_with_history(env, inst, data.init_sol)
            else:
                result, history = kb.run(env, inst, data.init_sol), []
    if args.single:
        summary = make_summary(args, inst, result, time.perf_counter() - start, history)
        summary.interrupted = interrupt.pressed
        summary.status = "interrupted" if interrupt.pressed else "done"
        if not interrupt.pressed and args.tight_bound:
            add_tight_bound(summary, inst)
            summary.time = time.perf_counter() - start
    else:
        # Outside DeferredInterrupt: Ctrl-C raises KeyboardInterrupt, which
        # the search turns into a stop that keeps its best cover.
        found = run_anytime(env, inst, data.init_sol, threads=args.threads, seed=args.seed,
                            runs=args.runs, target=args.target,
                            vary_fixing=not args.same_settings, tight_bound=args.tight_bound,
                            improve=args.improve, scheduler=args.scheduler, started=start,
                            own_instance=True, engine=args.engine or "portfolio",
                            prove=args.prove)
        summary = anytime_summary(args, inst, found, time.perf_counter() - start)
    written = report(summary, args)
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


def make_summary(args, inst, result, seconds, history) -> Summary:
    found = result.sol.cost != _engine.NO_COVER_COST
    bound = result.dual.cost
    rows, cols, _ = _engine.instance_shape(instance=inst)
    return Summary(instance=args.instance, parser=args.parser, rows=rows,
                   cols=cols, cost=result.sol.cost if found else None,
                   lower_bound=bound if bound > NO_BOUND else None,
                   columns=list(result.sol.idxs), time=seconds, history=history, single=True)


def add_tight_bound(summary: Summary, inst: kb.Instance) -> None:
    """Replaces the single search's own bound in `summary` by the instance's
    tight bound, which proves the search's cover optimal when it can; Ctrl-C
    while it computes keeps the search's bound."""
    summary.search_bound = summary.lower_bound
    try:
        found = lower_bound(inst, summary.columns if summary.cost is not None else None)
    except KeyboardInterrupt:
        summary.search_bound, summary.interrupted, summary.status = None, True, "interrupted"
        return
    summary.lower_bound = found.bound
    if found.optimal:
        summary.status = "optimal"


def anytime_summary(args, inst, found, seconds) -> Summary:
    rows, cols = shape(inst)
    return Summary(instance=args.instance, parser=args.parser, rows=rows,
                   cols=cols, cost=found.cost if math.isfinite(found.cost) else None,
                   lower_bound=found.lower_bound,
                   columns=found.columns.tolist(), time=seconds,
                   interrupted=found.status == "interrupted",
                   history=[h for h in found.history if math.isfinite(h[1])],
                   status=found.status, searches=found.searches, threads=found.threads,
                   slots="worker slot" if args.scheduler else "thread", nodes=found.nodes)


def report(summary: Summary, args: argparse.Namespace) -> bool:
    """Prints the summary and writes the outputs asked for. A write that fails
    is said on standard error with the cover itself, so that it is not lost;
    returns whether every write succeeded. Without a cover, no --out file."""
    to_stdout = args.json == "-"
    print("\n".join(summary.lines()), file=sys.stderr if to_stdout else sys.stdout, flush=True)
    written = True

    def write(option: str, path: str, action) -> None:
        nonlocal written
        try:
            action()
        except OSError as err:
            written = False
            print(f"kov solve: error: {option} {display_path(path)} could not be written: "
                  f"{err.strerror or err}", file=sys.stderr)
            if summary.cost is not None:
                print(f"the cover: cost {summary.cost!r}, columns "
                      + " ".join(str(j) for j in summary.columns), file=sys.stderr, flush=True)

    if args.sol_path and summary.cost is not None:
        write("--out", args.sol_path,
              lambda: write_solution(args.sol_path, summary.cost, summary.columns))
    if args.json:
        text = json.dumps(summary.as_json(), indent=2) + "\n"
        if to_stdout:
            sys.stdout.write(text)
            sys.stdout.flush()
        else:
            write("--json", args.json, lambda: Path(args.json).write_text(text))
    if args.plot and summary.cost is not None:
        from .plot import draw
        write("--plot", args.plot, lambda: draw(args.plot, summary))
    return written


# ---------------------------------------------------------------- verify


def verify(args: argparse.Namespace) -> int:
    require_file(args.instance, "instance")
    parser = choose_parser(args.instance, args.parser)
    require_file(args.solution, "solution")
    env = kb.Environment()
    env.verbose, env.parser, env.inst_path = 0, parser, native_text(args.instance)
    env.initsol_path = native_text(args.solution)
    args.parser = parser
    if needs_wide_reader(args.instance, parser):
        env.use_unit_costs = bool(args.unit_costs)
        data, _ = read_wide_instance(args, env)
        solution_file = read_solution(args.solution, what="solution")
    else:
        data, solution_file = read_instance(env, solution_file="solution")
        if parser == "MPS":
            warn(args, checks.mps_model_warning(path=args.instance))
    warn(args, solution_file.note(args.solution))
    inst, stated, columns = data.inst, solution_file.stated, solution_file.solution.idxs
    if isinstance(inst, _engine.WideInstance):
        problem = check_wide_solution(inst, stated, columns)
    else:
        if args.unit_costs:
            inst.costs = [1.0] * len(inst.costs)
        problem = check_solution(inst, stated, columns)
    if problem:
        print(f"invalid: {problem}")
        return 1
    rows = shape(inst)[0]
    print(f"valid: {len(columns)} columns cover all {rows} rows at cost {stated:g}")
    return 0


def check_wide_solution(inst: _engine.WideInstance, stated: float,
                        columns: list[int]) -> str | None:
    """check_solution for a WideInstance."""
    listed = set()
    for j in columns:
        if not 0 <= j < inst.num_cols:
            return f"column {j} is not a column of the instance (0 to {inst.num_cols - 1})"
        if j in listed:
            return f"column {j} is listed twice"
        listed.add(j)
    ok, why, total, _ = inst.check_cover(list(columns))
    if not ok:
        return why
    if not math.isclose(total, stated, rel_tol=1e-6):
        return (f"the stated cost {stated:g} differs from the columns' cost {total:g} "
                f"by {stated - total:+g}")
    return None


def check_solution(inst: kb.Instance, stated: float, columns: list[int]) -> str | None:
    """Returns why `columns` at cost `stated` is not a cover of `inst`, or None."""
    cols, costs = inst.cols, inst.costs
    covered = [False] * _engine.instance_shape(instance=inst)[0]
    listed = set()
    for j in columns:
        if not 0 <= j < len(costs):
            return f"column {j} is not a column of the instance (0 to {len(costs) - 1})"
        if j in listed:
            return f"column {j} is listed twice"
        listed.add(j)
        for i in cols[j]:
            covered[i] = True
    for i, ok in enumerate(covered):
        if not ok:
            return f"row {i} is not covered"
    # Correctly rounded, whatever the order and the sizes of the costs. The
    # stated cost was read in single precision: a relative tolerance, none
    # absolute, so that tiny costs are checked as closely as large ones.
    total = math.fsum(costs[j] for j in columns)
    if not math.isclose(total, stated, rel_tol=1e-6):
        return (f"the stated cost {stated:g} differs from the columns' cost {total:g} "
                f"by {stated - total:+g}")
    return None
