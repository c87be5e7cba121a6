"""Preset geometries written in the shape guide language, drawn by ``guides.outline``.

Each definition is what a custom geometry would hold (adjust values with their
defaults, guides, paths), so a preset and a custom shape are drawn by the same
code; a shape's own adjust values replace the defaults by name. A path with
fill="none" is outline only, stroke="false" fill only: brackets and braces fill
their inside but stroke only their curve. The right-hand twins of left-hand
shapes are the left ones mirrored (the left arrow callout the right one), the up
arrow callout is the down one turned over.
"""

from __future__ import annotations

from functools import lru_cache

from lxml import etree

from pptstandin.builtin.geometry.paths import Subpath
from pptstandin.builtin.ooxml.xml import Element

_NS = "http://schemas.openxmlformats.org/drawingml/2006/main"


def _pie_start(prefix: str, angle: str, rx: str = "wd2", ry: str = "hd2", cx: str = "hc", cy: str = "vc") -> str:
    """Guides of the point at ``angle`` (seen from the centre) on an ellipse: {prefix}x, {prefix}y."""
    return (f'<gd name="{prefix}wt" fmla="sin {rx} {angle}"/><gd name="{prefix}ht" fmla="cos {ry} {angle}"/>'
            f'<gd name="{prefix}dx" fmla="cat2 {rx} {prefix}ht {prefix}wt"/>'
            f'<gd name="{prefix}dy" fmla="sat2 {ry} {prefix}ht {prefix}wt"/>'
            f'<gd name="{prefix}x" fmla="+- {cx} {prefix}dx 0"/><gd name="{prefix}y" fmla="+- {cy} {prefix}dy 0"/>')


def _pt(x: str | int, y: str | int) -> str:
    return f'<pt x="{x}" y="{y}"/>'


def _move(x: str | int, y: str | int) -> str:
    return f"<moveTo>{_pt(x, y)}</moveTo>"


def _line(*points: tuple[str | int, str | int]) -> str:
    return "".join(f"<lnTo>{_pt(x, y)}</lnTo>" for x, y in points)


def _arc(w: str, h: str, start: str, sweep: str) -> str:
    return f'<arcTo wR="{w}" hR="{h}" stAng="{start}" swAng="{sweep}"/>'


_ANGLES = ('<gd name="stAng" fmla="pin 0 adj1 21599999"/><gd name="enAng" fmla="pin 0 adj2 21599999"/>'
           '<gd name="sw1" fmla="+- enAng 0 stAng"/><gd name="sw2" fmla="+- sw1 21600000 0"/>'
           '<gd name="swAng" fmla="?: sw1 sw1 sw2"/>') + _pie_start("s", "stAng")

_BRACE = _move("r", "b") + _arc("wd2", "y1", "cd4", "cd4") + _line(("hc", "y4")) + _arc("wd2", "y1", "0", "-5400000") \
    + _arc("wd2", "y1", "cd4", "-5400000") + _line(("hc", "y1")) + _arc("wd2", "y1", "cd2", "cd4")
_BRACKET = _move("r", "b") + _arc("w", "y1", "cd4", "cd4") + _line(("l", "y1")) + _arc("w", "y1", "cd2", "cd4")
_PAIR_CORNERS = ('<gd name="x1" fmla="*/ ss a 100000"/><gd name="x2" fmla="+- r 0 x1"/>'
                 '<gd name="y2" fmla="+- b 0 x1"/>')

