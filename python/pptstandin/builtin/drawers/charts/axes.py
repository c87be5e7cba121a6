"""Charts on axes (bar, line, area, scatter, bubble): value range, ticks, gridlines, axis labels."""

import math

from PIL import Image, ImageDraw

from pptstandin.builtin.drawers.charts.data import FLAT, attr, categories_of, nice_scale, plot_kind, truthy
from pptstandin.builtin.drawers.charts.formats import value_text
from pptstandin.builtin.drawers.charts.look import DEFAULT_MINOR_RULE, rule, size_pt, text_px, typeface, wrap_words
from pptstandin.builtin.drawers.charts.plots import draw_bars, draw_bubbles, draw_lines, draw_scatter
from pptstandin.builtin.ooxml.fills import NO_FILL, NOT_SET, fill_of
from pptstandin.builtin.ooxml.lines import line_of
from pptstandin.builtin.ooxml.xml import EMU_PER_POINT, child, children, local, path
from pptstandin.builtin.paint.fills import paint_box
from pptstandin.builtin.paint.strokes import stroke
from pptstandin.builtin.text.body import font


def draw_axes_chart(canvas, plot_area, plots, series, area, inner, text_pt, look, labels, scope):
    """Draw a chart on axes in ``area`` (axis labels included), or with its plot exactly on ``inner``."""
    draw = canvas.draw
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
    others = _secondary_plots(plot_area, plots, series, val_ax) if not scatter else {}
    primary = [s for s in series if not any(s in group for _, group in others.values())] or series
    low, high = _data_range(primary, count, grouping in ("stacked", "percentStacked"), percent)
    scaling = child(val_ax, "scaling")
    show_values = not truthy(val_ax, "delete") and attr(val_ax, "tickLblPos", "nextTo") != "none"
    show_categories = not truthy(cat_ax, "delete") and attr(cat_ax, "tickLblPos", "nextTo") != "none"
    mid_category = attr(val_ax, "crossBetween", "midCat" if plot_kind(first) == "areaChart" else "between") == "midCat"
    v_min, v_max, step = _value_scale(val_ax, low, high, percent)

    # room for tick labels
    face, _ = axis_text(canvas, val_ax, text_pt, look.family)
    cat_face, cat_turn = axis_text(canvas, cat_ax, text_pt, look.family)
    size, cat_size = face.size, cat_face.size
    value_code = axis_format(val_ax, series[0].value_format if series else None)
    value_labels = [value_text(t, value_code, percent) for t in _ticks(v_min, v_max, step)] if show_values else []
    label_w = max([draw.textlength(text, font=face) for text in value_labels] + [0]) + size * 0.5
    cat_texts = [categories.get(i, str(i + 1)) for i in range(count)] if show_categories else [""] * count
    left, top, right, bottom = inner or area
    wrap = not horizontal and not scatter and show_categories and cat_turn is None
    room = (right - left - (label_w if show_values and not inner else 0)) / count
    cats = CategoryLabels(draw, cat_texts, cat_face, cat_turn, room if wrap else None)
    # category labels next to their axis stand along it where it crosses the values inside the plot
    cross = _crossing(cat_ax, v_min, v_max)
    at_cross = not scatter and attr(cat_ax, "tickLblPos", "nextTo") == "nextTo" and v_min < cross < v_max
    if not inner:
        if horizontal:
            left += min(cats.widest + cat_size * 0.5, (right - left) * 0.4) if show_categories and not at_cross else 0
            bottom -= size * 1.6 if show_values else 0
        else:
            left += label_w if show_values else 0
            bottom -= min(cats.height, (bottom - top) * 0.45) if (show_categories and not at_cross) or scatter else 0
    seconds = [_SecondScale(canvas, axis, group, count, text_pt, look.family) for axis, group in others.values()]
    room = sum(second.room(horizontal) for second in seconds) if not inner else 0
    top, right = (top + room, right) if horizontal else (top, right - room)
    if right - left < 4 or bottom - top < 4:
        return
    paint_plot_area(canvas, plot_area, (left, top, right, bottom), scope)
    if any(local(plot) in FLAT for plot in plots):
        left, top, right, bottom = front_face(plot_area, (left, top, right, bottom))
    box = (left, top, right, bottom)
    if show_values and attr(val_ax, "majorUnit") is None:
        # value labels need room, side by side their width, one over another about two lines:
        # a coarser major unit where the axis is short, as office charts choose one
        length = right - left if horizontal else bottom - top
        v_max, step = _coarser(draw, face, (v_min, v_max, step), length, value_code, percent,
                               attr(scaling, "max") is not None, horizontal)
    scale = ValueScale(v_min, v_max, attr(scaling, "orientation", "minMax") == "maxMin", horizontal, box)
    _value_labels(canvas, val_ax, scale, step, face, value_code, show_values, percent, look)

    slot = ((bottom - top) if horizontal else (right - left)) / count
    cat_reversed = attr(child(cat_ax, "scaling"), "orientation", "minMax") == "maxMin"
    position = CategorySlots(count, slot, cat_reversed, mid_category and not horizontal)
    x_pos = _x_labels(canvas, series, cat_ax, cat_face, box, look) if scatter else None
    zero = scale.pos(min(max(0.0, v_min), v_max))
    scales = {id(plot): second.draw(canvas, box, horizontal, look) for second in seconds for plot in second.plots}
    _series(canvas, plots, series, count, position, (scale.pos, zero), scales, x_pos, horizontal, box, labels)
    if not scatter:  # over the series: labels at a crossing inside the plot stand over the bars
        edge = scale.pos(cross) if at_cross else left if horizontal else bottom
        # at a crossing, on the side of the lower values (above it when the values run downwards)
        upwards = at_cross and not horizontal and scale.reversed
        cats.draw(canvas, position, edge, horizontal, box, look, attr(cat_ax, "tickLblSkip"), upwards)
    _axis_lines(canvas, val_ax, cat_ax, scale, step, position if not scatter else None, zero)


