"""Outlines of shapes: preset geometries as polygons, custom geometries from their paths.

A shape's geometry is read once into a ``Geometry``; its outline is a list of ``Subpath``s
in pixels relative to the shape box's top-left corner, unrotated; ``Placement.points``
places them.
"""

from __future__ import annotations

import math
from collections.abc import Callable, Mapping, Sequence
from typing import TYPE_CHECKING, NamedTuple, TypeAlias

from pptstandin.builtin.geometry import presets
from pptstandin.builtin.geometry.guides import outline
from pptstandin.builtin.geometry.paths import PathFill, Subpath
from pptstandin.builtin.ooxml.xml import Element, child, children
from pptstandin.builtin.pixels import Point

if TYPE_CHECKING:
    from pptstandin.builtin.geometry.placement import Placement

_ARC_STEPS = 24


def adjustments(prst_geom: Element | None) -> dict[str, int]:
    """The adjust values of a preset geometry's avLst ("val N" formulas) by name."""
    values: dict[str, int] = {}
    for gd in children(child(prst_geom, "avLst"), "gd"):
        formula = (gd.get("fmla") or "").split()
        if len(formula) == 2 and formula[0] == "val":
            try:
                values[gd.get("name")] = int(formula[1])
            except ValueError:
                pass
    return values


def _adj(values: Mapping[str, int], name: str, default: int, alias: str | None = None) -> int:
    if name in values:
        return values[name]
    if alias and alias in values:
        return values[alias]
    return default


def _ellipse(cx: float, cy: float, rx: float, ry: float, start: float = 0.0, sweep: float = 360.0,
             steps: int = 48) -> list[Point]:
    out = []
    for i in range(steps + 1):
        a = math.radians(start + sweep * i / steps)
        out.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return out


def _round_rect(w: float, h: float, r: float) -> list[Point]:
    r = max(0.0, min(r, w / 2, h / 2))
    if r < 0.5:
        return [(0, 0), (w, 0), (w, h), (0, h)]
    pts: list[Point] = []
    pts += _ellipse(w - r, r, r, r, 270, 90, 8)
    pts += _ellipse(w - r, h - r, r, r, 0, 90, 8)
    pts += _ellipse(r, h - r, r, r, 90, 90, 8)
    pts += _ellipse(r, r, r, r, 180, 90, 8)
    return pts


def _star(w: float, h: float, count: int, inner: float) -> list[Point]:
    pts = []
    for i in range(2 * count):
        a = math.radians(-90 + 180 * i / count)
        k = 1.0 if i % 2 == 0 else inner
        pts.append((w / 2 + w / 2 * k * math.cos(a), h / 2 + h / 2 * k * math.sin(a)))
    return pts


def _regular(w: float, h: float, count: int, start: float = -90.0) -> list[Point]:
    return [
        (w / 2 + w / 2 * math.cos(math.radians(start + 360 * i / count)),
         h / 2 + h / 2 * math.sin(math.radians(start + 360 * i / count)))
        for i in range(count)
    ]


_STARS = {"star4": 12500, "star5": 19098, "star6": 28868, "star7": 34601, "star8": 38250, "star10": 42533,
          "star12": 37500, "star16": 37500, "star24": 37500, "star32": 37500}
# regular polygons: (corners, angle of the first corner; -90 puts one at the top)
_POLYGONS = {"heptagon": (7, -90.0), "decagon": (10, 0.0), "dodecagon": (12, 15.0)}


def _cloud_outline(w: float, h: float, cx: float | None = None, cy: float | None = None,
                   rx: float | None = None, ry: float | None = None) -> list[Point]:
    """A cloud: an ellipse of ten bulges, meeting in notches."""
    cx, cy = (w / 2 if cx is None else cx), (h / 2 if cy is None else cy)
    rx, ry = (w / 2 if rx is None else rx), (h / 2 if ry is None else ry)
    points = []
    for i in range(120):
        a = 2 * math.pi * i / 120
        k = 0.86 + 0.14 * abs(math.sin(5 * a))
        points.append((cx + rx * k * math.cos(a), cy + ry * k * math.sin(a)))
    return points


