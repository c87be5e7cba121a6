"""Fixtures shared by the test modules."""
from __future__ import annotations

import importlib
import os

import pytest

import zandrel  # noqa: F401  (off Windows, lets `import comtypes` reach the PowerPoint stand-in)

from tests.helpers.decks import NO_DECKS, corpus_folder


@pytest.fixture(scope="session")
def to_img():
    return importlib.import_module("zandrel.to_img")


@pytest.fixture(scope="session")
def decks():
    """The folder of PowerPoint-made decks named by ZANDREL_TEST_DECKS; the
    case skips, naming the setting, when it is absent."""
    folder = corpus_folder()
    if folder is None:
        pytest.skip(NO_DECKS)
    return folder


@pytest.fixture
def soffice_record(tmp_path, monkeypatch):
    """A recording fake `soffice` first on PATH; returns the file it records its calls in (JSON lines)."""
    from tests.helpers.doubles import install_fake_soffice

    bin_dir = tmp_path / "fakebin"
    bin_dir.mkdir()
    install_fake_soffice(bin_dir)
    record = tmp_path / "soffice-record.jsonl"
    monkeypatch.setenv("PATH", f"{bin_dir}{os.pathsep}{os.environ['PATH']}")
    monkeypatch.setenv("FAKE_SOFFICE_RECORD", str(record))
    return record


@pytest.fixture(autouse=True)
def _back_in_the_starting_folder(monkeypatch):
    """Every test ends in the folder it started in, whatever it (or a `-C` it ran) changed to."""
    monkeypatch.chdir(os.getcwd())
