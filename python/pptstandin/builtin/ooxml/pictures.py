"""The picture of a blip fill (a:blipFill): its image decoded, recoloured by its blip's colour
effects, made as see-through as the blip says and cut to its source rectangle."""

from __future__ import annotations

import io
from collections.abc import Callable
from typing import TYPE_CHECKING

from PIL import Image, ImageChops, ImageOps

from pptstandin.builtin.ooxml.colours import first_colour, opacity
from pptstandin.builtin.ooxml.xml import child, fraction, local, path, r_id

if TYPE_CHECKING:
    from pptstandin.builtin.ooxml.xml import Element, PartScope
    from pptstandin.builtin.pixels import RGB

#: What turns a colour element into RGB (the theme's colours, with a placeholder colour).
ColourOf = Callable[["Element | None"], "RGB | None"]

_COLOUR_EFFECTS = ("duotone", "grayscl", "biLevel", "lum", "clrChange")


def blip_image(
    scope: PartScope | None, blip_fill: Element | None, colour_of: ColourOf | None = None
) -> Image.Image | None:
    """The picture of a blipFill as an RGBA image with its source rectangle applied, or None.
    With ``colour_of`` (a colour element to RGB), its blip's colour effects apply: duotone
    (theme textures take the theme's colours that way), greyscale, brightness and contrast..."""
    blip = child(blip_fill, "blip")
    data = scope.related_blob(r_id(blip)) if scope is not None else None
    if not data:
        return None
    try:
        with Image.open(io.BytesIO(data)) as source:
            source.load()
            picture = source.convert("RGBA")
    except Exception:  # EMF/WMF/SVG and damaged images cannot be decoded
        return None
    if colour_of is not None:
        picture = _recoloured(picture, blip, colour_of)
    see_through = opacity(blip)
    if see_through < 1.0:
        picture.putalpha(picture.getchannel("A").point(lambda a: round(a * see_through)))
    return source_cropped(picture, blip_fill)


def _recoloured(picture: Image.Image, blip: Element, colour_of: ColourOf) -> Image.Image:
    """The picture with its blip's colour effects, in their order: a:duotone (dark to light
    between two colours), a:grayscl, a:biLevel (black and white at a threshold), a:lum
    (brightness and contrast) and a:clrChange (one colour replaced, often by a see-through one)."""
    for effect in blip:
        if not isinstance(effect.tag, str) or local(effect) not in _COLOUR_EFFECTS:
            continue
        if local(effect) == "clrChange":
            picture = _colour_changed(picture, effect, colour_of)
            continue
        alpha = picture.getchannel("A")
        picture = _with_effect(picture, effect, colour_of)
        picture.putalpha(alpha)
    return picture


def _with_effect(picture: Image.Image, effect: Element, colour_of: ColourOf) -> Image.Image:
    """The picture with one of duotone, grayscl, biLevel or lum applied (its opacity aside)."""
    name = local(effect)
    if name == "duotone":
        colours = [colour_of(item) for item in effect if isinstance(item.tag, str) and local(item).endswith("Clr")]
        if len(colours) == 2 and None not in colours:
            return ImageOps.colorize(picture.convert("L"), colours[0], colours[1]).convert("RGBA")
        return picture
    if name == "grayscl":
        return picture.convert("L").convert("RGBA")
    if name == "biLevel":
        threshold = max(0, min(256, round(fraction(effect, "thresh", 0.5) * 255)))
        return picture.convert("L").point([0] * threshold + [255] * (256 - threshold)).convert("RGBA")
    return _lightened(picture, fraction(effect, "bright"), fraction(effect, "contrast"))


def _lightened(picture: Image.Image, bright: float, contrast: float) -> Image.Image:
    """Contrast (-1..1: towards mid grey .. away from it), then brightness (-1..1: towards black
    .. towards white) applied to each channel."""
    if not bright and not contrast:
        return picture
    steep = 1 + contrast if contrast <= 0 else 1 / max(0.01, 1 - contrast)
    table = []
    for value in range(256):
        v = min(1.0, max(0.0, 0.5 + (value / 255 - 0.5) * steep))
        v = v + (1 - v) * bright if bright >= 0 else v * (1 + bright)
        table.append(round(min(1.0, max(0.0, v)) * 255))
    return picture.point(table * 3 + list(range(256)))


def _colour_changed(picture: Image.Image, change: Element, colour_of: ColourOf) -> Image.Image:
    """The picture with the pixels of a:clrChange's "from" colour (give or take a little) in its
    "to" colour and opacity."""
    source, target = path(change, "clrFrom"), path(change, "clrTo")
    rgb_from, rgb_to = colour_of(first_colour(source)), colour_of(first_colour(target))
    if rgb_from is None or rgb_to is None:
        return picture
    near = Image.new("L", picture.size, 0)
    for channel, wanted in zip(picture.convert("RGB").split(), rgb_from):
        near = ImageChops.lighter(near, channel.point(lambda v, wanted=wanted: 0 if abs(v - wanted) <= 8 else 255))
    matching = near.point(lambda v: 255 - v)
    to_alpha = round(255 * opacity(first_colour(target)))
    changed = Image.new("RGBA", picture.size, (*rgb_to, to_alpha))
    return Image.composite(changed, picture, matching)


def source_cropped(picture: Image.Image, blip_fill: Element | None) -> Image.Image:
    """``picture`` cut to its blipFill's a:srcRect (each edge moved inward by thousandths of a
    percent of the picture's size); a rectangle that would leave nothing is ignored."""
    src = child(blip_fill, "srcRect")
    if src is None:
        return picture
    w, h = picture.size
    left, top, right, bottom = (int(src.get(k, "0")) / 100000 for k in ("l", "t", "r", "b"))
    crop = (round(w * left), round(h * top), round(w * (1 - right)), round(h * (1 - bottom)))
    if crop != (0, 0, w, h) and crop[2] > crop[0] and crop[3] > crop[1]:
        return picture.crop(crop)
    return picture


__all__ = ["ColourOf", "blip_image", "source_cropped"]
