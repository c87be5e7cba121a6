"""What a chart part holds: its series, their values and categories, and how numbers are written."""

import datetime
import math
import re

from ..base import child, children, local
from ..paint import fill_of

# 3-D charts are drawn as their flat counterparts.
FLAT = {"bar3DChart": "barChart", "line3DChart": "lineChart", "area3DChart": "areaChart", "pie3DChart": "pieChart"}


def plot_kind(plot):
    name = local(plot)
    return FLAT.get(name, name)


DEFAULT_LINE_EMU = 28575


def cached_values(element):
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


def category_texts(element):
    """Category labels of a c:cat: texts as stored, numbers formatted (dates as dates)."""
    texts = cached_values(element)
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
            texts[idx] = date_text(day, code)
    else:
        for idx, text in texts.items():
            try:
                texts[idx] = number_text(float(text))
            except ValueError:
                pass
    return texts


_DATE_TOKEN = re.compile(r"yyyy|yy|mmmm|mmm|mm|m|dddd|ddd|dd|d|\[[^\]]*\]|\\.|\"[^\"]*\"|.", re.I)


def date_text(day, code):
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


def numbers(element):
    out = {}
    for idx, text in cached_values(element).items():
        try:
            out[idx] = float(text)
        except ValueError:
            continue
    return out


def attr(element, name, default=None):
    item = child(element, name)
    return item.get("val", default) if item is not None else default


def truthy(element, name, default=False):
    item = child(element, name)
    if item is None:
        return default
    return item.get("val", "1") in ("1", "true")


class Series:
    def __init__(self, canvas, ser, order, vary, plot, palette, count):
        self.element = ser
        self.palette = palette
        labels = child(ser, "dLbls")
        if labels is None:
            labels = child(plot, "dLbls")
        shown = labels is not None and not truthy(labels, "delete")
        self.show_value = shown and truthy(labels, "showVal")
        self.show_percent = shown and truthy(labels, "showPercent")
        self.label_position = attr(labels, "dLblPos") if shown else None
        self.index = int(attr(ser, "idx", order))
        self.name = " ".join(cached_values(child(ser, "tx")).values()) or f"Series {order + 1}"
        self.values = numbers(child(ser, "val") if child(ser, "val") is not None else child(ser, "yVal"))
        self.xs = numbers(child(ser, "xVal"))
        self.sizes = numbers(child(ser, "bubbleSize"))
        self.categories = category_texts(child(ser, "cat"))
        self.default_colour = palette.colour(self.index, count)
        sp_pr = child(ser, "spPr")
        fill = fill_of(canvas, sp_pr)
        if fill not in (None, ...):
            self.fill = fill.average
        else:
            self.fill = None if fill is None else self.default_colour
        ln = child(sp_pr, "ln")
        line_fill = fill_of(canvas, ln) if ln is not None else ...
        self.line_colour = (
            None
            if line_fill is None
            else line_fill.average if line_fill is not ... else self.default_colour
        )
        self.line_emu = int(ln.get("w")) if ln is not None and ln.get("w") else DEFAULT_LINE_EMU
        self.points = {}  # data point overrides: index -> colour
        for dpt in children(ser, "dPt"):
            found = fill_of(canvas, child(dpt, "spPr"))
            if found not in (None, ...):
                self.points[int(attr(dpt, "idx", "0"))] = found.average
        self.vary = vary
        self.smooth = truthy(ser, "smooth", False)
        marker = child(ser, "marker")
        self.marker = attr(marker, "symbol", "auto") if marker is not None else "auto"
        marker_fill = fill_of(canvas, child(marker, "spPr")) if marker is not None else ...
        self.marker_colour = marker_fill.average if marker_fill not in (None, ...) else None

    def point_colour(self, canvas, index):
        if index in self.points:
            return self.points[index]
        if self.vary:
            return self.palette.colour(index, max(len(self.values), len(self.categories)))
        return self.fill or self.line_colour or self.default_colour


def nice_scale(low, high, percent=False):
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


def number_text(value, percent=False):
    if percent:
        return f"{round(value * 100)}%"
    if abs(value - round(value)) < 1e-9 * max(1.0, abs(value)):
        return f"{int(round(value)):,}" if abs(value) >= 10000 else str(int(round(value)))
    return f"{value:.6g}"


def categories_of(series):
    """{index: label} of the category labels of all series, the first series that names one winning."""
    categories = {}
    for s in series:
        for idx, text in s.categories.items():
            categories.setdefault(idx, text)
    return categories
