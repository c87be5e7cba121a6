"""Charts drawn from the chart part's own data: bar/column (clustered, stacked, 100%), line,
area, pie/doughnut, scatter, bubble and radar charts (3-D ones drawn flat), with the title,
the axes, the gridlines, the legend and data labels. Other chart types are drawn as a
framed box holding the chart's title."""

import datetime
import math
import re

from lxml import etree

from . import drawer
from .base import EMU_PER_POINT, child, children, first_colour, local, path, r_id
from .frames import frame_place, framed_box
from .paint import Line, fill_of, line_of, paint_polygon, solid, stroke
from .text import font

_DRAWN = (
    "barChart", "lineChart", "areaChart", "pieChart", "doughnutChart", "scatterChart", "bubbleChart", "radarChart",
)
# 3-D charts are drawn as their flat counterparts.
_FLAT = {"bar3DChart": "barChart", "line3DChart": "lineChart", "area3DChart": "areaChart", "pie3DChart": "pieChart"}


class _Look:
    """Colours and widths of a chart's text, axis lines and gridlines: the chart's own, else defaults."""

    def __init__(self, canvas, space, plot_area):
        self.label = _text_colour(canvas, child(space, "txPr")) or canvas.theme.text_colour
        self.title = _text_colour(canvas, path(space, "chart", "title")) or self.label
        axes = [item for item in plot_area if isinstance(item.tag, str) and local(item).endswith("Ax")]
        self.grid = _rule(canvas, next((child(ax, "majorGridlines") for ax in axes
                                        if child(ax, "majorGridlines") is not None), None))
        self.axis = _rule(canvas, axes[0] if axes else None)
        self.axis_label = next((c for c in (_text_colour(canvas, child(ax, "txPr")) for ax in axes) if c), self.label)


def _text_colour(canvas, element):
    """The first solid text colour a chart element's text properties set, or None."""
    if element is None:
        return None
    for fill in element.iter("{*}solidFill"):
        parent = fill.getparent()
        if parent is not None and local(parent) in ("defRPr", "rPr"):
            return canvas.theme.colour(first_colour(fill))
    return None


def _rule(canvas, element):
    """(colour, width px) of an axis or gridline element's line; None when it has no line."""
    ln = path(element, "spPr", "ln")
    width = int(ln.get("w")) if ln is not None and ln.get("w") else DEFAULT_RULE_EMU
    colour = DEFAULT_RULE
    if ln is not None:
        found = fill_of(canvas, ln)
        if found is None:
            return None
        if found is not ...:
            colour = found.average
    pixels = width * canvas.px_per_emu
    if pixels < 1:  # a rule thinner than a pixel: one pixel, lighter by as much
        colour = tuple(round(255 - (255 - c) * pixels) for c in colour)
    return colour, max(1, round(pixels))


def _kind(plot):
    name = local(plot)
    return _FLAT.get(name, name)
# Lines of axes and gridlines that do not set their own: grey, 0.75 pt.
DEFAULT_RULE = (134, 134, 134)
DEFAULT_RULE_EMU = 9525
DEFAULT_TEXT_PT = 10
DEFAULT_LINE_EMU = 28575


def _values(element):
    """{index: value} of a c:val/c:cat/c:xVal/c:yVal/c:tx's cached or literal points."""
    out = {}
    if element is None:
        return out
    for cache in element.iter("{*}numCache", "{*}strCache", "{*}numLit", "{*}strLit", "{*}lvl"):
        for pt in children(cache, "pt"):
            value = child(pt, "v")
            if value is not None and value.text is not None:
                out.setdefault(int(pt.get("idx", "0")), value.text)
        if out:
            break
    vtext = child(element, "v")
    if not out and vtext is not None and vtext.text:
        out[0] = vtext.text
    return out


def _category_texts(element):
    """Category labels of a c:cat: texts as stored, numbers formatted (dates as dates)."""
    texts = _values(element)
    code = None
    if element is not None:
        found = next(element.iter("{*}formatCode"), None)
        code = found.text if found is not None else None
    if code and any(c in code.lower() for c in ("d", "m", "y")) and "General" not in code:
        for idx, text in texts.items():
            try:
                day = datetime.date(1899, 12, 30) + datetime.timedelta(days=int(float(text)))
            except (ValueError, OverflowError):
                continue
            texts[idx] = _date_text(day, code)
    else:
        for idx, text in texts.items():
            try:
                texts[idx] = _label(float(text))
            except ValueError:
                pass
    return texts


