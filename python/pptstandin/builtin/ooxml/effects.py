"""Shape effects read from DrawingML: the outer shadow a shape or picture casts (a:outerShdw),
from its own effect list, else its style's effect reference into the theme, else the effect
list of what it inherits from."""

from __future__ import annotations

import math
from collections.abc import Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, Protocol

from pptstandin.builtin.ooxml.colours import first_colour, opacity
from pptstandin.builtin.ooxml.xml import child, number

if TYPE_CHECKING:
    from pptstandin.builtin.ooxml.theme import Theme
    from pptstandin.builtin.ooxml.xml import Element
    from pptstandin.builtin.pixels import RGB


class Drawing(Protocol):
    """What reading a shadow needs of the canvas it is for: the theme and the pixel scale."""

    theme: Theme
    px_per_emu: float


@dataclass(frozen=True)
class Shadow:
    """An outer shadow: its colour and opacity (0..1), offset and blur radius in pixels."""

    rgb: RGB
    alpha: float
    dx: float
    dy: float
    blur: float


def outer_shadow(canvas: Drawing, sources: Sequence[Element | None], style: Element | None) -> Shadow | None:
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


def _shadow(canvas: Drawing, shadow: Element | None, placeholder: RGB | None = None) -> Shadow | None:
    if shadow is None:
        return None
    colour = first_colour(shadow)
    rgb = canvas.theme.colour(colour, placeholder) if colour is not None else (0, 0, 0)
    alpha = opacity(colour)
    if rgb is None or alpha <= 0:
        return None
    distance = number(shadow, "dist") * canvas.px_per_emu
    angle = math.radians(number(shadow, "dir") / 60000)
    blur = number(shadow, "blurRad") * canvas.px_per_emu
    return Shadow(rgb, alpha, distance * math.cos(angle), distance * math.sin(angle), blur)


__all__ = ["Shadow", "outer_shadow"]