def _cloud(w: float, h: float, values: Mapping[str, int]) -> list[tuple[list[Point], bool]]:
    """A cloud callout: the cloud, and three puffs shrinking towards its point (adj1, adj2: the
    point's offset from the centre in 100000ths of the width and height)."""
    px = w / 2 + w * _adj(values, "adj1", -20833) / 100000
    py = h / 2 + h * _adj(values, "adj2", 62500) / 100000
    found = [(_cloud_outline(w, h), True)]
    for share, size in ((0.88, 0.03), (0.75, 0.05), (0.6, 0.075)):
        x, y = w / 2 + (px - w / 2) * share / 0.88, h / 2 + (py - h / 2) * share / 0.88
        found.append((_ellipse(x, y, w * size, h * size), True))
    return found


def _right_arrow(w: float, h: float, a1: int, a2: int) -> list[Point]:
    ss = min(w, h)
    th = h * a1 / 100000
    hl = min(w, ss * a2 / 100000)
    y0, y1 = (h - th) / 2, (h + th) / 2
    return [(0, y0), (w - hl, y0), (w - hl, 0), (w, h / 2), (w - hl, h), (w - hl, y1), (0, y1)]


def _mirror_x(points: list[Point], w: float) -> list[Point]:
    return [(w - x, y) for x, y in points]


def _swap(points: list[Point]) -> list[Point]:
    return [(y, x) for x, y in points]


# A preset drawn here: (name, w, h, adjust values) -> its subpaths as (points, closed).
_Drawer: TypeAlias = Callable[[str, float, float, Mapping[str, int]], list[tuple[list[Point], bool]]]
_DRAWN: dict[str, _Drawer] = {}


def _drawn(*names: str) -> Callable[[_Drawer], _Drawer]:
    """Registers the function that draws the presets ``names``."""
    def register(function: _Drawer) -> _Drawer:
        for name in names:
            _DRAWN[name] = function
        return function
    return register


def preset(name: str | None, w: float, h: float, values: Mapping[str, int]) -> list[tuple[list[Point], bool]] | None:
    """Subpaths (points, closed) of preset geometry ``name`` in a w x h box, or None for a preset
    not known here."""
    function = _DRAWN.get(name) if name is not None else None
    return function(name, w, h, values) if function is not None else None


@_drawn("rect", "flowChartProcess", "textBox")
def _rect(name: str, w: float, h: float, values: Mapping[str, int]) -> list[tuple[list[Point], bool]]:
    return [([(0, 0), (w, 0), (w, h), (0, h)], True)]


@_drawn("roundRect", "flowChartAlternateProcess", "flowChartTerminator")
def _rounded(name: str, w: float, h: float, values: Mapping[str, int]) -> list[tuple[list[Point], bool]]:
    ss = min(w, h)
    if name == "flowChartTerminator":
        return [(_round_rect(w, h, ss / 2), True)]
    return [(_round_rect(w, h, ss * _adj(values, "adj", 16667) / 100000), True)]


@_drawn("ellipse", "flowChartConnector")
def _oval(name: str, w: float, h: float, values: Mapping[str, int]) -> list[tuple[list[Point], bool]]:
    return [(_ellipse(w / 2, h / 2, w / 2, h / 2), True)]


@_drawn("triangle", "flowChartExtract", "flowChartMerge", "rtTriangle", "diamond", "flowChartDecision")
def _corners(name: str, w: float, h: float, values: Mapping[str, int]) -> list[tuple[list[Point], bool]]:
    """Triangles and diamonds."""
    if name in ("triangle", "flowChartExtract"):
        apex = w * _adj(values, "adj", 50000) / 100000
        return [([(apex, 0), (w, h), (0, h)], True)]
    if name == "flowChartMerge":
        return [([(0, 0), (w, 0), (w / 2, h)], True)]
    if name == "rtTriangle":
        return [([(0, 0), (w, h), (0, h)], True)]
    return [([(w / 2, 0), (w, h / 2), (w / 2, h), (0, h / 2)], True)]


