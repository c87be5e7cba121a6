"""What a slide is drawn on and with: the canvas (the image, the theme, the time limit, what was
left out) and the scope of a shape tree (its part, the layers it inherits from)."""

from __future__ import annotations

import time
from collections import Counter
from collections.abc import Iterable
from typing import TYPE_CHECKING, Any, TypeAlias

from PIL import ImageDraw

from pptstandin.leftout import Cause, LeftOut

if TYPE_CHECKING:
    from PIL import Image

    from pptstandin.builtin.ooxml.fills import Fill, NoFill
    from pptstandin.builtin.ooxml.theme import Theme
    from pptstandin.builtin.ooxml.xml import Element
    from pptstandin.builtin.paint.picture_cache import PictureCache

#: How a shape was left out: one phrase, or a (singular, plural) pair chosen by the count.
How: TypeAlias = str | tuple[str, str]


class Scope:
    """Where a shape tree lives: its package part (for relationships and pictures), the layers
    its placeholders inherit from (layout, master), and the deck-wide text defaults."""

    def __init__(
        self,
        part: Any,
        bases: Iterable[Element] = (),
        master: Element | None = None,
        default_text_style: Element | None = None,
    ) -> None:
        self.part = part
        self.bases = list(bases)  # cSld-owning elements, nearest first
        self.master = master  # the master's element, for its text styles
        self.default_text_style = default_text_style

    def related_blob(self, rid: str | None) -> bytes | None:
        """The bytes of the part a relationship id names, or None."""
        part = self.related_part(rid) if rid else None
        return part.blob if part is not None else None

    def related_part(self, rid: str | None) -> Any:
        """The part a relationship id names, or None."""
        try:
            return self.part.related_part(rid)
        except (KeyError, AttributeError):
            return None

    def with_part(self, part: Any) -> Scope:
        return Scope(part, self.bases, self.master, self.default_text_style)


_INVARIANT_PLURALS = {"SmartArt", "ink"}


class OutOfTime(Exception):
    """The slide's drawing ran past its time limit."""


class Canvas:
    """The image being drawn, with the theme, the pixel scale, and a tally of what was left out."""

    def __init__(self, image: Image.Image, theme: Theme, px_per_emu: float, deadline: float | None = None) -> None:
        self.image = image
        self.draw = ImageDraw.Draw(image)
        self.theme = theme
        self.px_per_emu = px_per_emu
        self.deadline = deadline  # time.monotonic() by which the slide's drawing must end, or None
        self.group_fill: Fill | NoFill | None = None  # the fill of the group being drawn, for children with grpFill
        self.pictures: PictureCache | None = None  # pictures laid out at a size, kept across slides
        self._left_out: Counter[tuple[str, How]] = Counter()
        self._details: dict[tuple[str, How], list[str]] = {}
        self._causes: dict[tuple[str, How], Cause] = {}

    def check_time(self) -> None:
        """Raise OutOfTime once the deadline has passed; long drawing steps call it as they go."""
        if self.deadline is not None and time.monotonic() > self.deadline:
            raise OutOfTime

    def leave_out(self, noun: str, how: How, detail: str | None = None, cause: Cause = Cause.NOT_DRAWN) -> None:
        """Note one shape that was not drawn (fully): e.g. ("SmartArt", "drawn as a box").
        ``how`` may be a (singular, plural) pair when the phrase depends on the count;
        ``cause`` says why (a ``leftout.Cause``)."""
        key = (noun, how)
        self._left_out[key] += 1
        self._causes.setdefault(key, cause)
        if detail:
            self._details.setdefault(key, [])
            if detail not in self._details[key]:
                self._details[key].append(detail)

    def left_out(self) -> list[tuple[tuple[str, How], str]]:
        """(kind, phrase) per kind left out: phrases like '1 SmartArt drawn as a box'."""
        phrases = []
        for (noun, how), count in self._left_out.items():
            shown = noun if count == 1 or noun in _INVARIANT_PLURALS else noun + "s"
            said = how if isinstance(how, str) else how[0] if count == 1 else how[1]
            phrase = f"{count} {shown} {said}"
            details = self._details.get((noun, how))
            if details:
                phrase += f" ({', '.join(details)})"
            phrases.append(((noun, how), phrase))
        return phrases

    def left_out_records(self) -> tuple[LeftOut, ...]:
        """What was left out, as ``leftout.LeftOut`` records (one per kind and way)."""
        return tuple(LeftOut(key[0], phrase, self._causes[key]) for key, phrase in self.left_out())
