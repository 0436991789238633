"""The kov command line: solve an instance file, verify a solution, plot a solve,
run a batch of instances and seeds on a Dask cluster.

    kov solve INSTANCE [options]
    kov verify INSTANCE SOLUTION [--parser NAME]
    kov batch PATH... --results FILE [--seeds N] [options]
"""

from __future__ import annotations

import argparse
import contextlib
import json
import math
import os
import signal
import sys
import time
import traceback
from dataclasses import dataclass, field
from pathlib import Path

from . import __version__, _engine, checks
from . import _bindings as kb
from .checks import display_path
from .bound import lower_bound
from .formats import FormatError, detect_format
from .solve import SOLVER_SETTINGS, run_anytime

PARSERS = ("SCP", "RAIL", "CVRP", "MPS")
FLOAT_MAX = 3.4028234663852886e38   # the solver's cost of "no cover found"
NO_BOUND = -1e37   # the solver reports -3.4e38 when its first search priced nothing

# Settings of Environment exposed as options: (field, option, help). The
# defaults and types are read from Environment() itself.
SETTINGS = [
    ("parser", "--parser", "instance format: SCP, RAIL, CVRP or MPS; without it the file's "
                           "content tells"),
    ("initsol_path", "--init-sol", "initial-solution file: one line, the cost followed by "
                                   "0-based column indices"),
    ("time_limit", "--time-limit", "seconds from the start of the command: the search keeps "
                                   "improving its cover until then (without it, each thread "
                                   "runs one search)"),
    ("verbose", "--verbose", "log detail: 0 silent, 1 input, 2 refinement, 3 three-phase, "
                             "4 phases, 5 every iteration"),
    ("use_unit_costs", "--unit-costs", "replace every column cost by 1"),
    ("seed", "--seed", "seed of the searches' random streams (--single ignores it)"),
    ("epsilon", "--epsilon", "an improvement must be at least this much"),
    ("heur_iters", "--heur-iters", "iterations of the heuristic phase (0 skips it)"),
    ("alpha", "--alpha", "growth factor of the share of rows the refinement fixes"),
    ("beta", "--beta", "factor on the lower bound in the refinement's stopping test"),
    ("abs_subgrad_exit", "--abs-subgrad-exit", "absolute slow-progress threshold of the "
                                               "subgradient phase"),
    ("rel_subgrad_exit", "--rel-subgrad-exit", "relative slow-progress threshold of the "
                                               "subgradient phase"),
    ("min_fixing", "--min-fixing", "share of rows the refinement fixes after an improvement"),
    ("sol_path", "--out", "write the best cover to FILE in the initial-solution format"),
]

# Defaults of the command line that differ from Environment's: the refinement
# lines and the summary, not every phase.
CLI_DEFAULTS = {"verbose": 2}

SOLVE_EPILOG = """\
Ctrl-C stops the search within a fraction of a second; the best cover found is
reported and written, and the exit code is 130. With --single, Ctrl-C cannot
interrupt the search (native code that holds the interpreter): it is noticed
when the search returns. With --runs, the same seed and thread count give the
same cover every time; with --time-limit alone, the cover may vary from run to
run.
"""


STRICT_HELP = ("treat a warning about the input as an error (exit code 2): an MPS model that "
               "is not a set covering model, a solution file of more than one line, an "
               "initial solution whose stated cost is not its columns' cost")


class UsageError(Exception):
    """A problem with the command's input, reported in one line with exit code 2."""


def positive_int(text: str) -> int:
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be a positive integer: {text}")
    return value


def non_negative_int(text: str) -> int:
    value = int(text)
    if value < 0:
        raise argparse.ArgumentTypeError(f"must be a non-negative integer: {text}")
    return value


def number(text: str) -> float:
    """A float option: any number but NaN."""
    value = float(text)
    if math.isnan(value):
        raise argparse.ArgumentTypeError(f"must be a number: {text}")
    return value


def seconds(text: str) -> float:
    """A time limit: zero or more seconds, inf for none."""
    value = float(text)
    if not value >= 0:
        raise argparse.ArgumentTypeError(f"must be a number of seconds, 0 or more (inf for "
                                         f"no limit): {text}")
    return value


def add_search_options(parser: argparse.ArgumentParser, when: str = "") -> None:
    """The options of the anytime search beyond the solver's settings."""
    parser.add_argument("--same-settings", action="store_true",
                        help="every search uses --min-fixing and --alpha as given (by default "
                        "each search after the first draws them from 0.1-0.6 and 1.05-1.4)")
    parser.add_argument("--no-tight-bound", dest="tight_bound", action="store_false",
                        help=f"leave out the tight lower bound{when} that proves covers "
                        "optimal: the bound is then the searches' own")


