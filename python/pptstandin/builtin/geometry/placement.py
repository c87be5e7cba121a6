"""Where shapes land: the EMU-to-pixel transform of a shape tree, and a shape's pixel box and turn."""

from __future__ import annotations

import math
from collections.abc import Iterable

from pptstandin.builtin.ooxml.xml import Element, child
from pptstandin.builtin.pixels import Box, Point

# A group's turn: its centre (pixels), its rotation (degrees clockwise) and its flips.
Turn = tuple[float, float, float, bool, bool]


class Transform:
    """Maps EMU coordinates of a shape tree to pixels: px = offset + scale * emu, then the turns
    of the groups the tree lies in (innermost first): each (cx, cy, rotation, flip_h, flip_v)
    flips and rotates what it holds about the group's centre (cx, cy), in pixels."""

    def __init__(self, ox: float, oy: float, kx: float, ky: float, turns: Iterable[Turn] = ()) -> None:
        self.ox, self.oy, self.kx, self.ky = ox, oy, kx, ky
        self.turns = tuple(turns)

    def point(self, x: float, y: float) -> Point:
        return self.ox + self.kx * x, self.oy + self.ky * y

    def box(self, left: float, top: float, width: float, height: float) -> Box:
        x0 = round(self.ox + self.kx * left)
        y0 = round(self.oy + self.ky * top)
        x1 = round(self.ox + self.kx * (left + width))
        y1 = round(self.oy + self.ky * (top + height))
        return x0, y0, x1, y1

    def into_group(self, xfrm: Element | None) -> Transform:
        """The transform of a group's children, from the group's xfrm (off, ext, chOff, chExt);
        this transform itself when there is no xfrm or it lacks one of them."""
        off, ext = child(xfrm, "off"), child(xfrm, "ext")
        ch_off, ch_ext = child(xfrm, "chOff"), child(xfrm, "chExt")
        if off is None or ext is None or ch_off is None or ch_ext is None:
            return self
        cx, cy = int(ch_ext.get("cx")), int(ch_ext.get("cy"))
        width, height = int(ext.get("cx")), int(ext.get("cy"))
        fx = width / cx if cx else 1.0
        fy = height / cy if cy else 1.0
        ox = self.ox + self.kx * (int(off.get("x")) - int(ch_off.get("x")) * fx)
        oy = self.oy + self.ky * (int(off.get("y")) - int(ch_off.get("y")) * fy)
        turns = self.turns
        rotation = _rotation(xfrm)
        flip_h, flip_v = _flips(xfrm)
        if rotation or flip_h or flip_v:
            centre = self.point(int(off.get("x")) + width / 2, int(off.get("y")) + height / 2)
            turns = ((*centre, rotation, flip_h, flip_v),) + turns
        return Transform(ox, oy, self.kx * fx, self.ky * fy, turns)

    def turned(self, place: Placement) -> Placement:
        """The Placement ``place`` after the turns of the groups it lies in."""
        for gx, gy, rotation, flip_h, flip_v in self.turns:
            x0, y0, x1, y1 = place.box
            cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
            turn, own_h, own_v = place.rotation, place.flip_h, place.flip_v
            if flip_h:
                cx, own_h, turn = 2 * gx - cx, not own_h, -turn
            if flip_v:
                cy, own_v, turn = 2 * gy - cy, not own_v, -turn
            if rotation:
                angle = math.radians(rotation)
                cos, sin, dx, dy = math.cos(angle), math.sin(angle), cx - gx, cy - gy
                cx, cy = gx + dx * cos - dy * sin, gy + dx * sin + dy * cos
            w, h = x1 - x0, y1 - y0
            left, top = round(cx - w / 2), round(cy - h / 2)
            place = Placement((left, top, left + w, top + h), (turn + rotation) % 360, own_h, own_v)
        return place


class Placement:
    """Where a shape lands: its pixel box and its rotation and flips."""

    def __init__(self, box: Box, rotation: float = 0.0, flip_h: bool = False, flip_v: bool = False) -> None:
        self.box = box
        self.rotation = rotation
        self.flip_h = flip_h
        self.flip_v = flip_v

    @property
    def width(self) -> int:
        return self.box[2] - self.box[0]

    @property
    def height(self) -> int:
        return self.box[3] - self.box[1]

    def points(self, local_points: Iterable[Point]) -> list[Point]:
        """Pixel points of points given relative to the box's top-left corner (unrotated)."""
        x0, y0, x1, y1 = self.box
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        angle = math.radians(self.rotation)
        cos, sin = math.cos(angle), math.sin(angle)
        # Pillow fills the pixels on a polygon's far edges too: a box x0..x1 covers x0..x1-1.
        sx = (x1 - x0 - 1) / (x1 - x0) if x1 - x0 > 1 else 1.0
        sy = (y1 - y0 - 1) / (y1 - y0) if y1 - y0 > 1 else 1.0
        cx, cy = x0 + (x1 - x0 - 1) / 2 if x1 - x0 > 1 else cx, y0 + (y1 - y0 - 1) / 2 if y1 - y0 > 1 else cy
        out = []
        for px, py in local_points:
            x, y = x0 + px * sx, y0 + py * sy
            if self.flip_h:
                x = 2 * cx - x
            if self.flip_v:
                y = 2 * cy - y
            if angle:
                dx, dy = x - cx, y - cy
                x, y = cx + dx * cos - dy * sin, cy + dx * sin + dy * cos
            out.append((x, y))
        return out


def placement(xfrm: Element | None, transform: Transform) -> Placement | None:
    """The Placement of an xfrm under a transform, or None when there is no xfrm or it has no offset and size."""
    off, ext = child(xfrm, "off"), child(xfrm, "ext")
    if off is None or ext is None:
        return None
    try:
        box = transform.box(int(off.get("x")), int(off.get("y")), int(ext.get("cx")), int(ext.get("cy")))
        rotation = _rotation(xfrm)
    except (TypeError, ValueError):
        return None
    return transform.turned(Placement(box, rotation, *_flips(xfrm)))


def _rotation(xfrm: Element) -> float:
    return int(xfrm.get("rot", "0")) / 60000


def _flips(xfrm: Element) -> tuple[bool, bool]:
    return xfrm.get("flipH") in ("1", "true"), xfrm.get("flipV") in ("1", "true")


def frame_place(element: Element, transform: Transform) -> Placement | None:
    """The Placement of a graphic frame (its own p:xfrm) under a transform, or None."""
    return placement(child(element, "xfrm"), transform)