def _axis_lines(canvas, val_ax, cat_ax, scale, step, position, zero):
    """Both axes' lines, each in its own line (none where deleted or unlined), with their major tick
    marks: the category axis through zero (its ticks between the categories, none for scatter
    charts: ``position`` None), the value axis along the plot's edge."""
    left, top, right, bottom = scale.box
    horizontal = scale.horizontal
    value_line = None if truthy(val_ax, "delete") else rule(canvas, val_ax)
    category_line = None if truthy(cat_ax, "delete") else rule(canvas, cat_ax)
    if category_line is not None:
        ends = [(zero, top), (zero, bottom)] if horizontal else [(left, zero), (right, zero)]
        canvas.draw.line(ends, fill=category_line[0], width=category_line[1])
        if position is not None:
            count = position.count
            slots = [position.centre(i) for i in range(count)] if position.on_edges and count > 1 else \
                [position.slot * k for k in range(count + 1)]
            along = [bottom - p for p in slots] if horizontal else [left + p for p in slots]
            _tick_marks(canvas, attr(cat_ax, "majorTickMark", "cross"), along, zero, horizontal, category_line)
    if value_line is not None:
        ends = [(left, bottom), (right, bottom)] if horizontal else [(left, top), (left, bottom)]
        canvas.draw.line(ends, fill=value_line[0], width=value_line[1])
        values = [scale.pos(t) for t in _ticks(scale.min, scale.max, step)]
        _tick_marks(canvas, attr(val_ax, "majorTickMark", "cross"), values, bottom if horizontal else left,
                    not horizontal, value_line)


def _tick_marks(canvas, kind, places, at, across_x, rule_):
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


def front_face(plot_area, box):
    """The front of a 3-D plot drawn flat: ``box`` less the room its depth takes up and to the
    right when it is seen in perspective (c:view3D: right-angle axes off; depth, turns about the
    x and y axes). Seen at right angles the depth is a narrow band and the front keeps the box."""
    view = child(plot_area.getparent(), "view3D")
    if truthy(view, "rAngAx", True):
        return box

    def number(name, default):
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


def _value_axis_of(plot_area, plot):
    """The value axis a plot names among its c:axId, or None."""
    ids = {attr_id.get("val") for attr_id in children(plot, "axId")}
    return next((axis for axis in children(plot_area, "valAx") if attr(axis, "axId") in ids), None)


class _Group(list):
    """The series of the plots on one second value axis; ``plots`` holds the plots."""

    def __init__(self):
        super().__init__()
        self.plots = []


def _secondary_plots(plot_area, plots, series, main_axis):
    """{id(axis): (axis, series group)} of the plots whose value axis is not ``main_axis``."""
    groups, offset = {}, 0
    for plot in plots:
        plot_series = series[offset : offset + len(children(plot, "ser"))]
        offset += len(plot_series)
        axis = _value_axis_of(plot_area, plot)
        if axis is None or axis is main_axis:
            continue
        group = groups.setdefault(id(axis), (axis, _Group()))[1]
        group.plots.append(plot)
        group.extend(plot_series)
    return groups


class _SecondScale:
    """A second value axis: its scale over its plots' series, labels at the plot's other side."""

    def __init__(self, canvas, axis, group, count, text_pt, family):
        first = group.plots[0]
        grouping = attr(first, "grouping", "clustered" if plot_kind(first) == "barChart" else "standard")
        self.percent = grouping == "percentStacked"
        low, high = _data_range(group, count, grouping in ("stacked", "percentStacked"), self.percent)
        self.axis, self.plots = axis, group.plots
        self.min, self.max, self.step = _value_scale(axis, low, high, self.percent)
        self.face, _ = axis_text(canvas, axis, text_pt, family)
        self.code = axis_format(axis, group[0].value_format if group else None)
        self.shown = not truthy(axis, "delete") and attr(axis, "tickLblPos", "nextTo") != "none"
        self.widest = max([canvas.draw.textlength(value_text(t, self.code, self.percent), font=self.face)
                           for t in _ticks(self.min, self.max, self.step)] + [0]) if self.shown else 0

    def room(self, horizontal):
        """Pixels its labels take beside the plot."""
        if not self.shown:
            return 0
        return self.face.size * 1.6 if horizontal else self.widest + self.face.size * 0.5

    def draw(self, canvas, box, horizontal, look):
        """Draw its labels beside ``box`` (right of it, or over it for bars); (position, zero) of its scale."""
        reversed_ = attr(child(self.axis, "scaling"), "orientation", "minMax") == "maxMin"
        scale = ValueScale(self.min, self.max, reversed_, horizontal, box)
        left, top, right, bottom = box
        for t in _ticks(self.min, self.max, self.step) if self.shown else ():
            p, text = scale.pos(t), value_text(t, self.code, self.percent)
            at, anchor = ((p, top - self.face.size * 0.3), "md") if horizontal else \
                ((right + self.face.size * 0.3, p), "lm")
            canvas.draw.text(at, text, font=self.face, fill=look.axis_label, anchor=anchor)
        return scale.pos, scale.pos(min(max(0.0, self.min), self.max))


