"""Charts on axes (bar, line, area, scatter, bubble): value range, ticks, gridlines, axis labels."""

from __future__ import annotations

import math
from dataclasses import dataclass, field
from typing import TYPE_CHECKING

from PIL import Image, ImageDraw

from pptstandin.builtin.drawers.charts.data import FLAT, ValueRange, attr, categories_of, nice_scale, plot_kind, truthy
from pptstandin.builtin.drawers.charts.formats import value_text
from pptstandin.builtin.drawers.charts.look import DEFAULT_MINOR_RULE, rule, size_pt, text_px, typeface, wrap_words
from pptstandin.builtin.drawers.charts.plots import draw_bars, draw_bubbles, draw_lines, draw_scatter
from pptstandin.builtin.drawers.charts.scales import CategorySlots, ValuePlacing, ValueScale
from pptstandin.builtin.ooxml.fills import NO_FILL, NOT_SET, fill_of
from pptstandin.builtin.ooxml.lines import line_of
from pptstandin.builtin.ooxml.xml import EMU_PER_POINT, child, children, local, path
from pptstandin.builtin.paint.fills import paint_box
from pptstandin.builtin.paint.strokes import stroke
from pptstandin.builtin.text.body import font

if TYPE_CHECKING:
    from collections.abc import Callable

    from PIL.ImageDraw import ImageDraw as Draw
    from PIL.ImageFont import FreeTypeFont

    from pptstandin.builtin.canvas import Canvas, Scope
    from pptstandin.builtin.drawers.charts.data import DataLabel, Series
    from pptstandin.builtin.drawers.charts.layout import Rect
    from pptstandin.builtin.drawers.charts.look import Look, Rule
    from pptstandin.builtin.ooxml.xml import Element
    from pptstandin.builtin.pixels import RGB, Point


def draw_axes_chart(
    canvas: Canvas, plot_area: Element, plots: list[Element], series: list[Series], area: list[float],
    inner: Rect | None, text_pt: float, look: Look, labels: list[DataLabel], scope: Scope,
) -> None:
    """Draw a chart on axes in ``area`` (axis labels included), or with its plot exactly on ``inner``."""
    chart = _read_axes(plot_area, plots, series)
    ticks = _tick_labels(canvas, chart, series, text_pt, look.family, inner or area, inner)
    seconds = [_SecondScale(canvas, group, chart.count, text_pt, look.family) for group in chart.others]
    box = _plot_box(chart, ticks, seconds, inner or area, inner)
    if box is None:
        return
    paint_plot_area(canvas, plot_area, box, scope)
    if any(local(plot) in FLAT for plot in plots):
        box = front_face(plot_area, box)
    scale, step = _value_axis(canvas, chart, ticks, box, look)

    left, top, right, bottom = box
    horizontal, scatter = chart.horizontal, chart.scatter
    slot = ((bottom - top) if horizontal else (right - left)) / chart.count
    cat_reversed = attr(child(chart.cat_ax, "scaling"), "orientation", "minMax") == "maxMin"
    position = CategorySlots(chart.count, slot, cat_reversed, chart.mid_category and not horizontal)
    x_pos = _x_labels(canvas, series, chart.cat_ax, ticks.categories.face, box, look) if scatter else None
    main = ValuePlacing(scale.pos, scale.pos(min(max(0.0, scale.min), scale.max)))
    scales = {id(plot): second.draw(canvas, box, horizontal, look) for second in seconds for plot in second.plots}
    _series(canvas, plots, series, chart.count, position, main, scales, x_pos, horizontal, box, labels)
    if not scatter:  # over the series: labels at a crossing inside the plot stand over the bars
        edge = scale.pos(ticks.cross) if ticks.at_cross else left if horizontal else bottom
        # at a crossing, on the side of the lower values (above it when the values run downwards)
        upwards = ticks.at_cross and not horizontal and scale.reversed
        ticks.categories.draw(canvas, position, edge, horizontal, box, look, attr(chart.cat_ax, "tickLblSkip"),
                              upwards)
    _axis_lines(canvas, chart.val_ax, chart.cat_ax, scale, step, position if not scatter else None, main.zero)