_DATE_TOKEN = re.compile(r"yyyy|yy|mmmm|mmm|mm|m|dddd|ddd|dd|d|\[[^\]]*\]|\\.|\"[^\"]*\"|.", re.I)


def _date_text(day, code):
    """A date as a number format code (m/d/yy, d-mmm-yyyy, ...) writes it."""
    out = []
    for token in _DATE_TOKEN.findall(code.split(";")[0]):
        low = token.lower()
        if low == "yyyy":
            out.append(f"{day.year}")
        elif low == "yy":
            out.append(f"{day.year % 100:02d}")
        elif low == "mmmm":
            out.append(day.strftime("%B"))
        elif low == "mmm":
            out.append(day.strftime("%b"))
        elif low == "mm":
            out.append(f"{day.month:02d}")
        elif low == "m":
            out.append(str(day.month))
        elif low in ("dddd", "ddd"):
            out.append(day.strftime("%A" if low == "dddd" else "%a"))
        elif low == "dd":
            out.append(f"{day.day:02d}")
        elif low == "d":
            out.append(str(day.day))
        elif token.startswith("["):
            continue
        elif token.startswith("\\"):
            out.append(token[1:])
        elif token.startswith('"'):
            out.append(token[1:-1])
        else:
            out.append(token)
    return "".join(out)


def _numbers(element):
    out = {}
    for idx, text in _values(element).items():
        try:
            out[idx] = float(text)
        except ValueError:
            continue
    return out


def _attr(element, name, default=None):
    item = child(element, name)
    return item.get("val", default) if item is not None else default


def _truthy(element, name, default=False):
    item = child(element, name)
    if item is None:
        return default
    return item.get("val", "1") in ("1", "true")


class _Series:
    def __init__(self, canvas, ser, order, vary, plot=None):
        self.element = ser
        labels = child(ser, "dLbls")
        if labels is None:
            labels = child(plot, "dLbls")
        shown = labels is not None and not _truthy(labels, "delete")
        self.show_value = shown and _truthy(labels, "showVal")
        self.show_percent = shown and _truthy(labels, "showPercent")
        self.label_position = _attr(labels, "dLblPos") if shown else None
        self.index = int(_attr(ser, "idx", order))
        self.name = " ".join(_values(child(ser, "tx")).values()) or f"Series {order + 1}"
        self.values = _numbers(child(ser, "val") if child(ser, "val") is not None else child(ser, "yVal"))
        self.xs = _numbers(child(ser, "xVal"))
        self.sizes = _numbers(child(ser, "bubbleSize"))
        self.categories = _category_texts(child(ser, "cat"))
        sp_pr = child(ser, "spPr")
        fill = fill_of(canvas, sp_pr)
        if fill not in (None, ...):
            self.fill = fill.average
        else:
            self.fill = None if fill is None else canvas.theme.accent(self.index)
        ln = child(sp_pr, "ln")
        line_fill = fill_of(canvas, ln) if ln is not None else ...
        self.line_colour = (
            None
            if line_fill is None
            else line_fill.average if line_fill is not ... else canvas.theme.accent(self.index)
        )
        self.line_emu = int(ln.get("w")) if ln is not None and ln.get("w") else DEFAULT_LINE_EMU
        self.points = {}  # data point overrides: index -> colour
        for dpt in children(ser, "dPt"):
            found = fill_of(canvas, child(dpt, "spPr"))
            if found not in (None, ...):
                self.points[int(_attr(dpt, "idx", "0"))] = found.average
        self.vary = vary
        self.smooth = _truthy(ser, "smooth", False)
        marker = child(ser, "marker")
        self.marker = _attr(marker, "symbol", "auto") if marker is not None else "auto"
        marker_fill = fill_of(canvas, child(marker, "spPr")) if marker is not None else ...
        self.marker_colour = marker_fill.average if marker_fill not in (None, ...) else None

    def point_colour(self, canvas, index):
        if index in self.points:
            return self.points[index]
        if self.vary:
            return canvas.theme.accent(index)
        return self.fill or self.line_colour or canvas.theme.accent(self.index)


