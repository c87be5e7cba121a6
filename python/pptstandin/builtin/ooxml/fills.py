"""Fills read from DrawingML into typed values: one kind per fill element (solid, gradient,
pattern, picture), the named values for "no fill" (a:noFill) and "not set here" (no fill
element at all, so the caller falls back to a style or what it inherits), and the reading of
a shape's fill through its own properties, its style and its placeholders."""

from __future__ import annotations

from collections.abc import Callable
from dataclasses import dataclass, field, replace
from enum import Enum
from typing import TYPE_CHECKING, Final, NamedTuple, Protocol, TypeAlias

from pptstandin.builtin.ooxml.colours import first_colour, opacity
from pptstandin.builtin.ooxml.patterns import share
from pptstandin.builtin.ooxml.pictures import blip_image
from pptstandin.builtin.ooxml.xml import child, children, fraction, local, number, path

if TYPE_CHECKING:
    from collections.abc import Sequence

    from PIL import Image

    from pptstandin.builtin.ooxml.theme import Theme
    from pptstandin.builtin.ooxml.xml import Element, Holder, PartScope
    from pptstandin.builtin.pixels import RGB


class NoFill(Enum):
    """The element says there is no fill (a:noFill, or a fill whose colour cannot be had)."""

    NO_FILL = "no fill"


class NotSet(Enum):
    """The element holds no fill element at all: what it inherits or its style decides."""

    NOT_SET = "not set"


NO_FILL: Final = NoFill.NO_FILL
NOT_SET: Final = NotSet.NOT_SET

#: Insets of a box (left, top, right, bottom) as fractions of its width and height.
Insets: TypeAlias = tuple[float, float, float, float]


class Overlay(NamedTuple):
    """A fill laid over another (an effect list's a:fillOverlay) in a blend mode."""

    fill: Fill
    blend: str  # "over", "mult", "screen", "darken" or "lighten"


@dataclass(frozen=True)
class _Paint:
    """What every kind of fill has: its opacity and what is laid over it."""

    alpha: float = field(default=1.0, kw_only=True)  # opacity, 0..1
    overlay: Overlay | None = field(default=None, kw_only=True)

    @property
    def opaque(self) -> bool:
        """Whether the fill itself is drawn without see-through parts (a picture's own aside)."""
        return self.alpha >= 1.0


@dataclass(frozen=True)
class SolidFill(_Paint):
    rgb: RGB

    @property
    def average(self) -> RGB:
        """One colour standing for the fill (for outlines, markers, table text contrast...)."""
        return self.rgb


class GradientStop(NamedTuple):
    position: float  # 0..1 along the gradient
    rgb: RGB
    alpha: float  # opacity, 0..1


@dataclass(frozen=True)
class GradientFill(_Paint):
    """A linear gradient along ``angle`` (degrees clockwise from pointing right; ``scaled``:
    taken in the box stretched to a square), or a path one (``radial``) of the kind ``path``
    ("circle", "rect", "shape") around its fill-to rectangle ``focus``."""

    stops: tuple[GradientStop, ...]  # at least one, in order
    angle: float = 0.0
    radial: bool = False
    path: str = "circle"
    focus: Insets = (0.5, 0.5, 0.5, 0.5)
    turns: bool = True  # whether it turns and mirrors with its shape
    scaled: bool = False

    @property
    def average(self) -> RGB:
        count = len(self.stops)
        return tuple(round(sum(s.rgb[i] for s in self.stops) / count) for i in range(3))

    @property
    def opaque(self) -> bool:
        return self.alpha >= 1.0 and all(s.alpha >= 1.0 for s in self.stops)


@dataclass(frozen=True)
class PatternFill(_Paint):
    preset: str  # a:pattFill prst: "pct5", "horz", "dnDiag"...
    fg: RGB
    bg: RGB
    fg_alpha: float = 1.0
    bg_alpha: float = 1.0

    @property
    def average(self) -> RGB:
        """The foreground and background mixed in the pattern's proportion."""
        part = share(self.preset)
        return tuple(round(f * part + b * (1 - part)) for f, b in zip(self.fg, self.bg))


class Tile(NamedTuple):
    """How a picture fill repeats: its scale, its offset in EMU, its alignment and its flip."""

    sx: float
    sy: float
    tx: int
    ty: int
    align: str  # "tl", "t", "ctr", ...
    flip: str  # "none", "x", "y", "xy"


