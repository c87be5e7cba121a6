"""Pictures pasted onto the slide: stretched over their place, flipped, turned, cut to their shape."""

from __future__ import annotations

from collections.abc import Sequence
from typing import TYPE_CHECKING

from PIL import Image, ImageChops

from pptstandin.builtin.geometry.outlines import clip_outline, unshaded
from pptstandin.builtin.paint.coverage import coverage
from pptstandin.builtin.paint.effects import paint_mask_shadow

if TYPE_CHECKING:
    from pptstandin.builtin.canvas import Canvas
    from pptstandin.builtin.geometry.placement import Placement
    from pptstandin.builtin.ooxml.effects import Shadow
    from pptstandin.builtin.ooxml.xml import Element


def paste_picture(
    canvas: Canvas,
    picture: Image.Image,
    place: Placement,
    sp_prs: Sequence[Element | None] = (),
    shadow: Shadow | None = None,
) -> None:
    """Paste an RGBA picture stretched over a placement, flipped, rotated and cut to its geometry,
    over the shadow it casts (when given one)."""
    if place.flip_h:
        picture = picture.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
    if place.flip_v:
        picture = picture.transpose(Image.Transpose.FLIP_TOP_BOTTOM)
    x0, y0 = place.box[:2]
    picture = picture.resize((place.width, place.height), Image.Resampling.LANCZOS)
    polygons = [points for points, _, filled, _ in clip_outline(sp_prs, place) if unshaded(filled)]
    if polygons:
        mask = coverage(polygons[0], 0, 0, picture.width, picture.height, polygons[1:])
        picture.putalpha(ImageChops.multiply(picture.getchannel("A"), mask))
    if place.rotation:
        cx, cy = x0 + place.width / 2, y0 + place.height / 2
        picture = picture.rotate(-place.rotation, expand=True, resample=Image.Resampling.BICUBIC)
        x0, y0 = round(cx - picture.width / 2), round(cy - picture.height / 2)
    if shadow is not None:
        paint_mask_shadow(canvas, picture.getchannel("A"), (x0, y0), shadow)
    canvas.image.paste(picture, (x0, y0), picture)