# name: (adjust defaults, guides, paths)
_DEFINITIONS = {
    "stripedRightArrow": (
        '<gd name="adj1" fmla="val 50000"/><gd name="adj2" fmla="val 50000"/>',
        '<gd name="maxAdj2" fmla="*/ 84375 w ss"/><gd name="a1" fmla="pin 0 adj1 100000"/>'
        '<gd name="a2" fmla="pin 0 adj2 maxAdj2"/><gd name="x4" fmla="*/ ss 5 32"/>'
        '<gd name="dx5" fmla="*/ ss a2 100000"/><gd name="x5" fmla="+- r 0 dx5"/>'
        '<gd name="dy1" fmla="*/ h a1 200000"/><gd name="y1" fmla="+- vc 0 dy1"/><gd name="y2" fmla="+- vc dy1 0"/>',
        "<path>" + _move("l", "y1") + _line(("ssd32", "y1"), ("ssd32", "y2"), ("l", "y2")) + "<close/>"
        + _move("ssd16", "y1") + _line(("ssd8", "y1"), ("ssd8", "y2"), ("ssd16", "y2")) + "<close/>"
        + _move("x4", "y1") + _line(("x5", "y1"), ("x5", "t"), ("r", "vc"), ("x5", "b"), ("x5", "y2"), ("x4", "y2"))
        + "<close/></path>",
    ),
    "notchedRightArrow": (
        '<gd name="adj1" fmla="val 50000"/><gd name="adj2" fmla="val 50000"/>',
        '<gd name="maxAdj2" fmla="*/ 100000 w ss"/><gd name="a1" fmla="pin 0 adj1 100000"/>'
        '<gd name="a2" fmla="pin 0 adj2 maxAdj2"/><gd name="dx2" fmla="*/ ss a2 100000"/>'
        '<gd name="x2" fmla="+- r 0 dx2"/><gd name="dy1" fmla="*/ h a1 200000"/><gd name="y1" fmla="+- vc 0 dy1"/>'
        '<gd name="y2" fmla="+- vc dy1 0"/><gd name="x1" fmla="*/ dy1 dx2 hd2"/>',
        "<path>" + _move("l", "y1") + _line(("x2", "y1"), ("x2", "t"), ("r", "vc"), ("x2", "b"), ("x2", "y2"),
                                            ("l", "y2"), ("x1", "vc")) + "<close/></path>",
    ),
    "bentUpArrow": (
        '<gd name="adj1" fmla="val 25000"/><gd name="adj2" fmla="val 25000"/><gd name="adj3" fmla="val 25000"/>',
        '<gd name="a1" fmla="pin 0 adj1 50000"/><gd name="a2" fmla="pin 0 adj2 50000"/>'
        '<gd name="a3" fmla="pin 0 adj3 50000"/><gd name="y1" fmla="*/ ss a3 100000"/>'
        '<gd name="dx1" fmla="*/ ss a2 50000"/><gd name="x1" fmla="+- r 0 dx1"/>'
        '<gd name="dx3" fmla="*/ ss a2 100000"/><gd name="x3" fmla="+- r 0 dx3"/>'
        '<gd name="dx2" fmla="*/ ss a1 200000"/><gd name="x2" fmla="+- x3 0 dx2"/><gd name="x4" fmla="+- x3 dx2 0"/>'
        '<gd name="dy2" fmla="*/ ss a1 100000"/><gd name="y2" fmla="+- b 0 dy2"/>',
        "<path>" + _move("l", "y2") + _line(("x2", "y2"), ("x2", "y1"), ("x1", "y1"), ("x3", "t"), ("r", "y1"),
                                            ("x4", "y1"), ("x4", "b"), ("l", "b")) + "<close/></path>",
    ),
    "flowChartManualInput": (
        "", "", '<path w="100" h="100">' + _move(0, 20) + _line((100, 0), (100, 100), (0, 100)) + "<close/></path>",
    ),
    "flowChartManualOperation": (
        "", "", '<path w="5" h="5">' + _move(0, 0) + _line((5, 0), (4, 5), (1, 5)) + "<close/></path>",
    ),
    "flowChartDelay": (
        "", "", "<path>" + _move("l", "t") + _line(("hc", "t")) + _arc("wd2", "hd2", "3cd4", "cd2")
        + _line(("l", "b")) + "<close/></path>",
    ),
    "flowChartDocument": (
        "", "", '<path w="21600" h="21600">' + _move(0, 0) + _line((21600, 0), (21600, 17322))
        + f"<cubicBezTo>{_pt(10800, 17322)}{_pt(10800, 23922)}{_pt(0, 20172)}</cubicBezTo><close/></path>",
    ),
    "flowChartPredefinedProcess": (
        "", "", '<path stroke="false">' + _move("l", "t") + _line(("r", "t"), ("r", "b"), ("l", "b"))
        + '<close/></path><path w="8" h="8" fill="none">' + _move(1, 0) + _line((1, 8)) + _move(7, 0)
        + _line((7, 8)) + '</path><path fill="none">' + _move("l", "t") + _line(("r", "t"), ("r", "b"), ("l", "b"))
        + "<close/></path>",
    ),
    "flowChartOffpageConnector": (
        "", "", '<path w="10" h="10">' + _move(0, 0) + _line((10, 0), (10, 8), (5, 10), (0, 8)) + "<close/></path>",
    ),
    "actionButtonBlank": ("", "", "<path>" + _move("l", "t") + _line(("r", "t"), ("r", "b"), ("l", "b"))
                          + "<close/></path>"),
    "pie": (
        '<gd name="adj1" fmla="val 0"/><gd name="adj2" fmla="val 16200000"/>', _ANGLES,
        "<path>" + _move("sx", "sy") + _arc("wd2", "hd2", "stAng", "swAng") + _line(("hc", "vc")) + "<close/></path>",
    ),
    "arc": (
        '<gd name="adj1" fmla="val 16200000"/><gd name="adj2" fmla="val 0"/>', _ANGLES,
        '<path stroke="false">' + _move("sx", "sy") + _arc("wd2", "hd2", "stAng", "swAng") + _line(("hc", "vc"))
        + '<close/></path><path fill="none">' + _move("sx", "sy") + _arc("wd2", "hd2", "stAng", "swAng") + "</path>",
    ),
    "chord": (
        '<gd name="adj1" fmla="val 2700000"/><gd name="adj2" fmla="val 16200000"/>', _ANGLES,
        "<path>" + _move("sx", "sy") + _arc("wd2", "hd2", "stAng", "swAng") + "<close/></path>",
    ),
    "blockArc": (
        '<gd name="adj1" fmla="val 10800000"/><gd name="adj2" fmla="val 0"/><gd name="adj3" fmla="val 25000"/>',
        _ANGLES + '<gd name="a3" fmla="pin 0 adj3 50000"/><gd name="dr" fmla="*/ ss a3 100000"/>'
        '<gd name="iwd2" fmla="+- wd2 0 dr"/><gd name="ihd2" fmla="+- hd2 0 dr"/><gd name="isw" fmla="+- 0 0 swAng"/>'
        '<gd name="enA" fmla="+- stAng swAng 0"/>' + _pie_start("e", "enA", "iwd2", "ihd2"),
        "<path>" + _move("sx", "sy") + _arc("wd2", "hd2", "stAng", "swAng") + _line(("ex", "ey"))
        + _arc("iwd2", "ihd2", "enA", "isw") + "<close/></path>",
    ),
    "leftBrace": (
        '<gd name="adj1" fmla="val 8333"/><gd name="adj2" fmla="val 50000"/>',
        '<gd name="a2" fmla="pin 0 adj2 100000"/><gd name="q1" fmla="+- 100000 0 a2"/>'
        '<gd name="q2" fmla="min q1 a2"/><gd name="q3" fmla="*/ q2 1 2"/><gd name="maxAdj1" fmla="*/ q3 h ss"/>'
        '<gd name="a1" fmla="pin 0 adj1 maxAdj1"/><gd name="y1" fmla="*/ ss a1 100000"/>'
        '<gd name="y3" fmla="*/ h a2 100000"/><gd name="y4" fmla="+- y3 y1 0"/>',
        f'<path stroke="false">{_BRACE}<close/></path><path fill="none">{_BRACE}</path>',
    ),
    "leftBracket": (
        '<gd name="adj" fmla="val 8333"/>',
        '<gd name="maxAdj" fmla="*/ 50000 h ss"/><gd name="a" fmla="pin 0 adj maxAdj"/>'
        '<gd name="y1" fmla="*/ ss a 100000"/><gd name="y2" fmla="+- b 0 y1"/>',
        f'<path stroke="false">{_BRACKET}<close/></path><path fill="none">{_BRACKET}</path>',
    ),
    "bracketPair": (
        '<gd name="adj" fmla="val 16667"/>', '<gd name="a" fmla="pin 0 adj 50000"/>' + _PAIR_CORNERS,
        '<path stroke="false">' + _move("l", "x1") + _arc("x1", "x1", "cd2", "cd4") + _line(("x2", "t"))
        + _arc("x1", "x1", "3cd4", "cd4") + _line(("r", "y2")) + _arc("x1", "x1", "0", "cd4") + _line(("x1", "b"))
        + _arc("x1", "x1", "cd4", "cd4") + '<close/></path><path fill="none">' + _move("x1", "b")
        + _arc("x1", "x1", "cd4", "cd4") + _line(("l", "x1")) + _arc("x1", "x1", "cd2", "cd4") + _move("x2", "t")
        + _arc("x1", "x1", "3cd4", "cd4") + _line(("r", "y2")) + _arc("x1", "x1", "0", "cd4") + "</path>",
    ),
    "foldedCorner": (
        '<gd name="adj" fmla="val 16667"/>',
        '<gd name="a" fmla="pin 0 adj 50000"/><gd name="dy2" fmla="*/ ss a 100000"/><gd name="dy1" fmla="*/ dy2 1 5"/>'
        '<gd name="x1" fmla="+- r 0 dy2"/><gd name="x2" fmla="+- x1 dy1 0"/><gd name="y2" fmla="+- b 0 dy2"/>'
        '<gd name="y1" fmla="+- y2 dy1 0"/>',
        '<path stroke="false">' + _move("l", "t") + _line(("r", "t"), ("r", "y2"), ("x1", "b"), ("l", "b"))
        + '<close/></path><path fill="darkenLess" stroke="false">' + _move("x1", "b") + _line(("x2", "y1"), ("r", "y2"))
        + '<close/></path><path fill="none">' + _move("x1", "b") + _line(("x2", "y1"), ("r", "y2")) + _move("r", "y2")
        + _line(("x1", "b"), ("l", "b"), ("l", "t"), ("r", "t")) + "<close/></path>",
    ),
    "wave": (
        '<gd name="adj1" fmla="val 12500"/><gd name="adj2" fmla="val 0"/>',
        '<gd name="a1" fmla="pin 0 adj1 20000"/><gd name="y1" fmla="*/ h a1 100000"/>'
        '<gd name="dy2" fmla="*/ y1 10 3"/><gd name="y2" fmla="+- y1 0 dy2"/><gd name="y3" fmla="+- y1 dy2 0"/>'
        '<gd name="y4" fmla="+- b 0 y1"/><gd name="y5" fmla="+- y4 0 dy2"/><gd name="y6" fmla="+- y4 dy2 0"/>'
        '<gd name="x1" fmla="*/ w 1 3"/><gd name="x2" fmla="*/ w 2 3"/>',
        "<path>" + _move("l", "y1") + f"<cubicBezTo>{_pt('x1', 'y2')}{_pt('x2', 'y3')}{_pt('r', 'y1')}</cubicBezTo>"
        + _line(("r", "y4")) + f"<cubicBezTo>{_pt('x2', 'y6')}{_pt('x1', 'y5')}{_pt('l', 'y4')}</cubicBezTo>"
        + "<close/></path>",
    ),
    "smileyFace": (
        '<gd name="adj" fmla="val 4653"/>',
        '<gd name="a" fmla="pin -4653 adj 4653"/><gd name="x2" fmla="*/ w 6215 21600"/>'
        '<gd name="x3" fmla="*/ w 13135 21600"/><gd name="x1" fmla="*/ w 4969 21699"/>'
        '<gd name="x4" fmla="*/ w 16640 21600"/><gd name="y1" fmla="*/ h 16515 21600"/>'
        '<gd name="dy" fmla="*/ h a 100000"/><gd name="y3" fmla="+- y1 dy 0"/><gd name="y2" fmla="+- y1 0 dy"/>'
        '<gd name="ey" fmla="*/ h 7570 21600"/><gd name="er" fmla="*/ w 1125 21600"/>'
        '<gd name="ehr" fmla="*/ h 1125 21600"/><gd name="ex1" fmla="+- x2 0 er"/><gd name="ex2" fmla="+- x3 0 er"/>',
        "<path>" + _move("l", "vc") + _arc("wd2", "hd2", "cd2", "21600000") + "<close/></path>"
        + '<path fill="none">' + _move("x1", "y2")
        + f"<quadBezTo>{_pt('hc', 'y3')}{_pt('x4', 'y2')}</quadBezTo></path>"
        + '<path stroke="false">' + _move("ex1", "ey") + _arc("er", "ehr", "cd2", "21600000") + "<close/>"
        + _move("ex2", "ey") + _arc("er", "ehr", "cd2", "21600000") + "<close/></path>",
    ),
    "can": (
        '<gd name="adj" fmla="val 25000"/>',
        '<gd name="maxAdj" fmla="*/ 50000 h ss"/><gd name="a" fmla="pin 0 adj maxAdj"/>'
        '<gd name="y1" fmla="*/ ss a 200000"/><gd name="y2" fmla="+- y1 y1 0"/><gd name="y3" fmla="+- b 0 y1"/>',
        "<path>" + _move("l", "y1") + _arc("wd2", "y1", "cd2", "-10800000") + _line(("r", "y3"))
        + _arc("wd2", "y1", "0", "cd2") + "<close/></path>" + '<path fill="lighten" stroke="false">'
        + _move("l", "y1") + _arc("wd2", "y1", "cd2", "cd2") + _arc("wd2", "y1", "0", "cd2") + "<close/></path>"
        + '<path fill="none">' + _move("l", "y1")
        + _arc("wd2", "y1", "cd2", "cd2") + _arc("wd2", "y1", "0", "cd2") + "</path>",
    ),
    "teardrop": (
        '<gd name="adj" fmla="val 100000"/>',
        '<gd name="a" fmla="pin 0 adj 200000"/><gd name="r2" fmla="sqrt 2"/><gd name="tw" fmla="*/ r2 wd2 1"/>'
        '<gd name="th" fmla="*/ r2 hd2 1"/><gd name="sw" fmla="*/ tw a 100000"/><gd name="sh" fmla="*/ th a 100000"/>'
        '<gd name="dx1" fmla="cos sw 2700000"/><gd name="dy1" fmla="sin sh 2700000"/>'
        '<gd name="x1" fmla="+- hc dx1 0"/><gd name="y1" fmla="+- vc 0 dy1"/>'
        '<gd name="x2" fmla="+/ hc x1 2"/><gd name="y2" fmla="+/ vc y1 2"/>',
        "<path>" + _move("l", "vc") + _arc("wd2", "hd2", "cd2", "cd4")
        + f"<quadBezTo>{_pt('x2', 't')}{_pt('x1', 'y1')}</quadBezTo>"
        + f"<quadBezTo>{_pt('r', 'y2')}{_pt('r', 'vc')}</quadBezTo>"
        + _arc("wd2", "hd2", "0", "cd4") + _arc("wd2", "hd2", "cd4", "cd4") + "<close/></path>",
    ),
    "donut": (
        '<gd name="adj" fmla="val 25000"/>',
        '<gd name="a" fmla="pin 0 adj 50000"/><gd name="dr" fmla="*/ ss a 100000"/>'
        '<gd name="iwd2" fmla="+- wd2 0 dr"/><gd name="ihd2" fmla="+- hd2 0 dr"/>',
        "<path>" + _move("l", "vc") + _arc("wd2", "hd2", "cd2", "21600000") + "<close/>"
        + _move("dr", "vc") + _arc("iwd2", "ihd2", "cd2", "-21600000") + "<close/></path>",
    ),
    "frame": (
        '<gd name="adj1" fmla="val 12500"/>',
        '<gd name="a1" fmla="pin 0 adj1 50000"/><gd name="x1" fmla="*/ ss a1 100000"/>'
        '<gd name="x4" fmla="+- r 0 x1"/><gd name="y4" fmla="+- b 0 x1"/>',
        "<path>" + _move("l", "t") + _line(("r", "t"), ("r", "b"), ("l", "b")) + "<close/>"
        + _move("x1", "x1") + _line(("x1", "y4"), ("x4", "y4"), ("x4", "x1")) + "<close/></path>",
    ),
    "corner": (
        '<gd name="adj1" fmla="val 50000"/><gd name="adj2" fmla="val 50000"/>',
        '<gd name="maxAdj1" fmla="*/ 100000 h ss"/><gd name="maxAdj2" fmla="*/ 100000 w ss"/>'
        '<gd name="a1" fmla="pin 0 adj1 maxAdj1"/><gd name="a2" fmla="pin 0 adj2 maxAdj2"/>'
        '<gd name="x1" fmla="*/ ss a2 100000"/><gd name="dy1" fmla="*/ ss a1 100000"/>'
        '<gd name="y1" fmla="+- b 0 dy1"/>',
        "<path>" + _move("l", "t") + _line(("x1", "t"), ("x1", "y1"), ("r", "y1"), ("r", "b"), ("l", "b"))
        + "<close/></path>",
    ),
    "snip1Rect": (
        '<gd name="adj" fmla="val 16667"/>',
        '<gd name="a" fmla="pin 0 adj 50000"/><gd name="dx1" fmla="*/ ss a 100000"/><gd name="x1" fmla="+- r 0 dx1"/>',
        "<path>" + _move("l", "t") + _line(("x1", "t"), ("r", "dx1"), ("r", "b"), ("l", "b")) + "<close/></path>",
    ),
    "snip2SameRect": (
        '<gd name="adj1" fmla="val 16667"/><gd name="adj2" fmla="val 0"/>',
        '<gd name="a1" fmla="pin 0 adj1 50000"/><gd name="a2" fmla="pin 0 adj2 50000"/>'
        '<gd name="tx1" fmla="*/ ss a1 100000"/><gd name="tx2" fmla="+- r 0 tx1"/>'
        '<gd name="bx1" fmla="*/ ss a2 100000"/><gd name="bx2" fmla="+- r 0 bx1"/><gd name="by1" fmla="+- b 0 bx1"/>',
        "<path>" + _move("tx1", "t") + _line(("tx2", "t"), ("r", "tx1"), ("r", "by1"), ("bx2", "b"), ("bx1", "b"),
                                             ("l", "by1"), ("l", "tx1")) + "<close/></path>",
    ),
    "round1Rect": (
        '<gd name="adj" fmla="val 16667"/>',
        '<gd name="a" fmla="pin 0 adj 50000"/><gd name="dx1" fmla="*/ ss a 100000"/><gd name="x1" fmla="+- r 0 dx1"/>',
        "<path>" + _move("l", "t") + _line(("x1", "t")) + _arc("dx1", "dx1", "3cd4", "cd4")
        + _line(("r", "b"), ("l", "b")) + "<close/></path>",
    ),
    "round2SameRect": (
        '<gd name="adj1" fmla="val 16667"/><gd name="adj2" fmla="val 0"/>',
        '<gd name="a1" fmla="pin 0 adj1 50000"/><gd name="a2" fmla="pin 0 adj2 50000"/>'
        '<gd name="tx1" fmla="*/ ss a1 100000"/><gd name="tx2" fmla="+- r 0 tx1"/>'
        '<gd name="bx1" fmla="*/ ss a2 100000"/><gd name="bx2" fmla="+- r 0 bx1"/><gd name="by1" fmla="+- b 0 bx1"/>',
        "<path>" + _move("tx1", "t") + _line(("tx2", "t")) + _arc("tx1", "tx1", "3cd4", "cd4") + _line(("r", "by1"))
        + _arc("bx1", "bx1", "0", "cd4") + _line(("bx1", "b")) + _arc("bx1", "bx1", "cd4", "cd4")
        + _line(("l", "tx1")) + _arc("tx1", "tx1", "cd2", "cd4") + "<close/></path>",
    ),
    "plaque": (
        '<gd name="adj" fmla="val 16667"/>',
        '<gd name="a" fmla="pin 0 adj 50000"/><gd name="x1" fmla="*/ ss a 100000"/>'
        '<gd name="x2" fmla="+- r 0 x1"/><gd name="y2" fmla="+- b 0 x1"/>',
        "<path>" + _move("l", "x1") + _arc("x1", "x1", "cd4", "-5400000") + _line(("x2", "t"))
        + _arc("x1", "x1", "cd2", "-5400000") + _line(("r", "y2")) + _arc("x1", "x1", "3cd4", "-5400000")
        + _line(("x1", "b")) + _arc("x1", "x1", "0", "-5400000") + "<close/></path>",
    ),
    "heart": (
        "",
        '<gd name="dx1" fmla="*/ w 49 48"/><gd name="dx2" fmla="*/ w 10 48"/><gd name="x1" fmla="+- hc 0 dx1"/>'
        '<gd name="x2" fmla="+- hc 0 dx2"/><gd name="x3" fmla="+- hc dx2 0"/><gd name="x4" fmla="+- hc dx1 0"/>'
        '<gd name="y1" fmla="+- t 0 hd3"/>',
        "<path>" + _move("hc", "hd4") + f"<cubicBezTo>{_pt('x3', 'y1')}{_pt('x4', 'hd4')}{_pt('hc', 'b')}</cubicBezTo>"
        + f"<cubicBezTo>{_pt('x1', 'hd4')}{_pt('x2', 'y1')}{_pt('hc', 'hd4')}</cubicBezTo><close/></path>",
    ),
    "upDownArrow": (
        '<gd name="adj1" fmla="val 50000"/><gd name="adj2" fmla="val 50000"/>',
        '<gd name="maxAdj2" fmla="*/ 50000 h ss"/><gd name="a1" fmla="pin 0 adj1 100000"/>'
        '<gd name="a2" fmla="pin 0 adj2 maxAdj2"/><gd name="y2" fmla="*/ ss a2 100000"/>'
        '<gd name="y3" fmla="+- b 0 y2"/>'
        '<gd name="dx1" fmla="*/ w a1 200000"/><gd name="x1" fmla="+- hc 0 dx1"/><gd name="x2" fmla="+- hc dx1 0"/>',
        "<path>" + _move("l", "y2") + _line(("hc", "t"), ("r", "y2"), ("x2", "y2"), ("x2", "y3"), ("r", "y3"),
                                            ("hc", "b"), ("l", "y3"), ("x1", "y3"), ("x1", "y2")) + "<close/></path>",
    ),
    "round2DiagRect": (
        '<gd name="adj1" fmla="val 16667"/><gd name="adj2" fmla="val 0"/>',
        '<gd name="a1" fmla="pin 0 adj1 50000"/><gd name="a2" fmla="pin 0 adj2 50000"/>'
        '<gd name="x1" fmla="*/ ss a1 100000"/><gd name="y1" fmla="+- b 0 x1"/><gd name="a" fmla="*/ ss a2 100000"/>'
        '<gd name="x2" fmla="+- r 0 a"/>',
        "<path>" + _move("x1", "t") + _line(("x2", "t")) + _arc("a", "a", "3cd4", "cd4") + _line(("r", "y1"))
        + _arc("x1", "x1", "0", "cd4") + _line(("a", "b")) + _arc("a", "a", "cd4", "cd4") + _line(("l", "x1"))
        + _arc("x1", "x1", "cd2", "cd4") + "<close/></path>",
    ),
    "snip2DiagRect": (
        '<gd name="adj1" fmla="val 0"/><gd name="adj2" fmla="val 16667"/>',
        '<gd name="a1" fmla="pin 0 adj1 50000"/><gd name="a2" fmla="pin 0 adj2 50000"/>'
        '<gd name="lx1" fmla="*/ ss a1 100000"/><gd name="lx2" fmla="+- r 0 lx1"/><gd name="ly1" fmla="+- b 0 lx1"/>'
        '<gd name="rx1" fmla="*/ ss a2 100000"/><gd name="rx2" fmla="+- r 0 rx1"/><gd name="ry1" fmla="+- b 0 rx1"/>',
        "<path>" + _move("lx1", "t") + _line(("rx2", "t"), ("r", "rx1"), ("r", "ly1"), ("lx2", "b"), ("rx1", "b"),
                                             ("l", "ry1"), ("l", "lx1")) + "<close/></path>",
    ),
    "diagStripe": (
        '<gd name="adj" fmla="val 50000"/>',
        '<gd name="a" fmla="pin 0 adj 100000"/><gd name="x2" fmla="*/ w a 100000"/>'
        '<gd name="y2" fmla="*/ h a 100000"/>',
        "<path>" + _move("l", "y2") + _line(("x2", "t"), ("r", "t"), ("l", "b")) + "<close/></path>",
    ),
}


