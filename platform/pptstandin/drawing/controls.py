"""ActiveX controls (p:controls): drawn from the picture PowerPoint stores for them.

A control saved by a newer PowerPoint carries its picture (p:pic) in the markup
fallback; one saved by an older one is placed and pictured by a shape of the
slide's VML drawing, named by the control's spid. A control with neither is
left out and said so.
"""

import io
import re

from PIL import Image

from . import draw_tree
from .base import EMU_PER_POINT, Placement, child, children, local
from .shapes import paste_picture

_VML_DRAWING = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing"
_VML_SHAPE = re.compile(r"<v:shape\b[^>]*?o:spid=\"_x0000_s(\d+)\"(.*?)</v:shape>", re.S)
_STYLE = re.compile(r"style=['\"]([^'\"]*)['\"]")
_RELID = re.compile(r"<v:imagedata\b[^>]*?o:relid=\"([^\"]+)\"")
_LENGTH = re.compile(r"(-?[\d.]+)(pt|in|px)?$")
_EMU_PER = {"pt": EMU_PER_POINT, "in": 914400, "px": 9525, None: 12700}


def _controls(c_sld):
    """The p:control elements of a cSld, each through its markup fallback when it has one."""
    for item in children(child(c_sld, "controls"), "AlternateContent") + children(child(c_sld, "controls"), "control"):
        if local(item) == "control":
            yield item
            continue
        branch = child(item, "Fallback")
        if branch is None:
            branch = next(iter(children(item, "Choice")), None)
        yield from children(branch, "control")


def _vml_picture(control, scope):
    """(picture, EMU box) of a control from the slide's VML drawing, or None."""
    spid = control.get("spid")
    part = next((rel.target_part for rel in scope.part.rels.values()
                 if rel.reltype == _VML_DRAWING and not rel.is_external), None)
    if not spid or part is None:
        return None
    text = part.blob.decode("utf-8", "replace")
    for found in _VML_SHAPE.finditer(text):
        if found.group(1) != spid:
            continue
        style = _STYLE.search(found.group(0))
        relid = _RELID.search(found.group(2))
        if style is None or relid is None:
            return None
        box = {}
        for entry in style.group(1).split(";"):
            key, _, value = entry.partition(":")
            length = _LENGTH.match(value.strip())
            if key.strip() in ("left", "top", "width", "height") and length:
                box[key.strip()] = round(float(length.group(1)) * _EMU_PER[length.group(2)])
        try:
            data = part.related_part(relid.group(1)).blob
            with Image.open(io.BytesIO(data)) as source:
                picture = source.convert("RGBA")
            return picture, (box["left"], box["top"], box["width"], box["height"])
        except Exception:  # a missing or unreadable picture, or an incomplete style
            return None
    return None


def draw_controls(canvas, c_sld, transform, scope):
    """Draw the ActiveX controls of a slide over its shapes."""
    for control in _controls(c_sld):
        if child(control, "pic") is not None:
            draw_tree(canvas, control, transform, scope)
            continue
        found = _vml_picture(control, scope)
        if found is None:
            canvas.leave_out("ActiveX control", "left out", control.get("name"))
            continue
        picture, box = found
        place = transform.turned(Placement(transform.box(*box)))
        if place.width > 0 and place.height > 0:
            paste_picture(canvas, picture, place)
