"""Graphic frames the renderer cannot draw from their own data: SmartArt, OLE objects, others.

SmartArt is drawn from the drawing PowerPoint stores beside the diagram (its
shapes, already laid out); an OLE object from its stored preview picture.
Without those, the frame is drawn as a framed box, and the tally says so.
"""

from __future__ import annotations

from typing import Any

from lxml import etree

from pptstandin.builtin.canvas import Canvas, Scope
from pptstandin.builtin.drawers.registry import draw_tree, drawer
from pptstandin.builtin.geometry.placement import Transform, frame_place
from pptstandin.builtin.ooxml.pictures import blip_image
from pptstandin.builtin.ooxml.vml import vml_picture
from pptstandin.builtin.ooxml.xml import Element, child, path
from pptstandin.builtin.paint.boxes import framed_box
from pptstandin.builtin.paint.metafile import metafile_picture, picture_from_bytes
from pptstandin.builtin.paint.pasting import paste_picture
from pptstandin.leftout import Cause

_DIAGRAM_DRAWING = "http://schemas.microsoft.com/office/2007/relationships/diagramDrawing"
_DATA_MODEL_EXT = "http://schemas.microsoft.com/office/drawing/2008/diagram"


def _diagram_drawing_part(element: Element, scope: Scope) -> Any:
    """The part of the drawing PowerPoint stored for a SmartArt frame, or None."""
    rel_ids = path(element, "graphic", "graphicData", "relIds")
    data_part = scope.related_part(rel_ids.get(
        "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}dm")) if rel_ids is not None else None
    # The data part names the drawing in its extension list; the slide relates to it too.
    if data_part is not None:
        try:
            data = etree.fromstring(data_part.blob)
            ext = data.find(f".//{{{_DATA_MODEL_EXT}}}dataModelExt")
            if ext is not None and ext.get("relId"):
                return scope.related_part(ext.get("relId"))
        except etree.XMLSyntaxError:
            pass
    for rel in scope.part.rels.values():
        if rel.reltype == _DIAGRAM_DRAWING and not rel.is_external:
            return rel.target_part
    return None


@drawer("SmartArt")
def draw_smartart(canvas: Canvas, element: Element, transform: Transform, scope: Scope) -> None:
    place = frame_place(element, transform)
    if place is None:
        return
    part = _diagram_drawing_part(element, scope)
    tree = None
    if part is not None:
        try:
            tree = child(etree.fromstring(part.blob), "spTree")
        except etree.XMLSyntaxError:
            tree = None
    if tree is None:
        framed_box(canvas, place.box, "SmartArt")
        canvas.leave_out("SmartArt", "drawn as a box")
        return
    # The drawing's coordinates are relative to the frame's top-left corner.
    x0, y0 = place.box[:2]
    inner = Transform(x0, y0, transform.kx, transform.ky)
    draw_tree(canvas, tree, inner, scope.with_part(part))


@drawer("OLE object")
def draw_ole(canvas: Canvas, element: Element, transform: Transform, scope: Scope) -> None:
    place = frame_place(element, transform)
    if place is None:
        return
    data = path(element, "graphic", "graphicData")
    preview = None
    for pic in data.iter("{*}pic"):
        preview = path(pic, "blipFill", "blip")
        picture = blip_image(scope, child(pic, "blipFill"))
        if picture is None:
            picture = metafile_picture(canvas, scope, child(pic, "blipFill"), (place.width, place.height))
        if picture is not None and place.width > 0 and place.height > 0:
            paste_picture(canvas, picture, place)
            return
    # saved by an older PowerPoint: the preview is the picture of a shape of the VML drawing
    ole = next(data.iter("{*}oleObj"), None)
    found = vml_picture(ole.get("spid"), scope) if ole is not None else None
    picture = picture_from_bytes(canvas, found[0], (place.width, place.height)) if found is not None else None
    if picture is not None and place.width > 0 and place.height > 0:
        paste_picture(canvas, picture, place)
        return
    framed_box(canvas, place.box, "OLE object")
    canvas.leave_out("OLE object", "drawn as a box", "preview not readable" if preview is not None else None,
                     Cause.NO_PICTURE)


@drawer("graphic frame")
def draw_other_frame(canvas: Canvas, element: Element, transform: Transform, scope: Scope) -> None:
    place = frame_place(element, transform)
    if place is None:
        return
    framed_box(canvas, place.box)
    data = path(element, "graphic", "graphicData")
    uri = data.get("uri", "") if data is not None else ""
    canvas.leave_out("graphic frame", "drawn as a box", uri.rstrip("/").rsplit("/", 1)[-1] or None)