@_drawn("parallelogram", "flowChartInputOutput", "trapezoid")
def _slanted(name: str, w: float, h: float, values: Mapping[str, int]) -> list[tuple[list[Point], bool]]:
    ss = min(w, h)
    if name == "trapezoid":
        x = ss * _adj(values, "adj", 25000) / 100000
        return [([(0, h), (x, 0), (w - x, 0), (w, h)], True)]
    x = ss * _adj(values, "adj", 25000) / 100000 if name == "parallelogram" else w / 5
    return [([(x, 0), (w, 0), (w - x, h), (0, h)], True)]


@_drawn("homePlate", "chevron")
def _pointed(name: str, w: float, h: float, values: Mapping[str, int]) -> list[tuple[list[Point], bool]]:
    ss = min(w, h)
    if name == "homePlate":
        x = w - ss * _adj(values, "adj", 50000) / 100000
        return [([(0, 0), (x, 0), (w, h / 2), (x, h), (0, h)], True)]
    a = min(w, ss * _adj(values, "adj", 50000) / 100000)
    return [([(0, 0), (w - a, 0), (w, h / 2), (w - a, h), (0, h), (a, h / 2)], True)]


@_drawn("hexagon", "octagon", "plus")
def _cut_corners(name: str, w: float, h: float, values: Mapping[str, int]) -> list[tuple[list[Point], bool]]:
    """Shapes with their corners cut off (a hexagon's, an octagon's) or cut out (a plus)."""
    ss = min(w, h)
    if name == "hexagon":
        a = ss * _adj(values, "adj", 25000) / 100000
        return [([(a, 0), (w - a, 0), (w, h / 2), (w - a, h), (a, h), (0, h / 2)], True)]
    if name == "octagon":
        a = ss * _adj(values, "adj", 29289) / 100000
        return [([(a, 0), (w - a, 0), (w, a), (w, h - a), (w - a, h), (a, h), (0, h - a), (0, a)], True)]
    a = ss * _adj(values, "adj", 25000) / 100000
    return [([(a, 0), (w - a, 0), (w - a, a), (w, a), (w, h - a), (w - a, h - a), (w - a, h),
              (a, h), (a, h - a), (0, h - a), (0, a), (a, a)], True)]


@_drawn("pentagon", *_STARS, *_POLYGONS)
def _around(name: str, w: float, h: float, values: Mapping[str, int]) -> list[tuple[list[Point], bool]]:
    """Stars and regular polygons: corners around the box's centre."""
    if name == "pentagon":
        return [(_regular(w, h, 5), True)]
    if name in _STARS:
        # adj: the inner points' distance from the centre, in 50000ths of the outer points'
        inner = max(0.0, min(1.0, _adj(values, "adj", _STARS[name]) / 50000))
        return [(_star(w, h, int(name[4:]), inner), True)]
    count, start = _POLYGONS[name]
    return [(_regular(w, h, count, start), True)]


@_drawn("cloud", "cloudCallout")
def _clouds(name: str, w: float, h: float, values: Mapping[str, int]) -> list[tuple[list[Point], bool]]:
    return _cloud(w, h, values) if name == "cloudCallout" else [(_cloud_outline(w, h), True)]


@_drawn("rightArrow", "leftArrow", "upArrow", "downArrow")
def _arrow(name: str, w: float, h: float, values: Mapping[str, int]) -> list[tuple[list[Point], bool]]:
    a1, a2 = _adj(values, "adj1", 50000), _adj(values, "adj2", 50000)
    if name in ("rightArrow", "leftArrow"):
        pts = _right_arrow(w, h, a1, a2)
        return [(pts if name == "rightArrow" else _mirror_x(pts, w), True)]
    pts = _swap(_right_arrow(h, w, a1, a2))  # pointing down
    return [(pts if name == "downArrow" else [(x, h - y) for x, y in pts], True)]


@_drawn("leftRightArrow")
def _double_arrow(name: str, w: float, h: float, values: Mapping[str, int]) -> list[tuple[list[Point], bool]]:
    ss = min(w, h)
    a1, a2 = _adj(values, "adj1", 50000), _adj(values, "adj2", 50000)
    th = h * a1 / 100000
    hl = min(w / 2, ss * a2 / 100000)
    y0, y1 = (h - th) / 2, (h + th) / 2
    return [([(0, h / 2), (hl, 0), (hl, y0), (w - hl, y0), (w - hl, 0), (w, h / 2), (w - hl, h),
              (w - hl, y1), (hl, y1), (hl, h)], True)]


