"""The stand-in's modules import only from the layers below their own (pyproject.toml's contracts)."""
from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

CHECKOUT = Path(__file__).resolve().parents[2]


def test_stand_in_keeps_its_layers_and_has_no_import_loop():
    env = dict(os.environ, PYTHONPATH=str(CHECKOUT / "python"))
    linter = Path(sys.executable).with_name("lint-imports")
    completed = subprocess.run(
        [str(linter), "--config", str(CHECKOUT / "pyproject.toml")],
        cwd=CHECKOUT, capture_output=True, text=True, timeout=120, env=env,
    )
    assert completed.returncode == 0, completed.stdout + completed.stderr
    assert "0 broken" in completed.stdout
