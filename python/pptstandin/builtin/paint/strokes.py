"""Outlines painted onto the canvas: polylines and polygon outlines with a Line's colour,
opacity, width, dashes and arrowheads."""

from __future__ import annotations

import math
from collections.abc import Sequence
from typing import TYPE_CHECKING

from PIL import Image, ImageDraw

from pptstandin.builtin.paint.arrowheads import draw_end, trimmed
from pptstandin.builtin.paint.coverage import fineness, on_fine_grid, times

if TYPE_CHECKING:
    from pptstandin.builtin.canvas import Canvas
    from pptstandin.builtin.ooxml.lines import Line
    from pptstandin.builtin.pixels import Point


def stroke(canvas: Canvas, points: Sequence[Point], line: Line | None, closed: bool = False) -> None:
    """Draw a polyline (closed: a polygon outline) with a Line's colour, opacity, width, dashes
    and arrowheads; slanted lines get smooth edges like fills do."""
    if line is None or len(points) < 2:
        return
    if closed:
        points = list(points) + [points[0]]
    pad = max(4, line.width * 3) + line.width
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    x0, y0 = math.floor(min(xs) - pad), math.floor(min(ys) - pad)
    w, h = math.ceil(max(xs) + pad) - x0 + 1, math.ceil(max(ys) + pad) - y0 + 1
    level = all(abs(xa - xb) < 1e-6 or abs(ya - yb) < 1e-6 for (xa, ya), (xb, yb) in zip(points, points[1:]))
    factor = 1 if level else fineness(w, h)
    if factor == 1 and line.alpha >= 1.0:
        _stroke_with(canvas.draw, points, line, closed, line.rgb, 1)
        return
    mask = Image.new("L", (w * factor, h * factor), 0)
    _stroke_with(ImageDraw.Draw(mask), on_fine_grid(points, x0, y0, factor), line, closed, 255, factor)
    if factor > 1:
        mask = mask.reduce(factor)
    canvas.image.paste(line.rgb, (x0, y0, x0 + w, y0 + h), times(mask, line.alpha, mask.size))


def _stroke_with(
    pen: ImageDraw.ImageDraw, points: Sequence[Point], line: Line, closed: bool, ink: tuple[int, ...] | int,
    scale: int,
) -> None:
    width = line.width * scale
    ends = points
    if not closed and (line.head or line.tail):
        points = trimmed(points, line.head, line.tail, width)
    if line.dash:
        for segment in _dashed(points, [d * width for d in line.dash]):
            pen.line(segment, fill=ink, width=width)
    else:
        pen.line(points, fill=ink, width=width, joint="curve" if len(points) > 2 else None)
    if not closed:
        if line.tail:
            draw_end(pen, ends, line.tail, width, ink, at_start=False)
        if line.head:
            draw_end(pen, ends, line.head, width, ink, at_start=True)


def _dashed(points: Sequence[Point], pattern: Sequence[float]) -> list[list[Point]]:
    segments, current = [], [points[0]]
    index, left, on = 0, pattern[0], True
    for (xa, ya), (xb, yb) in zip(points, points[1:]):
        length = math.hypot(xb - xa, yb - ya)
        done = 0.0
        while length - done > left:
            done += left
            t = done / length
            point = (xa + (xb - xa) * t, ya + (yb - ya) * t)
            if on:
                current.append(point)
                segments.append(current)
            current = [point]
            on = not on
            index = (index + 1) % len(pattern)
            left = max(1.0, pattern[index])
        left -= length - done
        current.append((xb, yb))
    if on and len(current) > 1:
        segments.append(current)
    return segments


__all__ = ["stroke"]
