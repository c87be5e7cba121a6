"""Outlines of shapes: preset geometries as polygons, custom geometries from their paths.

Every function returns a list of subpaths ``(points, closed)`` in pixels relative to
the shape box's top-left corner, unrotated; ``Placement.points`` places them.
"""

import math

from pptstandin.builtin.geometry import presets
from pptstandin.builtin.geometry.guides import outline
from pptstandin.builtin.ooxml.xml import child, children

_ARC_STEPS = 24


def adjustments(prst_geom):
    """The adjust values of a preset geometry's avLst ("val N" formulas) by name."""
    values = {}
    for gd in children(child(prst_geom, "avLst"), "gd"):
        formula = (gd.get("fmla") or "").split()
        if len(formula) == 2 and formula[0] == "val":
            try:
                values[gd.get("name")] = int(formula[1])
            except ValueError:
                pass
    return values


def _adj(values, name, default, alias=None):
    if name in values:
        return values[name]
    if alias and alias in values:
        return values[alias]
    return default


def _ellipse(cx, cy, rx, ry, start=0.0, sweep=360.0, steps=48):
    out = []
    for i in range(steps + 1):
        a = math.radians(start + sweep * i / steps)
        out.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return out


def _round_rect(w, h, r):
    r = max(0.0, min(r, w / 2, h / 2))
    if r < 0.5:
        return [(0, 0), (w, 0), (w, h), (0, h)]
    pts = []
    pts += _ellipse(w - r, r, r, r, 270, 90, 8)
    pts += _ellipse(w - r, h - r, r, r, 0, 90, 8)
    pts += _ellipse(r, h - r, r, r, 90, 90, 8)
    pts += _ellipse(r, r, r, r, 180, 90, 8)
    return pts


def _star(w, h, count, inner):
    pts = []
    for i in range(2 * count):
        a = math.radians(-90 + 180 * i / count)
        k = 1.0 if i % 2 == 0 else inner
        pts.append((w / 2 + w / 2 * k * math.cos(a), h / 2 + h / 2 * k * math.sin(a)))
    return pts


def _regular(w, h, count, start=-90.0):
    return [
        (w / 2 + w / 2 * math.cos(math.radians(start + 360 * i / count)),
         h / 2 + h / 2 * math.sin(math.radians(start + 360 * i / count)))
        for i in range(count)
    ]


_STARS = {"star4": 12500, "star5": 19098, "star6": 28868, "star7": 34601, "star8": 38250, "star10": 42533,
          "star12": 37500, "star16": 37500, "star24": 37500, "star32": 37500}
# regular polygons: (corners, angle of the first corner; -90 puts one at the top)
_POLYGONS = {"heptagon": (7, -90.0), "decagon": (10, 0.0), "dodecagon": (12, 15.0)}


def _cloud_outline(w, h, cx=None, cy=None, rx=None, ry=None):
    """A cloud: an ellipse of ten bulges, meeting in notches."""
    cx, cy = (w / 2 if cx is None else cx), (h / 2 if cy is None else cy)
    rx, ry = (w / 2 if rx is None else rx), (h / 2 if ry is None else ry)
    points = []
    for i in range(120):
        a = 2 * math.pi * i / 120
        k = 0.86 + 0.14 * abs(math.sin(5 * a))
        points.append((cx + rx * k * math.cos(a), cy + ry * k * math.sin(a)))
    return points


def _cloud(w, h, values):
    """A cloud callout: the cloud, and three puffs shrinking towards its point (adj1, adj2: the
    point's offset from the centre in 100000ths of the width and height)."""
    px = w / 2 + w * _adj(values, "adj1", -20833) / 100000
    py = h / 2 + h * _adj(values, "adj2", 62500) / 100000
    found = [(_cloud_outline(w, h), True)]
    for share, size in ((0.88, 0.03), (0.75, 0.05), (0.6, 0.075)):
        x, y = w / 2 + (px - w / 2) * share / 0.88, h / 2 + (py - h / 2) * share / 0.88
        found.append((_ellipse(x, y, w * size, h * size), True))
    return found


