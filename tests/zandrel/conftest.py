"""Fixtures of the front end's tests."""
from __future__ import annotations

import errno
import os

import pytest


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
