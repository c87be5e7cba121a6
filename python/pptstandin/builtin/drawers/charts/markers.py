"""Markers of line, scatter and radar series: their symbol, size, fill and outline (c:marker).

A series that leaves its symbol to the chart ("auto", or no c:marker) takes the next one in the
order office charts hand them out by series; the size is the marker's width in points (7 where
it sets none, as PowerPoint draws them).
"""

from __future__ import annotations

from typing import TYPE_CHECKING

from pptstandin.builtin.drawers.charts.data import attr
from pptstandin.builtin.ooxml.fills import NO_FILL, NOT_SET, fill_of
from pptstandin.builtin.ooxml.xml import EMU_PER_POINT, child, path

if TYPE_CHECKING:
    from pptstandin.builtin.canvas import Canvas
    from pptstandin.builtin.drawers.charts.data import Series
    from pptstandin.builtin.pixels import Point

AUTO_SYMBOLS = ("diamond", "square", "triangle", "x", "star", "circle", "plus")
DEFAULT_SIZE_PT = 7

# filled symbols as polygons in a unit box (-1..1 both ways); the others are drawn as strokes
_POLYGONS = {
    "square": ((-1, -1), (1, -1), (1, 1), (-1, 1)),
    "diamond": ((0, -1), (1, 0), (0, 1), (-1, 0)),
    "triangle": ((0, -1), (1, 1), (-1, 1)),
    "dash": ((-1, -0.25), (1, -0.25), (1, 0.25), (-1, 0.25)),
}
_STROKES = {
    "x": (((-1, -1), (1, 1)), ((-1, 1), (1, -1))),
    "plus": (((-1, 0), (1, 0)), ((0, -1), (0, 1))),
    "star": (((-1, -1), (1, 1)), ((-1, 1), (1, -1)), ((0, -1), (0, 1))),
}


class Marker:
    """How one series marks its points: symbol, radius in pixels, fill and outline colours (None: none)."""

    def __init__(self, canvas: Canvas, s: Series) -> None:
        marker = child(s.element, "marker")
        symbol = attr(marker, "symbol", "auto")
        self.symbol = AUTO_SYMBOLS[s.index % len(AUTO_SYMBOLS)] if symbol == "auto" else symbol
        try:
            size = max(2.0, min(72.0, float(attr(marker, "size", DEFAULT_SIZE_PT))))
        except ValueError:
            size = DEFAULT_SIZE_PT
        self.radius = max(1.5, size * EMU_PER_POINT * canvas.px_per_emu / 2)
        series_colour = s.line_colour or s.fill or s.default_colour
        fill = fill_of(canvas, child(marker, "spPr")) if marker is not None else NOT_SET
        self.fill = None if fill is NO_FILL else fill.average if fill is not NOT_SET else series_colour
        ln = path(marker, "spPr", "ln")
        line = fill_of(canvas, ln) if ln is not None else NOT_SET
        self.outline = None if line is NO_FILL else line.average if line is not NOT_SET else series_colour
        self.width = max(1, round(self.radius / 3))


def draw_markers(canvas: Canvas, s: Series, points: list[Point]) -> None:
    """The series' markers at its points, unless its symbol is none."""
    marker = Marker(canvas, s)
    for x, y in points:
        draw_marker(canvas, marker, x, y, marker.radius)


def draw_marker(canvas: Canvas, marker: Marker, x: float, y: float, r: float) -> None:
    """One marker centred on (x, y), ``r`` pixels from its centre to its edge."""
    if marker.symbol in ("circle", "dot"):
        size = r if marker.symbol == "circle" else r * 0.5
        canvas.draw.ellipse((x - size, y - size, x + size, y + size), fill=marker.fill,
                            outline=marker.outline, width=marker.width if marker.outline else 0)
    elif marker.symbol in _POLYGONS:
        corners = [(x + dx * r, y + dy * r) for dx, dy in _POLYGONS[marker.symbol]]
        canvas.draw.polygon(corners, fill=marker.fill, outline=marker.outline,
                            width=marker.width if marker.outline else 0)
    elif marker.symbol in _STROKES:
        colour = marker.outline or marker.fill
        for (ax, ay), (bx, by) in _STROKES[marker.symbol]:
            canvas.draw.line([(x + ax * r, y + ay * r), (x + bx * r, y + by * r)], fill=colour, width=marker.width)
