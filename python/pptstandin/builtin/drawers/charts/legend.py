"""The chart's legend: swatches and series (or category) names at its position."""

from __future__ import annotations

from typing import TYPE_CHECKING, NamedTuple

from pptstandin.builtin.drawers.charts.data import attr, truthy, whole
from pptstandin.builtin.drawers.charts.layout import manual_box
from pptstandin.builtin.drawers.charts.markers import Marker, draw_marker
from pptstandin.builtin.ooxml.xml import children

if TYPE_CHECKING:
    from PIL.ImageFont import FreeTypeFont

    from pptstandin.builtin.canvas import Canvas
    from pptstandin.builtin.drawers.charts.data import Series
    from pptstandin.builtin.drawers.charts.layout import Rect
    from pptstandin.builtin.drawers.charts.look import Look
    from pptstandin.builtin.ooxml.xml import Element
    from pptstandin.builtin.pixels import RGB


class LegendEntry(NamedTuple):
    """One line of a legend: its text, its swatch's colour, and the series it stands for (None for a pie's point)."""

    text: str
    colour: RGB
    series: Series | None


def legend_entries(
    canvas: Canvas, legend: Element, series: list[Series], pie: bool, horizontal_bars: bool
) -> list[LegendEntry]:
    """The legend's entries: a pie's categories, else the series,
    less those the legend deletes (c:legendEntry); a horizontal bar chart's listed bottom-up."""
    deleted = {whole(entry, "idx", -1) for entry in children(legend, "legendEntry") if truthy(entry, "delete")}
    if pie:
        first = series[0] if series else None
        entries = [LegendEntry(text, first.point_colour(canvas, i), None)
                   for i, text in sorted(first.categories.items()) if i not in deleted] if first else []
    else:
        entries = [LegendEntry(s.name, s.point_colour(canvas, 0), s) for s in series if s.index not in deleted]
    if horizontal_bars and attr(legend, "legendPos", "r") in ("r", "l", "tr"):
        entries.reverse()  # listed as the bars stand: the first series at the bottom
    return entries


def draw_legend(
    canvas: Canvas, legend: Element, entries: list[LegendEntry], area: list[float], frame: Rect, face: FreeTypeFont,
    look: Look,
) -> None:
    """Draw the legend at its position (its manual place if it has one) and shrink ``area``
    (in place) by the room it takes at its position, unless it lies over the plot."""
    if not entries:
        return
    size = face.size
    position = attr(legend, "legendPos", "r")
    swatch = round(size * 0.7)
    gap = round(size * 0.5)
    step = size * 1.4
    keys = [round(swatch * 1.5) if entry.series is not None and entry.series.drawn_as_line else swatch
            for entry in entries]
    widths = [canvas.draw.textlength(entry.text, font=face) + key + gap for entry, key in zip(entries, keys)]
    column = position in ("r", "l", "tr")
    rows = [[i] for i in range(len(entries))] if column else _rows(widths, gap, area[2] - area[0])
    box_w = max(widths) + gap if column else max(_row_width(row, widths, gap) for row in rows)
    box_h = len(rows) * step if column else size * 1.3 + (len(rows) - 1) * step
    if column:
        box = (area[2] - box_w if position != "l" else area[0], (area[1] + area[3] - box_h) / 2)
    else:
        box = ((area[0] + area[2] - box_w) / 2, area[3] - box_h if position == "b" else area[1])
    placed = manual_box(legend, frame, (box[0], box[1], box[0] + box_w, box[1] + box_h))
    if placed is not None:
        # placed by hand: entries run down the box when it is taller than one row
        column = placed[3] - placed[1] >= step * 1.5 or len(entries) == 1
        rows = [[i] for i in range(len(entries))] if column else _rows(widths, gap, placed[2] - placed[0])
    x0, y = (placed[0], placed[1]) if placed is not None else box
    for row in rows:
        # rows of a legend above or below the plot are centred in it
        x = x0 if column or placed is not None else (area[0] + area[2] - _row_width(row, widths, gap)) / 2
        for i in row:
            text, colour, series = entries[i]
            middle = y + size * 0.2 + swatch / 2
            if series is None or not series.drawn_as_line:
                canvas.draw.rectangle((x, middle - swatch / 2, x + swatch, middle + swatch / 2), fill=colour)
            else:
                _line_key(canvas, series, (x, middle, x + keys[i]), swatch)
            canvas.draw.text((x + keys[i] + gap / 2, y), text, font=face, fill=look.label)
            x += widths[i] + gap
        y += step
    if truthy(legend, "overlay", False):
        return
    if position == "l":
        area[0] += box_w + gap
    elif position in ("r", "tr"):
        area[2] -= box_w + gap
    elif position == "b":
        area[3] -= round(box_h + size * 0.3)
    else:
        area[1] += round(box_h + size * 0.3)


def _rows(widths: list[float], gap: int, room: float) -> list[list[int]]:
    """Entries (by index) in rows no wider than ``room``, as a legend above or below the plot wraps them."""
    rows: list[list[int]] = [[]]
    for i in range(len(widths)):
        if rows[-1] and _row_width(rows[-1] + [i], widths, gap) > room:
            rows.append([])
        rows[-1].append(i)
    return rows


def _row_width(row: list[int], widths: list[float], gap: int) -> float:
    return sum(widths[i] for i in row) + gap * (len(row) - 1)


def _line_key(canvas: Canvas, series: Series, at: tuple[float, float, float], swatch: int) -> None:
    """A line series' key: a short stretch of its line with its marker in the middle."""
    x0, y, x1 = at
    if series.line_colour is not None:
        width = max(1, round(series.line_emu * canvas.px_per_emu))
        canvas.draw.line([(x0, y), (x1, y)], fill=series.line_colour, width=width)
    marker = Marker(canvas, series)
    if series.kind != "lineChart" or truthy(series.plot, "marker", True):
        draw_marker(canvas, marker, (x0 + x1) / 2, y, min(marker.radius, swatch * 0.5))
