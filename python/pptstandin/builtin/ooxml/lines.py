"""Outlines read from DrawingML into typed values: a shape's line (a:ln) through its own
properties, its style's line reference and what it inherits, with its dashes and its ends
(a:headEnd, a:tailEnd)."""

from __future__ import annotations

from dataclasses import dataclass
from typing import TYPE_CHECKING

from pptstandin.builtin.ooxml.colours import first_colour, opacity
from pptstandin.builtin.ooxml.fills import NO_FILL, NOT_SET, fill_of, says_something
from pptstandin.builtin.ooxml.xml import child, local

if TYPE_CHECKING:
    from collections.abc import Sequence

    from pptstandin.builtin.ooxml.fills import Drawing, NoFill, NotSet
    from pptstandin.builtin.ooxml.xml import Element
    from pptstandin.builtin.pixels import RGB

# Outline width when a line comes from the theme without a width of its own, in EMU.
STYLE_LINE_EMU = 12700
_DASHES = {  # dash and gap lengths in line widths
    "dash": (4, 3), "sysDash": (3, 1), "dot": (1, 1), "sysDot": (1, 1), "lgDash": (8, 3),
    "dashDot": (4, 3, 1, 3), "sysDashDot": (3, 1, 1, 1), "lgDashDot": (8, 3, 1, 3),
    "lgDashDotDot": (8, 3, 1, 3, 1, 3), "sysDashDotDot": (3, 1, 1, 1, 1, 1),
}
_END_SIZES = {"sm": 2.0, "med": 3.0, "lg": 5.0}
_END_KINDS = ("triangle", "stealth", "arrow", "diamond", "oval")
_LINE_FILLS = ("solidFill", "gradFill", "pattFill")


@dataclass(frozen=True)
class End:
    """A line end: its kind, and its width and length as multiples of the line's width."""

    kind: str  # "triangle", "stealth", "arrow", "diamond" or "oval"
    width: float = 3.0
    length: float = 3.0


def end_of(element: Element | None) -> End | None:
    """The End an a:headEnd or a:tailEnd asks for, None for none."""
    if element is None or element.get("type", "none") == "none":
        return None
    kind = element.get("type")
    return End(kind if kind in _END_KINDS else "triangle", _END_SIZES.get(element.get("w", "med"), 3.0),
               _END_SIZES.get(element.get("len", "med"), 3.0))


@dataclass(frozen=True)
class Line:
    """An outline: its colour, width in pixels, dashes (dash and gap lengths in line widths,
    None for a solid line), ends at its first (head) and last (tail) point, and opacity."""

    rgb: RGB
    width: int
    dash: tuple[int, ...] | None = None
    head: End | None = None
    tail: End | None = None
    alpha: float = 1.0  # opacity, 0..1


@dataclass
class _Reading:
    """What the line elements read so far say; the colour is NOT_SET until one says it."""

    colour: RGB | NoFill | NotSet = NOT_SET
    alpha: float = 1.0
    width_emu: int | None = None
    dash: tuple[int, ...] | None = None
    head: End | None = None
    tail: End | None = None


def line_of(
    canvas: Drawing,
    sources: Sequence[Element | None],
    style: Element | None,
    px_per_emu: float,
    lines: Sequence[Element | None] = (),
) -> Line | None:
    """The Line of a shape: the first a:ln among ``sources`` (spPr elements, nearest first) that
    says something, else the style's line reference; None for no outline. ``lines`` gives
    line elements (a:ln, a:lnB, ...) directly instead."""
    reading = _Reading()
    ref = child(style, "lnRef")
    own = len(lines) + 1  # the shape's own style comes after its own spPr, before inherited ones
    for index, ln in enumerate(list(lines) + [child(sp_pr, "ln") for sp_pr in sources]):
        if index == own and reading.colour is NOT_SET and says_something(ref):
            reading.colour, reading.alpha = _ref_colour(canvas, ref)
        if ln is not None:
            _read_ln(canvas, ln, reading)
    if says_something(ref) and (reading.colour is NOT_SET or reading.width_emu is None):
        _read_ref(canvas, ref, reading)
    if reading.colour is NOT_SET or reading.colour is NO_FILL or not reading.alpha > 0:
        return None
    width = max(1, round((reading.width_emu if reading.width_emu is not None else STYLE_LINE_EMU) * px_per_emu))
    return Line(reading.colour, width, reading.dash, reading.head, reading.tail, reading.alpha)


def _ref_colour(canvas: Drawing, ref: Element) -> tuple[RGB | NoFill, float]:
    """The colour and opacity a line reference (a:lnRef) gives its line."""
    rgb = canvas.theme.colour(first_colour(ref))
    return (NO_FILL if rgb is None else rgb), opacity(first_colour(ref))


def _read_ln(canvas: Drawing, ln: Element, reading: _Reading) -> None:
    """Take what one line element says that the nearer ones left unsaid."""
    if reading.width_emu is None and ln.get("w"):
        reading.width_emu = int(ln.get("w"))
    if reading.colour is NOT_SET:
        for item in ln:
            if not isinstance(item.tag, str):
                continue
            name = local(item)
            if name == "noFill":
                reading.colour = NO_FILL
            elif name in _LINE_FILLS:
                found = fill_of(canvas, [item])
                unfilled = found is NO_FILL or found is NOT_SET
                reading.colour = NO_FILL if unfilled else found.average
                reading.alpha = 1.0 if unfilled else found.alpha
    dash_el = child(ln, "prstDash")
    if reading.dash is None and dash_el is not None:
        reading.dash = _DASHES.get(dash_el.get("val"))
    reading.head = reading.head or end_of(child(ln, "headEnd"))
    reading.tail = reading.tail or end_of(child(ln, "tailEnd"))


def _read_ref(canvas: Drawing, ref: Element, reading: _Reading) -> None:
    """Take the colour and width a line reference picks from the theme where no line element
    said them."""
    idx = int(ref.get("idx"))
    if reading.colour is NOT_SET:
        reading.colour, reading.alpha = _ref_colour(canvas, ref)
    if reading.width_emu is None and 1 <= idx <= len(canvas.theme.line_styles):
        theme_w = canvas.theme.line_styles[idx - 1].get("w")
        reading.width_emu = int(theme_w) if theme_w else None


__all__ = ["STYLE_LINE_EMU", "End", "Line", "end_of", "line_of"]
