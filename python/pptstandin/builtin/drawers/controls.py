"""ActiveX controls (p:controls): drawn from the picture PowerPoint stores for them.

A control saved by a newer PowerPoint carries its picture (p:pic) in the markup
fallback; one saved by an older one is placed and pictured by a shape of the
slide's VML drawing, named by the control's spid. A control with neither is
left out and said so.
"""

from __future__ import annotations

from collections.abc import Iterator

from pptstandin.builtin.canvas import Canvas, Scope
from pptstandin.builtin.drawers.registry import draw_tree
from pptstandin.builtin.geometry.placement import Placement, Transform
from pptstandin.builtin.ooxml.vml import vml_picture
from pptstandin.builtin.ooxml.xml import Element, child, children, local
from pptstandin.builtin.paint.metafile import picture_from_bytes
from pptstandin.builtin.paint.pasting import paste_picture
from pptstandin.leftout import Cause


def _controls(c_sld: Element) -> Iterator[Element]:
    """The p:control elements of a cSld, each through its markup fallback when it has one."""
    for item in children(child(c_sld, "controls"), "AlternateContent") + children(child(c_sld, "controls"), "control"):
        if local(item) == "control":
            yield item
            continue
        branch = child(item, "Fallback")
        if branch is None:
            branch = next(iter(children(item, "Choice")), None)
        yield from children(branch, "control")


def draw_controls(canvas: Canvas, c_sld: Element, transform: Transform, scope: Scope) -> None:
    """Draw the ActiveX controls of a slide over its shapes."""
    for control in _controls(c_sld):
        try:
            _draw_control(canvas, control, transform, scope)
        except Exception:  # one odd control must not cost the whole slide
            canvas.leave_out("ActiveX control", "left out after an error", control.get("name"), Cause.ERROR)


def _draw_control(canvas: Canvas, control: Element, transform: Transform, scope: Scope) -> None:
    if child(control, "pic") is not None:
        draw_tree(canvas, control, transform, scope)
        return
    found = vml_picture(control.get("spid"), scope)
    if found is None or found[1] is None:
        canvas.leave_out("ActiveX control", "left out", control.get("name"), Cause.NO_PICTURE)
        return
    data, box = found
    place = transform.turned(Placement(transform.box(*box)))
    picture = picture_from_bytes(canvas, data, (place.width, place.height))
    if picture is None:
        canvas.leave_out("ActiveX control", "left out", control.get("name"), Cause.NO_PICTURE)
    elif place.width > 0 and place.height > 0:
        paste_picture(canvas, picture, place)