def _nice_scale(low, high, percent=False):
    """Axis minimum, maximum and major unit covering [low, high], as office charts choose them."""
    if percent:
        return (min(0.0, low), max(1.0, high) if high > 0 else 0.0, 0.1 if high - low <= 1 else 0.2)
    if low > 0:
        low = 0.0
    if high < 0:
        high = 0.0
    if high == low:
        high = low + 1.0
    span = high - low
    top_target = high + span * 0.05 if high > 0 else 0.0
    bottom_target = low - span * 0.05 if low < 0 else 0.0
    magnitude = 10 ** math.floor(math.log10(span / 10))
    step = magnitude
    for factor in (1, 2, 5, 10, 20, 50, 100):
        step = factor * magnitude
        if math.ceil(top_target / step - 1e-9) - math.floor(bottom_target / step + 1e-9) <= 10:
            break
    top = math.ceil(top_target / step - 1e-9) * step
    bottom = math.floor(bottom_target / step + 1e-9) * step
    return bottom, top, step


def _label(value, percent=False):
    if percent:
        return f"{round(value * 100)}%"
    if abs(value - round(value)) < 1e-9 * max(1.0, abs(value)):
        return f"{int(round(value)):,}" if abs(value) >= 10000 else str(int(round(value)))
    return f"{value:.6g}"


def _text_pt(element, default):
    """Font size (pt) a chart element's text properties set (c:txPr or a title's runs), else default."""
    if element is None:
        return default
    for rpr in element.iter("{*}defRPr", "{*}rPr"):
        if rpr.get("sz"):
            return int(rpr.get("sz")) / 100
    return default


def _px(canvas, pt):
    return max(6, round(pt * EMU_PER_POINT * canvas.px_per_emu))


def _title_text(chart, series):
    title = child(chart, "title")
    if title is not None:
        runs = [t.text or "" for t in title.iter("{*}t")]
        text = "".join(runs) if runs else " ".join(_values(path(title, "tx", "strRef")).values())
        if text:
            return text, title
        if len(series) == 1:
            return series[0].name, title
        return "Chart Title", title
    if not _truthy(chart, "autoTitleDeleted", False) and len(series) == 1:
        return series[0].name, None
    return None, None


