"""The deck a renderer draws, read once when it is opened.

``open_deck`` parses the deck with python-pptx, reads what it links outside
itself under the settings' links policy, and takes those links out of the
parsed deck; the ``DeckSource`` it returns carries all of it, with the
settings, to whichever renderer draws.
"""

from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path
from typing import Any

import pptx

from hollex.text import describe
from pptstandin.deck.links import DeckLinks, read_links, unlink_parsed
from pptstandin.errors import DeckError
from pptstandin.settings import Settings

__all__ = ["DeckSource", "open_deck", "read_deck"]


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


def open_deck(path: Path, settings: Settings) -> DeckSource:
    """The deck at ``path`` parsed, with its links read under ``settings.links`` and taken out of it."""
    policy = settings.links
    prs = read_deck(path)
    links = read_links(path, policy)
    unlink_parsed(prs, links)
    size = (int(prs.slide_width), int(prs.slide_height))
    return DeckSource(path, prs, len(prs.slides), size, links, settings)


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
    if not prs.slide_width or not prs.slide_height:
        raise DeckError(f"Cannot open presentation '{path}': it declares no slide size")
    return prs