@dataclass
class _AxesPlot:
    """What a chart on axes shows, as its plots and axes say, before anything is measured."""

    horizontal: bool  # bars lying along a level value axis
    scatter: bool  # x values in place of categories (scatter and bubble charts)
    percent: bool  # 100% stacked
    count: int  # category slots
    categories: dict[int, str]
    val_ax: Element | None  # the main value axis
    cat_ax: Element | None  # the category axis (a scatter chart's x axis)
    others: list[_AxisGroup]  # plots on second value axes
    values: ValueRange  # the main value axis' range, before its labels are measured
    show_values: bool
    show_categories: bool
    mid_category: bool  # categories on the slots' edges, not their middles (areas)


def _read_axes(plot_area: Element, plots: list[Element], series: list[Series]) -> _AxesPlot:
    """What the first plot, the axes and the series' values make of a chart on axes."""
    first = plots[0]
    horizontal = plot_kind(first) == "barChart" and attr(first, "barDir", "col") == "bar"
    scatter = plot_kind(first) in ("scatterChart", "bubbleChart")
    grouping = attr(first, "grouping", "clustered" if plot_kind(first) == "barChart" else "standard")
    percent = grouping == "percentStacked"
    categories = categories_of(series)
    count = max([len(s.values) for s in series] + [len(categories)] + [1])
    count = max(count, max([max(s.values) + 1 for s in series if s.values] + [0]))
    val_ax, cat_ax = _chart_axes(plot_area, scatter)
    # plots on a second value axis (combination charts) take a scale of their own, at the other side
    own_axis = _value_axis_of(plot_area, first) if not scatter else None
    val_ax = own_axis if own_axis is not None else val_ax
    others = _secondary_plots(plot_area, plots, series, val_ax) if not scatter else []
    primary = [s for s in series if not any(s in group.series for group in others)] or series
    low, high = _data_range(primary, count, grouping in ("stacked", "percentStacked"), percent)
    return _AxesPlot(
        horizontal, scatter, percent, count, categories, val_ax, cat_ax, others,
        values=_value_scale(val_ax, low, high, percent),
        show_values=not truthy(val_ax, "delete") and attr(val_ax, "tickLblPos", "nextTo") != "none",
        show_categories=not truthy(cat_ax, "delete") and attr(cat_ax, "tickLblPos", "nextTo") != "none",
        mid_category=attr(val_ax, "crossBetween", "midCat" if plot_kind(first) == "areaChart" else "between")
        == "midCat",
    )


@dataclass
class _TickLabels:
    """The main axes' tick labels, measured before the plot is placed."""

    face: FreeTypeFont  # of the value labels
    code: str | None  # the value labels' number format
    width: float  # the room the widest value label takes beside the plot, a half line's gap included
    categories: CategoryLabels
    cross: float  # the value at which the category axis crosses the value axis
    at_cross: bool  # the category labels stand along that crossing, inside the plot


def _tick_labels(
    canvas: Canvas, chart: _AxesPlot, series: list[Series], text_pt: float, family: str | None,
    room: Rect | list[float], inner: Rect | None,
) -> _TickLabels:
    """The tick labels' fonts, texts and sizes, the category labels wrapped or turned to fit the
    slots they get across ``room`` (the area the plot and its labels share, or the plot's own box)."""
    draw = canvas.draw
    v_min, v_max, step = chart.values
    face, _ = axis_text(canvas, chart.val_ax, text_pt, family)
    cat_face, cat_turn = axis_text(canvas, chart.cat_ax, text_pt, family)
    value_code = axis_format(chart.val_ax, series[0].value_format if series else None)
    value_labels = [value_text(t, value_code, chart.percent) for t in _ticks(v_min, v_max, step)] \
        if chart.show_values else []
    label_w = max([draw.textlength(text, font=face) for text in value_labels] + [0]) + face.size * 0.5
    cat_texts = [chart.categories.get(i, str(i + 1)) for i in range(chart.count)] if chart.show_categories \
        else [""] * chart.count
    left, _, right, _ = room
    wrap = not chart.horizontal and not chart.scatter and chart.show_categories and cat_turn is None
    slot = (right - left - (label_w if chart.show_values and not inner else 0)) / chart.count
    cats = CategoryLabels(draw, cat_texts, cat_face, cat_turn, slot if wrap else None)
    # category labels next to their axis stand along it where it crosses the values inside the plot
    cross = _crossing(chart.cat_ax, v_min, v_max)
    at_cross = not chart.scatter and attr(chart.cat_ax, "tickLblPos", "nextTo") == "nextTo" and v_min < cross < v_max
    return _TickLabels(face, value_code, label_w, cats, cross, at_cross)