def _gd(**formulas: str) -> str:
    return "".join(f'<gd name="{name}" fmla="{fmla}"/>' for name, fmla in formulas.items())


# Callouts: the tail runs from a short base on the side facing its point (adj1, adj2: the point's
# offset from the centre, in 100000ths of the width and height) to the point itself.
_CALLOUT = _gd(
    dxPos="*/ w adj1 100000", dyPos="*/ h adj2 100000", xPos="+- hc dxPos 0", yPos="+- vc dyPos 0",
    dx="*/ dxPos h w", adx="abs dx", ady="abs dyPos", dq="+- adx 0 ady",
    upv="?: dyPos 0 1", dnv="?: dyPos 1 0", ltv="?: dxPos 0 1", rtv="?: dxPos 1 0",
    topOn="?: dq 0 upv", botOn="?: dq 0 dnv", lftOn="?: dq ltv 0", rgtOn="?: dq rtv 0",
    xa="*/ w 1 6", xb="*/ w 1 3", xc="*/ w 2 3", xd="*/ w 5 6",
    ya="*/ h 1 6", yb="*/ h 1 3", yc="*/ h 2 3", yd="*/ h 5 6",
    xs1="?: dxPos xc xa", xs2="?: dxPos xd xb", ys1="?: dyPos yc ya", ys2="?: dyPos yd yb",
    tx="?: topOn xPos xs1", ty="?: topOn yPos t", bx="?: botOn xPos xs2", by="?: botOn yPos b",
    lx="?: lftOn xPos l", ly="?: lftOn yPos ys2", rx="?: rgtOn xPos r", ry="?: rgtOn yPos ys1",
)
_DEFINITIONS["wedgeRectCallout"] = (
    '<gd name="adj1" fmla="val -20833"/><gd name="adj2" fmla="val 62500"/>', _CALLOUT,
    "<path>" + _move("l", "t") + _line(("xs1", "t"), ("tx", "ty"), ("xs2", "t"), ("r", "t"), ("r", "ys1"),
                                       ("rx", "ry"), ("r", "ys2"), ("r", "b"), ("xs2", "b"), ("bx", "by"),
                                       ("xs1", "b"), ("l", "b"), ("l", "ys2"), ("lx", "ly"), ("l", "ys1"))
    + "<close/></path>",
)
_DEFINITIONS["wedgeRoundRectCallout"] = (
    '<gd name="adj1" fmla="val -20833"/><gd name="adj2" fmla="val 62500"/><gd name="adj3" fmla="val 16667"/>',
    _CALLOUT + _gd(u1="*/ ss adj3 100000", u2="+- r 0 u1", v2="+- b 0 u1"),
    "<path>" + _move("l", "u1") + _arc("u1", "u1", "cd2", "cd4")
    + _line(("xs1", "t"), ("tx", "ty"), ("xs2", "t"), ("u2", "t")) + _arc("u1", "u1", "3cd4", "cd4")
    + _line(("r", "ys1"), ("rx", "ry"), ("r", "ys2"), ("r", "v2")) + _arc("u1", "u1", "0", "cd4")
    + _line(("xs2", "b"), ("bx", "by"), ("xs1", "b"), ("u1", "b")) + _arc("u1", "u1", "cd4", "cd4")
    + _line(("l", "ys2"), ("lx", "ly"), ("l", "ys1")) + "<close/></path>",
)
_DEFINITIONS["wedgeEllipseCallout"] = (
    '<gd name="adj1" fmla="val -20833"/><gd name="adj2" fmla="val 62500"/>',
    _gd(dxPos="*/ w adj1 100000", dyPos="*/ h adj2 100000", xPos="+- hc dxPos 0", yPos="+- vc dyPos 0",
        pang="at2 dxPos dyPos", stA="+- pang 660000 0", swA="val 20280000")
    + _pie_start("s", "stA"),
    "<path>" + _move("sx", "sy") + _arc("wd2", "hd2", "stA", "swA") + _line(("xPos", "yPos")) + "<close/></path>",
)


