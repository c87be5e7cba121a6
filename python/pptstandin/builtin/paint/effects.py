"""Shadows painted: the outer shadow of polygons, or of whatever a picture's opacity covers,
blurred and offset."""

from __future__ import annotations

import math
from collections.abc import Sequence
from typing import TYPE_CHECKING

from PIL import Image, ImageChops, ImageFilter

from pptstandin.builtin.paint.coverage import coverage

if TYPE_CHECKING:
    from pptstandin.builtin.canvas import Canvas
    from pptstandin.builtin.ooxml.effects import Shadow
    from pptstandin.builtin.pixels import Point


def paint_shadow(canvas: Canvas, polygons: Sequence[Sequence[Point]], shadow: Shadow | None) -> None:
    """Paint the shadow of polygons (pixel points, filled together by the even-odd rule)."""
    polygons = [points for points in polygons if len(points) >= 3]
    if shadow is None or not polygons:
        return
    pad = math.ceil(shadow.blur) + 1
    xs = [x + shadow.dx for points in polygons for x, _ in points]
    ys = [y + shadow.dy for points in polygons for _, y in points]
    x0, y0 = math.floor(min(xs)) - pad, math.floor(min(ys)) - pad
    w, h = math.ceil(max(xs)) + pad - x0 + 1, math.ceil(max(ys)) + pad - y0 + 1
    # a wide blur hides detail: the shadow is drawn and blurred coarser, then scaled up
    scale = max(1, int(shadow.blur // 2))
    moved = [[((x + shadow.dx - x0) / scale, (y + shadow.dy - y0) / scale) for x, y in points] for points in polygons]
    mask = coverage(moved[0], 0, 0, math.ceil(w / scale), math.ceil(h / scale), moved[1:])
    mask = _softened(mask, shadow, scale, (w, h))
    inner = _inner_box(polygons)
    if inner is None:
        canvas.image.paste(shadow.rgb, (x0, y0, x0 + w, y0 + h), mask)
        return
    # an opaque rectangle hides the shadow under it: only the rim around it is painted
    left, top = max(0, inner[0] - x0), max(0, inner[1] - y0)
    right, bottom = min(w, max(left, inner[2] - x0)), min(h, max(top, inner[3] - y0))
    for box in ((0, 0, w, top), (0, bottom, w, h), (0, top, left, bottom), (right, top, w, bottom)):
        if box[2] > box[0] and box[3] > box[1]:
            canvas.image.paste(shadow.rgb, (x0 + box[0], y0 + box[1], x0 + box[2], y0 + box[3]), mask.crop(box))


def _softened(mask: Image.Image, shadow: Shadow, scale: int, size: tuple[int, int]) -> Image.Image:
    """A shadow's coverage ``mask``, drawn ``scale`` times coarser, blurred, made as see-through
    as the shadow and brought up to ``size``."""
    if shadow.blur >= 1:
        mask = mask.filter(ImageFilter.GaussianBlur(shadow.blur / 2 / scale))
    if shadow.alpha < 1.0:
        mask = ImageChops.multiply(mask, Image.new("L", mask.size, round(255 * shadow.alpha)))
    if scale > 1:
        mask = mask.resize(size, Image.Resampling.BILINEAR)
    return mask


def _inner_box(polygons: Sequence[Sequence[Point]]) -> tuple[int, int, int, int] | None:
    """The pixels (l, t, r, b) an upright rectangle surely covers, None for any other outline."""
    if len(polygons) != 1 or len(polygons[0]) != 4:
        return None
    xs, ys = {round(x, 3) for x, _ in polygons[0]}, {round(y, 3) for _, y in polygons[0]}
    if len(xs) != 2 or len(ys) != 2:
        return None
    return math.ceil(min(xs)) + 1, math.ceil(min(ys)) + 1, math.floor(max(xs)) - 1, math.floor(max(ys)) - 1


def paint_mask_shadow(
    canvas: Canvas, mask: Image.Image, origin: tuple[float, float], shadow: Shadow | None
) -> None:
    """Paint the shadow of whatever an L mask covers (a picture's opacity) placed at ``origin``."""
    if shadow is None:
        return
    scale = max(1, int(shadow.blur // 2))
    pad = math.ceil(shadow.blur) + 1
    w, h = mask.width + 2 * pad, mask.height + 2 * pad
    padded = Image.new("L", (math.ceil(w / scale), math.ceil(h / scale)), 0)
    small = mask if scale == 1 else mask.resize(
        (max(1, round(mask.width / scale)), max(1, round(mask.height / scale))), Image.Resampling.BOX)
    padded.paste(small, (round(pad / scale), round(pad / scale)))
    padded = _softened(padded, shadow, scale, (w, h))
    x0, y0 = round(origin[0] + shadow.dx) - pad, round(origin[1] + shadow.dy) - pad
    canvas.image.paste(shadow.rgb, (x0, y0, x0 + w, y0 + h), padded)