def _plot_box(
    chart: _AxesPlot, ticks: _TickLabels, seconds: list[_SecondScale], room: Rect | list[float], inner: Rect | None
) -> Rect | None:
    """The plot's box: ``inner`` where it is placed by hand, else ``room`` less what the tick labels
    take beside and under it; less what second value axes' labels take at its other side. None
    where too little is left to draw in."""
    left, top, right, bottom = room
    size, cats, horizontal = ticks.face.size, ticks.categories, chart.horizontal
    if not inner:
        if horizontal:
            left += min(cats.widest + cats.face.size * 0.5, (right - left) * 0.4) \
                if chart.show_categories and not ticks.at_cross else 0
            bottom -= size * 1.6 if chart.show_values else 0
        else:
            left += ticks.width if chart.show_values else 0
            bottom -= min(cats.height, (bottom - top) * 0.45) \
                if (chart.show_categories and not ticks.at_cross) or chart.scatter else 0
    aside = sum(second.room(horizontal) for second in seconds) if not inner else 0
    top, right = (top + aside, right) if horizontal else (top, right - aside)
    if right - left < 4 or bottom - top < 4:
        return None
    return left, top, right, bottom


def _value_axis(
    canvas: Canvas, chart: _AxesPlot, ticks: _TickLabels, box: Rect, look: Look
) -> tuple[ValueScale, float]:
    """The main value axis' scale over the plot ``box`` and its major unit (coarser where its labels
    would crowd), its gridlines and labels drawn."""
    v_min, v_max, step = chart.values
    left, top, right, bottom = box
    scaling = child(chart.val_ax, "scaling")
    if chart.show_values and attr(chart.val_ax, "majorUnit") is None:
        # value labels need room, side by side their width, one over another about two lines:
        # a coarser major unit where the axis is short, as office charts choose one
        length = right - left if chart.horizontal else bottom - top
        v_max, step = _coarser(canvas.draw, ticks.face, chart.values, length, ticks.code, chart.percent,
                               attr(scaling, "max") is not None, chart.horizontal)
    scale = ValueScale(v_min, v_max, attr(scaling, "orientation", "minMax") == "maxMin", chart.horizontal, box)
    _value_labels(canvas, chart.val_ax, scale, step, ticks.face, ticks.code, chart.show_values, chart.percent, look)
    return scale, step


def _axis_lines(
    canvas: Canvas, val_ax: Element | None, cat_ax: Element | None, scale: ValueScale, step: float,
    position: CategorySlots | None, zero: float,
) -> None:
    """Both axes' lines, each in its own line (none where deleted or unlined), with their major tick
    marks: the category axis through zero (its ticks between the categories, none for scatter
    charts: ``position`` None), the value axis along the plot's edge."""
    left, top, right, bottom = scale.box
    horizontal = scale.horizontal
    value_line = None if truthy(val_ax, "delete") else rule(canvas, val_ax)
    category_line = None if truthy(cat_ax, "delete") else rule(canvas, cat_ax)
    if category_line is not None:
        ends = [(zero, top), (zero, bottom)] if horizontal else [(left, zero), (right, zero)]
        canvas.draw.line(ends, fill=category_line.colour, width=category_line.width)
        if position is not None:
            count = position.count
            slots = [position.centre(i) for i in range(count)] if position.on_edges and count > 1 else \
                [position.slot * k for k in range(count + 1)]
            along = [bottom - p for p in slots] if horizontal else [left + p for p in slots]
            _tick_marks(canvas, attr(cat_ax, "majorTickMark", "cross"), along, zero, horizontal, category_line)
    if value_line is not None:
        ends = [(left, bottom), (right, bottom)] if horizontal else [(left, top), (left, bottom)]
        canvas.draw.line(ends, fill=value_line.colour, width=value_line.width)
        values = [scale.pos(t) for t in _ticks(scale.min, scale.max, step)]
        _tick_marks(canvas, attr(val_ax, "majorTickMark", "cross"), values, bottom if horizontal else left,
                    not horizontal, value_line)


