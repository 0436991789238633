"""The one table of settings, and every face that reads it agreeing with it:
kov.solve's keywords, the command line's options, the stubs of SolveOptions
and the documentation's table."""

import ast
import inspect
import math
from pathlib import Path

import pytest

import kov
from kov import _engine
from kov.cli import build_parser
from kov.settings import OPTION_TABLE, solve_options

ROOT = Path(__file__).resolve().parents[2]


def shown(name):
    return OPTION_TABLE[name]["cli"] != ""


def test_the_table_holds_each_setting_once_with_a_kind_a_range_and_help():
    names = [s["name"] for s in _engine.option_table()]
    assert len(names) == len(set(names))
    for entry in OPTION_TABLE.values():
        assert entry["kind"] in ("flag", "whole", "real", "seconds", "choice")
        assert entry["help"] and entry["range"]
        assert entry["home"] in ("run", "environment", "input")
    run = {n for n, s in OPTION_TABLE.items() if s["home"] == "run"}
    assert run == {name for name in dir(_engine.SolveOptions()) if not name.startswith("_")
                   and name != "set"}


# kov.solve takes every run option the command line shows, and every input
# setting, under its name and with its default (None where the table's
# default means "none": every core, no runs, no target, no bound).
def test_kov_solve_takes_every_shown_setting_at_its_default():
    params = inspect.signature(kov.solve).parameters
    defaults = solve_options()
    for name, entry in OPTION_TABLE.items():
        if entry["home"] == "environment" or not shown(name):
            continue
        assert name in params, name
        given = params[name].default
        if entry["home"] == "input":
            assert given in (None, False), name
            continue
        table = getattr(defaults, name)
        if given is None:
            assert table in (0, -math.inf), name
        else:
            assert given == table, name


# The command line shows every setting of the table that has an option, at
# its destination's name, and no other setting under another name.
def test_the_command_line_shows_every_setting_that_has_an_option():
    parser = build_parser()
    solve = parser.commands["solve"]
    options = {a.option_strings[0]: a for a in solve._actions if a.option_strings}
    for name, entry in OPTION_TABLE.items():
        if not shown(name):
            continue
        assert entry["cli"] in options, entry["cli"]
        action = options[entry["cli"]]
        assert action.dest == name
        if entry["kind"] == "choice" and entry["choices"] and name != "parser":
            assert list(action.choices) == entry["choices"]


@pytest.mark.parametrize("option, value, says", [
    ("--threads", "5000", "--threads must be from 0 to 1024, not 5000"),
    ("--min-fixing", "2", "--min-fixing must be from 0 to 1, not 2"),
    ("--alpha", "1", "--alpha must be above 1, not 1"),
    ("--seed", str(2**64), f"--seed must be at least 0 and below {2**64}, not {2**64}"),
])
def test_a_value_outside_its_range_is_refused_alike_everywhere(cli, option, value, says):
    r = cli("solve", ROOT / "examples" / "scp41.txt", option, value)
    assert r.returncode == 2 and r.stderr.strip().endswith(says), r.stderr


# The stubs list SolveOptions' fields with the Python type of each kind.
def test_the_stubs_of_solve_options_follow_the_table():
    tree = ast.parse((ROOT / "python" / "kov" / "_engine.pyi").read_text())
    cls = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "SolveOptions")
    fields = {n.target.id: ast.unparse(n.annotation) for n in cls.body
              if isinstance(n, ast.AnnAssign)}
    kinds = {"flag": "bool", "whole": "int", "real": "float", "seconds": "float",
             "choice": "str"}
    assert fields == {n: kinds[s["kind"]] for n, s in OPTION_TABLE.items() if s["home"] == "run"}


# The documentation's table is rendered from the native one when the
# documentation builds: the page holds the directive, not a copy.
def test_the_documentation_renders_the_table():
    page = (ROOT / "docs" / "settings.md").read_text()
    assert "```{kov-settings}" in page
    for name in OPTION_TABLE:
        assert f"| {name} |" not in page
