"""python -m kov: the command line."""

import sys

try:
    from .cli import entry
except KeyboardInterrupt:   # Ctrl-C while the package loads: nothing has run yet
    sys.exit(130)

entry()
