"""Shapes drawn over a chart (c:userShapes): a drawing part of anchors, each placing an ordinary
shape (text box, line, picture, group) in the chart's frame, either from and to fractions of the
frame (cdr:relSizeAnchor) or from a fraction with a size in EMU (cdr:absSizeAnchor)."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

from lxml import etree

from pptstandin.builtin.drawers.registry import draw_tree
from pptstandin.builtin.geometry.placement import Transform
from pptstandin.builtin.ooxml.xml import child, local, xfrm_of

if TYPE_CHECKING:
    from pptstandin.builtin.canvas import Canvas, Scope
    from pptstandin.builtin.drawers.charts.layout import Rect
    from pptstandin.builtin.ooxml.xml import Element
    from pptstandin.builtin.pixels import Box, Point

USER_SHAPES = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartUserShapes"


def draw_user_shapes(canvas: Canvas, part: Any, box: Box, scope: Scope) -> None:
    """Draw the shapes of the chart part's drawing over the chart's pixel ``box``, in order."""
    try:
        drawing_part = part.part_related_by(USER_SHAPES)
        drawing = etree.fromstring(drawing_part.blob)
    except (KeyError, AttributeError, ValueError, etree.XMLSyntaxError):
        return
    inner = scope.with_part(drawing_part)
    for anchor in drawing:
        if not isinstance(anchor.tag, str) or local(anchor) not in ("relSizeAnchor", "absSizeAnchor"):
            continue
        place = _anchor_box(canvas, anchor, box)
        shape = next((item for item in anchor if isinstance(item.tag, str)
                      and local(item) not in ("from", "to", "ext")), None)
        if place is None or shape is None:
            continue
        draw_tree(canvas, anchor, _into(canvas, shape, place), inner)


def _anchor_box(canvas: Canvas, anchor: Element, box: Box) -> Rect | None:
    """The pixel box an anchor gives its shape within the chart's ``box``, or None."""
    x0, y0, x1, y1 = box

    def at(mark: Element | None) -> Point | None:
        try:
            fx, fy = float(child(mark, "x").text), float(child(mark, "y").text)
        except (AttributeError, TypeError, ValueError):
            return None
        return x0 + fx * (x1 - x0), y0 + fy * (y1 - y0)

    start = at(child(anchor, "from"))
    if start is None:
        return None
    if local(anchor) == "relSizeAnchor":
        end = at(child(anchor, "to"))
    else:
        ext = child(anchor, "ext")
        try:
            end = (start[0] + int(ext.get("cx")) * canvas.px_per_emu, start[1] + int(ext.get("cy")) * canvas.px_per_emu)
        except (AttributeError, TypeError, ValueError):
            end = None
    return (*start, *end) if end is not None else None


def _into(canvas: Canvas, shape: Element, place: Rect) -> Transform:
    """The transform that lays the shape's own xfrm box (in EMU) onto the anchor's pixel box."""
    xfrm = xfrm_of(shape)
    off, ext = child(xfrm, "off"), child(xfrm, "ext")
    try:
        x, y = int(off.get("x")), int(off.get("y"))
        cx, cy = int(ext.get("cx")), int(ext.get("cy"))
    except (AttributeError, TypeError, ValueError):
        x = y = cx = cy = 0
    kx = (place[2] - place[0]) / cx if cx > 0 else canvas.px_per_emu
    ky = (place[3] - place[1]) / cy if cy > 0 else canvas.px_per_emu
    return Transform(place[0] - kx * x, place[1] - ky * y, kx, ky)


