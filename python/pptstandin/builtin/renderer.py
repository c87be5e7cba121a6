"""A slide renderer drawing with Pillow from what python-pptx reads.

It draws the slide's background (its own, else the layout's, else the
master's: solid, gradient, pattern or picture fills, or the theme's background
style), then the master's and the layout's own shapes, then the slide's shapes.
Placeholders take what they do not set themselves (position, geometry, fill,
text style) from the layout's and the master's placeholders; those of the
layout and the master are not drawn themselves, and no prompt text is, as in a
slide show. Hidden shapes are not drawn either.

Each kind of shape has its drawer in ``pptstandin.builtin.drawers``: autoshapes (common
presets as their outline, others as their bounding rectangle), freeforms, text
boxes and text (inherited styles, bullets, wrapping, rotation), connectors and
lines (dashes, arrowheads), pictures (cropped; EMF and WMF through
metafile-render), groups (nested, scaled, turned, mirrored), tables (style and
cell fills, borders, merged cells, rows grown to their text), charts, SmartArt
(from the drawing PowerPoint stores with it), OLE objects (from their preview
picture) and ActiveX controls (from their stored picture). What a drawer cannot draw fully is
logged as a warning on ``hollex.pptstandin.builtin``, once per kind per slide,
e.g. "slide 3: 1 SmartArt drawn as a box".

Drawing one slide has a time limit (``ZANDREL_BUILTIN_TIMEOUT``, 60 seconds
unless set): the shapes still being drawn when it passes are left out, named
in that slide's warning, and the slide is finished without them.

Geometry is exact: an EMU coordinate x lands on pixel
x * image_width / slide_width, as python-pptx's ratios say. Shadows, glow and
3-D effects are not drawn.
"""

from __future__ import annotations

import logging
import time
from collections.abc import Iterable
from dataclasses import dataclass
from typing import Any, TypeAlias

from PIL import Image
from pptx.oxml.ns import qn

from pptstandin.builtin.canvas import Canvas, Scope
from pptstandin.builtin.drawers import draw_tree
from pptstandin.builtin.drawers.controls import draw_controls
from pptstandin.builtin.geometry.placement import Transform
from pptstandin.builtin.ooxml.fills import NO_FILL, NOT_SET, SolidFill, fill_of, ref_fill
from pptstandin.builtin.ooxml.theme import Theme
from pptstandin.builtin.ooxml.xml import Element
from pptstandin.builtin.paint.fills import paint_box
from pptstandin.builtin.paint.picture_cache import PictureCache
from pptstandin.leftout import Cause, LeftOut
from pptstandin.settings import DEFAULT_BUILTIN_TIMEOUT

log = logging.getLogger("hollex.pptstandin.builtin")

WHITE = (255, 255, 255)
#: What a background drawn once is drawn for: the image size and the colour map (sorted pairs).
_BackgroundKey: TypeAlias = tuple[tuple[int, int], tuple[tuple[str, str], ...]]


@dataclass(frozen=True)
class DrawnSlide:
    """A slide as the built-in renderer drew it, with what it left out of it."""

    image: Image.Image
    left_out: tuple[LeftOut, ...]