@_drawn("line", "straightConnector1")
def _straight(name: str, w: float, h: float, values: Mapping[str, int]) -> list[tuple[list[Point], bool]]:
    return [([(0, 0), (w, h)], False)]


def custom(cust_geom: Element, w: float, h: float) -> list[Subpath]:
    """Subpaths of a custom geometry (a:custGeom) in a w x h box. An open path is filled all the
    same (as if closed); only its outline stays open; see ``guides.outline``."""
    return outline(cust_geom, w, h)


def preset_paths(name: str | None, w: float, h: float, values: Mapping[str, int]) -> list[Subpath] | None:
    """Subpaths of preset geometry ``name``: from its definition in the shape guide language when
    ``presets`` holds one, else from ``preset``; None when unknown."""
    definition = presets.definition(name)
    if definition is not None:
        found = outline(definition, w, h, values)
        return presets.mirrored(name, found, w, h)
    drawn = preset(name, w, h, values)
    if drawn is None:
        return None
    return [Subpath(points, closed, PathFill(number) if closed else None, True)
            for number, (points, closed) in enumerate(drawn, 1)]


class Geometry(NamedTuple):
    """A shape's geometry as its spPr gives it: a preset (a:prstGeom) by name with its adjust
    values, or a custom geometry (a:custGeom)."""

    preset: str | None  # the preset's name (None: a custom geometry, or a preset that names none)
    adjust: dict[str, int]  # the preset's own adjust values by name
    custom: Element | None  # the a:custGeom element

    def outline(self, w: float, h: float) -> tuple[list[Subpath], str | None]:
        """Subpaths in a w x h box, and the preset's name when it is a preset not known here
        (drawn as its bounding rectangle)."""
        if self.custom is not None:
            return custom(self.custom, w, h), None
        found = preset_paths(self.preset, w, h, self.adjust)
        if found is None:
            return _box(w, h), self.preset
        return found, None


def geometry_of(sp_prs: Sequence[Element | None]) -> Geometry | None:
    """The geometry of the first of ``sp_prs`` (spPr elements, nearest first) that has one."""
    for sp_pr in sp_prs:
        geom = child(sp_pr, "prstGeom")
        if geom is not None:
            return Geometry(geom.get("prst"), adjustments(geom), None)
        geom = child(sp_pr, "custGeom")
        if geom is not None:
            return Geometry(None, {}, geom)
    return None


def _box(w: float, h: float) -> list[Subpath]:
    return preset_paths("rect", w, h, {}) or []


def shape_outline(sp_prs: Sequence[Element | None], place: Placement) -> tuple[list[Subpath], str | None]:
    """Subpaths of a shape's geometry (a rectangle when it has none), and the preset name when
    the geometry is a preset this module does not know."""
    geometry = geometry_of(sp_prs)
    if geometry is None:
        return _box(place.width, place.height), None
    return geometry.outline(place.width, place.height)


def clip_outline(sp_prs: Sequence[Element | None], place: Placement) -> list[Subpath]:
    """The subpaths a picture is cut to: its geometry's, none for a rectangle."""
    geometry = geometry_of(sp_prs)
    if geometry is None or (geometry.custom is None and geometry.preset in ("rect", None)):
        return []
    return geometry.outline(place.width, place.height)[0]


def unshaded(filled: PathFill | None) -> bool:
    """Whether a subpath belongs to a filled path that is not a shaded side laid over the shape."""
    return filled is not None and filled.shade == "norm"


def silhouette(place: Placement, outline: list[Subpath]) -> list[list[Point]]:
    """The pixel polygons of a shape's outline that cast its shadow: its filled paths, less the
    shaded sides drawn over them (a can's lid, a cube's faces)."""
    return [place.points(subpath.points) for subpath in outline if unshaded(subpath.filled)]
