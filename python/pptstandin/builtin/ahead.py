"""The built-in renderer with a helper process that draws the next slide on the second core.

The helper opens a private copy of the deck as the run opened the deck itself
(the same links policy, the same time limit) and draws with the same
``BuiltinRenderer``, so its images are the same pixels; it sends them encoded
as PNG, with what it left out of each slide. Slides alternate between here
and the helper (``pptstandin.ahead.share_pages``), so the first slide is drawn here at
once. The helper is started only where it pays: two cores, more than one
slide, and images of at least ``AHEAD_MIN_PIXELS``; and, when the caller said
which slides it will ask for (``DeckSource.planned_slides``), at least
``AHEAD_MIN_PLANNED`` of them still to draw. It then draws the planned slides
ahead, not the following ones.
"""

from __future__ import annotations

import logging
import shutil
from pathlib import Path
from typing import TYPE_CHECKING

from pptstandin import leftout, png_encoding
from pptstandin.ahead import AheadDrawer, AheadPage, share_pages, usable_cores
from pptstandin.builtin.renderer import BuiltinRenderer, DrawnSlide
from pptstandin.deck.links import read_links, unlink_parsed
from pptstandin.deck.source import read_deck
from pptstandin.deck.workfolders import make_private_folder

if TYPE_CHECKING:
    from PIL import Image

    from pptstandin.deck.source import DeckSource

log = logging.getLogger("hollex.pptstandin")

#: Below this many pixels a slide is drawn and encoded faster than the helper starts.
AHEAD_MIN_PIXELS = 2_000_000
#: Fewer planned slides than this (the one asked for now and those after it) are drawn here
#: sooner than the helper starts (a process, its imports and its own parsing of the deck: about
#: the time of one large slide) and takes half of the rest.
AHEAD_MIN_PLANNED = 4


class HelperPages:
    """The helper's side: the deck copy at ``path`` (links taken from ``deck_folder`` under
    ``links_policy``), drawn built-in with ``time_limit`` seconds a slide."""

    def __init__(self, path: str, deck_folder: str, time_limit: str, links_policy: str) -> None:
        prs = read_deck(Path(path))
        links = read_links(Path(path), links_policy, Path(deck_folder))
        unlink_parsed(prs, links)
        self._renderer = BuiltinRenderer(prs, time_limit=float(time_limit))

    def draw(self, index: int, width: int, height: int) -> tuple[Image.Image, bytes]:
        drawn = self._renderer.draw(index + 1, width, height)
        return drawn.image, leftout.encode(drawn.left_out)


class AheadBuiltinRenderer:
    """Draws slides with the built-in renderer, here and, where it pays, in a helper process."""

    def __init__(self, deck: DeckSource, time_limit: float, draw_ahead: bool | None = None) -> None:
        """``draw_ahead``: use the helper (None: when there are two cores and the images are large)."""
        self._deck = deck
        self._time_limit = time_limit
        self._here = BuiltinRenderer(deck.prs, time_limit=time_limit)
        self._draw_ahead = draw_ahead
        self._ahead: AheadDrawer | None = None
        self._folder: Path | None = None
        self._started = False

    @classmethod
    def open(cls, deck: DeckSource) -> AheadBuiltinRenderer:
        """The renderer for an opened deck, with the time limit of its settings."""
        return cls(deck, deck.settings.builtin_timeout)

    def render(self, slide_number: int, width: int, height: int) -> Image.Image:
        """Slide ``slide_number`` (1-based); what it leaves out is logged once per kind per slide."""
        drawn = self.draw(slide_number, width, height)
        self.report(slide_number, drawn.left_out)
        return drawn.image

    def report(self, slide_number: int, left_out: tuple[leftout.LeftOut, ...]) -> None:
        self._here.report(slide_number, left_out)

    def draw(self, slide_number: int, width: int, height: int) -> DrawnSlide:
        """Slide ``slide_number`` (1-based) with what was left out of it, from the helper when it has it."""

        def here() -> DrawnSlide:
            return self._here.draw(slide_number, width, height)

        def from_helper(page: AheadPage) -> DrawnSlide:
            try:
                return DrawnSlide(page.image, leftout.decode(page.note))
            except (ValueError, KeyError, TypeError) as exc:
                log.debug(f"The helper's note on slide {slide_number} is unreadable ({exc}); drawn here")
                page.image.close()
                return here()

        ahead = self._helper(width * height, slide_number)
        order = self._order
        return share_pages(ahead, self._deck.slide_count, (slide_number - 1, width, height), here, from_helper, order)

    @property
    def _order(self) -> list[int] | None:
        """The indexes (from 0) of the slides the caller will ask for, in order, when it said."""
        planned = self._deck.planned_slides
        return None if planned is None else [number - 1 for number in planned]

    def _helper(self, pixels: int, slide_number: int) -> AheadDrawer | None:
        """The helper, started at the first slide when it pays; None when there is none."""
        if not self._started:
            self._started = True
            wanted = self._draw_ahead
            if wanted is None:
                wanted = usable_cores() > 1 and pixels >= AHEAD_MIN_PIXELS and self._enough_planned(slide_number)
            if wanted and self._deck.slide_count > 1:
                self._start()
        return self._ahead

    def _enough_planned(self, slide_number: int) -> bool:
        """Whether the slides still to draw pay for the helper's start (true when none were planned)."""
        planned = self._deck.planned_slides
        if planned is None:
            return True
        still = planned[planned.index(slide_number):] if slide_number in planned else planned
        return len(still) >= AHEAD_MIN_PLANNED

    def _start(self) -> None:
        folder = make_private_folder()
        self._folder = folder
        try:
            copy = folder / "deck.pptx"
            shutil.copyfile(self._deck.path, copy)
            deck_folder = str(self._deck.path.absolute().parent)
            arguments = (str(copy), deck_folder, repr(self._time_limit), self._deck.settings.links)
            self._ahead = AheadDrawer("pptstandin.builtin.helper", arguments, folder, png_encoding.PNG_COMPRESS_LEVEL)
        except OSError as exc:
            log.debug(f"Drawing ahead is off: {exc.strerror or exc}")
            self.close()

    def close(self) -> None:
        """End the helper and remove its copy of the deck. Safe to call more than once."""
        ahead, self._ahead = self._ahead, None
        if ahead is not None:
            ahead.close()
        folder, self._folder = self._folder, None
        if folder is not None:
            shutil.rmtree(folder, ignore_errors=True)
        self._here.close()


__all__ = ["AHEAD_MIN_PIXELS", "AHEAD_MIN_PLANNED", "AheadBuiltinRenderer", "HelperPages"]