def add_settings(parser: argparse.ArgumentParser, skip: tuple[str, ...] = ()) -> None:
    defaults = kb.Environment()
    for name, option, help_text in SETTINGS:
        if name in skip:
            continue
        default = CLI_DEFAULTS.get(name, getattr(defaults, name))
        dest = name
        if isinstance(default, bool):
            parser.add_argument(option, dest=dest, action="store_true", default=default,
                                help=help_text)
        elif isinstance(default, int):
            parser.add_argument(option, dest=dest, type=non_negative_int, default=default,
                                metavar="N", help=f"{help_text} (default {default})")
        elif isinstance(default, float):
            parser.add_argument(option, dest=dest, type=seconds if name == "time_limit" else
                                number, default=default, metavar="X",
                                help=f"{help_text} (default {format_default(default)})")
        elif name == "parser":
            # None until given, so that the file name can choose
            parser.add_argument(option, dest=dest, default=None, metavar="NAME",
                                help=f"{help_text} (default {default})")
        else:
            parser.add_argument(option, dest=dest, default=default, metavar="FILE",
                                help=help_text)


def format_default(value: float) -> str:
    return f"{value:.7g}"   # the 32-bit settings read back with float noise


def build_parser() -> argparse.ArgumentParser:
    top = argparse.ArgumentParser(prog="kov", description="A fast heuristic solver for the "
                                  "set covering problem.")
    top.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    sub = top.add_subparsers(dest="command", required=True, metavar="COMMAND")

    solve = sub.add_parser("solve", help="solve an instance file", epilog=SOLVE_EPILOG,
                           formatter_class=argparse.RawDescriptionHelpFormatter,
                           description="Solve a set covering instance and print the solver's "
                           "log, then a summary: cost, lower bound, gap, columns and time.")
    solve.add_argument("instance", help="instance file")
    add_settings(solve)
    solve.add_argument("--threads", type=positive_int, default=None, metavar="N",
                       help="threads to search on (default: every core the process may use)")
    solve.add_argument("--target", type=float, default=None, metavar="COST",
                       help="stop as soon as a cover costs at most COST")
    solve.add_argument("--runs", type=positive_int, default=None, metavar="N",
                       help="searches per thread, sharing the best cover between rounds: "
                       "the same seed and thread count give the same cover")
    add_search_options(solve, " (computed beside the searches, or after --single's search)")
    solve.add_argument("--no-improve", dest="improve", action="store_false",
                       help="leave out the neighbourhood search that, beside the searches "
                       "with a time limit and no --runs, dives through the whole instance from "
                       "each new best cover and searches windows of consecutive rows of it again")
    solve.add_argument("--single", action="store_true",
                       help="run the solver's single search, with its full log, instead of "
                       "the anytime search")
    solve.add_argument("--json", metavar="FILE", help="write the summary and the chosen "
                       "columns as JSON")
    solve.add_argument("--plot", metavar="FILE.png", help="draw the best cost and the lower "
                       "bound over time for each refinement iteration (needs matplotlib)")
    solve.add_argument("--scheduler", metavar="tcp://HOST:PORT", help="run the searches as "
                       "tasks on this Dask cluster's workers (--threads: at most N at once)")
    solve.add_argument("--debug", action="store_true", help="show tracebacks of errors")
    solve.add_argument("--strict", action="store_true", help=STRICT_HELP)

    verify = sub.add_parser("verify", help="check a solution file against an instance",
                            description="Check that SOLUTION covers every row of INSTANCE "
                            "and that its cost matches the instance's costs. Exit code 0: "
                            "valid; 1: not valid; 2: unreadable input.")
    verify.add_argument("instance", help="instance file")
    verify.add_argument("solution", help="solution file: the cost followed by 0-based "
                        "column indices")
    verify.add_argument("--parser", default=None, metavar="NAME",
                        help="instance format (default: told by the file's content)")
    verify.add_argument("--unit-costs", action="store_true", help="take every cost as 1")
    verify.add_argument("--debug", action="store_true", help="show tracebacks of errors")
    verify.add_argument("--strict", action="store_true", help=STRICT_HELP)
    add_batch_command(sub)
    return top


