"""The chart style's colours (c:style): the colours series and points take when they set none.

Styles come in rows of eight: the first of a row draws in greys, the second cycles
through the theme's six accents, and the other six draw in shades of one accent
(accent1 to accent6), from dark to light across the series.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

from lxml import etree

from pptstandin.builtin.ooxml.xml import child, local

if TYPE_CHECKING:
    from pptstandin.builtin.ooxml.theme import Theme
    from pptstandin.builtin.ooxml.xml import Element
    from pptstandin.builtin.pixels import RGB

THEME_OVERRIDE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/themeOverride"


def chart_theme(theme: Theme, space: Element, part: Any) -> Theme:
    """The theme a chart is drawn in: the slide's, with the colours and fonts of the chart's own
    theme override (a chart pasted from a workbook keeps the workbook's) and its c:clrMapOvr."""
    override = None
    try:
        override = etree.fromstring(part.part_related_by(THEME_OVERRIDE).blob)
    except (KeyError, AttributeError, ValueError, etree.XMLSyntaxError):
        pass
    clr_map = child(space, "clrMapOvr")
    return theme.overridden(override, dict(clr_map.attrib) if clr_map is not None else None)


class Palette:
    """The colours of the chart's style, handed out to series (or points) by index."""

    def __init__(self, theme: Theme, space: Element | None) -> None:
        self.theme = theme
        number = 2
        for item in space.iter("{*}style") if space is not None else ():
            if local(item) == "style" and item.get("val", "").isdigit() and item.getparent() is not None:
                if local(item.getparent()) in ("chartSpace", "Fallback"):
                    number = int(item.get("val"))
                    break
        self.column = (number - 1) % 8 if 1 <= number <= 48 else 1

    def colour(self, index: int, count: int) -> RGB:
        """The colour of series (or point) ``index`` of ``count``."""
        if self.column == 1:
            return self.theme.accent(index)
        if self.column == 0:
            base = (128, 128, 128)
        else:
            base = self.theme.accent(self.column - 2)
        if count <= 1:
            return base
        # from a darker shade of the colour (first) to a lighter tint (last)
        t = (index % count) / (count - 1)
        if t < 0.5:
            keep = 0.7 + 0.6 * t
            return tuple(round(c * keep) for c in base)
        lift = t - 0.5
        return tuple(round(c + (255 - c) * lift) for c in base)
