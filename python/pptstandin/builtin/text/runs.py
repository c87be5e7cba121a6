"""Runs of text: their properties read once from the rPr and the defaults beneath it, their fonts,
and the Pieces they are drawn as.

A run's properties are looked up along its sources, nearest first: the run's own a:rPr, then
the a:defRPr of the paragraph and of every list style above it.
"""

from __future__ import annotations

import math
from collections.abc import Sequence
from functools import lru_cache
from itertools import groupby
from typing import TYPE_CHECKING, NamedTuple
from weakref import WeakKeyDictionary

from lxml import etree
from PIL import ImageFont
from pptx.oxml.ns import qn

from pptstandin.builtin.ooxml.colours import first_colour
from pptstandin.builtin.ooxml.xml import EMU_PER_POINT, Element, child, local
from pptstandin.builtin.pixels import RGB
from pptstandin.builtin.text.wrapping import HAS_CJK, SCRIPT_RUNS, Font, Piece
from pptstandin.deck.fonts import fc_match, stand_in_for

if TYPE_CHECKING:
    from pptstandin.builtin.canvas import Canvas
    from pptstandin.builtin.ooxml.theme import Theme

DEFAULT_FONT_PT = 18
_R_ID = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
_HYPERLINK_COLOUR = etree.Element(qn("a:schemeClr"), val="hlink")

_FALLBACK_FONTS = (
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/System/Library/Fonts/Supplemental/Arial.ttf",
    "/Library/Fonts/Arial.ttf",
    "/System/Library/Fonts/Helvetica.ttc",
)
# Office fonts made in one weight only: bold text in them is drawn in that weight, as PowerPoint
# shows it, at that weight's widths (a substitute's real bold face is much wider).
_NO_BOLD_FACE = frozenset(("lucida sans unicode", "lucida console", "impact", "arial black",
                           "franklin gothic medium"))
# Superscript and subscript text is drawn this much smaller; small capitals this much.
_RAISED_SIZE = 2 / 3
_SMALL_CAPS_SIZE = 0.8


@lru_cache(maxsize=64)
def _font_file(family: str | None, bold: bool, italic: bool, cjk: bool) -> tuple[str | None, float]:
    """(TrueType file, size factor) for the family: via fc-match; for an office font that is not
    installed, the free family closest to it drawn at the size that matches the office font's
    widths; else a common system font; (None, 1.0) when there is none."""
    # Pillow does not fall back per glyph: CJK text needs a font that has CJK glyphs.
    wanted = "sans-serif" if cjk or not family else family
    found, families = fc_match(wanted, bold, italic, cjk)
    stand_in = stand_in_for(wanted)
    if stand_in and wanted.lower() not in families.lower():
        closer = fc_match(stand_in.family, bold, italic, cjk)[0]
        if closer:
            return closer, stand_in.size
    if found:
        return found, 1.0
    for candidate in _FALLBACK_FONTS:
        try:
            with open(candidate, "rb"):
                return candidate, 1.0
        except OSError:
            continue
    return None, 1.0


@lru_cache(maxsize=256)
def font(family: str | None, bold: bool, italic: bool, cjk: bool, size_px: float) -> Font:
    found, factor = _font_file(family, bold, italic, cjk)
    if found:
        try:
            return ImageFont.truetype(found, size_px * factor)
        except OSError:
            pass
    return ImageFont.load_default(size=size_px)


def first_attr(sources: Sequence[Element | None], name: str) -> str | None:
    """The attribute ``name`` of the nearest source that has it."""
    for source in sources:
        if source is not None and source.get(name) is not None:
            return source.get(name)
    return None


def first_child(sources: Sequence[Element | None], names: Sequence[str]) -> Element | None:
    """The first child of the nearest source that has a child of one of these local names."""
    for source in sources:
        for item in source if source is not None else ():
            if isinstance(item.tag, str) and local(item) in names:
                return item
    return None


def truthy(value: str) -> bool:
    return value in ("1", "true", "on")


class RunStyle(NamedTuple):
    """How a stretch of a run is drawn: font, colour (None: the body's default), pixel size, underline."""

    font: Font
    colour: RGB | None
    size_px: float
    underline: bool