def choose_parser(path: str, given: str | None) -> str:
    if given is None:
        return detect_format(path)
    if given.upper() not in PARSERS:
        raise UsageError(f"unknown parser {given!r}: choose one of {', '.join(PARSERS)} "
                         "(in any case)")
    return given.upper()


def require_file(path: str, what: str) -> None:
    shown = display_path(path)
    if os.path.isdir(path):
        raise UsageError(f"the {what} {shown} is a directory, not a file (Cannot open file "
                         f"{shown})")
    if not os.path.isfile(path):
        raise UsageError(f"the {what} {shown} does not exist (Cannot open file {shown})")


def native_text(text: str) -> str | bytes:
    """`text` for a string setting of Environment: bytes where it holds bytes that
    are not UTF-8 (a file name as the system gave it), which the setting keeps
    byte for byte."""
    try:
        text.encode("utf-8")
        return text
    except UnicodeEncodeError:
        return os.fsencode(text)


def apply_settings(env: kb.Environment, args: argparse.Namespace) -> None:
    """Copies the settings of the command line, and the instance file, into `env`."""
    for name, _, _ in SETTINGS:
        value = getattr(args, name)
        setattr(env, name, native_text(value) if isinstance(value, str) else value)
    env.inst_path = native_text(args.instance)


def file_setting(env: kb.Environment, name: str) -> str | bytes:
    """A file name setting of `env`, as bytes when it is not UTF-8 text."""
    try:
        return getattr(env, name)
    except UnicodeDecodeError as err:
        return err.object


def read_instance(env: kb.Environment, *, solution_file: str = "initial solution"
                  ) -> kb.FileData:
    """Reads the instance file of `env`, then its initial-solution file (called
    `solution_file` in messages) if it names one, as parse_inst_and_initsol
    does; each on its own, so that an error names the file at fault."""
    initsol = file_setting(env, "initsol_path")
    env.initsol_path = ""
    try:
        data = kb.parse_inst_and_initsol(env)
    except (ValueError, IndexError, RuntimeError) as err:
        path = file_setting(env, "inst_path")
        raise UsageError(f"cannot read {display_path(path)} as {env.parser}: {err}"
                         f"{format_hint(path, env.parser)}") from err
    finally:
        env.initsol_path = initsol
    if initsol:
        data.init_sol = read_solution(initsol, what=solution_file)
        if env.use_unit_costs:
            data.init_sol.cost = float(len(data.init_sol.idxs))
    return data


def format_hint(path: str | bytes, tried: str) -> str:
    """A hint naming the format `path` reads as, when that is not `tried`."""
    try:
        fits = detect_format(path)
    except (FormatError, OSError):
        return ""
    return "" if fits == tried else f" (it reads as {fits}: --parser {fits})"


def read_solution(path: str | bytes, *, what: str) -> kb.Solution:
    """Reads a solution file (the cost, then 0-based columns, on the first line)."""
    try:
        return _engine.read_initial_solution(path=path)
    except (ValueError, IndexError) as err:
        # The reader's message for a blank first line; text may follow it.
        note = checks.solution_file_note(path=path) if str(err) == "Invalid argument " \
            "parsing f" else None
        raise UsageError(f"cannot read the {what} {display_path(path)}: {err}"
                         + (f"; {note}" if note else "")) from err


# Control characters that messages may quote from a file (a carriage return
# at the end of a line) are shown escaped, so that a message stays one line.
ONE_LINE = {c: f"\\x{c:02x}" for c in [*range(0x20), 0x7f]} | {
    0x09: "\\t", 0x0a: "\\n", 0x0d: "\\r"}


def one_line(text: object) -> str:
    return str(text).translate(ONE_LINE)


def warn(args: argparse.Namespace, text: str | None) -> None:
    """Gives a warning about the input on standard error; an error under --strict."""
    if text is None:
        return
    if args.strict:
        raise UsageError(f"{text} (refused under --strict)")
    print(f"kov {args.command}: warning: {one_line(text)}", file=sys.stderr, flush=True)


