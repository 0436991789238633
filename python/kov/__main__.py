"""python -m kov: the command line."""


try:
    from .cli import entry
except KeyboardInterrupt:   # Ctrl-C while the package loads: nothing has run yet
    from .interrupts import exit_interrupted
    exit_interrupted()

entry()
