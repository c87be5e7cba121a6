"""Line ends (a:headEnd, a:tailEnd) drawn.

An end's width and length are a multiple of the line's width (sm 2, med 3, lg 5). The
head sits at a line's first point, the tail at its last, pointing away from the line
along its last stretch that has a length (a connector's elbow may begin with a stub of
none). Filled ends (triangle, stealth) take the line's tip back to their base, so a
wide line does not stick out past their point.
"""

from __future__ import annotations

import math
from collections.abc import Sequence
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    from PIL import ImageDraw

    from pptstandin.builtin.ooxml.lines import End
    from pptstandin.builtin.pixels import Point

# The smallest an end is drawn, in pixels, so that it stays an arrow on small renderings.
_LEAST = 4.0


def _direction(points: Sequence[Point]) -> tuple[Point, Point] | None:
    """The last point of ``points`` and the unit vector of the last stretch with a length, or None."""
    tip = points[-1]
    for before in reversed(points[:-1]):
        dx, dy = tip[0] - before[0], tip[1] - before[1]
        length = math.hypot(dx, dy)
        if length > 1e-6:
            return tip, (dx / length, dy / length)
    return None


def trimmed(points: Sequence[Point], head: End | None, tail: End | None, width: float) -> list[Point]:
    """``points`` with their ends taken back to the base of filled line ends."""
    points = list(points)
    for end, at_start in ((tail, False), (head, True)):
        if end is None or end.kind not in ("triangle", "stealth"):
            continue
        run = points[::-1] if at_start else points
        found = _direction(run)
        if found is None:
            continue
        (x, y), (ux, uy) = found
        back = _size(end.length, width) * (0.5 if end.kind == "stealth" else 0.9)
        last = math.hypot(x - run[-2][0], y - run[-2][1])
        back = min(back, last)
        run[-1] = (x - ux * back, y - uy * back)
        points = run[::-1] if at_start else run
    return points


def _size(factor: float, width: float) -> float:
    return max(_LEAST, factor * width)


def draw_end(
    pen: ImageDraw.ImageDraw, points: Sequence[Point], end: End, width: float, ink: tuple[int, ...] | int,
    at_start: bool,
) -> None:
    """Draw line end ``end`` at the first (``at_start``) or last of ``points`` with an ImageDraw."""
    found = _direction(points[::-1] if at_start else points)
    if found is None:
        return
    (x, y), (ux, uy) = found
    half, length = _size(end.width, width) / 2, _size(end.length, width)
    # px, py: across the line
    px, py = -uy, ux
    if end.kind == "oval":
        pen.ellipse((x - half, y - half, x + half, y + half), fill=ink)
        return
    if end.kind == "diamond":
        pen.polygon([(x + ux * length / 2, y + uy * length / 2), (x + px * half, y + py * half),
                     (x - ux * length / 2, y - uy * length / 2), (x - px * half, y - py * half)], fill=ink)
        return
    bx, by = x - ux * length, y - uy * length
    left, right = (bx + px * half, by + py * half), (bx - px * half, by - py * half)
    if end.kind == "arrow":
        pen.line([left, (x, y), right], fill=ink, width=max(1, round(width)), joint="curve")
    elif end.kind == "stealth":
        notch = (x - ux * length * 0.6, y - uy * length * 0.6)
        pen.polygon([(x, y), left, notch, right], fill=ink)
    else:
        pen.polygon([(x, y), left, right], fill=ink)