def check_input(args: argparse.Namespace, data: kb.FileData) -> None:
    """Checks what solve read before it runs: warns of an MPS model that is not a
    set covering model, of an initial-solution file of several lines and of a
    stated cost that is not the cost of the solution's columns (run takes the
    latter), and refuses an initial solution that is not a cover, naming its file."""
    if args.parser == "MPS":
        warn(args, checks.mps_model_warning(path=args.instance))
    if args.initsol_path:
        warn(args, checks.solution_file_note(path=args.initsol_path))
    source = display_path(args.initsol_path or args.instance)
    sol = data.init_sol
    if not sol.idxs:
        if args.initsol_path:
            warn(args, f"the initial solution {source} lists no columns: it is not used")
        return
    try:
        cost = _engine.initial_solution_cost(instance=data.inst, solution=sol)
    except ValueError as err:
        if not str(err).startswith("Invalid initial solution"):
            raise UsageError(f"{display_path(args.instance)}: {err}") from err
        raise UsageError(f"the initial solution {source} is not used: {err}") from err
    if cost != sol.cost:
        warn(args, f"the initial solution {source} states the cost {sol.cost:g}, but its "
                   f"columns cost {cost:g}: the solve starts from {cost:g}")


def write_solution(path: str, cost: float, columns: list[int]) -> None:
    """Writes a cover in the initial-solution format: the cost, then the columns."""
    Path(path).write_text(" ".join([repr(cost)] + [str(j) for j in columns]) + "\n")


# ---------------------------------------------------------------- solve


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

    @property
    def gap(self) -> float | None:
        if self.cost is None or self.lower_bound is None:
            return None
        return self.cost - self.lower_bound

    def lines(self) -> list[str]:
        if self.cost is None:
            return ["no cover found"]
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
                f"thread{'s' if self.threads != 1 else ''}"]

    def as_json(self) -> dict:
        return {"instance": self.instance, "parser": self.parser, "rows": self.rows,
                "cols": self.cols, "cost": self.cost, "lower_bound": self.lower_bound,
                "gap": self.gap, "time": self.time, "interrupted": self.interrupted,
                "status": self.status, "searches": self.searches, "threads": self.threads,
                "columns": self.columns}


class DeferredInterrupt:
    """Holds Ctrl-C back while the solver runs, so that its result is never lost."""

    def __enter__(self):
        self.pressed = False
        self.previous = signal.signal(signal.SIGINT, self.note)
        return self

    def note(self, signum, frame):
        self.pressed = True

    def __exit__(self, *exc):
        signal.signal(signal.SIGINT, self.previous)
        return False


def solve(args: argparse.Namespace) -> int:
    env = kb.Environment()   # the time limit counts from here
    start = time.perf_counter()
    require_file(args.instance, "instance")
    args.parser = choose_parser(args.instance, args.parser)
    if args.single:
        given = [option for option, value in (("--threads", args.threads),
                 ("--target", args.target), ("--runs", args.runs),
                 ("--same-settings", args.same_settings or None),
                 ("--scheduler", args.scheduler)) if value is not None]
        if given:
            raise UsageError(f"--single runs one search: {', '.join(given)} does not apply")
    if args.initsol_path:
        require_file(args.initsol_path, "initial solution")
    if args.plot:
        from .plot import check_available
        check_available()
    apply_settings(env, args)

    with DeferredInterrupt() as interrupt:
        data = read_instance(env)
        inst = data.inst
        check_input(args, data)
        if interrupt.pressed:
            print("interrupted while reading the instance", file=sys.stderr)
            return 130
        if args.single:
            if args.plot:
                from .plot import run_with_history
                result, history = run_with_history(env, inst, data.init_sol)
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
                            own_instance=True)
        summary = anytime_summary(args, inst, found, time.perf_counter() - start)
    report(summary, args)
    if summary.interrupted:
        print("interrupted: the solve finished before Ctrl-C could take effect" if args.single
              else "interrupted: Ctrl-C stopped the search; its best cover is reported",
              file=sys.stderr)
        return 130
    return 0 if summary.cost is not None else 1


def make_summary(args, inst, result, seconds, history) -> Summary:
    found = result.sol.cost != FLOAT_MAX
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
    rows, cols, _ = _engine.instance_shape(instance=inst)
    return Summary(instance=args.instance, parser=args.parser, rows=rows,
                   cols=cols, cost=found.cost if math.isfinite(found.cost) else None,
                   lower_bound=found.lower_bound,
                   columns=found.columns.tolist(), time=seconds,
                   interrupted=found.status == "interrupted",
                   history=[h for h in found.history if math.isfinite(h[1])],
                   status=found.status, searches=found.searches, threads=found.threads)


def report(summary: Summary, args: argparse.Namespace) -> None:
    print("\n".join(summary.lines()), flush=True)
    if args.sol_path and summary.cost is not None:
        write_solution(args.sol_path, summary.cost, summary.columns)
    if args.json:
        Path(args.json).write_text(json.dumps(summary.as_json(), indent=2) + "\n")
    if args.plot:
        from .plot import draw
        draw(args.plot, summary)


