"""Where a shape's text goes: its geometry's text rectangle (a:rect).

Every geometry names the part of its box that holds its text: the whole box for a
rectangle, the square inscribed in an ellipse, the middle of a diamond, the lower
half of a triangle, the shaft of an arrow. A custom geometry gives it as guides; the
presets' rectangles are written here in the same guide language. The text's insets
apply inside this rectangle. Presets not listed keep their text in the whole box.
"""

from __future__ import annotations

import math
from collections.abc import Mapping, Sequence
from functools import lru_cache

from lxml import etree

from pptstandin.builtin.geometry.guides import Guides
from pptstandin.builtin.geometry.outlines import geometry_of
from pptstandin.builtin.geometry.placement import Placement
from pptstandin.builtin.ooxml.xml import Element, child, children

# A text rectangle: left, top, right, bottom, in pixels from the shape box's top-left corner.
Rect = tuple[float, float, float, float]

_NS = "http://schemas.openxmlformats.org/drawingml/2006/main"


def _gd(**formulas: str) -> str:
    return "".join(f'<gd name="{name}" fmla="{fmla}"/>' for name, fmla in formulas.items())


_INSCRIBED = _gd(idx="cos wd2 2700000", idy="sin hd2 2700000", il="+- hc 0 idx", ir="+- hc idx 0",
                 it="+- vc 0 idy", ib="+- vc idy 0")
_ELLIPSE = ("", _INSCRIBED, ("il", "it", "ir", "ib"))
_ROUNDED = ('<gd name="adj" fmla="val 16667"/>',
            _gd(a="pin 0 adj 50000", x1="*/ ss a 100000", il="*/ x1 29289 100000", ir="+- r 0 il", ib="+- b 0 il"),
            ("il", "il", "ir", "ib"))
_TRIANGLE = ('<gd name="adj" fmla="val 50000"/>',
             _gd(a="pin 0 adj 100000", x1="*/ w a 200000", x3="+- x1 wd2 0"), ("x1", "vc", "x3", "b"))
_DIAMOND = ("", _gd(ir="*/ w 3 4", ib="*/ h 3 4"), ("wd4", "hd4", "ir", "ib"))
_ARROW = ('<gd name="adj1" fmla="val 50000"/><gd name="adj2" fmla="val 50000"/>',
          _gd(maxAdj2="*/ 100000 w ss", a1="pin 0 adj1 100000", a2="pin 0 adj2 maxAdj2", dx1="*/ ss a2 100000",
              dy1="*/ h a1 200000", y1="+- vc 0 dy1", y2="+- vc dy1 0", dx2="*/ y1 dx1 hd2",
              x1="+- r 0 dx1", x2="+- x1 dx2 0", lx2="+- dx1 0 dx2"), None)

