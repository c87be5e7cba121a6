"""The series of charts on axes: bars, lines and areas, scatter points and bubbles."""

from __future__ import annotations

import math
from typing import TYPE_CHECKING

from pptstandin.builtin.drawers.charts.data import DataLabel, attr, truthy, whole
from pptstandin.builtin.drawers.charts.look import rule
from pptstandin.builtin.drawers.charts.markers import draw_markers
from pptstandin.builtin.ooxml.fills import NO_FILL, NOT_SET, fill_of, solid
from pptstandin.builtin.ooxml.lines import Line
from pptstandin.builtin.ooxml.xml import local, path
from pptstandin.builtin.paint.fills import paint_polygon
from pptstandin.builtin.paint.strokes import stroke

if TYPE_CHECKING:
    from collections.abc import Callable

    from pptstandin.builtin.canvas import Canvas
    from pptstandin.builtin.drawers.charts.data import Series
    from pptstandin.builtin.drawers.charts.layout import Rect
    from pptstandin.builtin.drawers.charts.look import Rule
    from pptstandin.builtin.drawers.charts.scales import CategorySlots
    from pptstandin.builtin.ooxml.xml import Element
    from pptstandin.builtin.pixels import RGB, Point


def draw_bars(
    canvas: Canvas, plot: Element, series: list[Series], count: int, position: CategorySlots,
    value_pos: Callable[[float], float], zero: float, horizontal: bool, frame: Rect, labels: list[DataLabel],
) -> None:
    """Each series' bars, side by side in their category's slot (or stacked), with their outlines;
    their data labels go to ``labels``."""
    left, top, right, bottom = frame
    slot = position.slot
    grouping = attr(plot, "grouping", "clustered")
    stacked = grouping in ("stacked", "percentStacked")
    percent = grouping == "percentStacked"
    gap = max(0, min(500, whole(plot, "gapWidth", 150))) / 100
    # bars of one category overlap by this share of a bar (negative: stand apart)
    overlap = 0.0 if stacked else max(-1.0, min(1.0, whole(plot, "overlap", 0) / 100))
    bars = 1 if stacked or not series else len(series)
    step = 1 - overlap  # from one bar to the next, in bar widths
    bar = slot / (1 + (bars - 1) * step + gap)  # the gap between clusters is measured in bar widths
    group = bar * (1 + (bars - 1) * step)
    sums = [sum(abs(s.values.get(i, 0.0)) for s in series) or 1.0 for i in range(count)]
    pos_top, neg_top = [0.0] * count, [0.0] * count
    for k, s in enumerate(series):
        outline = bar_outline(canvas, s)
        for i in range(count):
            if i not in s.values:
                continue
            v = s.values[i] / sums[i] if percent else s.values[i]
            if stacked:
                base = pos_top[i] if v >= 0 else neg_top[i]
                start, end = base, base + v
                if v >= 0:
                    pos_top[i] = end
                else:
                    neg_top[i] = end
                a, b = value_pos(start), value_pos(end)
                offset = position.start(i) + (slot - group) / 2
            else:
                a, b = zero, value_pos(v)
                offset = position.start(i) + (slot - group) / 2 + bar * step * k
            colour = s.point_colour(canvas, i)
            if colour is None:
                continue
            if horizontal:
                y_hi = bottom - offset
                box = (min(a, b), y_hi - bar, max(a, b), y_hi)
            else:
                box = (left + offset, min(a, b), left + offset + bar, max(a, b))
            _paint_bar(canvas, box, colour, outline)
            if s.shows_label(i):
                labels.append(_bar_label(s, i, box, stacked, horizontal))


def _paint_bar(canvas: Canvas, box: Rect, colour: RGB, outline: Rule | None) -> None:
    """One bar over the pixels ``box`` covers, and its outline."""
    pixels = (round(box[0]), round(box[1]), round(box[2]) - 1, round(box[3]) - 1)
    if pixels[2] >= pixels[0] and pixels[3] >= pixels[1]:  # a bar thinner than a pixel shows nothing
        canvas.draw.rectangle(pixels, fill=colour)
        if outline is not None:
            canvas.draw.rectangle(pixels, outline=outline.colour, width=outline.width)


def _bar_label(s: Series, i: int, box: Rect, stacked: bool, horizontal: bool) -> DataLabel:
    """Point ``i``'s data label along its bar ``box``: at its base, middle, inner or outer end (c:dLblPos)."""
    text = s.label_text(i)  # the value itself, also in 100% stacks
    where = s.label_position or ("ctr" if stacked else "outEnd")
    up = s.values[i] >= 0
    if horizontal:
        base, end = (box[0], box[2]) if up else (box[2], box[0])
        x = {"inBase": base + (3 if up else -3), "ctr": (base + end) / 2,
             "inEnd": end - (3 if up else -3)}.get(where, end + (3 if up else -3))
        anchor = {"inBase": "lm" if up else "rm", "ctr": "mm", "inEnd": "rm" if up else "lm"}.get(
            where, "lm" if up else "rm")
        return DataLabel(x, (box[1] + box[3]) / 2, text, anchor, s)
    base, end = (box[3], box[1]) if up else (box[1], box[3])
    y = {"inBase": base - (2 if up else -2), "ctr": (base + end) / 2,
         "inEnd": end + (2 if up else -2)}.get(where, end - (2 if up else -2))
    anchor = {"inBase": "md" if up else "ma", "ctr": "mm", "inEnd": "ma" if up else "md"}.get(
        where, "md" if up else "ma")
    return DataLabel((box[0] + box[2]) / 2, y, text, anchor, s)