def _tick_marks(
    canvas: Canvas, kind: str | None, places: list[float], at: float, across_x: bool, rule_: Rule
) -> None:
    """An axis' major tick marks (c:majorTickMark: out, in, cross or none), 4 pt long, at ``places``
    along the axis line at ``at``: lines across x (the axis upright) or across y (the axis level).
    Out points away from the plot: left of an upright axis, under a level one."""
    if kind not in ("out", "in", "cross"):
        return
    colour, width = rule_
    length = max(2.0, 4 * EMU_PER_POINT * canvas.px_per_emu)
    before, after = {"out": (length, 0.0), "in": (0.0, length), "cross": (length, length)}[kind]
    for p in places:
        ends = [(at - before, p), (at + after, p)] if across_x else [(p, at + before), (p, at - after)]
        canvas.draw.line(ends, fill=colour, width=width)


def front_face(plot_area: Element, box: Rect) -> Rect:
    """The front of a 3-D plot drawn flat: ``box`` less the room its depth takes up and to the
    right when it is seen in perspective (c:view3D: right-angle axes off; depth, turns about the
    x and y axes). Seen at right angles the depth is a narrow band and the front keeps the box."""
    view = child(plot_area.getparent(), "view3D")
    if truthy(view, "rAngAx", True):
        return box

    def number(name: str, default: float) -> float:
        try:
            return float(attr(view, name, default))
        except ValueError:
            return default

    depth = max(0.0, min(2.0, number("depthPercent", 100) / 100))
    across = abs(math.sin(math.radians(number("rotY", 20)))) / math.sin(math.radians(20))
    upwards = abs(math.sin(math.radians(number("rotX", 15)))) / math.sin(math.radians(15))
    left, top, right, bottom = box
    dx = min(0.3, 0.1 * depth * across) * (right - left)
    dy = min(0.4, 0.2 * depth * upwards) * (bottom - top)
    return left, top + dy, right - dx, bottom


def _value_axis_of(plot_area: Element, plot: Element) -> Element | None:
    """The value axis a plot names among its c:axId, or None."""
    ids = {attr_id.get("val") for attr_id in children(plot, "axId")}
    return next((axis for axis in children(plot_area, "valAx") if attr(axis, "axId") in ids), None)


@dataclass
class _AxisGroup:
    """The plots on one second value axis, and their series."""

    axis: Element
    plots: list[Element] = field(default_factory=list)
    series: list[Series] = field(default_factory=list)


def _secondary_plots(
    plot_area: Element, plots: list[Element], series: list[Series], main_axis: Element | None
) -> list[_AxisGroup]:
    """The plots whose value axis is not ``main_axis``, grouped by their axis in the order they come."""
    groups: dict[int, _AxisGroup] = {}
    offset = 0
    for plot in plots:
        plot_series = series[offset : offset + len(children(plot, "ser"))]
        offset += len(plot_series)
        axis = _value_axis_of(plot_area, plot)
        if axis is None or axis is main_axis:
            continue
        group = groups.setdefault(id(axis), _AxisGroup(axis))
        group.plots.append(plot)
        group.series.extend(plot_series)
    return list(groups.values())


