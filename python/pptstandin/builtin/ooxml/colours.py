"""DrawingML colours: the colour elements of every kind, their modifiers, and colour schemes."""

from __future__ import annotations

import colorsys
from typing import TYPE_CHECKING

from pptstandin.builtin.ooxml.xml import local, path

if TYPE_CHECKING:
    from pptstandin.builtin.ooxml.xml import Element
    from pptstandin.builtin.pixels import RGB

CLR_MAP_DEFAULT = {"bg1": "lt1", "tx1": "dk1", "bg2": "lt2", "tx2": "dk2"}


def hex_rgb(value: str | None) -> RGB | None:
    if not value or len(value) != 6:
        return None
    try:
        return tuple(int(value[i : i + 2], 16) for i in (0, 2, 4))
    except ValueError:
        return None


def _to_linear(c: float) -> float:
    c /= 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def _from_linear(v: float) -> int:
    v = min(1.0, max(0.0, v))
    c = v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
    return round(c * 255)


def apply_modifiers(rgb: RGB, element: Element) -> RGB:
    h, lum, s = colorsys.rgb_to_hls(*(c / 255 for c in rgb))
    changed = False
    for modifier in element:
        if not isinstance(modifier.tag, str):
            continue
        name = local(modifier)
        try:
            val = int(modifier.get("val", "0")) / 100000
        except ValueError:
            continue
        if name in ("shade", "tint"):
            if changed:
                rgb = tuple(round(c * 255) for c in colorsys.hls_to_rgb(h, lum, s))
            # office applications shade and tint in linear light
            linear = [_to_linear(c) for c in rgb]
            if name == "shade":
                linear = [v * val for v in linear]
            else:
                linear = [1 - (1 - v) * val for v in linear]
            rgb = tuple(_from_linear(v) for v in linear)
            h, lum, s = colorsys.rgb_to_hls(*(c / 255 for c in rgb))
            changed = False
        elif name == "lumMod":
            lum, changed = lum * val, True
        elif name == "lumOff":
            lum, changed = lum + val, True
        elif name == "satMod":
            s, changed = s * val, True
        elif name == "satOff":
            s, changed = s + val, True
        elif name == "hueOff":
            h, changed = (h + val * 100000 / 60000 / 360) % 1.0, True
        elif name == "hueMod":
            h, changed = (h * val) % 1.0, True
    if changed:
        lum = min(1.0, max(0.0, lum))
        s = min(1.0, max(0.0, s))
        rgb = tuple(round(c * 255) for c in colorsys.hls_to_rgb(h, lum, s))
    return rgb


def first_colour(element: Element | None) -> Element | None:
    """The first colour child (srgbClr, schemeClr, ...) of a fill or reference element."""
    if element is None:
        return None
    for item in element:
        if isinstance(item.tag, str) and local(item).endswith("Clr"):
            return item
    return None


def plain_rgb(element: Element) -> RGB | None:
    """RGB of a colour element that names its colour itself (all but schemeClr), before its
    modifiers, or None. A system colour without its last value takes the usual one: dark text
    (windowText and the other text and frame colours) on a light window."""
    kind = local(element)
    try:
        if kind == "srgbClr":
            return hex_rgb(element.get("val"))
        if kind == "sysClr":
            dark = element.get("val", "") in _DARK_SYSTEM_COLOURS
            return hex_rgb(element.get("lastClr")) or ((0, 0, 0) if dark else (255, 255, 255))
        if kind == "scrgbClr":  # linear light, in thousandths of a percent
            return tuple(_from_linear(min(1.0, max(0.0, int(element.get(c, "0")) / 100000))) for c in "rgb")
        if kind == "hslClr":  # hue in 60000ths of a degree, saturation and luminance in percent
            hue = int(element.get("hue", "0")) / 60000 / 360 % 1.0
            sat, lum = (min(1.0, max(0.0, int(element.get(k, "0")) / 100000)) for k in ("sat", "lum"))
            return tuple(round(c * 255) for c in colorsys.hls_to_rgb(hue, lum, sat))
        if kind == "prstClr":
            return _PRESET_COLOURS.get(element.get("val"))
    except ValueError:  # a number that is not one
        return None
    return None


def scheme_colours(scheme: Element | None) -> dict[str, RGB]:
    """{name: RGB} of the colours an a:clrScheme sets (dk1, lt1, accent1, ...), whatever kind of
    colour element each entry holds, with its modifiers."""
    colours = {}
    for entry in scheme if scheme is not None else ():
        if not isinstance(entry.tag, str):
            continue
        colour = first_colour(entry)
        rgb = plain_rgb(colour) if colour is not None else None
        if rgb is not None:
            colours[local(entry)] = apply_modifiers(rgb, colour)
    return colours


def colour_map_override(element: Element) -> dict[str, str] | None:
    """The colour map a slide's or layout's p:clrMapOvr/a:overrideClrMapping sets, or None."""
    override = path(element, "clrMapOvr", "overrideClrMapping")
    return dict(override.attrib) if override is not None else None


def opacity(element: Element | None) -> float:
    """The opacity (0..1) a colour or blip element's a:alpha / a:alphaModFix gives; 1 without one."""
    if element is None:
        return 1.0
    for item in element:
        if isinstance(item.tag, str) and local(item) in ("alpha", "alphaModFix"):
            try:
                return max(0.0, min(1.0, int(item.get("val", item.get("amt", "100000"))) / 100000))
            except ValueError:
                return 1.0
    return 1.0


_DARK_SYSTEM_COLOURS = frozenset({
    "windowText", "menuText", "captionText", "btnText", "infoText", "grayText",
    "windowFrame", "3dDkShadow", "btnShadow", "activeBorder", "inactiveCaptionText", "background",
})


FALLBACK_ACCENTS = ((68, 114, 196), (237, 125, 49), (165, 165, 165), (255, 192, 0), (91, 155, 213), (112, 173, 71))


_PRESET_COLOURS = {
    "black": (0, 0, 0), "white": (255, 255, 255), "red": (255, 0, 0), "green": (0, 128, 0),
    "blue": (0, 0, 255), "yellow": (255, 255, 0), "gray": (128, 128, 128), "grey": (128, 128, 128),
    "orange": (255, 165, 0), "purple": (128, 0, 128), "darkBlue": (0, 0, 139), "darkRed": (139, 0, 0),
    "darkGreen": (0, 100, 0), "lightGray": (211, 211, 211), "ltGray": (211, 211, 211),
    "dkGray": (169, 169, 169), "navy": (0, 0, 128), "cyan": (0, 255, 255), "magenta": (255, 0, 255),
}
