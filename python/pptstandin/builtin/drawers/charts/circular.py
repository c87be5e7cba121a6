"""Charts around a centre: pie and doughnut slices, radar spokes and rings."""

from __future__ import annotations

import math
from typing import TYPE_CHECKING

from pptstandin.builtin.drawers.charts.axes import axis_format
from pptstandin.builtin.drawers.charts.data import DataLabel, attr, categories_of, nice_scale, plot_kind, truthy, whole
from pptstandin.builtin.drawers.charts.formats import value_text
from pptstandin.builtin.drawers.charts.markers import draw_markers
from pptstandin.builtin.ooxml.fills import solid
from pptstandin.builtin.ooxml.lines import Line
from pptstandin.builtin.ooxml.xml import child, children
from pptstandin.builtin.paint.fills import paint_polygon
from pptstandin.builtin.paint.strokes import stroke

if TYPE_CHECKING:
    from collections.abc import Callable

    from PIL.ImageFont import FreeTypeFont

    from pptstandin.builtin.canvas import Canvas
    from pptstandin.builtin.drawers.charts.data import Series
    from pptstandin.builtin.drawers.charts.layout import Rect
    from pptstandin.builtin.drawers.charts.look import Look
    from pptstandin.builtin.ooxml.xml import Element
    from pptstandin.builtin.pixels import Point


def draw_pie(canvas: Canvas, plot: Element, series: list[Series], area: Rect, labels: list[DataLabel]) -> None:
    """Pie slices of the first series, or a doughnut's rings, one per series from the inside out;
    each slice pulled out from the centre by its explosion (a share of the radius; the pie shrinks
    to keep the farthest inside), the slices parted by lines."""
    doughnut = plot_kind(plot) == "doughnutChart"
    rings = [s for s in (series if doughnut else series[:1]) if sum(v for v in s.values.values() if v > 0) > 0]
    if not rings:
        return
    pulled = [_explosions(s) for s in rings]
    farthest = max([share for shares in pulled for share in shares.values()] + [0.0])
    w, h = area[2] - area[0], area[3] - area[1]
    radius = max(1, min(w, h) / 2 * 0.92 / (1 + farthest))
    centre = (area[0] + area[2]) / 2, (area[1] + area[3]) / 2
    hole = max(0, min(90, whole(plot, "holeSize", 50))) / 100 * radius if doughnut else 0.0
    width = (radius - hole) / len(rings)
    for k, (ser, shares) in enumerate(zip(rings, pulled)):
        _ring(canvas, plot, ser, centre, (hole + k * width, hole + (k + 1) * width), shares, labels)


def _ring(
    canvas: Canvas, plot: Element, ser: Series, centre: Point, radii: tuple[float, float], pulled: dict[int, float],
    labels: list[DataLabel],
) -> None:
    """One series' slices between the ``radii`` (inner 0: a pie) about ``centre``."""
    values = [(i, v) for i, v in sorted(ser.values.items()) if v > 0]
    total = sum(v for _, v in values)
    hole, radius = radii
    cx, cy = centre
    angle = -90.0 + float(attr(plot, "firstSliceAng", "0"))
    edge = max(1, round(canvas.px_per_emu * 9525))
    edges: list[tuple[float, float, float, float]] = []  # where each slice starts and ends
    for index, value in values:
        sweep = 360.0 * value / total
        middle = math.radians(angle + sweep / 2)
        ox = cx + pulled.get(index, 0.0) * radius * math.cos(middle)
        oy = cy + pulled.get(index, 0.0) * radius * math.sin(middle)
        steps = max(2, int(sweep / 3))
        turns = [math.radians(angle + sweep * k / steps) for k in range(steps + 1)]
        outer = [(ox + radius * math.cos(t), oy + radius * math.sin(t)) for t in turns]
        inner = [(ox + hole * math.cos(t), oy + hole * math.sin(t)) for t in reversed(turns)] if hole else [(ox, oy)]
        paint_polygon(canvas, outer + inner, solid(ser.point_colour(canvas, index)))
        edges.append((ox, oy, turns[0], turns[-1]))
        if ser.shows_label(index, pie=True):
            inner_share = hole / radius if hole else 0.3
            reach = radius * (1.12 if ser.label_position == "outEnd" else (1 + inner_share) / 2)
            text = ser.label_text(index, value / total)
            labels.append(DataLabel(ox + reach * math.cos(middle), oy + reach * math.sin(middle), text, "mm", ser))
        angle += sweep
    # slices are parted by thin lines of the background, as office charts draw them
    if len(values) > 1:
        for ox, oy, start, end in edges:
            for turn in (start, end):
                canvas.draw.line([(ox + hole * math.cos(turn), oy + hole * math.sin(turn)),
                                  (ox + radius * math.cos(turn), oy + radius * math.sin(turn))],
                                 fill=(255, 255, 255), width=edge)