def _right_arrow(w, h, a1, a2):
    ss = min(w, h)
    th = h * a1 / 100000
    hl = min(w, ss * a2 / 100000)
    y0, y1 = (h - th) / 2, (h + th) / 2
    return [(0, y0), (w - hl, y0), (w - hl, 0), (w, h / 2), (w - hl, h), (w - hl, y1), (0, y1)]


def _mirror_x(points, w):
    return [(w - x, y) for x, y in points]


def _swap(points):
    return [(y, x) for x, y in points]


def preset(name, w, h, values):
    """Subpaths of preset geometry ``name`` in a w x h box, or None for a preset not known here."""
    ss = min(w, h)
    if name in ("rect", "flowChartProcess", "textBox"):
        return [([(0, 0), (w, 0), (w, h), (0, h)], True)]
    if name in ("roundRect", "flowChartAlternateProcess"):
        return [(_round_rect(w, h, ss * _adj(values, "adj", 16667) / 100000), True)]
    if name == "flowChartTerminator":
        return [(_round_rect(w, h, ss / 2), True)]
    if name in ("ellipse", "flowChartConnector"):
        return [(_ellipse(w / 2, h / 2, w / 2, h / 2), True)]
    if name in ("triangle", "flowChartExtract"):
        apex = w * _adj(values, "adj", 50000) / 100000
        return [([(apex, 0), (w, h), (0, h)], True)]
    if name == "flowChartMerge":
        return [([(0, 0), (w, 0), (w / 2, h)], True)]
    if name == "rtTriangle":
        return [([(0, 0), (w, h), (0, h)], True)]
    if name in ("diamond", "flowChartDecision"):
        return [([(w / 2, 0), (w, h / 2), (w / 2, h), (0, h / 2)], True)]
    if name in ("parallelogram", "flowChartInputOutput"):
        x = ss * _adj(values, "adj", 25000) / 100000 if name == "parallelogram" else w / 5
        return [([(x, 0), (w, 0), (w - x, h), (0, h)], True)]
    if name == "trapezoid":
        x = ss * _adj(values, "adj", 25000) / 100000
        return [([(0, h), (x, 0), (w - x, 0), (w, h)], True)]
    if name == "pentagon":
        return [(_regular(w, h, 5), True)]
    if name == "homePlate":
        x = w - ss * _adj(values, "adj", 50000) / 100000
        return [([(0, 0), (x, 0), (w, h / 2), (x, h), (0, h)], True)]
    if name == "chevron":
        a = min(w, ss * _adj(values, "adj", 50000) / 100000)
        return [([(0, 0), (w - a, 0), (w, h / 2), (w - a, h), (0, h), (a, h / 2)], True)]
    if name == "hexagon":
        a = ss * _adj(values, "adj", 25000) / 100000
        return [([(a, 0), (w - a, 0), (w, h / 2), (w - a, h), (a, h), (0, h / 2)], True)]
    if name == "octagon":
        a = ss * _adj(values, "adj", 29289) / 100000
        return [([(a, 0), (w - a, 0), (w, a), (w, h - a), (w - a, h), (a, h), (0, h - a), (0, a)], True)]
    if name == "plus":
        a = ss * _adj(values, "adj", 25000) / 100000
        return [([(a, 0), (w - a, 0), (w - a, a), (w, a), (w, h - a), (w - a, h - a), (w - a, h),
                  (a, h), (a, h - a), (0, h - a), (0, a), (a, a)], True)]
    if name in _STARS:
        # adj: the inner points' distance from the centre, in 50000ths of the outer points'
        inner = max(0.0, min(1.0, _adj(values, "adj", _STARS[name]) / 50000))
        return [(_star(w, h, int(name[4:]), inner), True)]
    if name in _POLYGONS:
        count, start = _POLYGONS[name]
        return [(_regular(w, h, count, start), True)]
    if name in ("cloud", "cloudCallout"):
        return _cloud(w, h, values) if name == "cloudCallout" else [(_cloud_outline(w, h), True)]
    if name in ("rightArrow", "leftArrow", "upArrow", "downArrow"):
        a1, a2 = _adj(values, "adj1", 50000), _adj(values, "adj2", 50000)
        if name in ("rightArrow", "leftArrow"):
            pts = _right_arrow(w, h, a1, a2)
            return [(pts if name == "rightArrow" else _mirror_x(pts, w), True)]
        pts = _swap(_right_arrow(h, w, a1, a2))  # pointing down
        return [(pts if name == "downArrow" else [(x, h - y) for x, y in pts], True)]
    if name == "leftRightArrow":
        a1, a2 = _adj(values, "adj1", 50000), _adj(values, "adj2", 50000)
        th = h * a1 / 100000
        hl = min(w / 2, ss * a2 / 100000)
        y0, y1 = (h - th) / 2, (h + th) / 2
        return [([(0, h / 2), (hl, 0), (hl, y0), (w - hl, y0), (w - hl, 0), (w, h / 2), (w - hl, h),
                  (w - hl, y1), (hl, y1), (hl, h)], True)]
    if name in ("line", "straightConnector1"):
        return [([(0, 0), (w, h)], False)]
    return None


