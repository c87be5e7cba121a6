"""The marking shapes of a deck, read once with python-pptx.

A marker is found exactly as the run finds it: a shape of the slide's own
shape collection with a text frame whose text is not empty and holds the
keyword as written (case-sensitive). Regions are numbered from 1 in the
order of the slide's shapes, and the cut images from 1 over the slides in
ascending order, as the run numbers them.

Besides, :func:`near_misses` looks everywhere the run does not (inside
groups and tables, in any letter case), to say why a keyword was found on
no slide.
"""
from __future__ import annotations

import os
import re
from collections.abc import Iterable, Iterator
from dataclasses import dataclass
from pathlib import Path
from typing import Any

from hollex.cut_names import cut_image_name

#: A shape's text body (p:txBody), by its qualified name.
_TEXT_BODY = "{http://schemas.openxmlformats.org/presentationml/2006/main}txBody"


@dataclass(frozen=True)
class Marker:
    """One marking shape: its slide, its region number there and where it lies."""

    slide: int
    region: int
    #: left, top, width and height as fractions of the slide's width and height
    left: float
    top: float
    width: float
    height: float
    text: str


@dataclass(frozen=True)
class DeckMarkers:
    """What one reading of a deck gives."""

    slide_count: int
    #: the slide's width and height in the deck's own units (EMU)
    slide_size: tuple[int, int]
    markers: tuple[Marker, ...]

    def marked_slides(self) -> list[int]:
        return sorted({m.slide for m in self.markers})


def marker_text(shape: Any, keyword: str) -> str | None:
    """The text of ``shape`` when it marks a region for ``keyword``, else None:
    the shape has a text frame whose text is not empty and holds the keyword.

    The shape is not changed: one without a text body, which python-pptx would
    give an empty one when asked for its text, is passed over (its text is
    empty) without asking."""
    if not shape.has_text_frame or shape.element.find(_TEXT_BODY) is None:
        return None
    text = shape.text_frame.text
    return text if text and keyword in text else None


@dataclass(frozen=True)
class ParsedDeck:
    """A deck as python-pptx parsed it, with the file's state just before and just after."""

    prs: Any
    before: os.stat_result
    after: os.stat_result


def parse_deck(deck: str | os.PathLike) -> ParsedDeck:
    """``deck`` parsed with python-pptx; reading markers from it leaves it as parsed."""
    from pptx import Presentation

    before = os.stat(deck)
    prs = Presentation(os.fspath(deck))
    return ParsedDeck(prs, before, os.stat(deck))


def read_markers(deck: str | os.PathLike, keyword: str, slides: Iterable[int] | None = None) -> DeckMarkers:
    """The markers of ``deck`` on ``slides`` (1-based; every slide when None)."""
    return markers_of(parse_deck(deck).prs, keyword, slides)


def markers_of(prs: Any, keyword: str, slides: Iterable[int] | None = None) -> DeckMarkers:
    """The markers of the parsed deck ``prs`` on ``slides`` (1-based; every slide when None);
    the parsed deck is not changed (see :func:`marker_text`)."""
    width, height = int(prs.slide_width), int(prs.slide_height)
    count = len(prs.slides)
    wanted = range(1, count + 1) if slides is None else sorted(set(slides))
    found: list[Marker] = []
    for number in wanted:
        region = 0
        for shape in prs.slides[number - 1].shapes:
            text = marker_text(shape, keyword)
            if text is None:
                continue
            region += 1
            found.append(Marker(number, region, shape.left / width, shape.top / height,
                                shape.width / width, shape.height / height, text))
    return DeckMarkers(count, (width, height), tuple(found))


# ---- pixels ------------------------------------------------------------------

def image_height(slide_size: tuple[int, int], image_width: int) -> int:
    """The height of a slide picture ``image_width`` pixels wide, in the
    slide's proportions, rounded half up."""
    slide_width, slide_height = slide_size
    return max(1, (2 * image_width * slide_height + slide_width) // (2 * slide_width))


def pixel_box(marker: Marker, image_size: tuple[int, int], padding: float) -> tuple[int, int, int, int]:
    """The box a cut takes from a slide picture of ``image_size``: each edge
    truncated to whole pixels, moved out by ``padding``, put in order and
    kept on the picture."""
    w, h = image_size
    x1 = int(marker.left * w) - padding
    y1 = int(marker.top * h) - padding
    x2 = int((marker.left + marker.width) * w) + padding
    y2 = int((marker.top + marker.height) * h) + padding
    x1, x2 = sorted((x1, x2))
    y1, y2 = sorted((y1, y2))
    return (int(min(max(x1, 0), w)), int(min(max(y1, 0), h)),
            int(min(max(x2, 0), w)), int(min(max(y2, 0), h)))


def cut_file(output_dir: str, number: int, slide: int) -> str:
    """The path text the run gives cut image ``number`` of ``slide``."""
    return str(Path(output_dir) / cut_image_name(number, slide))


# ---- where a keyword hides -----------------------------------------------------

@dataclass(frozen=True)
class NearMiss:
    """Text holding the keyword in another letter case, or where the run does not look."""

    slide: int
    spelling: str
    #: "" for a shape of the slide itself, else "a group" or "a table"
    inside: str


def _texts(shapes: Any, inside: str) -> Iterator[tuple[str, str]]:
    from pptx.enum.shapes import MSO_SHAPE_TYPE

    for shape in shapes:
        if shape.shape_type == MSO_SHAPE_TYPE.GROUP:
            yield from _texts(shape.shapes, inside or "a group")
        elif getattr(shape, "has_table", False) and shape.has_table:
            for row in shape.table.rows:
                for cell in row.cells:
                    yield cell.text_frame.text, inside or "a table"
        elif shape.has_text_frame:
            yield shape.text_frame.text, inside


def near_misses(deck: str | os.PathLike, keyword: str) -> list[NearMiss]:
    """Every other spelling of ``keyword`` (letter case aside) in the deck,
    and the exact one where the run does not search, in slide order."""
    from pptx import Presentation

    pattern = re.compile(re.escape(keyword), re.IGNORECASE)
    seen: set[NearMiss] = set()
    result: list[NearMiss] = []
    for number, slide in enumerate(Presentation(os.fspath(deck)).slides, 1):
        for text, inside in _texts(slide.shapes, ""):
            for match in pattern.finditer(text):
                miss = NearMiss(number, match.group(0), inside)
                if (miss.spelling != keyword or inside) and miss not in seen:
                    seen.add(miss)
                    result.append(miss)
    return result
