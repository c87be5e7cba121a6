"""Fills painted onto the canvas: polygons (with holes by the even-odd rule) and boxes filled
with a solid colour, a gradient, a pattern or a picture, with a fill overlay blended on top."""

from __future__ import annotations

import math
from collections.abc import Sequence
from typing import TYPE_CHECKING

from PIL import Image, ImageChops

from pptstandin.builtin.ooxml.fills import (
    NO_FILL,
    GradientFill,
    NoFill,
    Overlay,
    PatternFill,
    SolidFill,
)
from pptstandin.builtin.paint import patterns
from pptstandin.builtin.paint.coverage import coverage, times
from pptstandin.builtin.paint.gradients import gradient_image, gradient_opacity, positions
from pptstandin.builtin.paint.pictures import stretched, tiled

if TYPE_CHECKING:
    from pptstandin.builtin.canvas import Canvas
    from pptstandin.builtin.ooxml.fills import Fill
    from pptstandin.builtin.pixels import Box, Point


def paint_polygon(canvas: Canvas, points: Sequence[Point], fill: Fill | NoFill) -> None:
    """Fill a closed polygon of pixel points with a Fill (slanted and curved edges smoothed)."""
    paint_polygons(canvas, [points], fill)


def paint_polygons(canvas: Canvas, polygons: Sequence[Sequence[Point]], fill: Fill | NoFill) -> None:
    """Fill polygons of pixel points together with a Fill by the even-odd rule: where they
    overlap an odd number of times is inside, so an inner polygon leaves a hole."""
    polygons = [points for points in polygons if len(points) >= 3]
    if fill is NO_FILL or not polygons:
        return
    xs = [p[0] for points in polygons for p in points]
    ys = [p[1] for points in polygons for p in points]
    x0, y0 = math.floor(min(xs)), math.floor(min(ys))
    x1, y1 = math.ceil(max(xs)), math.ceil(max(ys))
    w, h = x1 - x0 + 1, y1 - y0 + 1
    if w <= 0 or h <= 0:
        return
    mask = coverage(polygons[0], x0, y0, w, h, polygons[1:])
    if isinstance(fill, SolidFill) and fill.overlay is None:
        if fill.alpha < 1.0:
            mask = mask.point(lambda a: round(a * fill.alpha))
        canvas.image.paste(fill.rgb, (x0, y0, x0 + w, y0 + h), mask)
        return
    patch, alpha = _patch(canvas, fill, w, h)
    alpha = times(alpha, fill.alpha, (w, h))
    if fill.overlay is not None:
        patch, alpha = _overlaid(canvas, patch, alpha, fill.overlay)
    if alpha is not None:
        mask = ImageChops.multiply(mask, alpha)
    canvas.image.paste(patch, (x0, y0), mask)


def paint_box(canvas: Canvas, box: Box, fill: Fill | NoFill) -> None:
    """Fill the pixels x0..x1-1, y0..y1-1 of a box."""
    x0, y0, x1, y1 = box
    if x1 <= x0 or y1 <= y0:
        return
    x1, y1 = x1 - 1, y1 - 1
    paint_polygon(canvas, [(x0, y0), (x1, y0), (x1, y1), (x0, y1)], fill)


def _patch(canvas: Canvas, fill: Fill, w: int, h: int) -> tuple[Image.Image, Image.Image | None]:
    """An RGB w x h image of a fill, and its opacity (an L image, None when opaque)."""
    if isinstance(fill, SolidFill):
        return Image.new("RGB", (w, h), fill.rgb), None
    if isinstance(fill, GradientFill):
        ramp = positions(fill, w, h)
        return gradient_image(fill, w, h, ramp), gradient_opacity(fill, w, h, ramp)
    if isinstance(fill, PatternFill):
        return _pattern_patch(canvas, fill, w, h)
    patch = tiled(fill, w, h, canvas.px_per_emu) if fill.tile else stretched(fill, w, h)
    alpha = patch.getchannel("A")
    return patch.convert("RGB"), (alpha if alpha.getextrema() != (255, 255) else None)


def _pattern_patch(canvas: Canvas, fill: PatternFill, w: int, h: int) -> tuple[Image.Image, Image.Image | None]:
    mask = patterns.pattern_mask(fill.preset, w, h, canvas.px_per_emu)
    patch = Image.composite(Image.new("RGB", (w, h), fill.fg), Image.new("RGB", (w, h), fill.bg), mask)
    if fill.fg_alpha >= 1.0 and fill.bg_alpha >= 1.0:
        return patch, None
    alpha = Image.composite(Image.new("L", (w, h), round(255 * fill.fg_alpha)),
                            Image.new("L", (w, h), round(255 * fill.bg_alpha)), mask)
    return patch, alpha


_BLENDS = {"mult": ImageChops.multiply, "screen": ImageChops.screen, "darken": ImageChops.darker,
           "lighten": ImageChops.lighter}


def _overlaid(
    canvas: Canvas, patch: Image.Image, alpha: Image.Image | None, overlay: Overlay
) -> tuple[Image.Image, Image.Image | None]:
    """A fill's patch and opacity with another fill laid over it in a blend mode ("over" covers
    it), composited as usual: where the fill below is see-through the overlay shows as it is,
    and the opacities add up (an opaque overlay makes the fill opaque)."""
    top, top_alpha = _patch(canvas, overlay.fill, *patch.size)
    top_alpha = times(top_alpha, overlay.fill.alpha, patch.size)
    blended = _BLENDS.get(overlay.blend, lambda _below, above: above)(patch, top)
    if alpha is not None:
        blended = Image.composite(blended, top, alpha)
    if top_alpha is None:
        return blended, None
    if alpha is None:
        return Image.composite(blended, patch, top_alpha), None
    return Image.composite(blended, patch, top_alpha), ImageChops.screen(alpha, top_alpha)


__all__ = ["paint_box", "paint_polygon", "paint_polygons"]
