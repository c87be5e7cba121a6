"""The shape guide language of DrawingML geometries (a:avLst, a:gdLst, a:pathLst).

Custom geometries and the preset definitions in ``presets`` are both written in
it: guides are formulas ("*/ w adj 100000", "pin 0 adj1 50000", ...) over the
shape's size, its adjust values and earlier guides, and path points may name a
guide instead of giving a number. ``outline`` turns such a geometry into
subpaths of pixel points.
"""

from __future__ import annotations

import math
from collections.abc import Iterable, Mapping

from pptstandin.builtin.geometry.paths import PathFill, Subpath
from pptstandin.builtin.ooxml.xml import Element, child, children, local
from pptstandin.builtin.pixels import Point

_ANGLE = 60000  # angles are in 60000ths of a degree


def _degrees(value: float) -> float:
    return math.radians(value / _ANGLE)


def _formula(op: str, a: float, b: float, c: float) -> float:
    if op == "*/":
        return a * b / c if c else 0.0
    if op == "+-":
        return a + b - c
    if op == "+/":
        return (a + b) / c if c else 0.0
    if op == "?:":
        return b if a > 0 else c
    if op == "abs":
        return abs(a)
    if op == "at2":
        return math.degrees(math.atan2(b, a)) * _ANGLE
    if op == "cat2":
        return a * math.cos(math.atan2(c, b))
    if op == "cos":
        return a * math.cos(_degrees(b))
    if op == "max":
        return max(a, b)
    if op == "min":
        return min(a, b)
    if op == "mod":
        return math.sqrt(a * a + b * b + c * c)
    if op == "pin":
        return a if b < a else c if b > c else b
    if op == "sat2":
        return a * math.sin(math.atan2(c, b))
    if op == "sin":
        return a * math.sin(_degrees(b))
    if op == "sqrt":
        return math.sqrt(max(0.0, a))
    if op == "tan":
        return a * math.tan(_degrees(b))
    if op == "val":
        return a
    raise ValueError(f"unknown guide formula {op!r}")


class Guides:
    """Guide values of one geometry in a w x h box: the built-in ones, the adjust values, then the guides."""

    def __init__(self, w: float, h: float) -> None:
        ss, ls = min(w, h), max(w, h)
        self.values: dict[str, float] = {
            "w": w, "h": h, "l": 0.0, "t": 0.0, "r": w, "b": h, "hc": w / 2, "vc": h / 2,
            "ss": ss, "ls": ls, "cd2": 10800000.0, "cd4": 5400000.0, "cd8": 2700000.0,
            "3cd4": 16200000.0, "3cd8": 8100000.0, "5cd8": 13500000.0, "7cd8": 18900000.0,
        }
        for n in (2, 3, 4, 5, 6, 8, 10, 12, 32):
            self.values[f"wd{n}"] = w / n
            self.values[f"hd{n}"] = h / n
        for n in (2, 4, 6, 8, 16, 32):
            self.values[f"ssd{n}"] = ss / n

    def __call__(self, token: str | None, default: float = 0.0) -> float:
        """The value of a number or a guide's name (``default`` when absent or unknown)."""
        if token is None:
            return default
        try:
            return float(token)
        except ValueError:
            return self.values.get(token, default)

    def define(self, guides: Iterable[Element], overrides: Mapping[str, float] | None = None) -> None:
        """Evaluate a:gd elements in order; ``overrides`` (name -> value) replace the ones they name."""
        for gd in guides:
            name = gd.get("name")
            if not name:
                continue
            if overrides and name in overrides:
                self.values[name] = float(overrides[name])
                continue
            parts = (gd.get("fmla") or "").split()
            if not parts:
                continue
            args = [self(token) for token in parts[1:4]] + [0.0] * (4 - len(parts))
            try:
                self.values[name] = _formula(parts[0], *args[:3])
            except (ValueError, OverflowError, ZeroDivisionError):
                self.values[name] = 0.0


def _cubic(p0: Point, p1: Point, p2: Point, p3: Point, steps: int = 16) -> list[Point]:
    out = []
    for i in range(steps + 1):
        t = i / steps
        u = 1 - t
        out.append((
            u**3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t**3 * p3[0],
            u**3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t**3 * p3[1],
        ))
    return out


