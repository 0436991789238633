"""kov batch: many instances and seeds on a Dask cluster, from the command line."""

from __future__ import annotations

import argparse
from typing import Any
import sys

from .. import _bindings as kb
from ..inputs import PARSERS, SOLVER_SETTINGS
from .options import (
    Stop,
    UsageError,
    add_settings,
    check_output,
    check_settings,
    non_negative_int,
    option_groups,
    positive_int,
    run_options,
)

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


def add_batch_command(sub: Any) -> argparse.ArgumentParser:
    parser: argparse.ArgumentParser = sub.add_parser("batch", help="solve many instances with many seeds on a Dask "
                            "cluster", epilog=BATCH_EPILOG,
                            formatter_class=argparse.RawDescriptionHelpFormatter,
                            description="Solve every instance with every seed, one Dask task "
                            "each, and record each result as a JSON line; print a summary "
                            "per instance at the end.")
    parser.add_argument("paths", nargs="+", metavar="PATH",
                        help="instance file, directory or glob pattern")
    groups = option_groups(parser, "input", "search", "output", "cluster")
    seeds = groups["search"].add_mutually_exclusive_group()
    seeds.add_argument("--seeds", type=positive_int, default=1, metavar="N",
                       help="seeds 0 to N-1 for every instance (default 1)")
    seeds.add_argument("--seed-list", metavar="S,S,...", help="these seeds for every instance")
    # A task's own settings as kov solve's, but for those a batch sets itself
    # (its seeds) or leaves out (the neighbourhood search beside a task's
    # threads, a known bound or target, the log).
    add_settings(groups, skip=("seed", "improve", "target", "lower_bound", "verbose", "strict"))
    # The batch's parallelism comes from its workers: one thread per task.
    parser.set_defaults(threads=1, time_limit=None)
    output = groups["output"]
    output.add_argument("--results", required=True, metavar="FILE",
                        help="JSON Lines file of the task records (appended to; resumed from)")
    output.add_argument("--plot", metavar="FILE.png", help="draw each instance's costs "
                        "against the seed (needs matplotlib)")
    output.add_argument("--plot-x", choices=("seed", "seconds"), default="seed",
                        help="what the plot's horizontal axis shows (default seed)")
    output.add_argument("--debug", action="store_true", help="show tracebacks of errors")
    cluster = groups["cluster"]
    cluster.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                         help="run on this Dask cluster instead of a local one")
    cluster.add_argument("--workers", type=positive_int, default=None, metavar="N",
                         help="workers of the local cluster (default: cores / threads)")
    cluster.add_argument("--send-files", action="store_true",
                         help="send the instance files' contents to the workers (for a cluster "
                         "without a shared file system)")
    cluster.add_argument("--allowed-failures", type=non_negative_int, default=None,
                         metavar="N", help="local cluster: how often a task's worker may die "
                         "before the task is recorded as an error (default 3)")
    cluster.add_argument("--retry-errors", action="store_true",
                         help="run again the tasks recorded as errors")
    return parser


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
    from ..cluster.batch import batch
    if args.parser is not None and args.parser.upper() not in PARSERS:
        raise UsageError(f"unknown parser {args.parser!r}: choose one of {', '.join(PARSERS)} "
                         "(in any case)")
    run_options(args)   # ranges checked before any task runs
    if args.plot:
        from ..plot import check_available
        check_available(args.plot)
    check_output(args.plot, "--plot")
    env = kb.Environment()
    for name in SOLVER_SETTINGS:
        setattr(env, name, getattr(args, name))
    check_settings(env)
    seeds = seed_list(args.seed_list) if args.seed_list else args.seeds
    if args.scheduler:
        given = [option for option, value in (("--workers", args.workers),
                 ("--allowed-failures", args.allowed_failures)) if value is not None]
        if given:
            raise UsageError(f"{', '.join(given)} set the local cluster; with --scheduler, "
                             "the cluster's own workers and settings apply")
    result = batch(
        args.paths, results=args.results, seeds=seeds, time_limit=args.time_limit,
        threads=args.threads, runs=args.runs or None, parser=args.parser,
        unit_costs=args.unit_costs, vary_fixing=args.vary_fixing, tight_bound=args.tight_bound,
        engine=args.engine, settings=env, scheduler=args.scheduler,
        workers=args.workers, send_files=args.send_files, retry_errors=args.retry_errors,
        allowed_failures=args.allowed_failures, progress=True,
        log=lambda line: print(line, flush=True))
    if result.repaired:
        print(f"kov batch: cut off a torn last line of {args.results} (a record cut short "
              "when a batch was killed)", file=sys.stderr)
    show_batch(result, args)
    if result.interrupted:
        total = len(result.records) + len(result.missing)
        print(f"interrupted by {Stop.what()}: {len(result.records)} of {total} tasks "
              f"recorded in {args.results}; run the same command again to resume",
              file=sys.stderr)
        return Stop.exit_code()
    return 1 if result.errors else 0


def show_batch(result: Any, args: argparse.Namespace) -> None:
    from rich.console import Console
    from ..cluster.report import display_names, plot, summary_table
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
