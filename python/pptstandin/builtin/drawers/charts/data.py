"""What a chart part holds: its series, their values and categories, and how numbers are written."""

from __future__ import annotations

import math
from typing import TYPE_CHECKING, NamedTuple, TypeVar, overload

from pptstandin.builtin.drawers.charts.formats import is_date_code, value_text
from pptstandin.builtin.ooxml.fills import NO_FILL, NOT_SET, fill_of
from pptstandin.builtin.ooxml.xml import child, children, local

if TYPE_CHECKING:
    from pptstandin.builtin.canvas import Canvas
    from pptstandin.builtin.drawers.charts.style import Palette
    from pptstandin.builtin.ooxml.xml import Element
    from pptstandin.builtin.pixels import RGB

_T = TypeVar("_T")

# 3-D charts are drawn as their flat counterparts.
FLAT = {"bar3DChart": "barChart", "line3DChart": "lineChart", "area3DChart": "areaChart", "pie3DChart": "pieChart"}


def plot_kind(plot: Element) -> str:
    name = local(plot)
    return FLAT.get(name, name)


DEFAULT_LINE_EMU = 28575
# what a data label can show, in the order it shows them
LABEL_PARTS = ("showSerName", "showCatName", "showVal", "showPercent")


def cached_values(element: Element | None) -> dict[int, str]:
    """{index: value} of a c:val/c:cat/c:xVal/c:yVal/c:tx's cached or literal points."""
    out: dict[int, str] = {}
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