# name: (adjust defaults, guides, (l, t, r, b))
_RECTS = {
    "ellipse": _ELLIPSE,
    "flowChartConnector": _ELLIPSE,
    "wedgeEllipseCallout": _ELLIPSE,
    "flowChartDelay": ("", _INSCRIBED, ("l", "it", "ir", "ib")),
    "roundRect": _ROUNDED,
    "flowChartAlternateProcess": ("", _gd(il="*/ ssd6 29289 100000", ir="+- r 0 il", ib="+- b 0 il"),
                                  ("il", "il", "ir", "ib")),
    "wedgeRoundRectCallout": ('<gd name="adj3" fmla="val 16667"/>',
                              _gd(u1="*/ ss adj3 100000", il="*/ u1 29289 100000", ir="+- r 0 il", ib="+- b 0 il"),
                              ("il", "il", "ir", "ib")),
    "triangle": _TRIANGLE,
    "flowChartExtract": _TRIANGLE,
    "flowChartMerge": ("", _gd(x2="*/ w 3 4"), ("wd4", "t", "x2", "vc")),
    "diamond": _DIAMOND,
    "flowChartDecision": _DIAMOND,
    "rtTriangle": ("", _gd(it="*/ h 7 12", ir="*/ w 7 12", ib="*/ h 11 12"), ("wd12", "it", "ir", "ib")),
    "flowChartTerminator": ("", _gd(il="*/ w 1018 21600", ir="*/ w 20582 21600", it="*/ h 3163 21600",
                                    ib="*/ h 18437 21600"), ("il", "it", "ir", "ib")),
    "flowChartPredefinedProcess": ("", _gd(x2="*/ w 7 8"), ("wd8", "t", "x2", "b")),
    "flowChartDocument": ("", _gd(y1="*/ h 17322 21600"), ("l", "t", "r", "y1")),
    "flowChartManualInput": ("", "", ("l", "hd5", "r", "b")),
    "flowChartManualOperation": ("", _gd(x3="*/ w 4 5"), ("wd5", "t", "x3", "b")),
    "flowChartOffpageConnector": ("", _gd(y1="*/ h 4 5"), ("l", "t", "r", "y1")),
    "flowChartPreparation": ("", _gd(x2="*/ w 4 5"), ("wd5", "t", "x2", "b")),
    "flowChartPunchedCard": ("", "", ("l", "hd5", "r", "b")),
    "flowChartCollate": ("", _gd(x2="*/ w 3 4", y2="*/ h 3 4"), ("wd4", "hd4", "x2", "y2")),
    "flowChartSort": ("", _gd(x2="*/ w 3 4", y2="*/ h 3 4"), ("wd4", "hd4", "x2", "y2")),
    "flowChartOr": _ELLIPSE,
    "flowChartSummingJunction": _ELLIPSE,
    "flowChartDisplay": ("", _gd(x2="*/ w 5 6"), ("wd6", "t", "x2", "b")),
    "flowChartOnlineStorage": ("", _gd(x2="*/ w 5 6"), ("wd6", "t", "x2", "b")),
    "flowChartMagneticDrum": ("", _gd(x2="*/ w 2 3"), ("wd6", "t", "x2", "b")),
    "flowChartMagneticDisk": ("", _gd(y3="*/ h 5 6"), ("l", "hd3", "r", "y3")),
    "flowChartInternalStorage": ("", "", ("wd8", "hd8", "r", "b")),
    "cube": ('<gd name="adj" fmla="val 25000"/>',
             _gd(a="pin 0 adj 100000", y1="*/ ss a 100000", x4="+- r 0 y1"), ("l", "y1", "x4", "b")),
    "bevel": ('<gd name="adj" fmla="val 12500"/>',
              _gd(a="pin 0 adj 50000", x1="*/ ss a 100000", x2="+- r 0 x1", y2="+- b 0 x1"), ("x1", "x1", "x2", "y2")),
    "cloud": ("", _gd(il="*/ w 2977 21600", it="*/ h 3262 21600", ir="*/ w 17087 21600", ib="*/ h 17337 21600"),
              ("il", "it", "ir", "ib")),
    "octagon": ('<gd name="adj" fmla="val 29289"/>',
                _gd(a="pin 0 adj 50000", x1="*/ ss a 100000", il="*/ x1 1 2", ir="+- r 0 il", ib="+- b 0 il"),
                ("il", "il", "ir", "ib")),
    "hexagon": ('<gd name="adj" fmla="val 25000"/>',
                _gd(maxAdj="*/ 50000 w ss", a="pin 0 adj maxAdj", q1="*/ maxAdj -1 2", q2="+- a q1 0",
                    q3="?: q2 4 2", q4="?: q2 3 2", q5="?: q2 q1 0", q6="+/ a q5 q1", q7="*/ q6 q4 -1",
                    q8="+- q3 q7 0", il="*/ w q8 24", it="*/ h q8 24", ir="+- r 0 il", ib="+- b 0 it"),
                ("il", "it", "ir", "ib")),
    "plus": ('<gd name="adj" fmla="val 25000"/>',
             _gd(a="pin 0 adj 50000", x1="*/ ss a 100000", x2="+- r 0 x1", y2="+- b 0 x1", d="+- w 0 h",
                 il="?: d l x1", ir="?: d r x2", it="?: d x1 t", ib="?: d y2 b"), ("il", "it", "ir", "ib")),
    "rightArrow": _ARROW[:2] + (("l", "y1", "x2", "y2"),),
    "leftArrow": _ARROW[:2] + (("lx2", "y1", "r", "y2"),),
    "homePlate": ('<gd name="adj" fmla="val 50000"/>',
                  _gd(maxAdj="*/ 100000 w ss", a="pin 0 adj maxAdj", dx1="*/ ss a 100000", x1="+- r 0 dx1",
                      ir="+/ x1 r 2"), ("l", "t", "ir", "b")),
    "chevron": ('<gd name="adj" fmla="val 50000"/>',
                _gd(maxAdj="*/ 100000 w ss", a="pin 0 adj maxAdj", x1="*/ ss a 100000", x2="+- r 0 x1",
                    dx="+- x2 0 x1", il="?: dx x1 l", ir="?: dx x2 r"), ("il", "t", "ir", "b")),
    "can": ('<gd name="adj" fmla="val 25000"/>',
            _gd(maxAdj="*/ 50000 h ss", a="pin 0 adj maxAdj", y1="*/ ss a 200000", y2="+- y1 y1 0",
                y3="+- b 0 y1"), ("l", "y2", "r", "y3")),
}