class BuiltinRenderer:
    """Draws the slides of one parsed presentation (parsed once, drawn on demand)."""

    def __init__(self, prs: Any, time_limit: float = DEFAULT_BUILTIN_TIMEOUT) -> None:
        self._prs = prs
        self._time_limit = time_limit
        self._slides = list(prs.slides)
        self._slide_width = int(prs.slide_width)
        self._slide_height = int(prs.slide_height)
        self._themes: dict[Any, Theme] = {}
        self._reported: set[tuple[int, str, str]] = set()
        # The last background that was not one plain colour, for the next slide that shows the
        # same one: (its p:bg element, (image size, colour map), the drawn image). The element is
        # held, so an identity test cannot be fooled by a reused id.
        self._last_background: tuple[Element, _BackgroundKey, Image.Image] | None = None
        self._default_text_style = prs.part._element.find(qn("p:defaultTextStyle"))
        # Pictures laid out at a size, for the slides after the first that show them (bounded).
        self._pictures = PictureCache()

    def close(self) -> None:
        self._prs = None
        self._slides = []
        self._themes = {}
        self._last_background = None
        self._pictures.clear()

    def _theme(self, master: Any) -> Theme:
        part = master.part  # the part itself as the key, never its id
        if part not in self._themes:
            self._themes[part] = Theme(master)
        return self._themes[part]

    def render(self, slide_number: int, width: int, height: int) -> Image.Image:
        """Slide ``slide_number`` (1-based) as an RGB image of exactly width x height pixels;
        what it leaves out is logged as a warning, once per kind per slide."""
        drawn = self.draw(slide_number, width, height)
        self.report(slide_number, drawn.left_out)
        return drawn.image

    def report(self, slide_number: int, left_out: Iterable[LeftOut]) -> None:
        """Warn about what was left out of a slide, once per kind and way for the slide."""
        for item in left_out:
            if (slide_number, item.kind, item.phrase) not in self._reported:
                self._reported.add((slide_number, item.kind, item.phrase))
                log.warning("slide %d: %s", slide_number, item.phrase)

    def draw(self, slide_number: int, width: int, height: int) -> DrawnSlide:
        """Slide ``slide_number`` (1-based) drawn at width x height pixels, with what was left out of it."""
        slide = self._slides[slide_number - 1]
        layout = slide.slide_layout
        master = layout.slide_master
        theme = self._theme(master).mapped((layout._element, slide._element))
        image = Image.new("RGB", (width, height), WHITE)
        canvas = Canvas(image, theme, width / self._slide_width, time.monotonic() + self._time_limit)
        canvas.pictures = self._pictures
        transform = Transform(0.0, 0.0, width / self._slide_width, height / self._slide_height)
        try:
            self._background(canvas, (slide, layout, master), master._element)
        except Exception:  # an odd background must not cost the slide's shapes
            log.debug("drawing the background of slide %d failed", slide_number, exc_info=True)
            canvas.leave_out("background", "left out after an error", cause=Cause.ERROR)

        layers: list[tuple[Any, list[Element]]] = []
        if slide._element.get("showMasterSp") not in ("0", "false"):
            if layout._element.get("showMasterSp") not in ("0", "false"):
                layers.append((master, []))
            layers.append((layout, [master._element]))
        for owner, bases in layers:
            scope = Scope(owner.part, bases, master._element, self._default_text_style)
            draw_tree(canvas, owner.shapes._spTree, transform, scope, skip_placeholders=True)
        scope = Scope(slide.part, [layout._element, master._element], master._element, self._default_text_style)
        draw_tree(canvas, slide.shapes._spTree, transform, scope)
        draw_controls(canvas, slide._element.cSld, transform, scope)
        return DrawnSlide(image, canvas.left_out_records())

    def _background(self, canvas: Canvas, owners: tuple[Any, ...], master_element: Element) -> None:
        """Paint the first background among the slide, its layout and its master."""
        box = (0, 0, canvas.image.width, canvas.image.height)
        for owner in owners:
            bg = owner._element.cSld.find(qn("p:bg"))
            if bg is None:
                continue
            scope = Scope(owner.part, master=master_element)
            bg_pr = bg.find(qn("p:bgPr"))
            if bg_pr is not None:
                fill = fill_of(canvas, bg_pr, scope)
            else:
                fill = ref_fill(canvas, bg.find(qn("p:bgRef")), scope)
            if fill is NO_FILL or fill is NOT_SET:
                return
            if isinstance(fill, SolidFill) and fill.overlay is None:
                if fill.alpha >= 1.0:
                    canvas.image.paste(fill.rgb, box)  # the whole slide in one colour: no mask needed
                else:
                    paint_box(canvas, box, fill)
                return
            # Masters' and layouts' pictures and gradients are the same on slide after slide.
            key = (canvas.image.size, tuple(sorted(canvas.theme.clr_map.items())))
            last = self._last_background
            if last is not None and last[0] is bg and last[1] == key:
                canvas.image.paste(last[2])
                return
            paint_box(canvas, box, fill)
            if not canvas.left_out():  # kept only when there is nothing to say about it
                self._last_background = (bg, key, canvas.image.copy())
            return


__all__ = ["BuiltinRenderer", "DrawnSlide"]