class _SecondScale:
    """A second value axis: its scale over its plots' series, labels at the plot's other side."""

    def __init__(self, canvas: Canvas, group: _AxisGroup, count: int, text_pt: float, family: str | None) -> None:
        first, axis = group.plots[0], group.axis
        grouping = attr(first, "grouping", "clustered" if plot_kind(first) == "barChart" else "standard")
        self.percent = grouping == "percentStacked"
        low, high = _data_range(group.series, count, grouping in ("stacked", "percentStacked"), self.percent)
        self.axis, self.plots = axis, group.plots
        self.min, self.max, self.step = _value_scale(axis, low, high, self.percent)
        self.face, _ = axis_text(canvas, axis, text_pt, family)
        self.code = axis_format(axis, group.series[0].value_format if group.series else None)
        self.shown = not truthy(axis, "delete") and attr(axis, "tickLblPos", "nextTo") != "none"
        self.widest = max([canvas.draw.textlength(value_text(t, self.code, self.percent), font=self.face)
                           for t in _ticks(self.min, self.max, self.step)] + [0]) if self.shown else 0

    def room(self, horizontal: bool) -> float:
        """Pixels its labels take beside the plot."""
        if not self.shown:
            return 0
        return self.face.size * 1.6 if horizontal else self.widest + self.face.size * 0.5

    def draw(self, canvas: Canvas, box: Rect, horizontal: bool, look: Look) -> ValuePlacing:
        """Draw its labels beside ``box`` (right of it, or over it for bars); where values and zero lie on its scale."""
        reversed_ = attr(child(self.axis, "scaling"), "orientation", "minMax") == "maxMin"
        scale = ValueScale(self.min, self.max, reversed_, horizontal, box)
        left, top, right, bottom = box
        for t in _ticks(self.min, self.max, self.step) if self.shown else ():
            p, text = scale.pos(t), value_text(t, self.code, self.percent)
            at, anchor = ((p, top - self.face.size * 0.3), "md") if horizontal else \
                ((right + self.face.size * 0.3, p), "lm")
            canvas.draw.text(at, text, font=self.face, fill=look.axis_label, anchor=anchor)
        return ValuePlacing(scale.pos, scale.pos(min(max(0.0, self.min), self.max)))


def _data_range(series: list[Series], count: int, stacked: bool, percent: bool) -> tuple[float, float]:
    """(lowest, highest) value the plot must show: of the points, or of the stacks' ends."""
    if not stacked:
        numbers = [v for s in series for v in s.values.values()] or [0.0]
        return min(numbers), max(numbers)
    tops, bottoms = [0.0] * count, [0.0] * count
    sums = [sum(abs(s.values.get(i, 0.0)) for s in series) or 1.0 for i in range(count)]
    for s in series:
        for i, v in s.values.items():
            v = v / sums[i] if percent else v
            if v >= 0:
                tops[i] += v
            else:
                bottoms[i] += v
    return min(bottoms), max(tops)


def _chart_axes(plot_area: Element, scatter: bool) -> tuple[Element | None, Element | None]:
    """(value axis, category axis) of a plot area; a scatter chart's x axis stands for the categories."""
    val_axes = children(plot_area, "valAx")
    val_ax = val_axes[0] if val_axes else None
    cat_ax = child(plot_area, "catAx")
    if cat_ax is None:
        cat_ax = child(plot_area, "dateAx")
    if scatter and len(val_axes) > 1:
        # two value axes: the values run along the upright one (at the left or right), x along the other
        upright = [ax for ax in val_axes if attr(ax, "axPos", "l") in ("l", "r")]
        val_ax = upright[0] if len(upright) == 1 else val_axes[-1]
        cat_ax = next(ax for ax in val_axes if ax is not val_ax)
    return val_ax, cat_ax


def _value_scale(val_ax: Element | None, low: float, high: float, percent: bool) -> ValueRange:
    """(minimum, maximum, major unit) of the value axis: chosen for the data unless the axis sets them."""
    scaling = child(val_ax, "scaling")
    v_min, v_max, step = nice_scale(low, high, percent)
    if attr(scaling, "min") is not None:
        v_min = float(attr(scaling, "min"))
    if attr(scaling, "max") is not None:
        v_max = float(attr(scaling, "max"))
    if attr(val_ax, "majorUnit") is not None:
        step = float(attr(val_ax, "majorUnit")) or step
    if v_max <= v_min:
        v_max = v_min + 1
    if (v_max - v_min) / step > 50:
        step = (v_max - v_min) / 10
    return ValueRange(v_min, v_max, step)


