"""Cutting a paragraph's runs into lines: at line breaks and, when wrapping, at spaces, after
hyphens and dashes, between CJK characters, and inside words too long for a line. Each token is
measured once per font, so the work grows with the length of the text, not with its square."""

from __future__ import annotations

import re
from collections.abc import Callable, Sequence
from typing import TYPE_CHECKING, TypeAlias

from PIL import ImageDraw, ImageFont

from pptstandin.builtin.pixels import RGB

if TYPE_CHECKING:
    from pptstandin.builtin.text.tabs import TabStops

#: A font text is measured and drawn in: a TrueType face, or Pillow's bitmap default.
Font: TypeAlias = "ImageFont.FreeTypeFont | ImageFont.ImageFont"

_CJK = "\u2e80-\u9fff\uac00-\ud7af\uf900-\ufaff\uff00-\uffef"
_DASHES = "\\-\u2013\u2014"  # hyphen, en dash, em dash: a line may break after each
# spaces; one CJK character; a word up to and including the dashes after it (leading dashes,
# as in "-5", stay with what follows them)
# (a tab is a token of its own)
TOKEN = re.compile(rf"\t|[^\S\t]+|[{_CJK}]|[{_DASHES}]*[^\s{_CJK}{_DASHES}]+[{_DASHES}]*|[{_DASHES}]+")
_TABS = re.compile(r"(\t)")
HAS_CJK = re.compile(rf"[{_CJK}]")
# a text cut where it changes between CJK characters and the rest
SCRIPT_RUNS = re.compile(rf"[{_CJK}]+|[^{_CJK}]+")
# Tokens measured between two looks at the clock.
_CHECK_EVERY = 2048


class Piece:
    """A stretch of one line in one style: text, font, colour, size, underline and rise (pixels
    above the baseline, for superscript; negative for subscript). A tab is a Piece of its own
    whose ``advance`` (pixels to its stop) is set; it draws nothing."""

    __slots__ = ("text", "font", "colour", "size_px", "underline", "rise", "advance")

    def __init__(self, text: str, font_: Font, colour: RGB, size_px: float, underline: bool = False,
                 rise: float = 0.0) -> None:
        self.text, self.font, self.colour = text, font_, colour
        self.size_px, self.underline, self.rise = size_px, underline, rise
        self.advance: float | None = None

    def tab(self, advance: float) -> Piece:
        piece = self.like("\t")
        piece.advance = advance
        return piece

    def like(self, text: str) -> Piece:
        return Piece(text, self.font, self.colour, self.size_px, self.underline, self.rise)

    def same_style(self, other: Piece) -> bool:
        return (self.font is other.font and self.colour == other.colour
                and self.underline == other.underline and self.rise == other.rise)


class Measure:
    """Widths of tokens in fonts, each measured once."""

    def __init__(self, draw: ImageDraw.ImageDraw, check: Callable[[], None] | None = None) -> None:
        self._draw = draw
        self._known: dict[tuple[str, Font], float] = {}
        self._check = check  # called now and then while measuring (the drawing's time bound)
        self._count = 0

    def _length(self, text: str, font_: Font) -> float:
        self._count += 1
        if self._check is not None and self._count % _CHECK_EVERY == 0:
            self._check()
        return self._draw.textlength(text, font=font_)

    def of(self, piece: Piece) -> float:
        """The width of a Piece: a tab's advance, or its text's width in its font."""
        return piece.advance if piece.advance is not None else self(piece.text, piece.font)

    def __call__(self, text: str, font_: Font) -> float:
        key = (text, font_)  # the font itself: its id could be a later font's once it is freed
        width = self._known.get(key)
        if width is None:
            width = self._known[key] = self._length(text, font_)
        return width

    def prefix_fitting(self, text: str, start: int, font_: Font, room: float) -> int:
        """How many characters of ``text`` from ``start`` on fit in ``room`` pixels (at least one).
        Measures no more than about twice what fits."""
        rest = len(text) - start
        fits, k = 1, 2
        while k <= rest and self._length(text[start:start + k], font_) <= room:
            fits, k = k, k * 2
        low, high = fits, min(k, rest + 1)  # low characters fit, high do not (or are all there is)
        while high - low > 1:
            middle = (low + high) // 2
            if self._length(text[start:start + middle], font_) <= room:
                low = middle
            else:
                high = middle
        return low


def layout(measure: Measure, runs: Sequence[Piece | None], first_width: float, width: float, wrap: bool,
           breaks: set[int] | None = None, tabs: tuple[TabStops, float, float] | None = None) -> list[list[Piece]]:
    """Lines (lists of Pieces) of a paragraph's runs (Pieces, None for a line break): the first
    line ``first_width`` wide, the others ``width``. The indices of the lines a line break ends
    are added to ``breaks`` (a set) when given. ``tabs`` is (TabStops, where the first line
    starts, where the others start), those places from the same edge as the stops."""
    lines: list[list[Piece]] = []
    parts: list[tuple[Piece, str]] = []
    used, room = 0.0, first_width

    def close() -> None:
        nonlocal parts, used, room
        lines.append(_joined(parts))
        parts, used, room = [], 0.0, width

    for run in runs:
        if run is None:
            close()
            if breaks is not None:
                breaks.add(len(lines) - 1)
            continue
        for token in TOKEN.findall(run.text) if wrap else [t for t in _TABS.split(run.text) if t]:
            if token == "\t":
                start = (tabs[1] if not lines else tabs[2]) if tabs else 0.0
                stops = tabs[0] if tabs else None
                advance = stops.after(start + used) - (start + used) if stops else measure("    ", run.font)
                parts.append((run.tab(advance), token))
                used += advance
                continue
            advance = measure(token, run.font)
            if wrap and not token.isspace():
                if parts and used + advance > room:
                    close()
                if advance > room and len(token) > 1:  # a word longer than the line is cut
                    start = 0
                    while True:
                        cut = measure.prefix_fitting(token, start, run.font, room)
                        if start + cut >= len(token):
                            break
                        parts.append((run, token[start:start + cut]))
                        close()
                        start += cut
                    token = token[start:]
                    advance = measure(token, run.font)
            if not parts and token.isspace() and lines:
                continue  # a wrapped line starts at its first word
            parts.append((run, token))
            used += advance
    if parts or not lines or runs[-1] is None:  # a break at the end leaves an empty last line
        lines.append(_joined(parts))
    return lines


def _joined(parts: list[tuple[Piece, str]]) -> list[Piece]:
    """A line's Pieces from its (run, token) parts: neighbours of one style joined, the trailing
    spaces dropped."""
    while parts and parts[-1][1].isspace():
        parts.pop()
    pieces: list[Piece] = []
    texts: list[list[str]] = []
    for run, token in parts:
        if pieces and run.advance is None and pieces[-1].advance is None and pieces[-1].same_style(run):
            texts[-1].append(token)
        else:
            pieces.append(run)
            texts.append([token])
    line = [run if run.advance is not None else run.like("".join(text)) for run, text in zip(pieces, texts)]
    if line:
        line[-1] = line[-1].like(line[-1].text.rstrip())
    return line