def _arc(pos: Point, rx: float, ry: float, start: float, sweep: float) -> list[Point]:
    """Points of an elliptical arc from ``pos`` (on the ellipse at angle ``start``) turning ``sweep``;
    angles (degrees) are seen from the centre, as DrawingML measures them."""
    if rx <= 0 or ry <= 0 or not sweep:
        return [pos]

    def parameter(angle: float) -> float:
        a = math.radians(angle)
        return math.atan2(rx * math.sin(a), ry * math.cos(a))

    t0 = parameter(start)
    cx, cy = pos[0] - rx * math.cos(t0), pos[1] - ry * math.sin(t0)
    if abs(sweep) >= 360:
        dt = math.copysign(2 * math.pi, sweep)
    else:
        dt = parameter(start + sweep) - t0
        if sweep > 0 and dt <= 0:
            dt += 2 * math.pi
        elif sweep < 0 and dt >= 0:
            dt -= 2 * math.pi
    steps = max(4, int(abs(math.degrees(dt)) / 6))
    return [(cx + rx * math.cos(t0 + dt * i / steps), cy + ry * math.sin(t0 + dt * i / steps))
            for i in range(steps + 1)]


def outline(geometry: Element, w: float, h: float, adjust: Mapping[str, float] | None = None) -> list[Subpath]:
    """Subpaths of a geometry holding a:avLst, a:gdLst and a:pathLst, in a w x h pixel box;
    ``adjust`` (name -> value) overrides the geometry's own adjust values. A subpath's ``filled``
    is None for an outline-only path, else the PathFill of the a:path it belongs to (numbered
    from 1): the subpaths of one path are filled together, by the even-odd rule, so an inner
    subpath cuts a hole (donut, frame, letters)."""
    out: list[Subpath] = []
    for number, path_el in enumerate(children(child(geometry, "pathLst"), "path"), 1):
        out += _path(geometry, path_el, number, (w, h), adjust)
    return out


def _path(geometry: Element, path_el: Element, number: int, size: tuple[float, float],
          adjust: Mapping[str, float] | None) -> list[Subpath]:
    """The subpaths of one a:path: its guides evaluated in the path's own size (when it gives
    one), its points scaled from that size to the box's."""
    w, h = size
    pw = float(path_el.get("w", "0") or 0)
    ph = float(path_el.get("h", "0") or 0)
    # a path with its own size has its points, and the guides they name, in that size
    space = (pw or w, ph or h)
    guides = Guides(*space)
    guides.define(children(child(geometry, "avLst"), "gd"), adjust)
    guides.define(children(child(geometry, "gdLst"), "gd"))
    fill_mode = path_el.get("fill", "norm")
    filled = PathFill(number, fill_mode) if fill_mode != "none" else None
    stroked = path_el.get("stroke", "1") not in ("0", "false")
    return _followed(path_el, guides, (w / space[0] if space[0] else 1.0, h / space[1] if space[1] else 1.0),
                     filled, stroked)


def _followed(path_el: Element, guides: Guides, scale: tuple[float, float], filled: PathFill | None,
              stroked: bool) -> list[Subpath]:
    """Follow one path's commands (moveTo, lnTo, cubicBezTo, quadBezTo, arcTo, close), cutting
    them into subpaths; ``scale`` takes the path's points to the box's size."""
    sx, sy = scale
    out: list[Subpath] = []
    current: list[Point] = []
    pos: Point = (0.0, 0.0)

    def pt(element: Element) -> Point:
        return guides(element.get("x")) * sx, guides(element.get("y")) * sy

    for command in path_el:
        if not isinstance(command.tag, str):
            continue
        kind = local(command)
        points = children(command, "pt")
        if kind == "moveTo" and points:
            if len(current) > 1:
                out.append(Subpath(current, False, filled, stroked))
            pos = pt(points[0])
            current = [pos]
        elif kind == "lnTo" and points:
            pos = pt(points[0])
            current.append(pos)
        elif kind == "cubicBezTo" and len(points) == 3:
            p1, p2, p3 = (pt(p) for p in points)
            current += _cubic(pos, p1, p2, p3)[1:]
            pos = p3
        elif kind == "quadBezTo" and len(points) == 2:
            q1, q2 = (pt(p) for p in points)
            current += _quad(pos, q1, q2)
            pos = q2
        elif kind == "arcTo":
            arc = _arc(pos, guides(command.get("wR")) * sx, guides(command.get("hR")) * sy,
                       guides(command.get("stAng")) / _ANGLE, guides(command.get("swAng")) / _ANGLE)
            current += arc[1:]
            pos = arc[-1]
        elif kind == "close":
            if len(current) > 1:
                out.append(Subpath(current, True, filled, stroked))
            current = [pos]
    if len(current) > 1:
        out.append(Subpath(current, False, filled, stroked))
    return out


def _quad(pos: Point, q1: Point, q2: Point) -> list[Point]:
    """The points after ``pos`` of a quadratic curve, drawn as the cubic one it equals."""
    c1 = (pos[0] + 2 / 3 * (q1[0] - pos[0]), pos[1] + 2 / 3 * (q1[1] - pos[1]))
    c2 = (q2[0] + 2 / 3 * (q1[0] - q2[0]), q2[1] + 2 / 3 * (q1[1] - q2[1]))
    return _cubic(pos, c1, c2, q2)[1:]