@drawer("chart")
def draw_chart(canvas, element, transform, scope):
    place = frame_place(element, transform)
    if place is None or place.width < 4 or place.height < 4:
        return
    ref = path(element, "graphic", "graphicData", "chart")
    part = scope.related_part(r_id(ref)) if ref is not None else None
    try:
        space = etree.fromstring(part.blob) if part is not None else None
    except etree.XMLSyntaxError:
        space = None
    chart = child(space, "chart")
    plot_area = child(chart, "plotArea")
    if space is not None and space.tag.startswith("{http://schemas.microsoft.com/office/drawing/"):
        # the newer chart kinds (waterfall, treemap, ...): a framed box with the title
        framed_box(canvas, place.box, "".join(t.text or "" for t in path(chart, "title").iter("{*}t"))
                   if path(chart, "title") is not None else None)
        series = next(space.iter("{*}series"), None)
        canvas.leave_out("chart", "drawn as a framed box", series.get("layoutId") if series is not None else "chartex")
        return
    if plot_area is None:
        framed_box(canvas, place.box, "chart")
        canvas.leave_out("chart", "drawn as a framed box", "unreadable")
        return
    plots = [item for item in plot_area if isinstance(item.tag, str) and local(item).endswith("Chart")]
    flat = [local(plot).replace("Chart", "") for plot in plots if local(plot) in _FLAT]
    kinds = [_kind(plot) for plot in plots]
    all_series = []
    for plot in plots:
        # colours vary by point in pies, and in other charts of a single series
        vary = _truthy(plot, "varyColors", False) and (
            _kind(plot) in ("pieChart", "doughnutChart") or len(children(plot, "ser")) == 1
        ) and _kind(plot) not in ("lineChart", "scatterChart", "areaChart", "radarChart")
        for ser in children(plot, "ser"):
            all_series.append(_Series(canvas, ser, len(all_series), vary, plot))

    x0, y0, x1, y1 = place.box
    background = fill_of(canvas, child(space, "spPr"))
    if background not in (None, ...):
        canvas.draw.rectangle((x0, y0, x1 - 1, y1 - 1), fill=background.average)
    outline = line_of(canvas, [child(space, "spPr")], None, canvas.px_per_emu)
    if outline is not None:
        stroke(canvas, [(x0, y0), (x1 - 1, y0), (x1 - 1, y1 - 1), (x0, y1 - 1)], outline, closed=True)
    text_pt = _text_pt(child(space, "txPr"), DEFAULT_TEXT_PT)
    size = _px(canvas, text_pt)
    face = font(canvas.theme.font_name(None), False, False, False, size)
    pad = max(2, round(min(place.width, place.height) * 0.03))
    area = [x0 + pad, y0 + pad, x1 - pad, y1 - pad]

    look = _Look(canvas, space, plot_area)
    title, title_el = _title_text(chart, all_series)
    if title:
        title_size = _px(canvas, _text_pt(title_el, max(text_pt, 18)))
        bold = next((r.get("b") for r in title_el.iter("{*}defRPr", "{*}rPr") if r.get("b")), "1") \
            if title_el is not None else "1"
        title_face = font(canvas.theme.font_name(None), bold in ("1", "true"), False, False, title_size)
        canvas.draw.text(((x0 + x1) / 2, area[1]), title, font=title_face, fill=look.title, anchor="ma")
        area[1] += round(title_size * 1.5)

    if not plots or any(kind not in _DRAWN for kind in kinds):
        framed_box(canvas, place.box)
        undrawn = [kind for kind in kinds if kind not in _DRAWN] or ["no plot"]
        canvas.leave_out("chart", "drawn as a framed box", ", ".join(k.replace("Chart", "") for k in undrawn))
        return

    if flat:
        canvas.leave_out("chart", "drawn flat", ", ".join(flat))
    pie = kinds[0] in ("pieChart", "doughnutChart")
    legend = child(chart, "legend")
    if legend is not None:
        entries = (
            [(text, all_series[0].point_colour(canvas, i)) for i, text in sorted(all_series[0].categories.items())]
            if pie and all_series else [(s.name, s.point_colour(canvas, 0)) for s in all_series]
        )
        _legend(canvas, legend, entries, area, face, size, look)

    labels = []  # data labels (x, y, text, anchor), drawn over the plot at the end
    if pie:
        _pie(canvas, plots[0], all_series[:1], area, labels)
        _draw_labels(canvas, labels, face, look)
        return
    if kinds[0] == "radarChart":
        _radar(canvas, plots[0], all_series, area, face, size, look)
        return
    _axes_chart(canvas, plot_area, plots, all_series, area, face, size, look, labels)
    _draw_labels(canvas, labels, face, look)


def _draw_labels(canvas, labels, face, look):
    for x, y, text, anchor in labels:
        canvas.draw.text((x, y), text, font=face, fill=look.label, anchor=anchor)


def _legend(canvas, legend, entries, area, face, size, look):
    """Draw the legend at its position and shrink ``area`` (in place) by the room it takes,
    unless it lies over the plot."""
    if not entries:
        return
    overlay = _truthy(legend, "overlay", False)
    room = list(area)
    position = _attr(legend, "legendPos", "r")
    swatch = round(size * 0.7)
    gap = round(size * 0.5)
    widths = [canvas.draw.textlength(text, font=face) + swatch + gap for text, _ in entries]
    if position in ("r", "l", "tr"):
        column = max(widths) + gap
        total = len(entries) * size * 1.4
        x = area[2] - column if position != "l" else area[0]
        y = (area[1] + area[3] - total) / 2
        for (text, colour), _ in zip(entries, widths):
            canvas.draw.rectangle((x, y + size * 0.2, x + swatch, y + size * 0.2 + swatch), fill=colour)
            canvas.draw.text((x + swatch + gap / 2, y), text, font=face, fill=look.label)
            y += size * 1.4
        if position == "l":
            room[0] += column + gap
        else:
            room[2] -= column + gap
    else:
        total = sum(widths) + gap * (len(entries) - 1)
        x = (area[0] + area[2] - total) / 2
        y = area[3] - size * 1.3 if position == "b" else area[1]
        for (text, colour), width in zip(entries, widths):
            canvas.draw.rectangle((x, y + size * 0.2, x + swatch, y + size * 0.2 + swatch), fill=colour)
            canvas.draw.text((x + swatch + gap / 2, y), text, font=face, fill=look.label)
            x += width + gap
        if position == "b":
            room[3] -= round(size * 1.6)
        else:
            room[1] += round(size * 1.6)
    if not overlay:
        area[:] = room


