"""Fixtures shared by the test modules."""
from __future__ import annotations

import errno
import importlib
import os
import sys
import tempfile

import pytest

import zandrel  # noqa: F401  (off Windows, lets `import comtypes` reach the PowerPoint stand-in)

sys.path.insert(0, os.path.dirname(__file__))

from decks import NO_DECKS, corpus_folder  # noqa: E402
from doubles import RecordingLog  # noqa: E402


@pytest.fixture(scope="session")
def to_img():
    return importlib.import_module("zandrel.to_img")


@pytest.fixture
def log(to_img, monkeypatch):
    """The module's `log`, replaced by a recorder for the test."""
    recorder = RecordingLog()
    monkeypatch.setattr(to_img, "log", recorder)
    return recorder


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
    from doubles import install_fake_soffice

    bin_dir = tmp_path / "fakebin"
    bin_dir.mkdir()
    install_fake_soffice(bin_dir)
    record = tmp_path / "soffice-record.jsonl"
    monkeypatch.setenv("PATH", f"{bin_dir}{os.pathsep}{os.environ['PATH']}")
    monkeypatch.setenv("FAKE_SOFFICE_RECORD", str(record))
    return record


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
def unwritable_output(monkeypatch):
    """Every image saved into the output folder ./img fails as on a read-only file system."""
    from PIL import Image

    real_save = Image.Image.save

    def save(self, fp, *args, **kwargs):
        if isinstance(fp, (str, os.PathLike)) and os.path.dirname(os.path.abspath(fp)) == os.path.abspath("img"):
            raise OSError(errno.EROFS, "Read-only file system", os.fspath(fp))
        return real_save(self, fp, *args, **kwargs)

    monkeypatch.setattr(Image.Image, "save", save)


@pytest.fixture
def temp_root(tmp_path, monkeypatch):
    """A temp root of this test's own, so that leftovers (a helper's folder, its processes) can be
    looked for without seeing other programs'."""
    root = tmp_path / "tmproot"
    root.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(root))
    return root


@pytest.fixture(autouse=True)
def _back_in_the_starting_folder(monkeypatch):
    """Every test ends in the folder it started in, whatever it (or a `-C` it ran) changed to."""
    monkeypatch.chdir(os.getcwd())
