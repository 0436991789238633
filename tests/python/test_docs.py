"""Every code example of the README and of docs/ runs as written: each command
of a shell block (``sh``; synopses are ``text``), from the repository's
folder, and each document's Python blocks in turn, as one script."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
DOCS = [ROOT / "README.md", *sorted((ROOT / "docs").rglob("*.md"))]
BLOCK = re.compile(r"^```(\w+)\n(.*?)^```", re.MULTILINE | re.DOTALL)


def blocks(path: Path, language: str) -> list[str]:
    return [body for lang, body in BLOCK.findall(path.read_text()) if lang == language]


def commands() -> list:
    found = []
    for doc in DOCS:
        for body in blocks(doc, "sh"):
            for line in body.replace("\\\n", " ").splitlines():
                line = line.strip()
                if not line or line.startswith("#"):
                    continue
                found.append(pytest.param(line, id=f"{doc.name}: {line}"))
    return found


def scripts() -> list:
    return [pytest.param(doc, id=doc.name) for doc in DOCS if blocks(doc, "python")]


def test_the_documents_hold_examples():
    assert len(commands()) >= 2 and len(scripts()) >= 3


# A command that writes a file writes it under build/, which the test
# removes again, so that the repository stays as it was.
@pytest.mark.parametrize("command", commands())
def test_a_documented_command_runs(command):
    if not (ROOT.parent / "shared" / "instances").exists() and "../shared" in command:
        pytest.skip("needs the shared instances")
    before = {p for p in (ROOT / "build").glob("*") if p.is_file()}
    # The commands of this interpreter's environment, as scripts/test sets up.
    path = f"{Path(sys.executable).parent}{os.pathsep}{os.environ.get('PATH', '')}"
    r = subprocess.run(command, shell=True, cwd=ROOT, capture_output=True, text=True,
                       timeout=600, env=dict(os.environ, PATH=path))
    for made in {p for p in (ROOT / "build").glob("*") if p.is_file()} - before:
        made.unlink()
    assert r.returncode == 0, r.stdout + r.stderr


@pytest.mark.parametrize("doc", scripts())
def test_a_documents_python_runs_as_written(doc, tmp_path):
    script = tmp_path / "example.py"
    script.write_text("\n".join(blocks(doc, "python")))
    before = {p for p in (ROOT / "build").glob("*") if p.is_file()}
    r = subprocess.run([sys.executable, str(script)], cwd=ROOT, capture_output=True,
                       text=True, timeout=600)
    for made in {p for p in (ROOT / "build").glob("*") if p.is_file()} - before:
        made.unlink()
    assert r.returncode == 0, r.stdout + r.stderr
