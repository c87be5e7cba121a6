"""Charts on axes (bar, line, area, scatter, bubble): value range, ticks, gridlines, axis labels."""

import math

from PIL import Image, ImageDraw

from ..base import child, children, path
from ..paint import fill_of, line_of, paint_box, stroke
from ..text import font
from .data import attr, categories_of, nice_scale, plot_kind, truthy
from .formats import value_text
from .look import size_pt, text_px, wrap_words
from .plots import draw_bars, draw_bubbles, draw_lines, draw_scatter


def draw_axes_chart(canvas, plot_area, plots, series, area, inner, text_pt, look, labels, scope):
    """Draw a chart on axes in ``area`` (axis labels included), or with its plot exactly on ``inner``."""
    draw = canvas.draw
    first = plots[0]
    horizontal = plot_kind(first) == "barChart" and attr(first, "barDir", "col") == "bar"
    scatter = plot_kind(first) in ("scatterChart", "bubbleChart")
    grouping = attr(first, "grouping", "clustered" if plot_kind(first) == "barChart" else "standard")
    stacked = grouping in ("stacked", "percentStacked")
    percent = grouping == "percentStacked"
    categories = categories_of(series)
    count = max([len(s.values) for s in series] + [len(categories)] + [1])
    count = max(count, max([max(s.values) + 1 for s in series if s.values] + [0]))

    # value range
    if stacked:
        tops, bottoms = [0.0] * count, [0.0] * count
        sums = [sum(abs(s.values.get(i, 0.0)) for s in series) or 1.0 for i in range(count)]
        for s in series:
            for i, v in s.values.items():
                v = v / sums[i] if percent else v
                if v >= 0:
                    tops[i] += v
                else:
                    bottoms[i] += v
        low, high = min(bottoms), max(tops)
    else:
        numbers = [v for s in series for v in s.values.values()] or [0.0]
        low, high = min(numbers), max(numbers)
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
    scaling = child(val_ax, "scaling")
    value_reversed = attr(scaling, "orientation", "minMax") == "maxMin"
    cat_reversed = attr(child(cat_ax, "scaling"), "orientation", "minMax") == "maxMin"
    show_values = not truthy(val_ax, "delete") and attr(val_ax, "tickLblPos", "nextTo") != "none"
    show_categories = not truthy(cat_ax, "delete") and attr(cat_ax, "tickLblPos", "nextTo") != "none"
    mid_category = attr(val_ax, "crossBetween", "midCat" if plot_kind(first) == "areaChart" else "between") == "midCat"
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
    ticks = []
    t = v_min
    while t <= v_max + step * 1e-6:
        ticks.append(t)
        t += step

    x_range = None
    if scatter:
        xs = [x for s in series for x in (s.xs.values() if s.xs else range(1, len(s.values) + 1))] or [0.0]
        x_range = nice_scale(min(xs), max(xs))

    # room for tick labels
    face, turn = axis_text(canvas, val_ax, text_pt)
    cat_face, cat_turn = axis_text(canvas, cat_ax, text_pt)
    size, cat_size = face.size, cat_face.size
    value_code = axis_format(val_ax, series[0].value_format if series else None)
    value_labels = [value_text(t, value_code, percent) for t in ticks] if show_values else [""] * len(ticks)
    label_w = max(draw.textlength(text, font=face) for text in value_labels) + size * 0.5
    cat_texts = [categories.get(i, str(i + 1)) for i in range(count)] if show_categories else [""] * count
    widest = max([draw.textlength(text, font=cat_face) for text in cat_texts] + [1])
    cat_w = widest + cat_size * 0.5
    left, top, right, bottom = inner or area
    cat_lines = [[text] for text in cat_texts]
    if not horizontal and not scatter and show_categories and cat_turn is None:
        # labels too wide for their slots are wrapped at spaces, else turned, as office charts do
        room = (right - left - (label_w if show_values and not inner else 0)) / count
        cat_turn = 0.0
        if widest > room and count > 1:
            wrapped = [wrap_words(draw, text, cat_face, room * 0.9) for text in cat_texts]
            if max(len(lines) for lines in wrapped) <= 3 and all(
                    draw.textlength(line, font=cat_face) <= room for lines in wrapped for line in lines):
                cat_lines = wrapped
            else:
                cat_turn = -45.0
    cat_turn = cat_turn or 0.0
    slant = math.radians(abs(cat_turn))
    if not cat_turn:
        widest = max(draw.textlength(line, font=cat_face) for lines in cat_lines for line in lines + [""])
    rows = max(len(lines) for lines in cat_lines) if cat_lines else 1
    cat_h = (widest * math.sin(slant) + cat_size * 1.2 * rows * math.cos(slant)) + cat_size * 0.4
    # category labels next to their axis stand along it where it crosses the values inside the plot
    cross = _crossing(cat_ax, v_min, v_max)
    at_cross = not scatter and attr(cat_ax, "tickLblPos", "nextTo") == "nextTo" and v_min < cross < v_max
    if not inner:
        if horizontal:
            left += min(cat_w, (right - left) * 0.4) if show_categories and not at_cross else 0
            bottom -= size * 1.6 if show_values else 0
        else:
            left += label_w if show_values else 0
            bottom -= min(cat_h, (bottom - top) * 0.45) if (show_categories and not at_cross) or scatter else 0
    if right - left < 4 or bottom - top < 4:
        return
    paint_plot_area(canvas, plot_area, (left, top, right, bottom), scope)

    def value_pos(v):
        frac = (v - v_min) / (v_max - v_min)
        if value_reversed:
            frac = 1 - frac
        return left + frac * (right - left) if horizontal else bottom - frac * (bottom - top)

    # Side by side, value labels need room: a coarser major unit, as office charts choose one.
    explicit_unit = attr(val_ax, "majorUnit") is not None
    explicit_max = attr(scaling, "max") is not None
    while horizontal and show_values and not explicit_unit and len(ticks) > 2:
        spacing = (right - left) / (len(ticks) - 1)
        if max(draw.textlength(text, font=face) for text in value_labels) * 1.2 <= spacing:
            break
        digits = step / 10 ** math.floor(math.log10(step))
        step *= 2.5 if round(digits) == 2 else 2
        if not explicit_max:
            v_max = math.ceil(v_max / step - 1e-9) * step
        ticks = [v_min + step * i for i in range(int(round((v_max - v_min) / step)) + 1)]
        value_labels = [value_text(t, value_code, percent) for t in ticks]

    # gridlines and value labels
    gridlines = look.grid if val_ax is not None and child(val_ax, "majorGridlines") is not None else None
    for t, text in zip(ticks, value_labels):
        p = value_pos(t)
        if horizontal:
            if gridlines:
                draw.line([(p, top), (p, bottom)], fill=gridlines[0], width=gridlines[1])
            draw.text((p, bottom + size * 0.3), text, font=face, fill=look.axis_label, anchor="ma")
        else:
            if gridlines:
                draw.line([(left, p), (right, p)], fill=gridlines[0], width=gridlines[1])
            draw.text((left - size * 0.3, p), text, font=face, fill=look.axis_label, anchor="rm")

    slot = ((bottom - top) if horizontal else (right - left)) / count
    position = CategorySlots(count, slot, cat_reversed, mid_category and not horizontal)
    if scatter:
        xr = x_range

        def x_pos(x):
            return left + (x - xr[0]) / (xr[1] - xr[0]) * (right - left)

        x_ticks = []
        t = xr[0]
        while t <= xr[1] + xr[2] * 1e-6:
            x_ticks.append(t)
            t += xr[2]
        spacing = (right - left) / max(1, len(x_ticks) - 1)
        x_code = axis_format(cat_ax, None)
        widest_x = max(draw.textlength(value_text(t, x_code), font=cat_face) for t in x_ticks)
        every = max(1, math.ceil(widest_x * 1.2 / spacing))
        for index, t in enumerate(x_ticks):
            if index % every == 0:
                draw.text((x_pos(t), bottom + cat_size * 0.3), value_text(t, x_code), font=cat_face,
                          fill=look.axis_label, anchor="ma")
    else:
        # turned labels need a line's height of room each, level ones their width
        need = cat_size * 1.1 / math.sin(slant) if slant > 0.2 else widest
        skip = attr(cat_ax, "tickLblSkip")
        every = int(skip) if skip and skip.isdigit() and int(skip) > 0 else (
            1 if horizontal else max(1, math.ceil(need / max(1.0, slot))))
        for i, text in enumerate(cat_texts):
            if i % every or not text:
                continue
            centre = position.centre(i)
            edge = value_pos(cross) if at_cross else left if horizontal else bottom
            if horizontal:
                draw.text((edge - cat_size * 0.3, bottom - centre), text, font=cat_face, fill=look.axis_label,
                          anchor="rm")
            elif cat_turn:
                turned_text(canvas, (left + centre, edge + cat_size * 0.3), text, cat_face, look.axis_label, cat_turn)
            else:
                for row, line in enumerate(cat_lines[i]):
                    draw.text((left + centre, edge + cat_size * (0.3 + 1.2 * row)), line, font=cat_face,
                              fill=look.axis_label, anchor="ma")

    zero = value_pos(min(max(0.0, v_min), v_max))
    offset = 0
    for plot in plots:
        plot_series = series[offset : offset + len(children(plot, "ser"))]
        offset += len(plot_series)
        kind = plot_kind(plot)
        if kind == "barChart":
            draw_bars(canvas, plot, plot_series, count, position, value_pos, zero, horizontal,
                      (left, top, right, bottom), labels)
        elif kind in ("lineChart", "areaChart"):
            draw_lines(canvas, plot, plot_series, count, position, value_pos, zero, (left, top, right, bottom),
                       kind, labels)
        elif kind == "scatterChart":
            draw_scatter(canvas, plot_series, value_pos, x_pos)
        elif kind == "bubbleChart":
            draw_bubbles(canvas, plot, plot_series, value_pos, x_pos, min(right - left, bottom - top))
    # axis lines: the category axis through zero, the value axis along the plot's edge
    if look.axis is not None:
        colour, width = look.axis
        if horizontal:
            draw.line([(zero, top), (zero, bottom)], fill=colour, width=width)
            draw.line([(left, bottom), (right, bottom)], fill=colour, width=width)
        else:
            draw.line([(left, zero), (right, zero)], fill=colour, width=width)
            draw.line([(left, top), (left, bottom)], fill=colour, width=width)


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


def axis_text(canvas, axis, text_pt):
    """(font, turn in degrees or None) of an axis's tick labels: its own size, boldness and
    rotation (c:txPr), else the chart's size; None where the axis leaves the turn to the chart."""
    tx_pr = child(axis, "txPr")
    bold = next((r.get("b") for r in tx_pr.iter("{*}defRPr") if r.get("b")), "0") if tx_pr is not None else "0"
    face = font(canvas.theme.font_name(None), bold in ("1", "true"), False, False,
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
    if fill not in (None, ...):
        paint_box(canvas, (x0, y0, x1, y1), fill)
    outline = line_of(canvas, [sp_pr], None, canvas.px_per_emu)
    if outline is not None:
        stroke(canvas, [(x0, y0), (x1 - 1, y0), (x1 - 1, y1 - 1), (x0, y1 - 1)], outline, closed=True)
