"""Where a chart's parts sit when the chart says so itself: c:layout/c:manualLayout.

x and y are fractions of the chart's frame: the part's left and top edge ("edge"
mode) or a shift from where it would sit by itself ("factor", the default). w and
h are fractions of the frame too: its width and height ("factor", the default) or
its right and bottom edge ("edge").
"""

from __future__ import annotations

from typing import TYPE_CHECKING, TypeAlias

from pptstandin.builtin.ooxml.xml import child, path

if TYPE_CHECKING:
    from pptstandin.builtin.ooxml.xml import Element

#: A box in pixels of the slide image, left, top, right and bottom, fractions allowed.
Rect: TypeAlias = tuple[float, float, float, float]


def _fraction(layout: Element, name: str) -> float | None:
    item = child(layout, name)
    try:
        return float(item.get("val")) if item is not None else None
    except (TypeError, ValueError):
        return None


def manual_box(element: Element | None, frame: Rect, default: Rect) -> Rect | None:
    """The pixel box (x0, y0, x1, y1) a part's manual layout gives within ``frame``, starting
    from its own ``default`` box; None when the part has no manual layout."""
    layout = path(element, "layout", "manualLayout")
    if layout is None:
        return None
    fx0, fy0, fx1, fy1 = frame
    width, height = fx1 - fx0, fy1 - fy0
    x0, y0, x1, y1 = default
    w, h = x1 - x0, y1 - y0
    x, y = _fraction(layout, "x"), _fraction(layout, "y")
    if x is not None:
        x0 = fx0 + x * width if _mode(layout, "xMode") == "edge" else x0 + x * width
    if y is not None:
        y0 = fy0 + y * height if _mode(layout, "yMode") == "edge" else y0 + y * height
    fw, fh = _fraction(layout, "w"), _fraction(layout, "h")
    if fw is not None:
        w = fx0 + fw * width - x0 if _mode(layout, "wMode") == "edge" else fw * width
    if fh is not None:
        h = fy0 + fh * height - y0 if _mode(layout, "hMode") == "edge" else fh * height
    if w <= 1 or h <= 1:
        return None
    # office applications keep a part inside the chart: moved back in, shrunk if it is larger
    w, h = min(w, width), min(h, height)
    x0 = min(max(x0, fx0), fx1 - w)
    y0 = min(max(y0, fy0), fy1 - h)
    return x0, y0, x0 + w, y0 + h


def _mode(layout: Element, name: str) -> str:
    item = child(layout, name)
    return item.get("val", "factor") if item is not None else "factor"


def targets_inner(element: Element) -> bool:
    """Whether a plot area's manual layout places the plot itself (inner), not the plot with its axis labels."""
    target = child(path(element, "layout", "manualLayout"), "layoutTarget")
    return target is not None and target.get("val") == "inner"