def _cubic_to(*points: tuple[str | int, str | int]) -> str:
    return "<cubicBezTo>" + "".join(_pt(x, y) for x, y in points) + "</cubicBezTo>"


# Connectors: open paths from the top-left corner to the bottom-right one. Elbows run along
# the adjust values (adj1 across the width, adj2 down the height, adj3 across again); curves
# bend smoothly through the same points.
_DEFINITIONS["bentConnector2"] = ("", "", '<path fill="none">' + _move("l", "t") + _line(("r", "t"), ("r", "b"))
                                  + "</path>")
_DEFINITIONS["bentConnector3"] = (
    '<gd name="adj1" fmla="val 50000"/>', _gd(x1="*/ w adj1 100000"),
    '<path fill="none">' + _move("l", "t") + _line(("x1", "t"), ("x1", "b"), ("r", "b")) + "</path>",
)
_DEFINITIONS["bentConnector4"] = (
    '<gd name="adj1" fmla="val 50000"/><gd name="adj2" fmla="val 50000"/>',
    _gd(x1="*/ w adj1 100000", y2="*/ h adj2 100000"),
    '<path fill="none">' + _move("l", "t") + _line(("x1", "t"), ("x1", "y2"), ("r", "y2"), ("r", "b")) + "</path>",
)
_DEFINITIONS["bentConnector5"] = (
    '<gd name="adj1" fmla="val 50000"/><gd name="adj2" fmla="val 50000"/><gd name="adj3" fmla="val 50000"/>',
    _gd(x1="*/ w adj1 100000", x3="*/ w adj3 100000", y2="*/ h adj2 100000"),
    '<path fill="none">' + _move("l", "t")
    + _line(("x1", "t"), ("x1", "y2"), ("x3", "y2"), ("x3", "b"), ("r", "b")) + "</path>",
)
_DEFINITIONS["curvedConnector2"] = (
    "", "", '<path fill="none">' + _move("l", "t") + _cubic_to(("wd2", "t"), ("r", "hd2"), ("r", "b")) + "</path>",
)
_DEFINITIONS["curvedConnector3"] = (
    '<gd name="adj1" fmla="val 50000"/>',
    _gd(x2="*/ w adj1 100000", x1="+/ l x2 2", x3="+/ r x2 2", y3="*/ h 3 4"),
    '<path fill="none">' + _move("l", "t") + _cubic_to(("x1", "t"), ("x2", "hd4"), ("x2", "vc"))
    + _cubic_to(("x2", "y3"), ("x3", "b"), ("r", "b")) + "</path>",
)
_DEFINITIONS["curvedConnector4"] = (
    '<gd name="adj1" fmla="val 50000"/><gd name="adj2" fmla="val 50000"/>',
    _gd(x2="*/ w adj1 100000", x1="+/ l x2 2", x3="+/ r x2 2", x4="+/ x2 x3 2", x5="+/ x3 r 2",
        y4="*/ h adj2 100000", y1="+/ t y4 2", y2="+/ t y1 2", y3="+/ y1 y4 2", y5="+/ b y4 2"),
    '<path fill="none">' + _move("l", "t") + _cubic_to(("x1", "t"), ("x2", "y2"), ("x2", "y1"))
    + _cubic_to(("x2", "y3"), ("x4", "y4"), ("x3", "y4")) + _cubic_to(("x5", "y4"), ("r", "y5"), ("r", "b"))
    + "</path>",
)
_DEFINITIONS["curvedConnector5"] = (
    '<gd name="adj1" fmla="val 50000"/><gd name="adj2" fmla="val 50000"/><gd name="adj3" fmla="val 50000"/>',
    _gd(x3="*/ w adj1 100000", x6="*/ w adj3 100000", x1="+/ x3 x6 2", x2="+/ l x3 2", x4="+/ x3 x1 2",
        x5="+/ x6 x1 2", x7="+/ x6 r 2", y4="*/ h adj2 100000", y1="+/ t y4 2", y2="+/ t y1 2",
        y3="+/ y1 y4 2", y5="+/ b y4 2", y6="+/ y5 y4 2", y7="+/ y5 b 2"),
    '<path fill="none">' + _move("l", "t") + _cubic_to(("x2", "t"), ("x3", "y2"), ("x3", "y1"))
    + _cubic_to(("x3", "y3"), ("x4", "y4"), ("x1", "y4")) + _cubic_to(("x5", "y4"), ("x6", "y6"), ("x6", "y5"))
    + _cubic_to(("x6", "y7"), ("x7", "b"), ("r", "b")) + "</path>",
)