# ---------------------------------------------------------------- verify


def verify(args: argparse.Namespace) -> int:
    require_file(args.instance, "instance")
    parser = choose_parser(args.instance, args.parser)
    require_file(args.solution, "solution")
    env = kb.Environment()
    env.verbose, env.parser, env.inst_path = 0, parser, native_text(args.instance)
    env.initsol_path = native_text(args.solution)
    data = read_instance(env, solution_file="solution")
    if parser == "MPS":
        warn(args, checks.mps_model_warning(path=args.instance))
    warn(args, checks.solution_file_note(path=args.solution))
    inst, stated, columns = data.inst, data.init_sol.cost, data.init_sol.idxs
    if args.unit_costs:
        inst.costs = [1.0] * len(inst.costs)
    problem = check_solution(inst, stated, columns)
    if problem:
        print(f"invalid: {problem}")
        return 1
    rows = _engine.instance_shape(instance=inst)[0]
    print(f"valid: {len(columns)} columns cover all {rows} rows at cost {stated:g}")
    return 0


def check_solution(inst: kb.Instance, stated: float, columns: list[int]) -> str | None:
    """Returns why `columns` at cost `stated` is not a cover of `inst`, or None."""
    cols, costs = inst.cols, inst.costs
    covered = [False] * _engine.instance_shape(instance=inst)[0]
    for j in columns:
        if not 0 <= j < len(costs):
            return f"column {j} is not a column of the instance (0 to {len(costs) - 1})"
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


# ---------------------------------------------------------------- batch

BATCH_EPILOG = """\
Each finished task appends one JSON line to the results file at once; run the
same command again to resume: the tasks recorded already are skipped. Without
--scheduler the batch runs on a Dask LocalCluster of this machine, one worker
per --threads cores. With --scheduler, the workers read the instance files at
the same paths as this machine, unless --send-files sends their contents. A
task whose file is bad is recorded as an error; a task whose worker dies runs
again elsewhere, up to --allowed-failures times. Ctrl-C stops the batch and
keeps every line written (exit code 130). Exit code 1: some task failed.
"""


def add_batch_command(sub) -> None:
    parser = sub.add_parser("batch", help="solve many instances with many seeds on a Dask "
                            "cluster", epilog=BATCH_EPILOG,
                            formatter_class=argparse.RawDescriptionHelpFormatter,
                            description="Solve every instance with every seed, one Dask task "
                            "each, and record each result as a JSON line; print a summary "
                            "per instance at the end.")
    parser.add_argument("paths", nargs="+", metavar="PATH",
                        help="instance file, directory or glob pattern")
    parser.add_argument("--results", required=True, metavar="FILE",
                        help="JSON Lines file of the task records (appended to; resumed from)")
    seeds = parser.add_mutually_exclusive_group()
    seeds.add_argument("--seeds", type=positive_int, default=1, metavar="N",
                       help="seeds 0 to N-1 for every instance (default 1)")
    seeds.add_argument("--seed-list", metavar="S,S,...", help="these seeds for every instance")
    parser.add_argument("--time-limit", type=seconds, default=None, metavar="X",
                        help="seconds per task (without it, each of a task's threads runs "
                        "one search)")
    parser.add_argument("--threads", type=positive_int, default=1, metavar="K",
                        help="threads per task (default 1)")
    parser.add_argument("--runs", type=positive_int, default=None, metavar="N",
                        help="searches per thread of a task, in rounds (same seed, same cover)")
    add_search_options(parser)
    add_settings(parser, skip=("initsol_path", "time_limit", "verbose", "seed", "sol_path"))
    parser.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                        help="run on this Dask cluster instead of a local one")
    parser.add_argument("--workers", type=positive_int, default=None, metavar="N",
                        help="workers of the local cluster (default: cores / threads)")
    parser.add_argument("--send-files", action="store_true",
                        help="send the instance files' contents to the workers (for a cluster "
                        "without a shared file system)")
    parser.add_argument("--allowed-failures", type=non_negative_int, default=None, metavar="N",
                        help="local cluster: how often a task's worker may die before the "
                        "task is recorded as an error (default 3)")
    parser.add_argument("--retry-errors", action="store_true",
                        help="run again the tasks recorded as errors")
    parser.add_argument("--plot", metavar="FILE.png", help="draw each instance's costs "
                        "against the seed (needs matplotlib)")
    parser.add_argument("--plot-x", choices=("seed", "seconds"), default="seed",
                        help="what the plot's horizontal axis shows (default seed)")
    parser.add_argument("--debug", action="store_true", help="show tracebacks of errors")