# where a line chart's data label stands beside its point: (dx, dy, anchor) by c:dLblPos
_LINE_LABELS = {"r": (4, 0, "lm"), "l": (-4, 0, "rm"), "t": (0, -4, "md"), "b": (0, 4, "ma"), "ctr": (0, 0, "mm")}


def bar_outline(canvas: Canvas, s: Series) -> Rule | None:
    """(colour, width px) of the outline the series' own line (c:spPr/a:ln) gives its bars, or None."""
    ln = path(s.element, "spPr", "ln")
    return rule(canvas, s.element) if ln is not None and fill_of(canvas, ln) not in (NO_FILL, NOT_SET) else None


def draw_lines(
    canvas: Canvas, plot: Element, series: list[Series], count: int, position: CategorySlots,
    value_pos: Callable[[float], float], zero: float, frame: Rect, kind: str, labels: list[DataLabel],
) -> None:
    """Each series' line (with its markers) or area over the category slots, stacked where the plot
    says so; their data labels go to ``labels``."""
    left, top, right, bottom = frame
    grouping = attr(plot, "grouping", "standard")
    stacked = grouping in ("stacked", "percentStacked")
    percent = grouping == "percentStacked"
    sums = [sum(abs(s.values.get(i, 0.0)) for s in series) or 1.0 for i in range(count)]
    running = [0.0] * count
    chart_markers = truthy(plot, "marker", True)
    # a missing point: a gap in the line (the default), a zero, or a line spanning it (c:dispBlanksAs)
    blanks = attr(plot.getparent().getparent(), "dispBlanksAs", "gap") if plot.getparent() is not None else "gap"
    layers = []
    for s in series:
        points, lower, breaks = [], [], []
        for i in range(count):
            raw = s.values.get(i, 0.0 if blanks == "zero" and kind == "lineChart" else None)
            if raw is None:
                if points and blanks == "gap":
                    breaks.append(len(points))
                continue
            v = raw / sums[i] if percent else raw
            base = running[i] if stacked else 0.0
            if stacked:
                running[i] += v
            # area charts span the whole axis; line points sit at the slot centres
            x = left + position.centre(i)
            points.append((x, value_pos(base + v)))
            lower.append((x, value_pos(base) if stacked else zero))
            if i in s.values and s.shows_label(i):
                # beside the point as its label position says: right (the default), left, over, under, on it
                dx, dy, anchor = _LINE_LABELS.get(s.label_position, _LINE_LABELS["r"])
                labels.append(DataLabel(x + dx, value_pos(base + v) + dy, s.label_text(i), anchor, s))
        layers.append((s, points, lower, breaks))
    if kind == "areaChart" and not stacked and local(plot) == "area3DChart":
        layers.reverse()  # 3-D areas stand one behind the other, the first series in front
    for s, points, lower, breaks in layers:
        if kind == "areaChart":
            if len(points) > 1:
                colour = s.fill or s.default_colour
                paint_polygon(canvas, points + lower[::-1], solid(colour))
            continue
        colour = s.line_colour
        width = max(1, round(s.line_emu * canvas.px_per_emu))
        for start, end in zip([0] + breaks, breaks + [len(points)]):
            run = points[start:end]
            if colour is not None and len(run) > 1:
                stroke(canvas, _smoothed(run) if s.smooth else run, Line(colour, width))
        if chart_markers:
            draw_markers(canvas, s, points)


def _smoothed(points: list[Point], steps: int = 12) -> list[Point]:
    """A smooth curve through the points (Catmull-Rom), as office charts draw smoothed lines."""
    if len(points) < 3:
        return points
    out = [points[0]]
    padded = [points[0]] + list(points) + [points[-1]]
    for k in range(1, len(padded) - 2):
        p0, p1, p2, p3 = padded[k - 1], padded[k], padded[k + 1], padded[k + 2]
        for step in range(1, steps + 1):
            t = step / steps
            out.append(tuple(
                0.5 * (2 * p1[j] + (p2[j] - p0[j]) * t + (2 * p0[j] - 5 * p1[j] + 4 * p2[j] - p3[j]) * t * t
                       + (3 * p1[j] - p0[j] - 3 * p2[j] + p3[j]) * t ** 3)
                for j in (0, 1)
            ))
    return out


def draw_scatter(
    canvas: Canvas, series: list[Series], value_pos: Callable[[float], float], x_pos: Callable[[float], float]
) -> None:
    """Each series' points at their x and y values: its line through them (where it has one) and its markers."""
    for s in series:
        xs = s.xs or {i: float(i + 1) for i in s.values}
        points = [(x_pos(xs[i]), value_pos(v)) for i, v in sorted(s.values.items()) if i in xs]
        if s.line_colour is not None and len(points) > 1:
            line = Line(s.line_colour, max(1, round(s.line_emu * canvas.px_per_emu)))
            stroke(canvas, _smoothed(points) if s.smooth else points, line)
        draw_markers(canvas, s, points)


def draw_bubbles(
    canvas: Canvas, plot: Element, series: list[Series], value_pos: Callable[[float], float],
    x_pos: Callable[[float], float], extent: float,
) -> None:
    """Bubbles: their area stands for their size; the largest is a quarter of the plot wide."""
    largest = max([v for s in series for v in s.sizes.values()] + [0.0])
    if largest <= 0:
        return
    scale = max(0, min(300, whole(plot, "bubbleScale", 100))) / 100
    for s in series:
        xs = s.xs or {i: float(i + 1) for i in s.values}
        for i, v in sorted(s.values.items()):
            if i not in xs or s.sizes.get(i, 0.0) <= 0:
                continue
            r = extent * 0.125 * scale * math.sqrt(s.sizes[i] / largest)
            x, y = x_pos(xs[i]), value_pos(v)
            canvas.draw.ellipse((x - r, y - r, x + r, y + r), fill=s.point_colour(canvas, i))