@dataclass(frozen=True, eq=False)
class PictureFill(_Paint):
    image: Image.Image  # RGBA, cropped and recoloured
    stretch: Insets = (0.0, 0.0, 0.0, 0.0)  # of a stretched picture: insets of the box it fills
    tile: Tile | None = None

    @property
    def average(self) -> RGB:
        return (128, 128, 128)


#: A fill that paints something.
Fill: TypeAlias = SolidFill | GradientFill | PatternFill | PictureFill


class Drawing(Protocol):
    """What reading a fill needs of the canvas it is for: the theme, and the fill of the group
    being drawn (for a:grpFill; None outside groups)."""

    theme: Theme
    group_fill: Fill | NoFill | None


_FILL_TAGS = ("noFill", "solidFill", "gradFill", "pattFill", "blipFill", "grpFill")


def fill_of(
    canvas: Drawing,
    element: Holder | None,
    scope: PartScope | None = None,
    placeholder: RGB | None = None,
    style: Element | None = None,
) -> Fill | NoFill | NotSet:
    """The fill a fill-holding element (spPr, tcPr, bgPr, a style entry) gives: a Fill, NO_FILL,
    or NOT_SET when it holds no fill element at all. A gradient without stops takes those of
    the shape's ``style`` (its theme fill), as office applications draw it."""
    if element is None:
        return NOT_SET
    item = next((item for item in element if isinstance(item.tag, str) and local(item) in _FILL_TAGS), None)
    if item is None:
        return NOT_SET
    name = local(item)
    if name == "noFill":
        return NO_FILL
    if name == "grpFill":
        return NO_FILL if canvas.group_fill is None else canvas.group_fill
    if name == "gradFill":
        return _gradient(canvas, item, scope, placeholder, style)
    return _READERS[name](canvas, item, scope, placeholder)


def _solid(canvas: Drawing, item: Element, _scope: PartScope | None, placeholder: RGB | None) -> Fill | NoFill:
    colour = first_colour(item)
    rgb = canvas.theme.colour(colour, placeholder)
    return SolidFill(rgb, alpha=opacity(colour)) if rgb else NO_FILL


def _stops(canvas: Drawing, item: Element, placeholder: RGB | None) -> list[GradientStop]:
    """The stops of an a:gradFill whose colours can be had, as they come."""
    stops = []
    for stop in children(child(item, "gsLst"), "gs"):
        colour = first_colour(stop)
        rgb = canvas.theme.colour(colour, placeholder)
        if rgb:
            stops.append(GradientStop(int(stop.get("pos", "0")) / 100000, rgb, opacity(colour)))
    return stops


def _gradient(
    canvas: Drawing, item: Element, scope: PartScope | None, placeholder: RGB | None, style: Element | None
) -> Fill | NoFill:
    stops = _stops(canvas, item, placeholder)
    lin = child(item, "lin")
    angle = int(lin.get("ang", "0")) / 60000 if lin is not None else 90.0
    shape_path = child(item, "path")
    if not stops:
        borrowed = style_fill(canvas, style, scope) if style is not None else NO_FILL
        if not isinstance(borrowed, GradientFill):
            return borrowed
        stops = list(borrowed.stops)
    stops.sort(key=lambda s: s.position)
    fill = GradientFill(
        stops=tuple(stops), angle=angle, radial=shape_path is not None,
        turns=item.get("rotWithShape", "1") not in ("0", "false"),
        scaled=lin is not None and lin.get("scaled") in ("1", "true"),
    )
    if shape_path is None:
        return fill
    to_rect = child(shape_path, "fillToRect")
    focus = fill.focus if to_rect is None else tuple(fraction(to_rect, key) for key in ("l", "t", "r", "b"))
    return replace(fill, path=shape_path.get("path", "circle"), focus=focus)


def _pattern(canvas: Drawing, item: Element, _scope: PartScope | None, placeholder: RGB | None) -> Fill | NoFill:
    fg_colour, bg_colour = first_colour(child(item, "fgClr")), first_colour(child(item, "bgClr"))
    fg = canvas.theme.colour(fg_colour, placeholder) or (0, 0, 0)
    bg = canvas.theme.colour(bg_colour, placeholder) or (255, 255, 255)
    return PatternFill(item.get("prst", "pct5"), fg, bg, opacity(fg_colour), opacity(bg_colour))