def seed_list(text: str) -> list[int]:
    try:
        seeds = [int(s) for s in text.split(",") if s.strip()]
    except ValueError:
        raise UsageError(f"--seed-list takes integers separated by commas, not {text!r}") \
            from None
    if not seeds or min(seeds) < 0:
        raise UsageError(f"--seed-list needs one or more seeds, 0 or more: {text!r}")
    return seeds


def batch_command(args: argparse.Namespace) -> int:
    from .batch import batch
    if args.parser is not None:
        choose_parser("", args.parser)
    if args.plot:
        from .plot import check_available
        check_available()
    env = kb.Environment()
    for name in SOLVER_SETTINGS:
        setattr(env, name, getattr(args, name))
    seeds = seed_list(args.seed_list) if args.seed_list else args.seeds
    if args.scheduler:
        given = [option for option, value in (("--workers", args.workers),
                 ("--allowed-failures", args.allowed_failures)) if value is not None]
        if given:
            raise UsageError(f"{', '.join(given)} set the local cluster; with --scheduler, "
                             "the cluster's own workers and settings apply")
    result = batch(
        args.paths, results=args.results, seeds=seeds, time_limit=args.time_limit,
        threads=args.threads, runs=args.runs, parser=args.parser,
        unit_costs=args.use_unit_costs, vary_fixing=not args.same_settings,
        tight_bound=args.tight_bound, settings=env, scheduler=args.scheduler,
        workers=args.workers, send_files=args.send_files, retry_errors=args.retry_errors,
        allowed_failures=args.allowed_failures, progress=True,
        log=lambda line: print(line, flush=True))
    if result.repaired:
        print(f"kov batch: cut off a torn last line of {args.results} (a record cut short "
              "when a batch was killed)", file=sys.stderr)
    show_batch(result, args)
    if result.interrupted:
        total = len(result.records) + len(result.missing)
        print(f"interrupted: {len(result.records)} of {total} tasks recorded in "
              f"{args.results}; run the same command again to resume", file=sys.stderr)
        return 130
    return 1 if result.errors else 0


def show_batch(result, args: argparse.Namespace) -> None:
    from rich.console import Console
    from .batch import display_names, plot, summary_table
    console = Console(width=None if sys.stdout.isatty() else 120)
    if result.summaries:
        console.print(summary_table(result.summaries))
    names = display_names([s.instance for s in result.summaries])
    for record in result.errors:
        print(f"error: {names.get(record['instance'], record['instance'])} seed "
              f"{record['seed']}: {record['error']}", file=sys.stderr)
    print(f"{result.ran} tasks run, {result.skipped} found in {args.results}, "
          f"{len(result.errors)} failed", flush=True)
    if args.plot and result.records:
        plot(result.records, args.plot, x=args.plot_x)


# ---------------------------------------------------------------- entry


class _QuietPipe:
    """Standard output that, once the reader of its pipe has gone (`kov solve ... |
    head`), sends the rest to /dev/null instead of failing: the command still
    finishes, writes its files and exits without a word about the pipe."""

    def __init__(self, stream):
        self.stream = stream

    def write(self, text):
        try:
            return self.stream.write(text)
        except BrokenPipeError:
            self.silence()
            return len(text)

    def flush(self):
        try:
            self.stream.flush()
        except BrokenPipeError:
            self.silence()
            self.stream.flush()

    def silence(self):
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, self.stream.fileno())   # the native log writes there too
        os.close(devnull)

    def __getattr__(self, name):
        return getattr(self.stream, name)


@contextlib.contextmanager
def quiet_broken_pipe():
    """Runs a command with standard output guarded by _QuietPipe."""
    guard = _QuietPipe(sys.stdout)
    sys.stdout = guard
    try:
        yield
    finally:
        guard.flush()
        sys.stdout = guard.stream


def main(argv: list[str] | None = None) -> int:
    args = build_parser().parse_args(argv)
    try:
        with quiet_broken_pipe():
            if args.command == "solve":
                return solve(args)
            if args.command == "batch":
                return batch_command(args)
            return verify(args)
    except (UsageError, OSError, ValueError, IndexError, RuntimeError, MemoryError,
            ImportError) as err:
        if args.debug:
            traceback.print_exc()
        print(f"kov {args.command}: error: {one_line(err)}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print(f"kov {args.command}: interrupted", file=sys.stderr)
        return 130


if __name__ == "__main__":
    sys.exit(main())