# Line callouts: a box (outlined for the border kinds) and a leader through 1 to 3 bends, its points
# given in 100000ths of the box (adj1 y, adj2 x of the first point, adj3 y, adj4 x of the next...); the
# accent kinds draw a bar along the box's side at the leader's start.
_CALLOUT_DEFAULTS = {
    1: (18750, -8333, 112500, -38333),
    2: (18750, -8333, 18750, -16667, 112500, -46667),
    3: (18750, -8333, 18750, -16667, 100000, -16667, 112963, -8333),
}


def _line_callout(bends: int, border: bool, accent: bool) -> tuple[str, str, str]:
    defaults = _CALLOUT_DEFAULTS[bends]
    adjust = "".join(f'<gd name="adj{n}" fmla="val {value}"/>' for n, value in enumerate(defaults, 1))
    guides = "".join(_gd(**{f"y{k}": f"*/ h adj{2 * k - 1} 100000", f"x{k}": f"*/ w adj{2 * k} 100000"})
                     for k in range(1, bends + 2))
    box = ("<path>" if border else '<path stroke="false">') + _move("l", "t") \
        + _line(("r", "t"), ("r", "b"), ("l", "b")) + "<close/></path>"
    bar = '<path fill="none">' + _move("x1", "t") + _line(("x1", "b")) + "</path>" if accent else ""
    leader = '<path fill="none">' + _move("x1", "y1") + _line(*((f"x{k}", f"y{k}") for k in range(2, bends + 2))) \
        + "</path>"
    return adjust, guides, box + bar + leader