class RunFormat(NamedTuple):
    """A run's properties as its sources give them."""

    size_pt: float  # shrink-to-fit's scale applied
    bold: bool
    italic: bool
    underline: bool  # a hyperlink's included
    colour: RGB | None
    latin: str | None  # the family its Latin text is drawn in
    east_asian: str | None  # the family its CJK text is drawn in
    cap: str  # none, all, small
    baseline: float  # the share of its size it is raised by (negative: lowered)

    def style(self, cjk: bool, shrink: float, px_per_emu: float) -> RunStyle:
        """The style of its CJK text or of the rest, ``shrink`` times its size (superscript, small
        capitals)."""
        family = self.east_asian if cjk else self.latin
        bold = self.bold and not (family and family.lower() in _NO_BOLD_FACE)
        size_px = self.size_px(shrink, px_per_emu)
        return RunStyle(font(family, bold, self.italic, cjk, size_px), self.colour, size_px, self.underline)

    def size_px(self, shrink: float, px_per_emu: float) -> float:
        # fractional pixel sizes: a size rounded to whole pixels makes small text up to a tenth too wide
        return max(1.0, round(self.size_pt * shrink * EMU_PER_POINT * px_per_emu, 2))


class Run(NamedTuple):
    """A run of text (a:r, a:fld) with its properties."""

    text: str
    format: RunFormat


def read_format(theme: Theme, sources: Sequence[Element | None], scale: float) -> RunFormat:
    """The properties of a run whose sources (its rPr first) are ``sources``; ``scale`` is
    shrink-to-fit's font scale."""
    size = first_attr(sources, "sz")
    size_pt = int(size) / 100 if size else DEFAULT_FONT_PT
    if scale != 1.0:
        # shrink-to-fit sets its text in whole points: the scaled size rounded (half up)
        size_pt = max(1.0, math.floor(size_pt * scale + 0.5))
    try:
        baseline = int(first_attr(sources, "baseline") or 0) / 100000
    except ValueError:
        baseline = 0.0
    nearest = _nearest_children(sources)
    latin, east_asian = nearest.get("latin"), nearest.get("ea")
    colour, linked = _colour(theme, sources[0], nearest)
    return RunFormat(
        size_pt=size_pt,
        bold=truthy(first_attr(sources, "b") or "0"),
        italic=truthy(first_attr(sources, "i") or "0"),
        underline=linked or (first_attr(sources, "u") or "none") != "none",
        colour=colour,
        latin=theme.font_name(latin.get("typeface") if latin is not None else None),
        east_asian=theme.east_asian_font_name(east_asian.get("typeface") if east_asian is not None else None,
                                              first_attr(sources, "lang")),
        cap=first_attr(sources, "cap") or "none",
        baseline=baseline,
    )


# The kinds of child a run's properties are read from: the nearest source's of each kind wins.
_KINDS = {"latin": "latin", "ea": "ea", "solidFill": "fill", "noFill": "fill", "gradFill": "fill", "ln": "ln"}


def _nearest_children(sources: Sequence[Element | None]) -> dict[str, Element]:
    """The nearest child of each kind (latin, ea, fill: solidFill, noFill or gradFill; ln)
    among the sources, in one pass."""
    found: dict[str, Element] = {}
    for source in sources:
        if source is None:
            continue
        for item in source:
            if isinstance(item.tag, str):
                kind = _KINDS.get(local(item))
                if kind is not None and kind not in found:
                    found[kind] = item
        if len(found) == 4:
            break
    return found