def _ticks(v_min: float, v_max: float, step: float) -> list[float]:
    """The values from ``v_min`` to ``v_max`` (with it) ``step`` apart."""
    ticks = []
    t = v_min
    while t <= v_max + step * 1e-6:
        ticks.append(t)
        t += step
    return ticks


def _coarser(
    draw: Draw, face: FreeTypeFont, scale: ValueRange, length: float, code: str | None, percent: bool,
    fixed_max: bool, side_by_side: bool,
) -> tuple[float, float]:
    """(maximum, major unit) for value labels along ``length`` pixels: the unit grows (1, 2, 5,
    10, ...) until each label has room, the maximum with it unless the axis fixes it."""
    v_min, v_max, step = scale
    ticks = _ticks(v_min, v_max, step)
    while len(ticks) > 2:
        spacing = length / (len(ticks) - 1)
        need = max(draw.textlength(value_text(t, code, percent), font=face) for t in ticks) * 1.2 \
            if side_by_side else face.size * 1.8
        if need <= spacing:
            break
        digits = step / 10 ** math.floor(math.log10(step))
        step *= 2.5 if round(digits) == 2 else 2
        if not fixed_max:
            v_max = math.ceil(v_max / step - 1e-9) * step
        ticks = [v_min + step * i for i in range(int(round((v_max - v_min) / step)) + 1)]
    return v_max, step


def _value_labels(
    canvas: Canvas, val_ax: Element | None, scale: ValueScale, step: float, face: FreeTypeFont, code: str | None,
    show: bool, percent: bool, look: Look,
) -> None:
    """Major gridlines across the plot and the value labels beside it (when ``show``)."""
    draw = canvas.draw
    left, top, right, bottom = scale.box
    minor = rule(canvas, child(val_ax, "minorGridlines"), DEFAULT_MINOR_RULE) \
        if child(val_ax, "minorGridlines") is not None else None
    if minor is not None:  # lighter lines between the major ones, at the minor unit (a fifth of the major)
        try:
            unit = float(attr(val_ax, "minorUnit", step / 5)) or step / 5
        except ValueError:
            unit = step / 5
        for t in _ticks(scale.min, scale.max, max(unit, (scale.max - scale.min) / 200)):
            p = scale.pos(t)
            ends = [(p, top), (p, bottom)] if scale.horizontal else [(left, p), (right, p)]
            draw.line(ends, fill=minor.colour, width=minor.width)
    gridlines = look.grid if val_ax is not None and child(val_ax, "majorGridlines") is not None else None
    for t in _ticks(scale.min, scale.max, step):
        p = scale.pos(t)
        text = value_text(t, code, percent) if show else ""
        if scale.horizontal:
            if gridlines:
                draw.line([(p, top), (p, bottom)], fill=gridlines.colour, width=gridlines.width)
            draw.text((p, bottom + face.size * 0.3), text, font=face, fill=look.axis_label, anchor="ma")
        else:
            if gridlines:
                draw.line([(left, p), (right, p)], fill=gridlines.colour, width=gridlines.width)
            draw.text((left - face.size * 0.3, p), text, font=face, fill=look.axis_label, anchor="rm")


def _x_labels(
    canvas: Canvas, series: list[Series], x_ax: Element | None, face: FreeTypeFont, box: Rect, look: Look
) -> Callable[[float], float]:
    """A scatter chart's x labels under the plot; returns where an x value lies, in pixels."""
    left, _, right, bottom = box
    xs = [x for s in series for x in (s.xs.values() if s.xs else range(1, len(s.values) + 1))] or [0.0]
    low, high, step = nice_scale(min(xs), max(xs))

    def x_pos(x: float) -> float:
        return left + (x - low) / (high - low) * (right - left)

    x_ticks = _ticks(low, high, step)
    spacing = (right - left) / max(1, len(x_ticks) - 1)
    code = axis_format(x_ax, None)
    widest = max(canvas.draw.textlength(value_text(t, code), font=face) for t in x_ticks)
    every = max(1, math.ceil(widest * 1.2 / spacing))
    for index, t in enumerate(x_ticks):
        if index % every == 0:
            canvas.draw.text((x_pos(t), bottom + face.size * 0.3), value_text(t, code), font=face,
                             fill=look.axis_label, anchor="ma")
    return x_pos