for _bends in (1, 2, 3):
    _DEFINITIONS[f"callout{_bends}"] = _line_callout(_bends, False, False)
    _DEFINITIONS[f"borderCallout{_bends}"] = _line_callout(_bends, True, False)
    _DEFINITIONS[f"accentCallout{_bends}"] = _line_callout(_bends, False, True)
    _DEFINITIONS[f"accentBorderCallout{_bends}"] = _line_callout(_bends, True, True)

# Arrow callouts: a box with an arrow out of one side (adj4: the box's share of the length).
_ARROW_CALLOUT_ADJUST = ('<gd name="adj1" fmla="val 25000"/><gd name="adj2" fmla="val 25000"/>'
                         '<gd name="adj3" fmla="val 25000"/><gd name="adj4" fmla="val 64977"/>')
_DEFINITIONS["rightArrowCallout"] = (
    _ARROW_CALLOUT_ADJUST,
    _gd(maxAdj2="*/ 50000 h ss", a2="pin 0 adj2 maxAdj2", maxAdj1="*/ a2 2 1", a1="pin 0 adj1 maxAdj1",
        maxAdj3="*/ 100000 w ss", a3="pin 0 adj3 maxAdj3", q2="*/ a3 ss w", maxAdj4="+- 100000 0 q2",
        a4="pin 0 adj4 maxAdj4", dy1="*/ ss a2 100000", dy2="*/ ss a1 200000", y1="+- vc 0 dy1",
        y2="+- vc 0 dy2", y3="+- vc dy2 0", y4="+- vc dy1 0", dx3="*/ ss a3 100000", x3="+- r 0 dx3",
        x2="*/ w a4 100000"),
    "<path>" + _move("l", "t") + _line(("x2", "t"), ("x2", "y2"), ("x3", "y2"), ("x3", "y1"), ("r", "vc"),
                                       ("x3", "y4"), ("x3", "y3"), ("x2", "y3"), ("x2", "b"), ("l", "b"))
    + "<close/></path>",
)
_DEFINITIONS["downArrowCallout"] = (
    _ARROW_CALLOUT_ADJUST,
    _gd(maxAdj2="*/ 50000 w ss", a2="pin 0 adj2 maxAdj2", maxAdj1="*/ a2 2 1", a1="pin 0 adj1 maxAdj1",
        maxAdj3="*/ 100000 h ss", a3="pin 0 adj3 maxAdj3", q2="*/ a3 ss h", maxAdj4="+- 100000 0 q2",
        a4="pin 0 adj4 maxAdj4", dx1="*/ ss a2 100000", dx2="*/ ss a1 200000", x1="+- hc 0 dx1",
        x2="+- hc 0 dx2", x3="+- hc dx2 0", x4="+- hc dx1 0", dy3="*/ ss a3 100000", y3="+- b 0 dy3",
        y2="*/ h a4 100000"),
    "<path>" + _move("l", "t") + _line(("r", "t"), ("r", "y2"), ("x3", "y2"), ("x3", "y3"), ("x4", "y3"),
                                       ("hc", "b"), ("x1", "y3"), ("x2", "y3"), ("x2", "y2"), ("l", "y2"))
    + "<close/></path>",
)

_DEFINITIONS["quadArrow"] = (
    '<gd name="adj1" fmla="val 22500"/><gd name="adj2" fmla="val 22500"/><gd name="adj3" fmla="val 22500"/>',
    _gd(a2="pin 0 adj2 50000", maxAdj1="*/ a2 2 1", a1="pin 0 adj1 maxAdj1", q1="+- 100000 0 maxAdj1",
        maxAdj3="*/ q1 1 2", a3="pin 0 adj3 maxAdj3", x1="*/ ss a3 100000", dx2="*/ ss a2 100000",
        x2="+- hc 0 dx2", x5="+- hc dx2 0", dx3="*/ ss a1 200000", x3="+- hc 0 dx3", x4="+- hc dx3 0",
        x6="+- r 0 x1", y2="+- vc 0 dx2", y5="+- vc dx2 0", y3="+- vc 0 dx3", y4="+- vc dx3 0", y6="+- b 0 x1"),
    "<path>" + _move("l", "vc") + _line(
        ("x1", "y2"), ("x1", "y3"), ("x3", "y3"), ("x3", "x1"), ("x2", "x1"), ("hc", "t"), ("x5", "x1"), ("x4", "x1"),
        ("x4", "y3"), ("x6", "y3"), ("x6", "y2"), ("r", "vc"), ("x6", "y5"), ("x6", "y4"), ("x4", "y4"), ("x4", "y6"),
        ("x5", "y6"), ("hc", "b"), ("x2", "y6"), ("x3", "y6"), ("x3", "y4"), ("x1", "y4"), ("x1", "y5"))
    + "<close/></path>",
)
_DEFINITIONS["bentArrow"] = (
    '<gd name="adj1" fmla="val 25000"/><gd name="adj2" fmla="val 25000"/><gd name="adj3" fmla="val 25000"/>'
    '<gd name="adj4" fmla="val 43750"/>',
    _gd(a2="pin 0 adj2 50000", maxAdj1="*/ a2 2 1", a1="pin 0 adj1 maxAdj1", a3="pin 0 adj3 50000",
        th="*/ ss a1 100000", aw2="*/ ss a2 100000", th2="*/ th 1 2", dh2="+- aw2 0 th2", ah="*/ ss a3 100000",
        bw="+- r 0 ah", bh="+- b 0 dh2", bs="min bw bh", maxAdj4="*/ 100000 bs ss", a4="pin 0 adj4 maxAdj4",
        bd="*/ ss a4 100000", bd3="+- bd 0 th", bd2="max bd3 0", x3="+- th bd2 0", x4="+- r 0 ah",
        y3="+- dh2 th 0", y4="+- y3 dh2 0", y5="+- dh2 bd 0", y6="+- y3 bd2 0"),
    "<path>" + _move("l", "b") + _line(("l", "y5")) + _arc("bd", "bd", "cd2", "cd4")
    + _line(("x4", "dh2"), ("x4", "t"), ("r", "aw2"), ("x4", "y4"), ("x4", "y3"), ("x3", "y3"))
    + _arc("bd2", "bd2", "3cd4", "-5400000") + _line(("th", "b")) + "<close/></path>",
)

