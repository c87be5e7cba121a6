"""A slide master's theme: its colours through the master's colour map, its fonts and its style lists."""

from __future__ import annotations

import copy
from typing import TYPE_CHECKING, Any

from lxml import etree
from pptx.opc.constants import RELATIONSHIP_TYPE as RT
from pptx.oxml.ns import qn

from pptstandin.builtin.ooxml.colours import (
    CLR_MAP_DEFAULT,
    FALLBACK_ACCENTS,
    apply_modifiers,
    colour_map_override,
    plain_rgb,
    scheme_colours,
)
from pptstandin.builtin.ooxml.xml import child, children, children_of, local

if TYPE_CHECKING:
    from collections.abc import Iterable

    from pptstandin.builtin.ooxml.xml import Element
    from pptstandin.builtin.pixels import RGB


class Theme:
    """Colours, fonts and fill styles of a slide master's theme, with the master's colour map."""

    def __init__(self, master: Any) -> None:
        self.colours: dict[str, RGB] = {}
        self.fonts: dict[str, str | None] = {}
        self.fill_styles: list[Element] = []
        self.bg_fill_styles: list[Element] = []
        self.line_styles: list[Element] = []
        self.effect_styles: list[Element] = []
        self.part: Any = None
        try:
            self.part = master.part.part_related_by(RT.THEME)
            xml = etree.fromstring(self.part.blob)
        except Exception:  # a master without a readable theme: no theme colours
            xml = None
        if xml is not None:
            self.colours = scheme_colours(xml.find(f".//{qn('a:clrScheme')}"))
            self.fonts = scheme_fonts(xml)
            matrix = xml.find(f".//{qn('a:fmtScheme')}")
            if matrix is not None:
                self.fill_styles = children_of(child(matrix, "fillStyleLst"))
                self.bg_fill_styles = children_of(child(matrix, "bgFillStyleLst"))
                self.line_styles = children_of(child(matrix, "lnStyleLst"))
                self.effect_styles = children_of(child(matrix, "effectStyleLst"))
        self.clr_map = dict(CLR_MAP_DEFAULT)
        clr_map = master._element.find(qn("p:clrMap"))
        if clr_map is not None:
            self.clr_map.update(clr_map.attrib)

    def related_blob(self, rid: str | None) -> bytes | None:
        """The bytes of the part a relationship of the theme part names (its pictures), or None."""
        try:
            part = self.part.related_part(rid) if rid else None
        except (KeyError, AttributeError):
            part = None
        return part.blob if part is not None else None

    def mapped(self, owners: Iterable[Element]) -> Theme:
        """This theme as a slide sees it: the colour map of its master changed by the overrides
        (p:clrMapOvr/a:overrideClrMapping) of ``owners`` (layout, then slide: the later wins).
        A slide's own "master mapping" keeps what its layout maps."""
        overrides = [found for found in (colour_map_override(owner) for owner in owners) if found]
        if not overrides:
            return self
        theme = copy.copy(self)
        theme.clr_map = dict(self.clr_map)
        for override in overrides:
            theme.clr_map.update(override)
        return theme

    def overridden(self, override: Element | None = None, clr_map: dict[str, str] | None = None) -> Theme:
        """This theme as a part with its own theme override sees it: the colours and fonts of
        ``override`` (an a:themeOverride) in place of the theme's, and ``clr_map`` (a part's own
        colour map, e.g. a chart's c:clrMapOvr) over the master's."""
        colours = scheme_colours(next(override.iter(qn("a:clrScheme")), None) if override is not None else None)
        fonts = {key: name for key, name in scheme_fonts(override).items() if name}
        if not colours and not fonts and not clr_map:
            return self
        theme = copy.copy(self)
        theme.colours = {**self.colours, **colours}
        theme.fonts = {**self.fonts, **fonts}
        theme.clr_map = {**self.clr_map, **(clr_map or {})}
        return theme

    def colour(self, element: Element | None, placeholder: RGB | None = None) -> RGB | None:
        """RGB of a DrawingML colour element, or None. ``phClr`` takes ``placeholder``."""
        if element is None:
            return None
        if local(element) == "schemeClr":
            name = element.get("val")
            rgb = placeholder if name == "phClr" else self.colours.get(self.clr_map.get(name, name))
        else:
            rgb = plain_rgb(element)
        if rgb is None:
            return None
        return apply_modifiers(rgb, element)

    @property
    def text_colour(self) -> RGB:
        """The colour text takes when nothing sets one: the theme's colour for tx1, else black."""
        return self.colours.get(self.clr_map.get("tx1", "dk1")) or (0, 0, 0)

    def accent(self, index: int) -> RGB:
        """The theme's accent colour ``index`` (0-based, cycling through accent1..accent6)."""
        name = f"accent{index % 6 + 1}"
        rgb = self.colours.get(name) or FALLBACK_ACCENTS[index % 6]
        cycle = index // 6
        if cycle:  # further rounds are darker, as office applications draw them
            rgb = tuple(round(c * max(0.4, 1 - 0.25 * cycle)) for c in rgb)
        return rgb

    def font_name(self, typeface: str | None) -> str | None:
        if typeface and typeface.startswith("+"):
            return self.fonts.get(typeface[:3])
        return typeface or self.fonts.get("+mn")

    def east_asian_font_name(self, typeface: str | None, lang: str | None = None) -> str | None:
        """The family an a:ea typeface names: "+mj-ea"/"+mn-ea" (or none: the minor one) is the
        theme's East Asian font, else its font for the script of the run's language."""
        if typeface and not typeface.startswith("+"):
            return typeface
        key = typeface[:3] if typeface else "+mn"
        lang = (lang or "").lower()
        script = _EAST_ASIAN_SCRIPTS.get(lang) or _EAST_ASIAN_SCRIPTS.get(lang[:2], "Hans")
        return self.fonts.get(f"{key}-ea") or self.fonts.get(f"{key}-{script}")


# The script whose entry in the theme's font scheme gives the East Asian font of a language
# (a run's lang); any other language takes Simplified Chinese's.
_EAST_ASIAN_SCRIPTS = {"zh-tw": "Hant", "zh-hk": "Hant", "zh-mo": "Hant", "ja": "Jpan", "ko": "Hang"}


def scheme_fonts(xml: Element | None) -> dict[str, str | None]:
    """The fonts of a theme's (or theme override's) a:fontScheme: "+mj"/"+mn" its Latin
    typefaces, "+mj-ea"/"+mn-ea" its East Asian ones where named, and "+mj-Hans" (and each other
    script's entry, a:font script=...) the typeface for that script."""
    fonts = {}
    for kind, key in (("majorFont", "+mj"), ("minorFont", "+mn")):
        scheme = xml.find(f".//{qn('a:' + kind)}") if xml is not None else None
        if scheme is None:
            continue
        latin, east_asian = child(scheme, "latin"), child(scheme, "ea")
        if latin is not None:
            fonts[key] = latin.get("typeface")
        if east_asian is not None and east_asian.get("typeface"):
            fonts[f"{key}-ea"] = east_asian.get("typeface")
        for entry in children(scheme, "font"):
            if entry.get("script") and entry.get("typeface"):
                fonts[f"{key}-{entry.get('script')}"] = entry.get("typeface")
    return fonts