def _series(
    canvas: Canvas, plots: list[Element], series: list[Series], count: int, position: CategorySlots,
    main: ValuePlacing, scales: dict[int, ValuePlacing], x_pos: Callable[[float], float] | None, horizontal: bool,
    box: Rect, labels: list[DataLabel],
) -> None:
    """Each plot's series, in the order the plots come, on the main value scale or the one of its
    own axis in ``scales``."""
    offset = 0
    for plot in plots:
        plot_series = series[offset : offset + len(children(plot, "ser"))]
        offset += len(plot_series)
        value_pos, zero = scales.get(id(plot), main)
        kind = plot_kind(plot)
        if kind == "barChart":
            draw_bars(canvas, plot, plot_series, count, position, value_pos, zero, horizontal, box, labels)
        elif kind in ("lineChart", "areaChart"):
            draw_lines(canvas, plot, plot_series, count, position, value_pos, zero, box, kind, labels)
        elif kind == "scatterChart" and x_pos is not None:
            draw_scatter(canvas, plot_series, value_pos, x_pos)
        elif kind == "bubbleChart" and x_pos is not None:
            draw_bubbles(canvas, plot, plot_series, value_pos, x_pos, min(box[2] - box[0], box[3] - box[1]))


class CategoryLabels:
    """The category labels of a plot: as they are, wrapped at spaces or turned to fit their slots."""

    def __init__(
        self, draw: Draw, texts: list[str], face: FreeTypeFont, turn: float | None, room: float | None
    ) -> None:
        self.texts, self.face = texts, face
        self.lines = [[text] for text in texts]
        self.widest = max([draw.textlength(text, font=face) for text in texts] + [1])
        if room is not None:
            # labels too wide for their slots are wrapped at spaces, else turned, as office charts do
            turn = 0.0
            if self.widest > room and len(texts) > 1:
                wrapped = [wrap_words(draw, text, face, room * 0.9) for text in texts]
                if max(len(lines) for lines in wrapped) <= 3 and all(
                        draw.textlength(line, font=face) <= room for lines in wrapped for line in lines):
                    self.lines = wrapped
                else:
                    turn = -45.0
        self.turn = turn or 0.0
        self.slant = math.radians(abs(self.turn))
        if not self.turn:
            self.widest = max(draw.textlength(line, font=face) for lines in self.lines for line in lines + [""])
        rows = max(len(lines) for lines in self.lines) if self.lines else 1
        size = face.size
        self.height = (self.widest * math.sin(self.slant) + size * 1.2 * rows * math.cos(self.slant)) + size * 0.4

    def draw(
        self, canvas: Canvas, position: CategorySlots, edge: float, horizontal: bool, box: Rect, look: Look,
        skip: str | None, upwards: bool = False,
    ) -> None:
        """Draw the labels along the axis at ``edge`` (an x for bars, a y for columns; under it, or
        over it when ``upwards``), every n-th where they would crowd each other (or as c:tickLblSkip says)."""
        left, _, _, bottom = box
        size = self.face.size
        # turned labels need a line's height of room each, level ones their width
        need = size * 1.1 / math.sin(self.slant) if self.slant > 0.2 else self.widest
        every = int(skip) if skip and skip.isdigit() and int(skip) > 0 else (
            1 if horizontal else max(1, math.ceil(need / max(1.0, position.slot))))
        for i, text in enumerate(self.texts):
            if i % every or not text:
                continue
            centre = position.centre(i)
            if horizontal:
                canvas.draw.text((edge - size * 0.3, bottom - centre), text, font=self.face, fill=look.axis_label,
                                 anchor="rm")
            elif self.turn:
                turned_text(canvas, (left + centre, edge + size * 0.3), text, self.face, look.axis_label, self.turn)
            else:
                rows = len(self.lines[i])
                for row, line in enumerate(self.lines[i]):
                    y = edge - size * (0.3 + 1.2 * (rows - 1 - row)) if upwards else edge + size * (0.3 + 1.2 * row)
                    canvas.draw.text((left + centre, y), line, font=self.face, fill=look.axis_label,
                                     anchor="md" if upwards else "ma")