# Flowchart shapes drawn on a grid of their own (path w and h).
_DEFINITIONS.update({
    "flowChartPreparation": ("", "", '<path w="10" h="10">' + _move(0, 5)
                             + _line((2, 0), (8, 0), (10, 5), (8, 10), (2, 10)) + "<close/></path>"),
    "flowChartPunchedCard": ("", "", '<path w="5" h="5">' + _move(0, 1) + _line((1, 0), (5, 0), (5, 5), (0, 5))
                             + "<close/></path>"),
    "flowChartCollate": ("", "", '<path w="2" h="2">' + _move(0, 0) + _line((2, 0), (1, 1), (2, 2), (0, 2), (1, 1))
                         + "<close/></path>"),
    "flowChartSort": ("", "", '<path w="2" h="2">' + _move(0, 1) + _line((1, 0), (2, 1), (1, 2)) + "<close/></path>"
                      + '<path w="2" h="2" fill="none">' + _move(0, 1) + _line((2, 1)) + "</path>"),
    "flowChartInternalStorage": ("", "", "<path>" + _move("l", "t") + _line(("r", "t"), ("r", "b"), ("l", "b"))
                                 + '<close/></path><path w="8" h="8" fill="none">' + _move(1, 0) + _line((1, 8))
                                 + _move(0, 1) + _line((8, 1)) + "</path>"),
    "flowChartOfflineStorage": ("", "", '<path w="10" h="10">' + _move(0, 0) + _line((10, 0), (5, 10))
                                + '<close/></path><path w="10" h="10" fill="none">' + _move(4, 8) + _line((6, 8))
                                + "</path>"),
    "flowChartDisplay": ("", "", '<path w="6" h="6">' + _move(0, 3) + _line((1, 0), (5, 0)) + _arc(1, 3, "3cd4", "cd2")
                         + _line((1, 6)) + "<close/></path>"),
    "flowChartOnlineStorage": ("", "", '<path w="6" h="6">' + _move(1, 0) + _line((6, 0))
                               + _arc(1, 3, "3cd4", "-10800000") + _line((1, 6)) + _arc(1, 3, "cd4", "cd2")
                               + "<close/></path>"),
    "flowChartMagneticDisk": ("", "", '<path w="6" h="6">' + _move(0, 1) + _arc(3, 1, "cd2", "cd2") + _line((6, 5))
                              + _arc(3, 1, "0", "cd2") + '<close/></path><path w="6" h="6" fill="none">'
                              + _move(6, 1) + _arc(3, 1, "0", "cd2") + "</path>"),
    "flowChartMagneticDrum": ("", "", '<path w="6" h="6">' + _move(1, 0) + _line((5, 0)) + _arc(1, 3, "3cd4", "cd2")
                              + _line((1, 6)) + _arc(1, 3, "cd4", "cd2") + '<close/></path><path w="6" h="6" '
                              'fill="none">' + _move(5, 6) + _arc(1, 3, "cd4", "cd2") + "</path>"),
    "flowChartPunchedTape": ("", "", '<path w="20" h="20">' + _move(0, 2) + _arc(5, 2, "cd2", "-10800000")
                             + _arc(5, 2, "cd2", "cd2") + _line((20, 18)) + _arc(5, 2, "0", "-10800000")
                             + _arc(5, 2, "0", "cd2") + "<close/></path>"),
    "flowChartOr": ("", "", "<path>" + _move("l", "vc") + _arc("wd2", "hd2", "cd2", "21600000")
                    + '<close/></path><path fill="none">' + _move("hc", "t") + _line(("hc", "b"))
                    + _move("l", "vc") + _line(("r", "vc")) + "</path>"),
    "flowChartSummingJunction": ("", _gd(idx="cos wd2 2700000", idy="sin hd2 2700000", il="+- hc 0 idx",
                                         ir="+- hc idx 0", it="+- vc 0 idy", ib="+- vc idy 0"),
                                 "<path>" + _move("l", "vc") + _arc("wd2", "hd2", "cd2", "21600000")
                                 + '<close/></path><path fill="none">' + _move("il", "it") + _line(("ir", "ib"))
                                 + _move("ir", "it") + _line(("il", "ib")) + "</path>"),
    "flowChartMagneticTape": ("", _gd(idx="cos wd2 2700000", idy="sin hd2 2700000", ib="+- vc idy 0"),
                              "<path>" + _move("hc", "b") + _arc("wd2", "hd2", "cd4", "cd2")
                              + _arc("wd2", "hd2", "3cd4", "cd4") + _arc("wd2", "hd2", "0", "cd8")
                              + _line(("r", "ib"), ("r", "b")) + "<close/></path>"),
})

# Arithmetic signs: bars 23520 thousandths of the height thick, 73490 of the box long.
_DEFINITIONS["mathMinus"] = (
    '<gd name="adj1" fmla="val 23520"/>',
    _gd(a1="pin 0 adj1 100000", dy1="*/ h a1 200000", dx1="*/ w 73490 200000", y1="+- vc 0 dy1",
        y2="+- vc dy1 0", x1="+- hc 0 dx1", x2="+- hc dx1 0"),
    "<path>" + _move("x1", "y1") + _line(("x2", "y1"), ("x2", "y2"), ("x1", "y2")) + "<close/></path>",
)
_DEFINITIONS["mathPlus"] = (
    '<gd name="adj1" fmla="val 23520"/>',
    _gd(a1="pin 0 adj1 73490", dx1="*/ w 73490 200000", dy1="*/ h 73490 200000", dx2="*/ ss a1 200000",
        x1="+- hc 0 dx1", x2="+- hc 0 dx2", x3="+- hc dx2 0", x4="+- hc dx1 0", y1="+- vc 0 dy1",
        y2="+- vc 0 dx2", y3="+- vc dx2 0", y4="+- vc dy1 0"),
    "<path>" + _move("x1", "y2") + _line(("x2", "y2"), ("x2", "y1"), ("x3", "y1"), ("x3", "y2"), ("x4", "y2"),
                                         ("x4", "y3"), ("x3", "y3"), ("x3", "y4"), ("x2", "y4"), ("x2", "y3"),
                                         ("x1", "y3")) + "<close/></path>",
)
_DEFINITIONS["mathEqual"] = (
    '<gd name="adj1" fmla="val 23520"/><gd name="adj2" fmla="val 11760"/>',
    _gd(a1="pin 0 adj1 36745", a2="pin 0 adj2 100000", dy1="*/ h a1 100000", dy2="*/ h a2 200000",
        dx1="*/ w 73490 200000", y2="+- vc 0 dy2", y3="+- vc dy2 0", y1="+- y2 0 dy1", y4="+- y3 dy1 0",
        x1="+- hc 0 dx1", x2="+- hc dx1 0"),
    "<path>" + _move("x1", "y1") + _line(("x2", "y1"), ("x2", "y2"), ("x1", "y2")) + "<close/>"
    + _move("x1", "y3") + _line(("x2", "y3"), ("x2", "y4"), ("x1", "y4")) + "<close/></path>",
)
_DEFINITIONS["mathDivide"] = (
    '<gd name="adj1" fmla="val 23520"/><gd name="adj2" fmla="val 5880"/><gd name="adj3" fmla="val 11760"/>',
    _gd(dy1="*/ h adj1 200000", yg="*/ h adj2 100000", rad="*/ h adj3 100000", dx1="*/ w 73490 200000",
        y3="+- vc 0 dy1", y4="+- vc dy1 0", y2="+- y3 0 yg", y1="+- y2 0 rad", y0="+- y1 0 rad",
        y5="+- y4 yg 0", y6="+- y5 rad 0", x1="+- hc 0 dx1", x2="+- hc dx1 0"),
    "<path>" + _move("x1", "y3") + _line(("x2", "y3"), ("x2", "y4"), ("x1", "y4")) + "<close/>"
    + _move("hc", "y0") + _arc("rad", "rad", "3cd4", "21600000") + "<close/>"
    + _move("hc", "y5") + _arc("rad", "rad", "3cd4", "21600000") + "<close/></path>",
)

