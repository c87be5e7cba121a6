"""Pictures of the shapes of a slide's VML drawing, which older PowerPoint versions keep for
ActiveX controls and OLE objects: the shape is found by its spid, placed by its CSS-like style
(in points), and pictured by its v:imagedata."""

from __future__ import annotations

import re
from typing import TYPE_CHECKING

from pptstandin.builtin.ooxml.xml import EMU_PER_POINT

if TYPE_CHECKING:
    from pptstandin.builtin.ooxml.xml import PartScope

_VML_DRAWING = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing"
_VML_SHAPE = re.compile(r"<v:shape\b([^>]*)>(.*?)</v:shape>", re.S)
# the shape's number: its o:spid when it has one (controls name their shape in id), else its id
_SPID = re.compile(r"\bo:spid\s*=\s*['\"]_x0000_s(\d+)['\"]")
_ID = re.compile(r"\bid\s*=\s*['\"]_x0000_s(\d+)['\"]")
_STYLE = re.compile(r"\bstyle\s*=\s*(?:'([^']*)'|\"([^\"]*)\")")
_RELID = re.compile(r"<v:imagedata\b[^>]*?\b(?:o:relid|r:id)\s*=\s*['\"]([^'\"]+)['\"]")
_LENGTH = re.compile(r"(-?[\d.]+)(pt|in|px)?$")
_EMU_PER = {"pt": EMU_PER_POINT, "in": 914400, "px": 9525, None: 12700}


def vml_picture(spid: str | None, scope: PartScope) -> tuple[bytes, tuple[int, int, int, int] | None] | None:
    """(picture bytes, EMU box or None) of the VML shape ``spid`` ("1025" or "_x0000_s1025") names, or None."""
    spid = (spid or "").rsplit("_s", 1)[-1]
    part = next((rel.target_part for rel in scope.part.rels.values()
                 if rel.reltype == _VML_DRAWING and not rel.is_external), None)
    if not spid or part is None:
        return None
    text = part.blob.decode("utf-8", "replace")
    for found in _VML_SHAPE.finditer(text):
        number = _SPID.search(found.group(1)) or _ID.search(found.group(1))
        if number is None or number.group(1) != spid:
            continue
        style = _STYLE.search(found.group(1))
        relid = _RELID.search(found.group(2))
        if relid is None:
            return None
        box = {}
        for entry in ((style.group(1) or style.group(2)) if style else "").split(";"):
            key, _, value = entry.partition(":")
            length = _LENGTH.match(value.strip())
            if key.strip() in ("left", "top", "width", "height") and length:
                box[key.strip()] = round(float(length.group(1)) * _EMU_PER[length.group(2)])
        try:
            data = part.related_part(relid.group(1)).blob
        except KeyError:  # a picture the drawing names but does not hold
            return None
        place = tuple(box.get(key) for key in ("left", "top", "width", "height"))
        return data, place if None not in place else None
    return None