def _pie(canvas, plot, series, area, labels):
    if not series:
        return
    ser = series[0]
    values = [(i, v) for i, v in sorted(ser.values.items()) if v > 0]
    total = sum(v for _, v in values)
    if total <= 0:
        return
    w, h = area[2] - area[0], area[3] - area[1]
    radius = max(1, min(w, h) / 2 * 0.92)
    cx, cy = (area[0] + area[2]) / 2, (area[1] + area[3]) / 2
    angle = -90.0 + float(_attr(plot, "firstSliceAng", "0"))
    edge = max(1, round(canvas.px_per_emu * 9525))
    hole = int(_attr(plot, "holeSize", "50")) / 100 * radius if _kind(plot) == "doughnutChart" else 0.0
    for index, value in values:
        sweep = 360.0 * value / total
        steps = max(2, int(sweep / 3))
        turns = [math.radians(angle + sweep * k / steps) for k in range(steps + 1)]
        outer = [(cx + radius * math.cos(t), cy + radius * math.sin(t)) for t in turns]
        inner = [(cx + hole * math.cos(t), cy + hole * math.sin(t)) for t in reversed(turns)] if hole else [(cx, cy)]
        paint_polygon(canvas, outer + inner, solid(ser.point_colour(canvas, index)))
        if ser.show_value or ser.show_percent:
            middle = math.radians(angle + sweep / 2)
            inner_share = hole / radius if hole else 0.3
            reach = radius * (1.12 if ser.label_position == "outEnd" else (1 + inner_share) / 2)
            shown = [_label(value)] if ser.show_value else []
            if ser.show_percent:
                shown.append(f"{round(100 * value / total)}%")
            text = " ".join(shown)
            labels.append((cx + reach * math.cos(middle), cy + reach * math.sin(middle), text, "mm"))
        angle += sweep
    # slices are parted by thin lines of the background, as office charts draw them
    angle = -90.0 + float(_attr(plot, "firstSliceAng", "0"))
    if len(values) > 1:
        for _, value in values:
            rad = math.radians(angle)
            canvas.draw.line([(cx + hole * math.cos(rad), cy + hole * math.sin(rad)),
                              (cx + radius * math.cos(rad), cy + radius * math.sin(rad))],
                             fill=(255, 255, 255), width=edge)
            angle += 360.0 * value / total


def _categories_of(series):
    """{index: label} of the category labels of all series, the first series that names one winning."""
    categories = {}
    for s in series:
        for idx, text in s.categories.items():
            categories.setdefault(idx, text)
    return categories