# Solids: the whole shape, then its sides shaded darker or lighter over it.
_DEFINITIONS["cube"] = (
    '<gd name="adj" fmla="val 25000"/>',
    _gd(a="pin 0 adj 100000", y1="*/ ss a 100000", y4="+- b 0 y1", x4="+- r 0 y1"),
    '<path stroke="false">' + _move("l", "y1") + _line(("y1", "t"), ("r", "t"), ("r", "y4"), ("x4", "b"), ("l", "b"))
    + "<close/></path>" + '<path fill="darkenLess" stroke="false">' + _move("x4", "y1")
    + _line(("r", "t"), ("r", "y4"), ("x4", "b")) + "<close/></path>" + '<path fill="lightenLess" stroke="false">'
    + _move("l", "y1") + _line(("y1", "t"), ("r", "t"), ("x4", "y1")) + "<close/></path>" + '<path fill="none">'
    + _move("l", "y1") + _line(("y1", "t"), ("r", "t"), ("r", "y4"), ("x4", "b"), ("l", "b")) + "<close/>"
    + _move("l", "y1") + _line(("x4", "y1"), ("r", "t")) + _move("x4", "y1") + _line(("x4", "b")) + "</path>",
)
_DEFINITIONS["bevel"] = (
    '<gd name="adj" fmla="val 12500"/>',
    _gd(a="pin 0 adj 50000", x1="*/ ss a 100000", x2="+- r 0 x1", y2="+- b 0 x1"),
    '<path stroke="false">' + _move("l", "t") + _line(("r", "t"), ("r", "b"), ("l", "b")) + "<close/></path>"
    + '<path fill="lightenLess" stroke="false">' + _move("l", "t") + _line(("r", "t"), ("x2", "x1"), ("x1", "x1"))
    + "<close/></path>" + '<path fill="darkenLess" stroke="false">' + _move("r", "t")
    + _line(("r", "b"), ("x2", "y2"), ("x2", "x1")) + "<close/></path>" + '<path fill="darken" stroke="false">'
    + _move("l", "b") + _line(("x1", "y2"), ("x2", "y2"), ("r", "b")) + "<close/></path>"
    + '<path fill="lighten" stroke="false">' + _move("l", "t") + _line(("x1", "x1"), ("x1", "y2"), ("l", "b"))
    + '<close/></path><path fill="none">' + _move("l", "t") + _line(("r", "t"), ("r", "b"), ("l", "b")) + "<close/>"
    + _move("x1", "x1") + _line(("x2", "x1"), ("x2", "y2"), ("x1", "y2")) + "<close/>"
    + _move("l", "t") + _line(("x1", "x1")) + _move("r", "t") + _line(("x2", "x1"))
    + _move("r", "b") + _line(("x2", "y2")) + _move("l", "b") + _line(("x1", "y2")) + "</path>",
)
_DEFINITIONS["lightningBolt"] = (
    "", "", '<path w="21600" h="21600">' + _move(8472, 0)
    + _line((12860, 6080), (11050, 6797), (16080, 12007), (14336, 12877), (21600, 21600), (10012, 14915),
            (12222, 13987), (5022, 9705), (7602, 8382), (0, 3890)) + "<close/></path>",
)

_DEFINITIONS["lineInv"] = ("", "", '<path fill="none">' + _move("l", "b") + _line(("r", "t")) + "</path>")
_DEFINITIONS["pieWedge"] = ("", "", "<path>" + _move("l", "b") + _arc("w", "h", "cd2", "cd4") + _line(("r", "b"))
                            + "<close/></path>")
_DEFINITIONS["nonIsoscelesTrapezoid"] = (
    '<gd name="adj1" fmla="val 25000"/><gd name="adj2" fmla="val 25000"/>',
    _gd(maxAdj="*/ 50000 w ss", a1="pin 0 adj1 maxAdj", a2="pin 0 adj2 maxAdj", x2="*/ ss a1 100000",
        dx3="*/ ss a2 100000", x3="+- r 0 dx3"),
    "<path>" + _move("l", "b") + _line(("x2", "t"), ("x3", "t"), ("r", "b")) + "<close/></path>",
)
_DEFINITIONS["snipRoundRect"] = (
    '<gd name="adj1" fmla="val 16667"/><gd name="adj2" fmla="val 16667"/>',
    _gd(a1="pin 0 adj1 50000", a2="pin 0 adj2 100000", x1="*/ ss a1 100000", dx2="*/ ss a2 100000",
        x2="+- r 0 dx2"),
    "<path>" + _move("x1", "t") + _line(("x2", "t"), ("r", "dx2"), ("r", "b"), ("l", "b"), ("l", "x1"))
    + _arc("x1", "x1", "cd2", "cd4") + "<close/></path>",
)
_DEFINITIONS["halfFrame"] = (
    '<gd name="adj1" fmla="val 33333"/><gd name="adj2" fmla="val 33333"/>',
    _gd(a1="pin 0 adj1 50000", a2="pin 0 adj2 50000", y1="*/ ss a1 100000", x1="*/ ss a2 100000",
        dx2="*/ y1 w h", x2="+- r 0 dx2", dy2="*/ x1 h w", y2="+- b 0 dy2"),
    "<path>" + _move("l", "t") + _line(("r", "t"), ("x2", "y1"), ("x1", "y1"), ("x1", "y2"), ("l", "b"))
    + "<close/></path>",
)
# Explosions, on a grid of 21600.
_DEFINITIONS["irregularSeal1"] = ("", "", '<path w="21600" h="21600">' + _move(10800, 5800) + _line(
    (14522, 0), (14155, 5325), (18380, 4457), (16702, 7315), (21097, 8137), (17607, 10475), (21600, 13290),
    (16837, 12942), (18145, 18095), (14020, 14457), (13247, 19737), (10532, 14935), (8485, 21600), (7715, 15627),
    (4762, 17617), (5667, 13937), (135, 14587), (3722, 11775), (0, 8615), (4627, 7617), (370, 2295), (7312, 6320),
    (8352, 2295)) + "<close/></path>")
_DEFINITIONS["irregularSeal2"] = ("", "", '<path w="21600" h="21600">' + _move(11462, 4342) + _line(
    (14790, 0), (14525, 5777), (18007, 3172), (16380, 6532), (21600, 6645), (16985, 9402), (18270, 11290),
    (16380, 12310), (18877, 15632), (14640, 14350), (14942, 17370), (12180, 15935), (11612, 18842), (9872, 17370),
    (8700, 19712), (7527, 18125), (4917, 21600), (4805, 18240), (1285, 17825), (3330, 15370), (0, 12877),
    (3935, 11592), (1172, 8270), (5372, 7817), (4502, 3625), (8550, 6382), (9722, 1887)) + "<close/></path>")

# Shapes drawn as the mirror image of another.
_MIRRORED = {"rightBrace": "leftBrace", "rightBracket": "leftBracket", "leftArrowCallout": "rightArrowCallout"}
# Shapes drawn as another turned upside down.
_FLIPPED = {"upArrowCallout": "downArrowCallout"}


@lru_cache(maxsize=None)
def definition(name: str | None) -> Element | None:
    """The geometry element (avLst, gdLst, pathLst) of a preset defined here, or None."""
    entry = _DEFINITIONS.get(_MIRRORED.get(name) or _FLIPPED.get(name, name))
    if entry is None:
        return None
    adjust, guides, paths = entry
    return etree.fromstring(
        f'<custGeom xmlns="{_NS}"><avLst>{adjust}</avLst><gdLst>{guides}</gdLst><pathLst>{paths}</pathLst></custGeom>'
    )


def mirrored(name: str | None, subpaths: list[Subpath], w: float, h: float) -> list[Subpath]:
    """``subpaths`` mirrored left to right, or upside down, when ``name`` is drawn as the mirror
    image of another."""
    if name in _MIRRORED:
        return [subpath._replace(points=[(w - x, y) for x, y in subpath.points]) for subpath in subpaths]
    if name in _FLIPPED:
        return [subpath._replace(points=[(x, h - y) for x, y in subpath.points]) for subpath in subpaths]
    return subpaths
