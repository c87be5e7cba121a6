"""Charts drawn from the chart part's own data: bar/column (clustered, stacked, 100%), line,
area, pie/doughnut, scatter, bubble and radar charts (3-D ones drawn flat), with the title,
the axes, the gridlines, the legend, data labels and the shapes drawn over the chart. Other chart types are drawn as a
framed box holding the chart's title."""

from __future__ import annotations

from typing import TYPE_CHECKING

from lxml import etree

from pptstandin.builtin.drawers.charts.axes import draw_axes_chart, paint_plot_area
from pptstandin.builtin.drawers.charts.circular import draw_pie, draw_radar
from pptstandin.builtin.drawers.charts.data import FLAT, Series, attr, plot_kind, truthy
from pptstandin.builtin.drawers.charts.layout import manual_box, targets_inner
from pptstandin.builtin.drawers.charts.legend import draw_legend, legend_entries
from pptstandin.builtin.drawers.charts.look import (
    DEFAULT_TEXT_PT,
    Look,
    draw_labels,
    is_bold,
    size_pt,
    text_px,
    title_text,
    typeface,
    wrap_words,
)
from pptstandin.builtin.drawers.charts.overlay import draw_user_shapes
from pptstandin.builtin.drawers.charts.style import Palette, chart_theme
from pptstandin.builtin.drawers.registry import drawer
from pptstandin.builtin.geometry.placement import frame_place
from pptstandin.builtin.ooxml.fills import NO_FILL, NOT_SET, fill_of
from pptstandin.builtin.ooxml.lines import line_of
from pptstandin.builtin.ooxml.xml import child, children, local, path, r_id
from pptstandin.builtin.paint.boxes import framed_box
from pptstandin.builtin.paint.fills import paint_box
from pptstandin.builtin.paint.strokes import stroke
from pptstandin.builtin.text.body import font
from pptstandin.leftout import Cause

if TYPE_CHECKING:
    from pptstandin.builtin.canvas import Canvas, Scope
    from pptstandin.builtin.drawers.charts.data import DataLabel
    from pptstandin.builtin.geometry.placement import Placement, Transform
    from pptstandin.builtin.ooxml.xml import Element
    from pptstandin.builtin.pixels import Box

DRAWN = (
    "barChart", "lineChart", "areaChart", "pieChart", "doughnutChart", "scatterChart", "bubbleChart", "radarChart",
)


@drawer("chart")
def draw_chart(canvas: Canvas, element: Element, transform: Transform, scope: Scope) -> None:
    """A graphic frame's chart, drawn from its chart part within the frame."""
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
    outer = canvas.theme
    canvas.theme = chart_theme(outer, space, part)
    try:
        _draw_space(canvas, space, place, scope.with_part(part))
        draw_user_shapes(canvas, part, place.box, scope)
    finally:
        canvas.theme = outer


def _draw_space(canvas: Canvas, space: Element, place: Placement, scope: Scope) -> None:
    """The chart area, title, legend and plot of a chart part's c:chartSpace within ``place``."""
    chart = child(space, "chart")
    plot_area = child(chart, "plotArea")
    plots = [item for item in plot_area if isinstance(item.tag, str) and local(item).endswith("Chart")]
    flat = [local(plot).replace("Chart", "") for plot in plots if local(plot) in FLAT]
    kinds = [plot_kind(plot) for plot in plots]
    all_series = _series_of(canvas, space, plots)

    frame = place.box
    _chart_area(canvas, child(space, "spPr"), frame, scope)
    text_pt = size_pt(child(space, "txPr"), DEFAULT_TEXT_PT)
    look = Look(canvas, space, plot_area)
    pad = max(2, round(min(place.width, place.height) * 0.03))
    x0, y0, x1, y1 = frame
    area = [x0 + pad, y0 + pad, x1 - pad, y1 - pad]

    title, title_el = title_text(chart, all_series)
    if title:
        _title(canvas, title, title_el, text_pt, frame, area, look)

    if not plots or any(kind not in DRAWN for kind in kinds):
        framed_box(canvas, place.box)
        undrawn = [kind for kind in kinds if kind not in DRAWN] or ["no plot"]
        canvas.leave_out("chart", "drawn as a framed box", ", ".join(k.replace("Chart", "") for k in undrawn))
        return

    if flat:
        canvas.leave_out("chart", "drawn flat", ", ".join(flat), Cause.SIMPLIFIED)
    legend = child(chart, "legend")
    if legend is not None:
        _legend(canvas, legend, plots[0], all_series, area, frame, look, text_pt)
    _plot(canvas, plot_area, plots, all_series, area, frame, look, text_pt, scope)