def _axes_chart(canvas, plot_area, plots, series, area, face, size, look, labels):
    draw = canvas.draw
    first = plots[0]
    horizontal = _kind(first) == "barChart" and _attr(first, "barDir", "col") == "bar"
    scatter = _kind(first) in ("scatterChart", "bubbleChart")
    grouping = _attr(first, "grouping", "clustered" if _kind(first) == "barChart" else "standard")
    stacked = grouping in ("stacked", "percentStacked")
    percent = grouping == "percentStacked"
    categories = _categories_of(series)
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
    val_ax = val_axes[-1] if scatter and val_axes else val_axes[0] if val_axes else None
    cat_ax = child(plot_area, "catAx")
    if cat_ax is None:
        cat_ax = child(plot_area, "dateAx")
    if scatter and len(val_axes) > 1:
        cat_ax = val_axes[0]
    scaling = child(val_ax, "scaling")
    value_reversed = _attr(scaling, "orientation", "minMax") == "maxMin"
    cat_reversed = _attr(child(cat_ax, "scaling"), "orientation", "minMax") == "maxMin"
    show_values = not _truthy(val_ax, "delete") and _attr(val_ax, "tickLblPos", "nextTo") != "none"
    show_categories = not _truthy(cat_ax, "delete") and _attr(cat_ax, "tickLblPos", "nextTo") != "none"
    mid_category = _attr(val_ax, "crossBetween", "midCat" if _kind(first) == "areaChart" else "between") == "midCat"
    v_min, v_max, step = _nice_scale(low, high, percent)
    if _attr(scaling, "min") is not None:
        v_min = float(_attr(scaling, "min"))
    if _attr(scaling, "max") is not None:
        v_max = float(_attr(scaling, "max"))
    if _attr(val_ax, "majorUnit") is not None:
        step = float(_attr(val_ax, "majorUnit")) or step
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
        x_range = _nice_scale(min(xs), max(xs))

    # room for tick labels
    value_labels = [_label(t, percent) for t in ticks] if show_values else [""] * len(ticks)
    label_w = max(draw.textlength(text, font=face) for text in value_labels) + size * 0.5
    cat_texts = [categories.get(i, str(i + 1)) for i in range(count)] if show_categories else [""] * count
    cat_w = max([draw.textlength(text, font=face) for text in cat_texts] + [0]) + size * 0.5
    left, top, right, bottom = area
    if horizontal:
        left += min(cat_w, (right - left) * 0.4) if show_categories else 0
        bottom -= size * 1.6 if show_values else 0
    else:
        left += label_w if show_values else 0
        bottom -= size * 1.6 if show_categories or scatter else 0
    if right - left < 4 or bottom - top < 4:
        return

    def value_pos(v):
        frac = (v - v_min) / (v_max - v_min)
        if value_reversed:
            frac = 1 - frac
        return left + frac * (right - left) if horizontal else bottom - frac * (bottom - top)

    # Side by side, value labels need room: a coarser major unit, as office charts choose one.
    explicit_unit = _attr(val_ax, "majorUnit") is not None
    explicit_max = _attr(scaling, "max") is not None
    while horizontal and show_values and not explicit_unit and len(ticks) > 2:
        spacing = (right - left) / (len(ticks) - 1)
        if max(draw.textlength(text, font=face) for text in value_labels) * 1.2 <= spacing:
            break
        digits = step / 10 ** math.floor(math.log10(step))
        step *= 2.5 if round(digits) == 2 else 2
        if not explicit_max:
            v_max = math.ceil(v_max / step - 1e-9) * step
        ticks = [v_min + step * i for i in range(int(round((v_max - v_min) / step)) + 1)]
        value_labels = [_label(t, percent) for t in ticks]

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
    position = _Categories(count, slot, cat_reversed, mid_category and not horizontal)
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
        every = max(1, math.ceil(max(draw.textlength(_label(t), font=face) for t in x_ticks) * 1.2 / spacing))
        for index, t in enumerate(x_ticks):
            if index % every == 0:
                draw.text((x_pos(t), bottom + size * 0.3), _label(t), font=face, fill=look.axis_label, anchor="ma")
    else:
        widest = max([draw.textlength(text, font=face) for text in cat_texts] + [1])
        every = 1 if horizontal else max(1, math.ceil(widest * 1.1 / max(1.0, slot)))
        for i, text in enumerate(cat_texts):
            if i % every:
                continue
            centre = position.centre(i)
            if horizontal:
                draw.text((left - size * 0.3, bottom - centre), text, font=face, fill=look.axis_label, anchor="rm")
            else:
                draw.text((left + centre, bottom + size * 0.3), text, font=face, fill=look.axis_label, anchor="ma")

    zero = value_pos(min(max(0.0, v_min), v_max))
    offset = 0
    for plot in plots:
        plot_series = series[offset : offset + len(children(plot, "ser"))]
        offset += len(plot_series)
        kind = _kind(plot)
        if kind == "barChart":
            _bars(canvas, plot, plot_series, count, position, value_pos, zero, horizontal, (left, top, right, bottom),
                  labels)
        elif kind in ("lineChart", "areaChart"):
            _lines(canvas, plot, plot_series, count, position, value_pos, zero, (left, top, right, bottom), kind,
                   labels)
        elif kind == "scatterChart":
            _scatter(canvas, plot_series, value_pos, x_pos)
        elif kind == "bubbleChart":
            _bubbles(canvas, plot, plot_series, value_pos, x_pos, min(right - left, bottom - top))
    # axis lines: the category axis through zero, the value axis along the plot's edge
    if look.axis is not None:
        colour, width = look.axis
        if horizontal:
            draw.line([(zero, top), (zero, bottom)], fill=colour, width=width)
            draw.line([(left, bottom), (right, bottom)], fill=colour, width=width)
        else:
            draw.line([(left, zero), (right, zero)], fill=colour, width=width)
            draw.line([(left, top), (left, bottom)], fill=colour, width=width)


