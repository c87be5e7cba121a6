"""``ZANDREL_RENDERER=auto``: the built-in renderer first, LibreOffice for what it cannot draw.

Every slide is drawn by the built-in renderer. A slide of which it leaves
something out (an OLE object or control without a picture, a kind it does not
draw, a drawer that failed, the slide's time limit; see ``leftout.Cause``) is
drawn again by LibreOffice, which converts only that slide. What the built-in
renderer merely draws simpler (a 3-D chart drawn flat) keeps its drawing.
When LibreOffice cannot draw such a slide, the built-in renderer's drawing is
kept, with its warning, and LibreOffice is not asked again.

When the deck is closed, one line says which slides LibreOffice drew and why.
"""

from __future__ import annotations

import logging
from typing import TYPE_CHECKING

from hollex.text import describe
from pptstandin import leftout
from pptstandin.builtin.ahead import AheadBuiltinRenderer
from pptstandin.leftout import Cause, LeftOut
from pptstandin.libreoffice.renderer import LibreOfficeRenderer

if TYPE_CHECKING:
    from PIL import Image

    from pptstandin.deck.source import DeckSource

log = logging.getLogger("hollex.pptstandin")

class AutoRenderer:
    """The built-in renderer, with LibreOffice drawing the slides it leaves something out of."""

    def __init__(self, deck: DeckSource, time_limit: float, draw_ahead: bool | None = None) -> None:
        self._deck = deck
        self._builtin = AheadBuiltinRenderer(deck, time_limit, draw_ahead)
        self._libreoffice: LibreOfficeRenderer | None = None
        self._libreoffice_failed = False
        self._closed = False
        #: slide number -> what the built-in renderer left out of it, for the slides LibreOffice drew.
        self.drawn_by_libreoffice: dict[int, tuple[LeftOut, ...]] = {}

    @classmethod
    def open(cls, deck: DeckSource) -> AutoRenderer:
        """The renderer for an opened deck, with the built-in time limit of its settings."""
        return cls(deck, deck.settings.builtin_timeout)

    def render(self, slide_number: int, width: int, height: int) -> Image.Image:
        try:
            drawn = self._builtin.draw(slide_number, width, height)
        except Exception as exc:  # a slide the built-in renderer fails on as a whole: LibreOffice may draw it
            if self._libreoffice_failed:
                raise
            log.debug(f"The built-in renderer failed on slide {slide_number}", exc_info=True)
            failed = (LeftOut("slide", f"the slide failed ({type(exc).__name__}: {describe(exc)})", Cause.ERROR),)
            image = self._from_libreoffice(slide_number, width, height, failed)
            if image is None:
                raise
            return image
        missing = tuple(leftout.missing(drawn.left_out))
        if missing and not self._libreoffice_failed:
            image = self._from_libreoffice(slide_number, width, height, missing)
            if image is not None:
                drawn.image.close()
                return image
        self._builtin.report(slide_number, drawn.left_out)
        return drawn.image

    def _from_libreoffice(
        self, slide_number: int, width: int, height: int, missing: tuple[LeftOut, ...]
    ) -> Image.Image | None:
        """The slide drawn by LibreOffice (``missing``: why), or None (said once) when LibreOffice cannot draw it."""
        try:
            if self._libreoffice is None:
                self._libreoffice = LibreOfficeRenderer.open(self._deck, whole_deck=False)
            image = self._libreoffice.render(slide_number, width, height)
        except Exception as exc:
            self._libreoffice_failed = True
            log.warning(
                f"LibreOffice could not draw slide {slide_number} ({describe(exc)}); the built-in "
                "renderer's drawings are kept for it and the slides after it"
            )
            return None
        self.drawn_by_libreoffice[slide_number] = missing
        log.debug(f"slide {slide_number}: drawn by LibreOffice ({_reasons(missing)})")
        return image

    def close(self) -> None:
        """Say which slides LibreOffice drew and why, then release both renderers. Safe to call twice."""
        libreoffice, self._libreoffice = self._libreoffice, None
        closed, self._closed = self._closed, True
        try:
            if self.drawn_by_libreoffice and not closed:
                log.info(self.summary(libreoffice))
        finally:
            self._builtin.close()
            if libreoffice is not None:
                libreoffice.close()

    def summary(self, libreoffice: LibreOfficeRenderer | None = None) -> str:
        """The line naming the slides LibreOffice drew and why."""
        name = "LibreOffice"
        if libreoffice is not None:
            try:
                name = libreoffice.describe()
            except Exception:  # its version is a courtesy here
                pass
        numbers = sorted(self.drawn_by_libreoffice)
        said = "; ".join(f"slide {n}: {_reasons(self.drawn_by_libreoffice[n])}" for n in numbers)
        slides = "slide" if len(numbers) == 1 else "slides"
        listed = ", ".join(str(n) for n in numbers)
        return f"{name} drew {slides} {listed}, of which the built-in renderer leaves something out ({said})"


def _reasons(left_out: tuple[LeftOut, ...]) -> str:
    return ", ".join(item.phrase for item in left_out)


__all__ = ["AutoRenderer"]