def category_texts(element: Element | None) -> dict[int, str]:
    """Category labels of a c:cat: texts as stored, numbers formatted (dates as dates)."""
    texts = cached_values(element)
    code = None
    if element is not None:
        found = next(element.iter("{*}formatCode"), None)
        code = found.text if found is not None else None
    for idx, text in texts.items():
        try:
            texts[idx] = value_text(float(text) // 1 if is_date_code(code) else float(text), code)
        except ValueError:
            pass
    return texts


def numbers(element: Element | None) -> dict[int, float]:
    out: dict[int, float] = {}
    for idx, text in cached_values(element).items():
        try:
            out[idx] = float(text)
        except ValueError:
            continue
    return out


@overload
def attr(element: Element | None, name: str) -> str | None: ...
@overload
def attr(element: Element | None, name: str, default: _T) -> str | _T: ...
def attr(element: Element | None, name: str, default: object = None) -> object:
    """A child's val attribute (c:grouping val="stacked"), else ``default``."""
    item = child(element, name)
    return item.get("val", default) if item is not None else default


def whole(element: Element | None, name: str, default: int) -> int:
    """The whole number a child's val gives (an index, a gap width; "150%" reads as 150), else
    ``default``, also where it cannot be read."""
    try:
        return int(float(str(attr(element, name, default)).rstrip("%")))
    except (TypeError, ValueError):
        return default


def truthy(element: Element | None, name: str, default: bool = False) -> bool:
    item = child(element, name)
    if item is None:
        return default
    return item.get("val", "1") in ("1", "true")


class Series:
    """One c:ser of a plot: its name, values, categories, colours, lines and data labels."""

    def __init__(
        self, canvas: Canvas, ser: Element, order: int, vary: bool, plot: Element, palette: Palette, count: int
    ) -> None:
        self.element = ser
        self.palette = palette
        labels = child(ser, "dLbls")
        if labels is None:
            labels = child(plot, "dLbls")
        shown = labels is not None and not truthy(labels, "delete")
        self.labels = labels if shown else None
        # points' own labels (c:dLbl): left out (delete), or showing other parts than the series'
        self.point_labels = {whole(own, "idx", -1): own for own in children(labels, "dLbl")} if shown else {}
        self.label_position = attr(labels, "dLblPos") if shown else None
        # labels write values in their own number format, or in the source's (sourceLinked)
        label_format = child(labels, "numFmt")
        values = child(ser, "val") if child(ser, "val") is not None else child(ser, "yVal")
        code = next(values.iter("{*}formatCode"), None) if values is not None else None
        self.value_format = code.text if code is not None else None
        self.label_format = label_format.get("formatCode") if label_format is not None and \
            label_format.get("sourceLinked") not in ("1", "true") else self.value_format
        self.label_properties = child(labels, "txPr")
        self.index = whole(ser, "idx", order)
        self.name = " ".join(cached_values(child(ser, "tx")).values()) or f"Series {order + 1}"
        self.values = numbers(child(ser, "val") if child(ser, "val") is not None else child(ser, "yVal"))
        self.xs = numbers(child(ser, "xVal"))
        self.sizes = numbers(child(ser, "bubbleSize"))
        self.categories = category_texts(child(ser, "cat"))
        self.default_colour = palette.colour(self.index, count)
        sp_pr = child(ser, "spPr")
        fill = fill_of(canvas, sp_pr)
        if fill is not NO_FILL and fill is not NOT_SET:
            self.fill = fill.average
        else:
            self.fill = None if fill is NO_FILL else self.default_colour
        ln = child(sp_pr, "ln")
        line_fill = fill_of(canvas, ln) if ln is not None else NOT_SET
        self.line_colour = (
            None
            if line_fill is NO_FILL
            else line_fill.average if line_fill is not NOT_SET else self.default_colour
        )
        self.line_emu = int(ln.get("w")) if ln is not None and ln.get("w") else DEFAULT_LINE_EMU
        self.points: dict[int, RGB] = {}  # data point overrides: index -> colour
        for dpt in children(ser, "dPt"):
            found = fill_of(canvas, child(dpt, "spPr"))
            if found is not NO_FILL and found is not NOT_SET:
                self.points[whole(dpt, "idx", 0)] = found.average
        self.vary = vary
        self.plot = plot
        self.kind = plot_kind(plot)
        # lines of line and scatter charts, and radar lines unless the radar is filled
        self.drawn_as_line = self.kind in ("lineChart", "scatterChart") or (
            self.kind == "radarChart" and attr(plot, "radarStyle", "marker") != "filled")
        self.smooth = truthy(ser, "smooth", False)

    def _label_parts(self, index: int) -> tuple[str, ...]:
        own = self.point_labels.get(index)
        if own is not None:
            if truthy(own, "delete"):
                return ()
            if any(child(own, name) is not None for name in LABEL_PARTS):
                return tuple(name for name in LABEL_PARTS if truthy(own, name))
        return tuple(name for name in LABEL_PARTS if truthy(self.labels, name)) if self.labels is not None else ()

    def shows_label(self, index: int, pie: bool = False) -> bool:
        """Whether point ``index`` has a data label (a share of the whole shows in pies only)."""
        parts = self._label_parts(index)
        return bool(parts) if pie else any(part != "showPercent" for part in parts)

    def label_text(self, index: int, share: float | None = None) -> str:
        """Point ``index``'s data label: the series' name, the category, the value and (in pies,
        ``share``) its share of the whole, as far as the label shows them, parted by its separator."""
        parts = self._label_parts(index)
        texts: list[str] = []
        if "showSerName" in parts:
            texts.append(self.name)
        if "showCatName" in parts:
            texts.append(self.categories.get(index, str(index + 1)))
        if "showVal" in parts:
            texts.append(value_text(self.values[index], self.label_format))
        if "showPercent" in parts and share is not None:
            code = self.label_format if self.label_format and "%" in self.label_format else "0%"
            texts.append(value_text(share, code))
        own = self.point_labels.get(index)
        separator = child(own, "separator") if own is not None else None
        if separator is None:
            separator = child(self.labels, "separator")
        return (separator.text if separator is not None and separator.text is not None else ", ").join(texts)

    def point_colour(self, canvas: Canvas, index: int) -> RGB:
        if index in self.points:
            return self.points[index]
        if self.vary:
            return self.palette.colour(index, max(len(self.values), len(self.categories)))
        return self.fill or self.line_colour or self.default_colour


class DataLabel(NamedTuple):
    """A point's data label, drawn over the plot once every series is drawn."""

    x: float
    y: float
    text: str
    anchor: str  # Pillow's text anchor, e.g. "mm" (centred on x, y)
    series: Series  # whose label properties it takes


class ValueRange(NamedTuple):
    """A value axis' minimum, maximum and major unit."""

    low: float
    high: float
    step: float


def nice_scale(low: float, high: float, percent: bool = False) -> ValueRange:
    """Axis minimum, maximum and major unit covering [low, high], as office charts choose them."""
    if percent:
        return ValueRange(min(0.0, low), max(1.0, high) if high > 0 else 0.0, 0.1 if high - low <= 1 else 0.2)
    # the axis takes in zero unless the data sit far from it (spread over less than a sixth of their
    # distance from zero): then it starts half their spread beyond them
    above = 0 < low < high and high - low < high / 6
    below = low < high < 0 and high - low < -low / 6
    if above:
        low -= (high - low) / 2
    elif below:
        high += (high - low) / 2
    else:
        low, high = min(low, 0.0), max(high, 0.0)
    if high == low:
        high = low + 1.0
    span = high - low
    top_target = high if below else high + span * 0.05 if high > 0 else 0.0
    bottom_target = low if above else low - span * 0.05 if low < 0 else 0.0
    magnitude = 10 ** math.floor(math.log10(span / 10))
    step = magnitude
    for factor in (1, 2, 5, 10, 20, 50, 100):
        step = factor * magnitude
        if math.ceil(top_target / step - 1e-9) - math.floor(bottom_target / step + 1e-9) <= 10:
            break
    top = math.ceil(top_target / step - 1e-9) * step
    bottom = math.floor(bottom_target / step + 1e-9) * step
    return ValueRange(bottom, top, step)


def categories_of(series: list[Series]) -> dict[int, str]:
    """{index: label} of the category labels of all series, the first series that names one winning."""
    categories: dict[int, str] = {}
    for s in series:
        for idx, text in s.categories.items():
            categories.setdefault(idx, text)
    return categories