class _Categories:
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


def _bars(canvas, plot, series, count, position, value_pos, zero, horizontal, frame, labels):
    left, top, right, bottom = frame
    slot = position.slot
    grouping = _attr(plot, "grouping", "clustered")
    stacked = grouping in ("stacked", "percentStacked")
    percent = grouping == "percentStacked"
    gap = int(_attr(plot, "gapWidth", "150")) / 100
    bars = 1 if stacked or not series else len(series)
    bar = slot / (bars + gap)  # the gap between clusters is measured in bar widths
    group = bar * bars
    sums = [sum(abs(s.values.get(i, 0.0)) for s in series) or 1.0 for i in range(count)]
    pos_top, neg_top = [0.0] * count, [0.0] * count
    for k, s in enumerate(series):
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
                offset = position.start(i) + (slot - group) / 2 + bar * k
            colour = s.point_colour(canvas, i)
            if colour is None:
                continue
            if horizontal:
                y_hi = bottom - offset
                box = (min(a, b), y_hi - bar, max(a, b), y_hi)
            else:
                box = (left + offset, min(a, b), left + offset + bar, max(a, b))
            canvas.draw.rectangle((round(box[0]), round(box[1]), round(box[2]) - 1, round(box[3]) - 1), fill=colour)
            if s.show_value:
                text = _label(v, percent)
                where = s.label_position or ("ctr" if stacked else "outEnd")
                up = s.values[i] >= 0
                if horizontal:
                    # along the bar: its base, middle, inner or outer end
                    base, end = (box[0], box[2]) if up else (box[2], box[0])
                    x = {"inBase": base + (3 if up else -3), "ctr": (base + end) / 2,
                         "inEnd": end - (3 if up else -3)}.get(where, end + (3 if up else -3))
                    anchor = {"inBase": "lm" if up else "rm", "ctr": "mm", "inEnd": "rm" if up else "lm"}.get(
                        where, "lm" if up else "rm")
                    labels.append((x, (box[1] + box[3]) / 2, text, anchor))
                else:
                    base, end = (box[3], box[1]) if up else (box[1], box[3])
                    y = {"inBase": base - (2 if up else -2), "ctr": (base + end) / 2,
                         "inEnd": end + (2 if up else -2)}.get(where, end - (2 if up else -2))
                    anchor = {"inBase": "md" if up else "ma", "ctr": "mm", "inEnd": "ma" if up else "md"}.get(
                        where, "md" if up else "ma")
                    labels.append(((box[0] + box[2]) / 2, y, text, anchor))


def _lines(canvas, plot, series, count, position, value_pos, zero, frame, kind, labels):
    left, top, right, bottom = frame
    grouping = _attr(plot, "grouping", "standard")
    stacked = grouping in ("stacked", "percentStacked")
    percent = grouping == "percentStacked"
    sums = [sum(abs(s.values.get(i, 0.0)) for s in series) or 1.0 for i in range(count)]
    running = [0.0] * count
    chart_markers = _truthy(plot, "marker", True)
    layers = []
    for s in series:
        points, lower = [], []
        for i in range(count):
            if i not in s.values:
                continue
            v = s.values[i] / sums[i] if percent else s.values[i]
            base = running[i] if stacked else 0.0
            if stacked:
                running[i] += v
            # area charts span the whole axis; line points sit at the slot centres
            x = left + position.centre(i)
            points.append((x, value_pos(base + v)))
            lower.append((x, value_pos(base) if stacked else zero))
            if s.show_value:
                labels.append((x + 4, value_pos(base + v), _label(v, percent), "lm"))
        layers.append((s, points, lower))
    if kind == "areaChart" and not stacked:
        layers.reverse()  # the first series of an area chart is in front
    for s, points, lower in layers:
        if kind == "areaChart":
            if len(points) > 1:
                colour = s.fill or canvas.theme.accent(s.index)
                paint_polygon(canvas, points + lower[::-1], solid(colour))
            continue
        colour = s.line_colour
        width = max(1, round(s.line_emu * canvas.px_per_emu))
        if colour is not None and len(points) > 1:
            stroke(canvas, _smoothed(points) if s.smooth else points, Line(colour, width))
        if chart_markers:
            _markers(canvas, s, points)


