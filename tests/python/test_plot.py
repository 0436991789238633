"""The progress plot: drawn from a solve's history, for the anytime search
and for the single search, with its axis fitted to the final values."""

import subprocess
import sys
from pathlib import Path

import pytest

import kov
from kov import _engine

ROOT = Path(__file__).resolve().parents[2]
SCP41 = ROOT / "examples" / "scp41.txt"

PNG = b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("mode", [["--time-limit", "1"], ["--single"]])
def test_solve_draws_a_png_of_its_progress(cli, tmp_path, mode):
    png = tmp_path / "progress.png"
    r = cli("solve", SCP41, "--parser", "SCP", "--verbose", "0", "--plot", png, *mode)
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith("cost:")
    assert png.read_bytes()[:8] == PNG


def test_the_single_search_records_each_cover_it_stores():
    env = kov.Environment()
    env.verbose = 0
    env.parser, env.inst_path = "SCP", str(SCP41)
    inst = kov.parse_inst_and_initsol(env).inst
    env = kov.Environment()
    env.verbose = 0
    result, history = _engine.run_with_history(env, inst, kov.Solution())
    costs = [c for _, c, _ in history]
    assert costs and costs == sorted(costs, reverse=True)
    assert costs[-1] == result.sol.cost
    assert all(t2 >= t1 for (t1, _, _), (t2, _, _) in zip(history, history[1:]))


def summary(history, cost, bound):
    from kov.cli.solve import Summary
    return Summary(instance="x.txt", parser="SCP", rows=2, cols=2, cost=cost,
                   lower_bound=bound, columns=[0], time=2.0, history=history)


def test_plot_legend_stays_off_the_data():
    pytest.importorskip("matplotlib")
    from kov.plot import figure
    # a bound close to the costs, where a legend inside the axes would sit on them
    fig = figure(summary([(0.1, 445.0, 429.5), (0.5, 431.0, 429.5), (1.8, 430.0, 429.5)],
                         430.0, 429.5))
    renderer = fig.canvas.get_renderer()
    ax = fig.axes[0]
    legend = ax.get_legend().get_window_extent(renderer)
    assert not legend.overlaps(ax.get_window_extent(renderer))
    assert fig.bbox.contains(legend.x0, legend.y0) and fig.bbox.contains(legend.x1, legend.y1)


# A first cover of 5000 above an end at 430 would squash the curve into a
# line: the axis ends a few gaps above the final cost, and the first cover
# is noted at the top instead.
def test_a_first_cover_far_above_the_end_is_noted_not_drawn():
    pytest.importorskip("matplotlib")
    from kov.plot import figure
    fig = figure(summary([(0.1, 5000.0, 400.0), (0.5, 440.0, 425.0), (1.8, 430.0, 425.0)],
                         430.0, 425.0))
    ax = fig.axes[0]
    low, high = ax.get_ylim()
    assert low < 425.0 and 440.0 < high < 1000.0
    notes = [t.get_text() for t in ax.texts]
    assert any(n.startswith("first cover 5000 at 0.10s") for n in notes), notes
    near = figure(summary([(0.1, 445.0, 429.5), (1.8, 430.0, 429.5)], 430.0, 429.5))
    assert near.axes[0].get_ylim()[1] > 445.0
    assert not any(t.get_text().startswith("first cover") for t in near.axes[0].texts)


def test_plot_check_does_not_import_matplotlib():
    # Importing matplotlib takes long; --plot checks for it before the solve,
    # whose reported time must not include that.
    code = ("import sys; from kov.plot import check_available; check_available(); "
            "print('matplotlib' in sys.modules)")
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert r.returncode == 0 and r.stdout == "False\n", r.stderr
