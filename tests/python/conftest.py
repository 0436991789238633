"""Fixtures shared by the Python tests."""

import signal
import subprocess
import sys
import time

import pytest


def pytest_addoption(parser):
    parser.addoption(
        "--record-golden",
        action="store_true",
        help="rewrite tests/data/golden/ from this build instead of checking against it",
    )


def default_sigint():
    """Gives a child the default SIGINT, as a terminal's process has: one
    started from a background job inherits it ignored, and would then never
    see a Ctrl-C (pass as `preexec_fn`)."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


@pytest.fixture
def ctrl_c():
    """Runs `argv`, waits for a line of its output starting with `ready`, then
    `delay` seconds more, and sends it `sig` (SIGINT, as a user's Ctrl-C, by
    default). Returns the exit code, the rest of its standard output, and its
    standard error."""

    def run(argv, ready, delay=1.0, sig=signal.SIGINT):
        proc = subprocess.Popen([str(a) for a in argv], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, preexec_fn=default_sigint)
        for line in proc.stdout:
            if line.startswith(ready):
                break
        time.sleep(delay)
        proc.send_signal(sig)
        stdout, stderr = proc.communicate(timeout=120)
        return proc.returncode, stdout, stderr

    return run


def run_kov(*args, cwd=None, timeout=300):
    """Runs the command line as a user does, `python -m kov ARGS`, and returns
    the completed process with its standard output and error as text."""
    return subprocess.run([sys.executable, "-m", "kov", *map(str, args)], capture_output=True,
                          text=True, cwd=cwd, timeout=timeout)


@pytest.fixture
def cli():
    """The command line: cli("solve", path, "--time-limit", 1) runs `kov solve`."""
    return run_kov