def _explosions(ser: Series) -> dict[int, float]:
    """{point: share of the radius} each slice is pulled out by: its own c:explosion, else the series'."""
    def share(element: Element) -> float:
        try:
            return max(0.0, min(4.0, float(attr(element, "explosion", "0")) / 100))
        except ValueError:
            return 0.0

    shares = {i: share(ser.element) for i in ser.values}
    for point in children(ser.element, "dPt"):
        if child(point, "explosion") is not None:
            shares[whole(point, "idx", -1)] = share(point)
    return shares


def draw_radar(
    canvas: Canvas, plot: Element, series: list[Series], area: Rect, face: FreeTypeFont, size: int, look: Look,
    val_ax: Element | None = None,
) -> None:
    """Radar: one spoke per category from the centre, each series a closed line over the spokes,
    the category labels beyond the spokes' ends and the values up the first spoke."""
    count = max([max(s.values) + 1 for s in series if s.values] + [0])
    if count < 3:
        return
    numbers = [v for s in series for v in s.values.values()] or [0.0]
    low, high, step = nice_scale(min(numbers), max(numbers))
    while (high - low) / step > 5:  # a radius holds fewer rings than an axis holds ticks: a coarser unit
        step *= 2.5 if round(step / 10 ** math.floor(math.log10(step))) == 2 else 2
        low, high = math.floor(low / step + 1e-9) * step, math.ceil(max(numbers) / step - 1e-9) * step
    categories = categories_of(series)
    texts = [categories.get(i, str(i + 1)) for i in range(count)]
    widest = max(canvas.draw.textlength(text, font=face) for text in texts)
    cx, cy = (area[0] + area[2]) / 2, (area[1] + area[3]) / 2
    # the labels stand beyond the spokes' ends: the rings keep room for them on every side
    radius = max(1.0, min((area[2] - area[0]) / 2 - widest - size * 0.5, (area[3] - area[1]) / 2 - size * 1.5))

    def point(i: int, v: float) -> Point:
        a = math.radians(-90 + 360 * i / count)
        r = radius * (v - low) / (high - low)
        return cx + r * math.cos(a), cy + r * math.sin(a)

    rule = look.grid or look.axis
    t = low + step
    while rule and t <= high + step * 1e-6:
        ring = [point(i, t) for i in range(count)]
        canvas.draw.line(ring + ring[:1], fill=rule.colour, width=rule.width)
        t += step
    for i in range(count):
        if rule:
            canvas.draw.line([(cx, cy), point(i, high)], fill=rule.colour, width=rule.width)
        a = math.radians(-90 + 360 * i / count)
        x, y = cx + (radius + size * 0.4) * math.cos(a), cy + (radius + size * 0.4) * math.sin(a)
        anchor = ("l" if math.cos(a) > 0.3 else "r" if math.cos(a) < -0.3 else "m") + \
                 ("d" if math.sin(a) < -0.3 else "a" if math.sin(a) > 0.3 else "m")
        canvas.draw.text((x, y), texts[i], font=face, fill=look.axis_label, anchor=anchor)
    if val_ax is not None and not truthy(val_ax, "delete") and attr(val_ax, "tickLblPos", "nextTo") != "none":
        code = axis_format(val_ax, series[0].value_format if series else None)
        t = low
        while t <= high + step * 1e-6:  # the values up the first spoke, at its left
            x, y = point(0, t)
            canvas.draw.text((x - size * 0.3, y), value_text(t, code), font=face, fill=look.axis_label, anchor="rm")
            t += step
    _radar_series(canvas, plot, series, point)


def _radar_series(canvas: Canvas, plot: Element, series: list[Series], point: Callable[[int, float], Point]) -> None:
    """Each series over the spokes: a closed line (marked in the radar's marker style) or a
    filled shape; ``point`` gives where value v of category i lies."""
    filled = attr(plot, "radarStyle", "marker") == "filled"
    for s in series:
        points = [point(i, v) for i, v in sorted(s.values.items())]
        if len(points) < 2:
            continue
        colour = s.fill if filled else s.line_colour
        colour = colour or s.default_colour
        if filled:
            paint_polygon(canvas, points, solid(colour))
        else:
            stroke(canvas, points, Line(colour, max(1, round(s.line_emu * canvas.px_per_emu))), closed=True)
            if attr(plot, "radarStyle", "marker") == "marker":
                draw_markers(canvas, s, points)