@lru_cache(maxsize=None)
def _preset(name: str | None) -> tuple[Element, tuple[str, str, str, str]] | None:
    entry = _RECTS.get(name)
    if entry is None:
        return None
    adjust, guides, rect = entry
    geometry = etree.fromstring(f'<custGeom xmlns="{_NS}"><avLst>{adjust}</avLst><gdLst>{guides}</gdLst></custGeom>')
    return geometry, rect


def _evaluated(geometry: Element, rect: tuple[str | None, ...], w: float, h: float,
               adjust: Mapping[str, float] | None = None) -> Rect | None:
    guides = Guides(w, h)
    guides.define(children(child(geometry, "avLst"), "gd"), adjust)
    guides.define(children(child(geometry, "gdLst"), "gd"))
    l, t, r, b = (guides(token) for token in rect)
    l, r = max(0.0, min(l, r)), min(float(w), max(l, r))
    t, b = max(0.0, min(t, b)), min(float(h), max(t, b))
    return (l, t, r, b) if r > l and b > t else None


def text_rect(sp_prs: Sequence[Element | None], w: float, h: float) -> Rect | None:
    """The text rectangle (l, t, r, b; pixels from the box's top-left corner) of the first
    geometry among ``sp_prs`` (spPr elements, nearest first), or None for the whole box."""
    geometry = geometry_of(sp_prs)
    if geometry is None:
        return None
    if geometry.custom is None:
        found = _preset(geometry.preset)
        return _evaluated(*found, w, h, geometry.adjust) if found else None
    rect = child(geometry.custom, "rect")
    if rect is None:
        return None
    return _evaluated(geometry.custom, tuple(rect.get(side) for side in ("l", "t", "r", "b")), w, h)


def text_placement(place: Placement, rect: Rect | None) -> Placement:
    """Where a shape's text lands: its text rectangle ``rect`` (None: the whole box) moved with
    the shape's flips and turn about the shape's centre, turned as the shape is (text is not
    mirrored)."""
    if rect is None:
        return place
    l, t, r, b = rect
    x0, y0 = place.box[:2]
    w, h = place.width, place.height
    dx, dy = (l + r - w) / 2, (t + b - h) / 2
    if place.flip_h:
        dx = -dx
    if place.flip_v:
        dy = -dy
    angle = math.radians(place.rotation)
    dx, dy = dx * math.cos(angle) - dy * math.sin(angle), dx * math.sin(angle) + dy * math.cos(angle)
    cx, cy = x0 + w / 2 + dx, y0 + h / 2 + dy
    half_w, half_h = (r - l) / 2, (b - t) / 2
    box = (round(cx - half_w), round(cy - half_h), round(cx + half_w), round(cy + half_h))
    return Placement(box, place.rotation)