def _data_range(series, count, stacked, percent):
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


def _chart_axes(plot_area, scatter):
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


def _value_scale(val_ax, low, high, percent):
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
    return v_min, v_max, step


def _ticks(v_min, v_max, step):
    ticks = []
    t = v_min
    while t <= v_max + step * 1e-6:
        ticks.append(t)
        t += step
    return ticks


def _coarser(draw, face, scale, length, code, percent, fixed_max, side_by_side):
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


class ValueScale:
    """Where a value lies along the value axis of the plot ``box``, in pixels."""

    def __init__(self, v_min, v_max, reversed_, horizontal, box):
        self.min, self.max, self.reversed, self.horizontal, self.box = v_min, v_max, reversed_, horizontal, box

    def pos(self, v):
        left, top, right, bottom = self.box
        frac = (v - self.min) / (self.max - self.min)
        if self.reversed:
            frac = 1 - frac
        return left + frac * (right - left) if self.horizontal else bottom - frac * (bottom - top)


def _value_labels(canvas, val_ax, scale, step, face, code, show, percent, look):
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
            draw.line(ends, fill=minor[0], width=minor[1])
    gridlines = look.grid if val_ax is not None and child(val_ax, "majorGridlines") is not None else None
    for t in _ticks(scale.min, scale.max, step):
        p = scale.pos(t)
        text = value_text(t, code, percent) if show else ""
        if scale.horizontal:
            if gridlines:
                draw.line([(p, top), (p, bottom)], fill=gridlines[0], width=gridlines[1])
            draw.text((p, bottom + face.size * 0.3), text, font=face, fill=look.axis_label, anchor="ma")
        else:
            if gridlines:
                draw.line([(left, p), (right, p)], fill=gridlines[0], width=gridlines[1])
            draw.text((left - face.size * 0.3, p), text, font=face, fill=look.axis_label, anchor="rm")


def _x_labels(canvas, series, x_ax, face, box, look):
    """A scatter chart's x labels under the plot; returns where an x value lies, in pixels."""
    left, _, right, bottom = box
    xs = [x for s in series for x in (s.xs.values() if s.xs else range(1, len(s.values) + 1))] or [0.0]
    low, high, step = nice_scale(min(xs), max(xs))

    def x_pos(x):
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


def _series(canvas, plots, series, count, position, main, scales, x_pos, horizontal, box, labels):
    """Each plot's series, in the order the plots come, on the main value scale (position, zero)
    or the one of its own axis in ``scales``."""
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

    def __init__(self, draw, texts, face, turn, room):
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

    def draw(self, canvas, position, edge, horizontal, box, look, skip, upwards=False):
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


def _crossing(cat_ax, v_min, v_max):
    """The value at which the category axis crosses the value axis (c:crosses, c:crossesAt)."""
    at = attr(cat_ax, "crossesAt")
    if at is not None:
        try:
            return float(at)
        except ValueError:
            pass
    crosses = attr(cat_ax, "crosses", "autoZero")
    return v_max if crosses == "max" else v_min if crosses == "min" else min(max(0.0, v_min), v_max)


class CategorySlots:
    """Where category i sits along the category axis (offsets from the axis start)."""

    def __init__(self, count, slot, reversed_, on_edges):
        self.count, self.slot, self.reversed, self.on_edges = count, slot, reversed_, on_edges

    def index(self, i):
        return self.count - 1 - i if self.reversed else i

    def start(self, i):
        return self.slot * self.index(i)

    def centre(self, i):
        if self.on_edges and self.count > 1:
            return self.slot * self.count * self.index(i) / (self.count - 1)
        return self.slot * (self.index(i) + 0.5)


def axis_format(axis, source):
    """The number format code of an axis' labels: its own, or ``source`` (the first series') where
    it is linked to the source or sets none."""
    num_fmt = child(axis, "numFmt")
    if num_fmt is None or num_fmt.get("sourceLinked") in ("1", "true"):
        return source
    return num_fmt.get("formatCode")


def axis_text(canvas, axis, text_pt, family):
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


def turned_text(canvas, at, text, face, colour, turn):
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


def paint_plot_area(canvas, plot_area, box, scope):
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
