"""python -m kov: the command line."""

import sys

try:
    from .cli import main
except KeyboardInterrupt:   # Ctrl-C while the package loads: nothing has run yet
    sys.exit(130)

sys.exit(main())