def _series_of(canvas: Canvas, space: Element, plots: list[Element]) -> list[Series]:
    """Every plot's series in the order they come, numbered across the chart, in the chart style's colours."""
    palette = Palette(canvas.theme, space)
    count = sum(len(children(plot, "ser")) for plot in plots)
    all_series: list[Series] = []
    for plot in plots:
        # colours vary by point in pies, and in other charts of a single series
        vary = truthy(plot, "varyColors", False) and (
            plot_kind(plot) in ("pieChart", "doughnutChart") or len(children(plot, "ser")) == 1
        ) and plot_kind(plot) not in ("lineChart", "scatterChart", "areaChart", "radarChart")
        for ser in children(plot, "ser"):
            all_series.append(Series(canvas, ser, len(all_series), vary, plot, palette, count))
    return all_series


def _legend(
    canvas: Canvas, legend: Element, first: Element, series: list[Series], area: list[float], frame: Box, look: Look,
    text_pt: float,
) -> None:
    """The legend as the ``first`` plot lists its entries, in the legend's own font; ``area`` loses
    the room it takes."""
    pie = plot_kind(first) in ("pieChart", "doughnutChart")
    bars = plot_kind(first) == "barChart" and attr(first, "barDir", "col") == "bar"
    entries = legend_entries(canvas, legend, series, pie, bars)
    tx_pr = child(legend, "txPr")
    legend_face = font(typeface(canvas, tx_pr, look.family), is_bold(tx_pr), False, False,
                       text_px(canvas, size_pt(tx_pr, text_pt)))
    draw_legend(canvas, legend, entries, area, frame, legend_face, look)


def _plot(
    canvas: Canvas, plot_area: Element, plots: list[Element], series: list[Series], area: list[float], frame: Box,
    look: Look, text_pt: float, scope: Scope,
) -> None:
    """The plot in what is left of ``area``, or where the plot area's manual layout places it, and
    the data labels over it."""
    kind = plot_kind(plots[0])
    size = text_px(canvas, text_pt)
    face = font(look.family, False, False, False, size)
    placed = manual_box(plot_area, frame, tuple(area))
    inner = placed if placed is not None and targets_inner(plot_area) else None
    if placed is not None and inner is None:
        area = list(placed)
    labels: list[DataLabel] = []  # drawn over the plot at the end
    pie = kind in ("pieChart", "doughnutChart")
    if pie or kind == "radarChart":
        plot_box = inner or area
        paint_plot_area(canvas, plot_area, plot_box, scope)
        if pie:
            draw_pie(canvas, plots[0], series[:len(children(plots[0], "ser"))], plot_box, labels)
            draw_labels(canvas, labels, face, look, text_pt)
        else:
            draw_radar(canvas, plots[0], series, plot_box, face, size, look, child(plot_area, "valAx"))
        return
    draw_axes_chart(canvas, plot_area, plots, series, area, inner, text_pt, look, labels, scope)
    draw_labels(canvas, labels, face, look, text_pt)


def _chart_area(canvas: Canvas, sp_pr: Element | None, frame: Box, scope: Scope) -> None:
    """The chart area's own fill (solid, gradient, picture) and outline; nothing where it sets none."""
    x0, y0, x1, y1 = frame
    background = fill_of(canvas, sp_pr, scope)
    if background is not NO_FILL and background is not NOT_SET:
        paint_box(canvas, frame, background)
    outline = line_of(canvas, [sp_pr], None, canvas.px_per_emu)
    if outline is not None:
        stroke(canvas, [(x0, y0), (x1 - 1, y0), (x1 - 1, y1 - 1), (x0, y1 - 1)], outline, closed=True)


def _title(
    canvas: Canvas, title: str, title_el: Element | None, text_pt: float, frame: Box, area: list[float], look: Look
) -> None:
    """The chart title, wrapped to the chart's width, at its manual place or centred at the top;
    ``area`` loses the room it takes unless it lies over the plot."""
    title_size = text_px(canvas, size_pt(title_el, max(18, text_pt * 1.2)))  # office: 18 pt, or a fifth over the text
    bold = next((r.get("b") for r in title_el.iter("{*}defRPr", "{*}rPr") if r.get("b")), "1") \
        if title_el is not None else "1"
    title_face = font(typeface(canvas, title_el, look.family), bold in ("1", "true"), False, False, title_size)
    x0, y0, x1, y1 = frame
    lines = wrap_words(canvas.draw, title, title_face, (x1 - x0) * 0.8)
    height = round(title_size * 1.2) * len(lines)
    top = area[1]
    placed = manual_box(title_el, frame, (x0, top, x1, top + height))
    centre = (x0 + x1) / 2
    if placed is not None:
        centre, top = (placed[0] + placed[2]) / 2 if path(title_el, "layout", "manualLayout", "w") is not None \
            else placed[0] + max(canvas.draw.textlength(line, font=title_face) for line in lines) / 2, placed[1]
    for number, line in enumerate(lines):
        canvas.draw.text((centre, top + number * round(title_size * 1.2)), line, font=title_face, fill=look.title,
                         anchor="ma")
    if placed is None and not truthy(title_el, "overlay", False):
        area[1] += height + round(title_size * 0.3)
