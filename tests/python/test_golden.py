"""The search's results stay bit for bit what they were when recorded.

One `run` at default settings (verbosity 5 for the log) on each instance of
the table; the cover, the cost and bound (as float bits), a digest of the
multipliers and a digest of the whole log with every duration masked must
match tests/data/golden/<name>.json. A faster search must leave all of them
unchanged. `pytest --record-golden -k golden` rewrites the records; do that
only for a change meant to alter the search.

Every record holds on every vector kernel path the processor runs (scalar,
AVX2, AVX-512): the paths make the same choices.

The generated instance (1000 trips, 50,000 duties) comes from
benchmarks/rail_like.py, whose integer generator gives the same file
everywhere; it is small enough to keep the whole table within about two
minutes of a Release build and large enough that pricing, not the core,
carries the search.
"""

import hashlib
import json
import re
import struct
import sys
from pathlib import Path

import pytest

import kov
from kov import _engine

ROOT = Path(__file__).resolve().parents[2]
INSTANCES = ROOT.parent / "shared" / "instances"
GOLDEN = ROOT / "tests" / "data" / "golden"

sys.path.insert(0, str(ROOT / "benchmarks"))
import rail_like  # noqa: E402

GENERATED = ("rail_like_1000", 1000, 50_000, 1)

CASES = [
    ("rail507", "RAIL", "rail/rail507.txt"),
    ("rail516", "RAIL", "rail/rail516.txt"),
    ("rail582", "RAIL", "rail/rail582.txt"),
    ("scpnrg1", "SCP", "orlib/scpnrg1.txt"),
    ("scpnrh1", "SCP", "orlib/scpnrh1.txt"),
    ("scpa1", "SCP", "orlib/scpa1.txt"),
    ("scpclr12", "SCP", "orlib/scpclr12.txt"),
    (GENERATED[0], "RAIL", None),
]

# Every duration in the log is printed as "{:.2f}s".
DURATION = re.compile(rb"\d+\.\d\ds")


def float_bits(x: float) -> str:
    return "0x" + struct.pack(">f", x).hex()


def read(parser: str, path: Path):
    env = kov.Environment()
    env.verbose = 0
    env.parser = parser
    env.inst_path = str(path)
    return kov.parse_inst_and_initsol(env).inst


def instance(name, parser, rel, tmp_path):
    if rel is None:
        _, nrows, ncols, seed = GENERATED
        path = tmp_path / f"{name}.txt"
        rail_like.write_rail(path, nrows, ncols, seed)
    else:
        path = INSTANCES / rel
        if not path.exists():
            pytest.skip(f"{path} is missing")
    return read(parser, path)


def record(inst, capfd, kernels: str) -> dict:
    env = kov.Environment()
    env.verbose = 5
    _engine.set_kernel_path(env, kernels)
    capfd.readouterr()
    res = kov.run(env, inst, kov.Solution())
    log = capfd.readouterr().out.encode()
    masked = DURATION.sub(b"#s", log)
    mults = struct.pack(f"<{len(res.dual.idxs)}f", *res.dual.idxs)
    return {
        "cost": res.sol.cost,
        "cost_bits": float_bits(res.sol.cost),
        "bound": res.dual.cost,
        "bound_bits": float_bits(res.dual.cost),
        "cover": list(res.sol.idxs),
        "mults_sha256": hashlib.sha256(mults).hexdigest(),
        "log_lines": masked.count(b"\n"),
        "log_sha256": hashlib.sha256(masked).hexdigest(),
    }


@pytest.fixture(params=_engine.kernel_paths())
def kernel_path(request):
    """Every vector kernel path this processor runs: the same records on each."""
    return request.param


@pytest.mark.slow
@pytest.mark.parametrize("name,parser,rel", CASES, ids=[c[0] for c in CASES])
def test_search_matches_its_golden_record(name, parser, rel, tmp_path, capfd, request,
                                          kernel_path):
    if request.config.getoption("--record-golden") and kernel_path != "scalar":
        pytest.skip("records are written from the scalar path")
    got = record(instance(name, parser, rel, tmp_path), capfd, kernel_path)
    path = GOLDEN / f"{name}.json"
    if request.config.getoption("--record-golden"):
        path.write_text(json.dumps(got, indent=1) + "\n")
        return
    want = json.loads(path.read_text())
    for key in ("cost_bits", "bound_bits", "cover", "mults_sha256", "log_lines", "log_sha256"):
        assert got[key] == want[key], f"{name} on the {kernel_path} kernels: {key} changed"
