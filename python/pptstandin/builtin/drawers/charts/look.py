"""How a chart's text and rules look: colours, widths and sizes its parts set, else defaults."""

from __future__ import annotations

from typing import TYPE_CHECKING, NamedTuple

from pptstandin.builtin.drawers.charts.data import cached_values, truthy
from pptstandin.builtin.ooxml.colours import first_colour
from pptstandin.builtin.ooxml.fills import NO_FILL, NOT_SET, fill_of
from pptstandin.builtin.ooxml.xml import EMU_PER_POINT, child, local, path
from pptstandin.builtin.text.body import font

if TYPE_CHECKING:
    from PIL.ImageDraw import ImageDraw
    from PIL.ImageFont import FreeTypeFont

    from pptstandin.builtin.canvas import Canvas
    from pptstandin.builtin.drawers.charts.data import DataLabel, Series
    from pptstandin.builtin.ooxml.xml import Element
    from pptstandin.builtin.pixels import RGB


class Rule(NamedTuple):
    """How an axis line or gridline is drawn: its colour and its width in pixels."""

    colour: RGB
    width: int


class Look:
    """Colours and widths of a chart's text, axis lines and gridlines: the chart's own, else defaults."""

    def __init__(self, canvas: Canvas, space: Element, plot_area: Element) -> None:
        self.label = text_colour(canvas, child(space, "txPr")) or canvas.theme.text_colour
        self.title = text_colour(canvas, path(space, "chart", "title")) or self.label
        axes = [item for item in plot_area if isinstance(item.tag, str) and local(item).endswith("Ax")]
        self.grid = rule(canvas, next((child(ax, "majorGridlines") for ax in axes
                                        if child(ax, "majorGridlines") is not None), None))
        self.axis = rule(canvas, axes[0] if axes else None)
        self.axis_label = next((c for c in (text_colour(canvas, child(ax, "txPr")) for ax in axes) if c), self.label)
        self.family = typeface(canvas, child(space, "txPr"), canvas.theme.font_name(None))


def typeface(canvas: Canvas, element: Element | None, default: str | None) -> str | None:
    """The font family a chart element's text properties name (a:latin, theme fonts resolved), else ``default``."""
    for rpr in element.iter("{*}defRPr", "{*}rPr") if element is not None else ():
        latin = child(rpr, "latin")
        if latin is not None and latin.get("typeface"):
            return canvas.theme.font_name(latin.get("typeface")) or default
    return default


def text_colour(canvas: Canvas, element: Element | None) -> RGB | None:
    """The first solid text colour a chart element's text properties set, or None."""
    if element is None:
        return None
    for fill in element.iter("{*}solidFill"):
        parent = fill.getparent()
        if parent is not None and local(parent) in ("defRPr", "rPr"):
            return canvas.theme.colour(first_colour(fill))
    return None


def rule(canvas: Canvas, element: Element | None, default: RGB | None = None) -> Rule | None:
    """(colour, width px) of an axis or gridline element's line (``default`` colour where it sets
    none, else grey); None when it has no line."""
    ln = path(element, "spPr", "ln")
    width = int(ln.get("w")) if ln is not None and ln.get("w") else DEFAULT_RULE_EMU
    colour = default or DEFAULT_RULE
    if ln is not None:
        found = fill_of(canvas, ln)
        if found is NO_FILL:
            return None
        if found is not NOT_SET:
            colour = found.average
    pixels = width * canvas.px_per_emu
    if pixels < 1:  # a rule thinner than a pixel: one pixel, lighter by as much
        colour = tuple(round(255 - (255 - c) * pixels) for c in colour)
    return Rule(colour, max(1, round(pixels)))


# Lines of axes and gridlines that do not set their own: grey, 0.75 pt; minor gridlines a light grey.
DEFAULT_RULE = (134, 134, 134)
DEFAULT_MINOR_RULE = (217, 217, 217)
DEFAULT_RULE_EMU = 9525
DEFAULT_TEXT_PT = 10


def size_pt(element: Element | None, default: float) -> float:
    """Font size (pt) a chart element's text properties set (c:txPr or a title's runs), else default."""
    if element is None:
        return default
    for rpr in element.iter("{*}defRPr", "{*}rPr"):
        if rpr.get("sz"):
            return int(rpr.get("sz")) / 100
    return default


def is_bold(element: Element | None, default: bool = False) -> bool:
    """Whether the first run properties of a chart element's text that say so make it bold."""
    found = next((r.get("b") for r in element.iter("{*}defRPr", "{*}rPr") if r.get("b")), None) \
        if element is not None else None
    return default if found is None else found in ("1", "true")


def text_px(canvas: Canvas, pt: float) -> int:
    return max(6, round(pt * EMU_PER_POINT * canvas.px_per_emu))


def title_text(chart: Element | None, series: list[Series]) -> tuple[str | None, Element | None]:
    """The chart's title and the element holding it: its own text, else the one a single series' name gives."""
    title = child(chart, "title")
    if title is not None:
        runs = [t.text or "" for t in title.iter("{*}t")]
        text = "".join(runs) if runs else " ".join(cached_values(path(title, "tx", "strRef")).values())
        if text:
            return text, title
        if path(title, "tx", "rich") is not None:  # its own text, emptied: no title
            return None, None
        if len(series) == 1:
            return series[0].name, title
        return "Chart Title", title
    # a single series that has a name gives an automatic title; a nameless one none
    if not truthy(chart, "autoTitleDeleted", False) and len(series) == 1 and child(series[0].element, "tx") is not None:
        return series[0].name, None
    return None, None


def draw_labels(canvas: Canvas, labels: list[DataLabel], face: FreeTypeFont, look: Look, text_pt: float) -> None:
    """Data labels in their series' label size, weight and colour (its c:dLbls text properties),
    else the chart's."""
    styles: dict[int, tuple[FreeTypeFont, RGB]] = {}
    for x, y, text, anchor, series in labels:
        style = styles.get(id(series))
        if style is None:
            properties = series.label_properties
            bold = next((r.get("b") for r in properties.iter("{*}defRPr") if r.get("b")), "0") \
                if properties is not None else "0"
            own_face = face
            if properties is not None:
                own_face = font(typeface(canvas, properties, look.family), bold in ("1", "true"), False, False,
                                text_px(canvas, size_pt(properties, text_pt)))
            style = styles[id(series)] = (own_face, text_colour(canvas, properties) or look.label)
        lines = text.split("\n")  # a label parted by line breaks: its lines stacked about the anchor
        step = style[0].size * 1.2
        y -= (len(lines) - 1) * step * {"a": 0, "d": 1}.get(anchor[1], 0.5)
        for number, line in enumerate(lines):
            canvas.draw.text((x, y + number * step), line, font=style[0], fill=style[1], anchor=anchor)


def wrap_words(draw: ImageDraw, text: str, face: FreeTypeFont, width: float) -> list[str]:
    """The lines ``text`` breaks into at spaces to fit ``width`` pixels (a long word keeps its own line)."""
    lines: list[str] = []
    for paragraph in text.split("\n"):
        line = ""
        for word in paragraph.split(" "):
            trial = f"{line} {word}" if line else word
            if line and draw.textlength(trial, font=face) > width:
                lines.append(line)
                line = word
            else:
                line = trial
        lines.append(line)
    return lines
