"""Ctrl-C around the moments that must not be cut: imports, and the
process's exit."""

from __future__ import annotations

import contextlib
import signal
import threading
from typing import Iterator

__all__ = ["exit_interrupted", "forget_caught_interrupts", "ignore_stops", "uninterrupted_import"]


@contextlib.contextmanager
def uninterrupted_import() -> Iterator[None]:
    """Holds Ctrl-C back while a package loads, then raises the
    KeyboardInterrupt at once. A KeyboardInterrupt in the middle of an import
    can surface as another error (a TypeError from inside `ssl`, say) that no
    handler of Ctrl-C would catch. Off the main thread, where no Ctrl-C comes,
    it does nothing."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    pressed: list[int] = []
    previous = signal.signal(signal.SIGINT, lambda signum, frame: pressed.append(signum))
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)
    if pressed:
        raise KeyboardInterrupt


def forget_caught_interrupts() -> None:
    """CPython remembers a KeyboardInterrupt that left an `exec` of a string
    (dataclasses and named tuples are made that way, so an import cut by
    Ctrl-C can leave it behind) and, even when a handler caught it further
    up, ends `python -m` by SIGINT at the exit instead of the exit code given.
    A successful `exec` of a string clears that memory: call this with Ctrl-C
    ignored, just before the exit."""
    exec("pass")


def ignore_stops() -> None:
    """From here on, Ctrl-C and SIGTERM cannot end the process: its exit is
    decided."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)


def exit_interrupted() -> None:
    """Ends a command that Ctrl-C stopped before it ran: exit code 130."""
    ignore_stops()
    forget_caught_interrupts()
    raise SystemExit(130) from None