def _crossing(cat_ax: Element | None, v_min: float, v_max: float) -> float:
    """The value at which the category axis crosses the value axis (c:crosses, c:crossesAt)."""
    at = attr(cat_ax, "crossesAt")
    if at is not None:
        try:
            return float(at)
        except ValueError:
            pass
    crosses = attr(cat_ax, "crosses", "autoZero")
    return v_max if crosses == "max" else v_min if crosses == "min" else min(max(0.0, v_min), v_max)


def axis_format(axis: Element | None, source: str | None) -> str | None:
    """The number format code of an axis' labels: its own, or ``source`` (the first series') where
    it is linked to the source or sets none."""
    num_fmt = child(axis, "numFmt")
    if num_fmt is None or num_fmt.get("sourceLinked") in ("1", "true"):
        return source
    return num_fmt.get("formatCode")


def axis_text(
    canvas: Canvas, axis: Element | None, text_pt: float, family: str | None
) -> tuple[FreeTypeFont, float | None]:
    """(font, turn in degrees or None) of an axis's tick labels: its own font, size, boldness and
    rotation (c:txPr), else the chart's; None where the axis leaves the turn to the chart."""
    tx_pr = child(axis, "txPr")
    bold = next((r.get("b") for r in tx_pr.iter("{*}defRPr") if r.get("b")), "0") if tx_pr is not None else "0"
    face = font(typeface(canvas, tx_pr, family), bold in ("1", "true"), False, False,
                text_px(canvas, size_pt(tx_pr, text_pt)))
    rot = path(tx_pr, "bodyPr")
    rot = rot.get("rot") if rot is not None else None
    try:
        turn = max(-90.0, min(90.0, int(rot) / 60000)) if rot is not None else None
    except ValueError:
        turn = None
    if rot is not None and rot == "-60000000":  # office's "turn as needed"
        turn = None
    return face, turn


def turned_text(canvas: Canvas, at: Point, text: str, face: FreeTypeFont, colour: RGB, turn: float) -> None:
    """A category label turned by ``turn`` degrees (clockwise), hanging from the point ``at``
    below its tick: a label turned up ends there, one turned down starts there."""
    width = max(1, round(canvas.draw.textlength(text, font=face)))
    height = round(face.size * 1.3)
    mask = Image.new("L", (width, height), 0)
    ImageDraw.Draw(mask).text((0, height / 2), text, font=face, fill=255, anchor="lm")
    turned = mask.rotate(-turn, resample=Image.Resampling.BICUBIC, expand=True)
    # the end (turned up) or the start (turned down) of the text's middle line, after turning
    dx = width / 2 if turn < 0 else -width / 2
    angle = math.radians(turn)
    px = turned.width / 2 + dx * math.cos(angle)
    py = turned.height / 2 + dx * math.sin(angle)
    x, y = round(at[0] - px), round(at[1] + face.size * 0.5 * math.cos(angle) - py)
    canvas.image.paste(colour, (x, y, x + turned.width, y + turned.height), turned)


def paint_plot_area(canvas: Canvas, plot_area: Element, box: Rect | list[float], scope: Scope) -> None:
    """The plot area's own fill and outline (c:plotArea/c:spPr) over ``box``."""
    sp_pr = child(plot_area, "spPr")
    if sp_pr is None:
        return
    x0, y0, x1, y1 = (round(v) for v in box)
    fill = fill_of(canvas, sp_pr, scope)
    if fill is not NO_FILL and fill is not NOT_SET:
        paint_box(canvas, (x0, y0, x1, y1), fill)
    outline = line_of(canvas, [sp_pr], None, canvas.px_per_emu)
    if outline is not None:
        stroke(canvas, [(x0, y0), (x1 - 1, y0), (x1 - 1, y1 - 1), (x0, y1 - 1)], outline, closed=True)
