"""Which pixels a polygon covers, with smooth slanted edges: polygons are drawn on a finer grid
and scaled down, and opacities are L images (None when opaque)."""

from __future__ import annotations

from collections.abc import Sequence
from typing import TYPE_CHECKING

from PIL import Image, ImageChops, ImageDraw

if TYPE_CHECKING:
    from pptstandin.builtin.pixels import Point

# Polygons up to this many pixels are drawn four times finer and scaled down (smooth edges).
_SMOOTH_AREA = 1_000_000


def coverage(
    points: Sequence[Point], x0: int, y0: int, w: int, h: int, others: Sequence[Sequence[Point]] = ()
) -> Image.Image:
    """An L mask (w x h, origin x0, y0) of the polygon: 255 inside, partial along slanted edges.
    Further polygons (``others``) are combined with it by the even-odd rule."""
    rectangle = not others and len(points) == 4 and len({round(x, 3) for x, _ in points}) == 2 and len(
        {round(y, 3) for _, y in points}) == 2
    factor = 1 if rectangle else fineness(w, h)
    mask = Image.new("L", (w * factor, h * factor), 0)
    ImageDraw.Draw(mask).polygon(on_fine_grid(points, x0, y0, factor), fill=255)
    for other in others:
        layer = Image.new("L", mask.size, 0)
        ImageDraw.Draw(layer).polygon(on_fine_grid(other, x0, y0, factor), fill=255)
        mask = ImageChops.difference(mask, layer)  # on masks of 0 and 255: exclusive or
    return mask.reduce(factor) if factor > 1 else mask


def fineness(w: int, h: int) -> int:
    """How many times finer a w x h patch with slanted edges is drawn before it is scaled down."""
    return 4 if w * h <= _SMOOTH_AREA else 2 if w * h <= 4 * _SMOOTH_AREA else 1


def on_fine_grid(points: Sequence[Point], x0: float, y0: float, factor: int) -> list[Point]:
    """Pixel points moved to a grid ``factor`` times finer whose origin is (x0, y0)."""
    shift = (factor - 1) / 2  # pixel centres of the fine grid line up with the coarse one's
    return [((x - x0) * factor + shift, (y - y0) * factor + shift) for x, y in points]


def times(alpha: Image.Image | None, factor: float, size: tuple[int, int]) -> Image.Image | None:
    """An opacity (L image, None when opaque) times a factor 0..1."""
    if factor >= 1.0:
        return alpha
    alpha = Image.new("L", size, 255) if alpha is None else alpha
    return alpha.point(lambda a: round(a * factor))


__all__ = ["coverage", "fineness", "on_fine_grid", "times"]
