"""Fixtures of the compiled module's tests."""
from __future__ import annotations

import pytest

from tests.helpers.doubles import RecordingLog


@pytest.fixture
def log(to_img, monkeypatch):
    """The module's `log`, replaced by a recorder for the test."""
    recorder = RecordingLog()
    monkeypatch.setattr(to_img, "log", recorder)
    return recorder
