"""The stand-in's tests: they run off Windows only, where the stand-in serves `comtypes`."""
from __future__ import annotations

import sys
import tempfile

import pytest

OFF_WINDOWS_ONLY = "the PowerPoint stand-in exists off Windows only"


class _OffWindowsOnly(pytest.Module):
    """A test module of the stand-in on Windows: skipped whole, before it is imported."""

    def collect(self):
        pytest.skip(OFF_WINDOWS_ONLY)


def pytest_pycollect_makemodule(module_path, parent):
    if sys.platform == "win32":
        return _OffWindowsOnly.from_parent(parent, path=module_path)
    return None


@pytest.fixture
def temp_root(tmp_path, monkeypatch):
    """A temp root of this test's own, so that leftovers (a helper's folder, its processes) can be
    looked for without seeing other programs'."""
    root = tmp_path / "tmproot"
    root.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(root))
    return root