def custom(cust_geom, w, h):
    """Subpaths of a custom geometry (a:custGeom) in a w x h box, with their fill flags:
    a list of (points, closed, filled, stroked). An open path is filled all the same (as if
    closed); only its outline stays open. ``filled`` numbers the path a subpath belongs to
    (0: not filled); see ``guides.outline``."""
    return outline(cust_geom, w, h)


def preset_paths(name, w, h, values):
    """Subpaths (points, closed, filled, stroked) of preset geometry ``name``: from its definition in
    the shape guide language when ``presets`` holds one, else from ``preset``; None when unknown."""
    definition = presets.definition(name)
    if definition is not None:
        found = outline(definition, w, h, values)
        return presets.mirrored(name, found, w, h)
    found = preset(name, w, h, values)
    if found is None:
        return None
    return [(points, closed, number if closed else 0, True) for number, (points, closed) in enumerate(found, 1)]


def shape_outline(sp_prs, place):
    """Subpaths (points, closed, filled, stroked) of a shape's geometry, and the preset name
    when the geometry is a preset this module does not know."""
    w, h = place.width, place.height
    found, unknown = None, None
    for sp_pr in sp_prs:
        geom = child(sp_pr, "prstGeom")
        if geom is not None:
            found = preset_paths(geom.get("prst"), w, h, adjustments(geom))
            if found is None:
                unknown = geom.get("prst")
            break
        geom = child(sp_pr, "custGeom")
        if geom is not None:
            return custom(geom, w, h), None
    if found is None:
        found = preset_paths("rect", w, h, {})
    return found, unknown


def clip_outline(sp_prs, place):
    """The subpaths a picture is cut to: its geometry's, none for a rectangle."""
    for sp_pr in sp_prs:
        geom = child(sp_pr, "prstGeom")
        if geom is not None and geom.get("prst") in ("rect", None):
            return []
        if geom is not None or child(sp_pr, "custGeom") is not None:
            outline, _ = shape_outline([sp_pr], place)
            return outline
    return []


def unshaded(filled):
    """Whether a subpath belongs to a filled path that is not a shaded side laid over the shape."""
    return bool(filled) and getattr(filled, "shade", "norm") == "norm"


def silhouette(place, outline):
    """The pixel polygons of a shape's outline that cast its shadow: its filled paths, less the
    shaded sides drawn over them (a can's lid, a cube's faces)."""
    return [place.points(points) for points, _, filled, _ in outline if unshaded(filled)]
