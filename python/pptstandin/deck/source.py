"""The deck a renderer draws, read once when it is opened.

``open_deck`` parses the deck with python-pptx, reads what it links outside
itself under the settings' links policy, and takes those links out of the
parsed deck; the ``DeckSource`` it returns carries all of it, with the
settings, to whichever renderer draws.

A caller that has just parsed the same deck itself (`zandrel cut`, to find
its markers) can lend that parsing with ``lend_deck`` for the run it starts,
with the slides the run will ask for: the next ``open_deck`` of that file
takes it instead of parsing the file again, once, and only when the file is
still the one that was parsed (the same device, inode, size, modification and
change times). The caller no longer uses the parsed deck after it lent it:
``open_deck`` takes the deck's links out of it.
"""

from __future__ import annotations

import logging
import os
import threading
from collections.abc import Iterator, Sequence
from contextlib import contextmanager
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import pptx

from hollex.text import describe
from pptstandin.deck.links import DeckLinks, read_links, unlink_parsed
from pptstandin.errors import DeckError
from pptstandin.settings import Settings

log = logging.getLogger("hollex.pptstandin")

__all__ = ["DeckSource", "FileIdentity", "file_identity", "lend_deck", "open_deck", "read_deck"]

#: What tells one state of a file from another: device, inode, size, modification and change times (ns).
FileIdentity = tuple[int, int, int, int, int]


@dataclass(frozen=True)
class DeckSource:
    """What a renderer is given about the deck it draws."""

    path: Path
    #: The deck as python-pptx parsed it.
    prs: Any
    slide_count: int
    #: (width, height) of a slide in EMU.
    slide_size_emu: tuple[int, int]
    #: What the deck links outside itself, and what of it the settings let a renderer follow.
    links: DeckLinks
    #: The stand-in's settings, read when the deck was opened.
    settings: Settings
    #: The slides (from 1, in order) the caller said it will ask for; None when it did not say.
    planned_slides: tuple[int, ...] | None = None


def open_deck(path: Path, settings: Settings) -> DeckSource:
    """The deck at ``path`` parsed (or the parsing lent for it), with its links read under
    ``settings.links`` and taken out of it."""
    policy = settings.links
    lent = _take_lent(path)
    if lent is not None:
        log.debug(f"'{path.name}' is drawn from the caller's parsing of the same file")
        prs = _checked_size(path, lent.prs)
    else:
        prs = read_deck(path)
    links = read_links(path, policy)
    unlink_parsed(prs, links)
    size = (int(prs.slide_width), int(prs.slide_height))
    planned = lent.slides if lent is not None else None
    return DeckSource(path, prs, len(prs.slides), size, links, settings, planned)


def file_identity(st: os.stat_result) -> FileIdentity:
    """What tells this state of a file from another."""
    return (st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns)


def _identity_now(path: Path) -> FileIdentity | None:
    try:
        return file_identity(os.stat(path))
    except (OSError, ValueError):
        return None


@dataclass
class _Lent:
    identity: FileIdentity
    prs: Any
    slides: tuple[int, ...] | None


_lent: _Lent | None = None
_lent_lock = threading.Lock()


@contextmanager
def lend_deck(
    prs: Any, before: os.stat_result, after: os.stat_result, slides: Sequence[int] | None = None
) -> Iterator[None]:
    """While the block runs, the first ``open_deck`` of the file that was ``before`` just before
    ``prs`` was parsed from it, and ``after`` just after, takes ``prs`` instead of parsing the
    file, when the file is still in that state, and learns that ``slides`` are the slides that
    will be asked for. Nothing is lent when the file changed while it was parsed."""
    global _lent
    identity = file_identity(before)
    entry = None
    if identity == file_identity(after):
        entry = _Lent(identity, prs, None if slides is None else tuple(slides))
    with _lent_lock:
        _lent = entry
    try:
        yield
    finally:
        with _lent_lock:
            if _lent is entry:
                _lent = None


def _take_lent(path: Path) -> _Lent | None:
    """The parsing lent for the file at ``path`` when it is still that file, taken (once)."""
    global _lent
    with _lent_lock:
        lent, _lent = _lent, None
    if lent is None or _identity_now(path) != lent.identity:
        return None
    return lent


def read_deck(path: Path) -> Any:
    """Parse the deck with python-pptx; raise one clear error if that is impossible."""
    if not path.exists():
        raise FileNotFoundError(f"Presentation not found: '{path}'")
    if path.is_dir():
        raise IsADirectoryError(f"Presentation path is a folder, not a file: '{path}'")
    try:
        with open(path, "rb") as stream:
            prs = pptx.Presentation(stream)
    except PermissionError as exc:
        raise PermissionError(f"Cannot read presentation '{path}': permission denied") from exc
    except Exception as exc:
        detail = describe(exc)
        raise DeckError(
            f"Cannot open presentation '{path}': not a readable .pptx file ({detail})"
        ) from exc
    return _checked_size(path, prs)


def _checked_size(path: Path, prs: Any) -> Any:
    if not prs.slide_width or not prs.slide_height:
        raise DeckError(f"Cannot open presentation '{path}': it declares no slide size")
    return prs
