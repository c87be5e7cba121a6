"""Fixtures of the built-in renderer's tests."""
from __future__ import annotations

import pytest


@pytest.fixture
def renderer_warnings(caplog):
    """The built-in renderer's warnings (what it left out, per slide), whatever the logging setup."""
    import logging

    name = "hollex.pptstandin.builtin"
    logger = logging.getLogger(name)
    propagate = logger.propagate
    logger.addHandler(caplog.handler)
    logger.propagate = False  # caught here once, not again at the root
    caplog.set_level(logging.WARNING, logger=name)
    yield lambda: [r.getMessage() for r in caplog.records if r.name == name and r.levelno == logging.WARNING]
    logger.removeHandler(caplog.handler)
    logger.propagate = propagate


@pytest.fixture
def warnings(renderer_warnings):
    """The renderer's warnings, whatever the logging configuration of the run (conftest's, by a shorter name)."""
    return renderer_warnings