def _picture(canvas: Drawing, item: Element, scope: PartScope | None, placeholder: RGB | None) -> Fill | NoFill:
    image = blip_image(scope, item, lambda colour: canvas.theme.colour(colour, placeholder))
    if image is None:
        return NO_FILL
    stretch = (0.0, 0.0, 0.0, 0.0)
    fill_rect = path(item, "stretch", "fillRect")
    if fill_rect is not None:
        stretch = tuple(fraction(fill_rect, key) for key in ("l", "t", "r", "b"))
    tile = child(item, "tile")
    if tile is None or child(item, "stretch") is not None:
        return PictureFill(image, stretch)
    return PictureFill(image, stretch, Tile(fraction(tile, "sx", 1.0), fraction(tile, "sy", 1.0), number(tile, "tx"),
                                            number(tile, "ty"), tile.get("algn", "tl"), tile.get("flip", "none")))


_READERS: dict[str, Callable[[Drawing, Element, PartScope | None, RGB | None], Fill | NoFill]] = {
    "solidFill": _solid, "pattFill": _pattern, "blipFill": _picture,
}


def solid(rgb: RGB | None) -> SolidFill | NoFill:
    """An opaque fill of one colour; NO_FILL without a colour."""
    return SolidFill(rgb) if rgb else NO_FILL


def says_something(ref: Element | None) -> bool:
    """Whether a style reference (a:fillRef, a:lnRef) picks something: idx 0 leaves it to others."""
    return ref is not None and ref.get("idx", "0") not in ("0", "")


def style_fill(canvas: Drawing, style: Element | None, scope: PartScope | None = None) -> Fill | NoFill:
    """The fill a shape's style reference (p:style/a:fillRef) picks from the theme."""
    return ref_fill(canvas, child(style, "fillRef"), scope)


def ref_fill(canvas: Drawing, ref: Element | None, scope: PartScope | None = None) -> Fill | NoFill:
    """The fill a theme reference (a:fillRef, p:bgRef: idx and colour) picks; NO_FILL for none."""
    if ref is None:
        return NO_FILL
    idx = int(ref.get("idx", "0"))
    placeholder = canvas.theme.colour(first_colour(ref))
    if 1 <= idx <= len(canvas.theme.fill_styles):
        entry = canvas.theme.fill_styles[idx - 1]
    elif 1001 <= idx < 1001 + len(canvas.theme.bg_fill_styles):
        entry = canvas.theme.bg_fill_styles[idx - 1001]
    else:
        return SolidFill(placeholder) if idx and placeholder else NO_FILL
    # a theme's picture fills name their pictures through the theme part's relationships
    if canvas.theme.part is not None:
        scope = canvas.theme
    found = fill_of(canvas, [entry], scope, placeholder)
    return NO_FILL if found is NOT_SET else found


def element_fill(
    canvas: Drawing, sources: Sequence[Element | None], style: Element | None, scope: PartScope | None
) -> Fill | NoFill:
    """The fill of a shape: its own spPr's (``sources[0]``), else its own style's fill reference,
    else the first fill among the spPr elements it inherits (``sources[1:]``, nearest first).
    So a placeholder's own style is not lost to its master's "no fill"."""
    found: Fill | NoFill | NotSet = NOT_SET
    for index, sp_pr in enumerate(sources):
        if index == 1 and says_something(child(style, "fillRef")):
            found = style_fill(canvas, style, scope)
            break
        found = fill_of(canvas, sp_pr, scope, style=style)
        if found is not NOT_SET:
            break
    if found is NOT_SET:
        found = style_fill(canvas, style, scope)
    return _with_overlay(canvas, found, sources, scope)


def _with_overlay(
    canvas: Drawing, fill: Fill | NoFill, sources: Sequence[Element | None], scope: PartScope | None
) -> Fill | NoFill:
    """The fill with the fill overlay (a:effectLst/a:fillOverlay) of the nearest spPr that has
    an effect list laid over it."""
    if fill is NO_FILL:
        return fill
    for sp_pr in sources:
        effects = child(sp_pr, "effectLst")
        if effects is None:
            continue
        overlay = child(effects, "fillOverlay")
        if overlay is not None:
            over = fill_of(canvas, overlay, scope)
            if over is not NO_FILL and over is not NOT_SET:
                fill = replace(fill, overlay=Overlay(over, overlay.get("blend", "over")))
        break
    return fill


__all__ = [
    "NO_FILL", "NOT_SET", "Drawing", "Fill", "GradientFill", "GradientStop", "Insets", "NoFill", "NotSet", "Overlay",
    "PatternFill", "PictureFill", "SolidFill", "Tile", "element_fill", "fill_of", "ref_fill", "says_something",
    "solid", "style_fill",
]
