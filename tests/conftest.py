"""Fixtures shared by the test modules."""
from __future__ import annotations

import importlib
import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, os.path.dirname(__file__))

from decks import SHARED_DECKS  # noqa: E402


class RecordingLog:
    """Stands in for the module logger: keeps (level, text) in call order."""

    def __init__(self):
        self.records: list[tuple[str, str]] = []

    def _record(self, level):
        def method(text, *args, **kwargs):
            assert not args and not kwargs, "the module logs one text per call"
            self.records.append((level, text))

        return method

    def __getattr__(self, level):
        if level in ("info", "warning", "error", "debug"):
            return self._record(level)
        raise AttributeError(level)

    def texts(self, level=None):
        return [t for lv, t in self.records if level is None or lv == level]


@pytest.fixture(scope="session")
def to_img():
    return importlib.import_module("zandrel.to_img")


@pytest.fixture
def log(to_img, monkeypatch):
    """The module's `log`, replaced by a recorder for the test."""
    recorder = RecordingLog()
    monkeypatch.setattr(to_img, "log", recorder)
    return recorder


@pytest.fixture
def shared_decks():
    if not SHARED_DECKS.is_dir():
        pytest.skip("the PowerPoint-made decks are not present")
    return SHARED_DECKS
