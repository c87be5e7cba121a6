"""Shape effects: the outer shadow a shape or picture casts (a:outerShdw), from its own effect
list, else its style's effect reference into the theme, else the effect list of what it
inherits from."""

from __future__ import annotations

import math
from collections.abc import Sequence
from typing import TYPE_CHECKING

from PIL import Image, ImageChops, ImageFilter

from pptstandin.builtin.ooxml.colours import first_colour, opacity
from pptstandin.builtin.ooxml.xml import child
from pptstandin.builtin.paint.coverage import coverage

if TYPE_CHECKING:
    from pptstandin.builtin.canvas import Canvas
    from pptstandin.builtin.ooxml.xml import Element
    from pptstandin.builtin.pixels import RGB, Point


class Shadow:
    def __init__(self, rgb: RGB, alpha: float, dx: float, dy: float, blur: float) -> None:
        self.rgb = rgb
        self.alpha = alpha  # 0..1
        self.dx, self.dy = dx, dy  # offset in pixels
        self.blur = blur  # blur radius in pixels


def outer_shadow(canvas: Canvas, sources: Sequence[Element | None], style: Element | None) -> Shadow | None:
    """The Shadow of a shape whose spPr elements are ``sources`` (its own first), or None."""
    ref = child(style, "effectRef")
    for index, sp_pr in enumerate(sources):
        if index == 1 and ref is not None and ref.get("idx", "0") not in ("0", ""):
            break
        effects = child(sp_pr, "effectLst")
        if effects is not None:
            return _shadow(canvas, child(effects, "outerShdw"))
        if child(sp_pr, "effectDag") is not None:
            return None
    if ref is None:
        return None
    try:
        idx = int(ref.get("idx", "0"))
    except ValueError:
        return None
    if not 1 <= idx <= len(canvas.theme.effect_styles):
        return None
    effects = child(canvas.theme.effect_styles[idx - 1], "effectLst")
    return _shadow(canvas, child(effects, "outerShdw"), canvas.theme.colour(first_colour(ref)))


def _number(element: Element, key: str) -> int:
    try:
        return int(element.get(key, "0"))
    except ValueError:
        return 0


def _shadow(canvas: Canvas, shadow: Element | None, placeholder: RGB | None = None) -> Shadow | None:
    if shadow is None:
        return None
    colour = first_colour(shadow)
    rgb = canvas.theme.colour(colour, placeholder) if colour is not None else (0, 0, 0)
    alpha = opacity(colour)
    if rgb is None or alpha <= 0:
        return None
    distance = _number(shadow, "dist") * canvas.px_per_emu
    angle = math.radians(_number(shadow, "dir") / 60000)
    blur = _number(shadow, "blurRad") * canvas.px_per_emu
    return Shadow(rgb, alpha, distance * math.cos(angle), distance * math.sin(angle), blur)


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
