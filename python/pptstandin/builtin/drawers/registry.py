"""The registry of the built-in renderer's drawers: one small function per kind of shape.

``kind_of`` names the kind of a shape-tree element ("shape", "picture", "table",
"chart", ...); ``DRAWERS`` maps each kind to the function that draws it, so a new
kind is one registered function:

    @drawer("chart")
    def draw_chart(canvas, element, transform, scope): ...

A drawer that cannot draw its shape fully says so with ``canvas.leave_out``;
the renderer logs the tally once per kind per slide.
"""

from __future__ import annotations

import logging
from collections.abc import Callable
from typing import TypeAlias

from pptstandin.builtin.canvas import Canvas, OutOfTime, Scope
from pptstandin.builtin.geometry.placement import Transform
from pptstandin.builtin.ooxml.xml import Element, child, local, path, placeholder_of
from pptstandin.leftout import Cause

log = logging.getLogger("hollex.pptstandin.builtin")

#: A drawer: draws one shape-tree element on the canvas, placed by the tree's transform.
Drawer: TypeAlias = Callable[[Canvas, Element, Transform, Scope], None]

DRAWERS: dict[str, Drawer] = {}

_GRAPHIC_KINDS = {
    "http://schemas.openxmlformats.org/drawingml/2006/table": "table",
    "http://schemas.openxmlformats.org/drawingml/2006/chart": "chart",
    "http://schemas.openxmlformats.org/drawingml/2006/diagram": "SmartArt",
    "http://schemas.openxmlformats.org/presentationml/2006/ole": "OLE object",
}
_ELEMENT_KINDS = {
    "sp": "shape",
    "grpSp": "group",
    "pic": "picture",
    "cxnSp": "connector",
    "contentPart": "ink",
    "AlternateContent": "alternate content",
}


def drawer(kind: str) -> Callable[[Drawer], Drawer]:
    """Register the decorated function as the drawer of ``kind``."""

    def register(function: Drawer) -> Drawer:
        DRAWERS[kind] = function
        return function

    return register


def kind_of(element: Element) -> str | None:
    """The kind of a shape-tree element, or None for elements that are not shapes."""
    if not isinstance(element.tag, str):
        return None
    name = local(element)
    if name == "graphicFrame":
        data = path(element, "graphic", "graphicData")
        uri = data.get("uri") if data is not None else None
        if uri and uri.startswith("http://schemas.microsoft.com/office/drawing/") and uri.endswith("/chartex"):
            return "chart"
        return _GRAPHIC_KINDS.get(uri, "graphic frame")
    return _ELEMENT_KINDS.get(name)


def is_hidden(element: Element) -> bool:
    """Whether a shape is hidden (its cNvPr says hidden="1"): slide shows do not draw it."""
    for holder in element:
        if isinstance(holder.tag, str) and local(holder).startswith("nv"):
            props = child(holder, "cNvPr")
            return props is not None and props.get("hidden") in ("1", "true")
    return False


def shape_name(element: Element) -> str | None:
    """A shape's name (its cNvPr name) in quotes, or its id when it has no name; None without either."""
    for holder in element:
        if isinstance(holder.tag, str) and local(holder).startswith("nv"):
            props = child(holder, "cNvPr")
            if props is not None and props.get("name"):
                return repr(props.get("name"))
            if props is not None and props.get("id"):
                return f"id {props.get('id')}"
    return None


def draw_tree(
    canvas: Canvas, container: Element, transform: Transform, scope: Scope, skip_placeholders: bool = False
) -> None:
    """Draw the shapes among a shape tree's (or group's) children, in document order."""
    for element in container:
        kind = kind_of(element)
        if kind is None:
            continue
        if skip_placeholders and placeholder_of(element) is not None:
            continue
        if is_hidden(element):
            continue
        function = DRAWERS.get(kind)
        if function is None:
            canvas.leave_out(kind, "left out")
            continue
        try:
            canvas.check_time()
            function(canvas, element, transform, scope)
        except OutOfTime:
            canvas.leave_out(
                kind, "left out: the slide's drawing ran out of time", shape_name(element), Cause.OUT_OF_TIME
            )
        except Exception as exc:  # one odd shape must not cost the whole slide
            log.debug("drawing a %s failed", kind, exc_info=True)
            canvas.leave_out(kind, "left out after an error", type(exc).__name__, Cause.ERROR)

__all__ = ["DRAWERS", "drawer", "draw_tree", "kind_of", "is_hidden", "shape_name"]