def _markers(canvas, s, points):
    """The series' markers (2.5 pt round dots) at its points, unless it shows none."""
    if s.marker == "none":
        return
    colour = s.marker_colour or s.fill or s.line_colour or canvas.theme.accent(s.index)
    r = max(2, round(canvas.px_per_emu * EMU_PER_POINT * 2.5))
    for x, y in points:
        canvas.draw.ellipse((x - r, y - r, x + r, y + r), fill=colour)


def _smoothed(points, steps=12):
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


def _scatter(canvas, series, value_pos, x_pos):
    for s in series:
        xs = s.xs or {i: float(i + 1) for i in s.values}
        points = [(x_pos(xs[i]), value_pos(v)) for i, v in sorted(s.values.items()) if i in xs]
        if s.line_colour is not None and len(points) > 1:
            line = Line(s.line_colour, max(1, round(s.line_emu * canvas.px_per_emu)))
            stroke(canvas, _smoothed(points) if s.smooth else points, line)
        _markers(canvas, s, points)


def _radar(canvas, plot, series, area, face, size, look):
    """Radar: one spoke per category from the centre, each series a closed line over the spokes."""
    count = max([max(s.values) + 1 for s in series if s.values] + [0])
    if count < 3:
        return
    numbers = [v for s in series for v in s.values.values()] or [0.0]
    low, high, step = _nice_scale(min(numbers), max(numbers))
    cx, cy = (area[0] + area[2]) / 2, (area[1] + area[3]) / 2
    radius = max(1.0, min(area[2] - area[0], area[3] - area[1]) / 2 - size * 1.5)

    def point(i, v):
        a = math.radians(-90 + 360 * i / count)
        r = radius * (v - low) / (high - low)
        return cx + r * math.cos(a), cy + r * math.sin(a)

    rule = look.grid or look.axis
    t = low + step
    while rule and t <= high + step * 1e-6:
        ring = [point(i, t) for i in range(count)]
        canvas.draw.line(ring + ring[:1], fill=rule[0], width=rule[1])
        t += step
    categories = _categories_of(series)
    for i in range(count):
        if rule:
            canvas.draw.line([(cx, cy), point(i, high)], fill=rule[0], width=rule[1])
        x, y = point(i, high + (high - low) * 0.08)
        canvas.draw.text((x, y), categories.get(i, str(i + 1)), font=face, fill=look.axis_label, anchor="mm")
    filled = _attr(plot, "radarStyle", "marker") == "filled"
    for s in series:
        points = [point(i, v) for i, v in sorted(s.values.items())]
        if len(points) < 2:
            continue
        colour = s.fill if filled else s.line_colour
        colour = colour or canvas.theme.accent(s.index)
        if filled:
            paint_polygon(canvas, points, solid(colour))
        else:
            stroke(canvas, points, Line(colour, max(1, round(s.line_emu * canvas.px_per_emu))), closed=True)


def _bubbles(canvas, plot, series, value_pos, x_pos, extent):
    """Bubbles: their area stands for their size; the largest is a quarter of the plot wide."""
    largest = max([v for s in series for v in s.sizes.values()] + [0.0])
    if largest <= 0:
        return
    scale = int(_attr(plot, "bubbleScale", "100")) / 100
    for s in series:
        xs = s.xs or {i: float(i + 1) for i in s.values}
        for i, v in sorted(s.values.items()):
            if i not in xs or s.sizes.get(i, 0.0) <= 0:
                continue
            r = extent * 0.125 * scale * math.sqrt(s.sizes[i] / largest)
            x, y = x_pos(xs[i]), value_pos(v)
            canvas.draw.ellipse((x - r, y - r, x + r, y + r), fill=s.point_colour(canvas, i))