def _colour(theme: Theme, own: Element | None, nearest: dict[str, Element]) -> tuple[RGB | None, bool]:
    """A run's colour (None: the body's default) from its nearest fill, and whether it is a
    hyperlink's (underlined). ``own`` is the run's own rPr."""
    fill = nearest.get("fill")
    colour = None
    if fill is not None and local(fill) == "solidFill":
        colour = theme.colour(first_colour(fill))
    elif fill is not None and local(fill) == "gradFill":
        stop = child(child(fill, "gsLst"), "gs")
        colour = theme.colour(first_colour(stop))
    elif fill is not None:
        # letters without a fill show their outline (a:ln): drawn in the outline's colour
        outline = child(nearest.get("ln"), "solidFill")
        if outline is not None:
            colour = theme.colour(first_colour(outline))
    link = child(own, "hlinkClick")
    if link is None or not (link.get(_R_ID) or link.get("action")):
        return colour, False
    # a hyperlink's text is underlined, in the theme's hyperlink colour unless the link says it
    # keeps the text's own (ahyp:hlinkClr val="tx")
    if not any(item.get("val") == "tx" for item in link.iter("{*}hlinkClr")):
        colour = theme.colour(_HYPERLINK_COLOUR) or colour
    return colour, True


class RunStyles:
    """The runs of the text bodies drawn on one canvas: each distinct run's properties read once
    (keyed by its own rPr, as written, and the inherited defaults it sits on), and the styles of
    its stretches. The defaults are keyed by the elements themselves, which the key keeps alive:
    an id of an element proxy that has been freed is soon another element's, and a paragraph of
    one level would take another level's style."""

    def __init__(self, canvas: Canvas) -> None:
        # the theme and scale, not the canvas: the canvas's entry in _BY_CANVAS must not keep it alive
        self._theme = canvas.theme
        self._px_per_emu = canvas.px_per_emu
        self._formats: dict[tuple[object, ...], RunFormat] = {}
        self._styles: dict[tuple[RunFormat, bool, float], RunStyle] = {}

    @classmethod
    def of(cls, canvas: Canvas) -> RunStyles:
        """The RunStyles every text body drawn on ``canvas`` shares (a slide's bodies mostly sit
        on the same list styles), kept while the canvas lives."""
        found = _BY_CANVAS.get(canvas)
        if found is None:
            found = _BY_CANVAS[canvas] = cls(canvas)
        return found

    def format(self, sources: Sequence[Element | None], scale: float) -> RunFormat:
        own = sources[0]
        key = (etree.tostring(own) if own is not None else None, tuple(sources[1:]), scale)
        found = self._formats.get(key)
        if found is None:
            found = self._formats[key] = read_format(self._theme, sources, scale)
        return found

    def style(self, format_: RunFormat, cjk: bool, shrink: float = 1.0) -> RunStyle:
        key = (format_, cjk, shrink)
        found = self._styles.get(key)
        if found is None:
            found = self._styles[key] = format_.style(cjk, shrink, self._px_per_emu)
        return found

    def __call__(self, sources: Sequence[Element | None], scale: float, text: str, shrink: float = 1.0) -> RunStyle:
        """The style of ``text`` in a run with these sources."""
        format_ = self.format(sources, scale)
        key = (format_, bool(HAS_CJK.search(text)), shrink)
        found = self._styles.get(key)
        if found is None:
            found = self._styles[key] = format_.style(key[1], shrink, self._px_per_emu)
        return found


_BY_CANVAS: WeakKeyDictionary[Canvas, RunStyles] = WeakKeyDictionary()


def pieces(styles: RunStyles, run: Run, default_colour: RGB) -> list[Piece]:
    """The Pieces a run draws as: its text in capitals when it says so (small capitals in a
    smaller size), raised or lowered for superscript and subscript, its CJK characters in its
    East Asian font and the rest in its Latin one."""
    text, format_ = run
    shrink, rise = 1.0, 0.0
    if format_.baseline:
        rise = format_.baseline * styles.style(format_, bool(HAS_CJK.search(text))).size_px
        shrink = _RAISED_SIZE
    if format_.cap == "all":
        text = text.upper()
    segments = [(text, shrink)]
    if format_.cap == "small":
        segments = []
        for lower, group in groupby(text, key=str.islower):
            chunk = "".join(group)
            segments.append((chunk.upper(), shrink * _SMALL_CAPS_SIZE) if lower else (chunk, shrink))
    found = []
    for chunk, size_shrink in segments:
        for part in SCRIPT_RUNS.findall(chunk):
            style = styles.style(format_, bool(HAS_CJK.search(part)), size_shrink)
            found.append(Piece(part, style.font, style.colour or default_colour, style.size_px, style.underline, rise))
    return found
