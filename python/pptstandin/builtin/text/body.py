"""Text bodies: paragraphs with their inherited styles, runs in their own fonts, wrapped to the box.

A paragraph's properties are looked up along a chain of list styles, nearest
first: the text body's own, then (for placeholders) the layout's and the
master's placeholder, then the master's title/body/other style or the
presentation's default text style. A body is laid out once into a ``TextLayout``
(its lines, their pieces and places, its height): measuring reads its height,
drawing paints it.
"""

from __future__ import annotations

import copy
import math
from collections.abc import Iterable
from dataclasses import dataclass
from typing import NamedTuple

from lxml import etree
from PIL import Image, ImageDraw
from pptx.oxml.ns import qn

from pptstandin.builtin.canvas import Canvas
from pptstandin.builtin.ooxml.colours import first_colour
from pptstandin.builtin.ooxml.xml import EMU_PER_POINT, Element, child, children, local
from pptstandin.builtin.pixels import RGB, Point
from pptstandin.builtin.text.justify import gaps_between_words, spread
from pptstandin.builtin.text.lines import line_descent, single_height
from pptstandin.builtin.text.runs import (
    Run,
    RunStyles,
    first_attr,
    first_child,
    font,
    pieces,
    truthy,
)
from pptstandin.builtin.text.symbols import is_symbol_font, symbol_text
from pptstandin.builtin.text.tabs import TabStops
from pptstandin.builtin.text.wrapping import HAS_CJK, Font, Measure, Piece, layout

# Default text insets of a text body (bodyPr lIns/tIns/rIns/bIns), in EMU.
DEFAULT_INSETS = (91440, 45720, 91440, 45720)
_ALIGN = {"l": "l", "ctr": "ctr", "r": "r", "just": "just", "justLow": "just", "dist": "dist", "thaiDist": "dist"}
# Line spacing above 100 %: the share of the extra spacing PowerPoint puts above the first line of
# a text body (measured on PowerPoint's PDFs: the text is closest to its page between 0.6 and 0.7;
# the whole extra, as between lines, and none both sit farther)
_FIRST_LINE_EXTRA = 2 / 3
# Vertical text (a table cell's vert): how the text, laid out across the box's height, is turned.
# East Asian and Mongolian vertical text is drawn turned like "vert" (as it shows Latin text).
_TURNS = {"vert": Image.Transpose.ROTATE_270, "eaVert": Image.Transpose.ROTATE_270,
          "mongolianVert": Image.Transpose.ROTATE_270, "vert270": Image.Transpose.ROTATE_90}


def uniform_style(colour_element: Element | None = None, size_hundredths: int | None = None,
                  bold: bool | None = None) -> Element:
    """A list style giving every level the same run defaults (a colour element, size, bold)."""
    lst = etree.Element(qn("a:lstStyle"))
    for level in range(1, 10):
        ppr = etree.SubElement(lst, qn(f"a:lvl{level}pPr"))
        rpr = etree.SubElement(ppr, qn("a:defRPr"))
        if size_hundredths is not None:
            rpr.set("sz", str(size_hundredths))
        if bold is not None:
            rpr.set("b", "1" if bold else "0")
        if colour_element is not None:
            fill = etree.SubElement(rpr, qn("a:solidFill"))
            fill.append(copy.deepcopy(colour_element))
    return lst


class TextStyle:
    """What a text body inherits: list styles (nearest first) and body properties (nearest first)."""

    def __init__(self, lists: Iterable[Element | None] = (), bodies: Iterable[Element | None] = (),
                 default_colour: RGB = (0, 0, 0), override: Element | None = None) -> None:
        self.lists = [item for item in lists if item is not None]
        self.bodies = [item for item in bodies if item is not None]
        self.default_colour = default_colour
        self.override = override  # body properties that win over the text body's own


@dataclass(slots=True)
class LaidLine:
    """One line of a laid-out text body."""

    pieces: list[Piece]
    x: float  # where its text starts, from the frame's left edge
    height: float
    descent: float  # from its baseline down to its bottom
    align: str  # l, ctr, r, just, dist
    stretch: str | None  # how it fills its width: None, "words" or "letters"
    before: float  # its paragraph's space before, above it
    after: float  # its paragraph's space after, below it
    bullet: Piece | None
    bullet_x: float  # where its bullet starts, from the frame's left edge
    top: float = 0.0  # pixels: where its top lands (its space before above it)


class TextLayout(NamedTuple):
    """A text body laid out in a box: its lines, top to bottom, in place."""

    lines: list[LaidLine]
    frame: tuple[float, float, float, float]  # the box inside the body's insets
    height: float  # the lines' height, their spacing included
    extent: float  # the height the body needs: its lines and its top and bottom insets
    centred: bool  # anchorCtr: the lines, as a block as wide as the widest, stand centred
    widths: Measure  # the widths of what was measured, for drawing the lines


def spacing_px(element: Element | None, size_px: float, px_per_emu: float) -> float | None:
    """Pixels of a spacing element (a:spcBef/a:spcAft/a:lnSpc) given as points or percent."""
    if element is None:
        return None
    pts = child(element, "spcPts")
    if pts is not None:
        return int(pts.get("val", "0")) / 100 * EMU_PER_POINT * px_per_emu
    pct = child(element, "spcPct")
    if pct is not None:
        return int(pct.get("val", "0")) / 100000 * single_height(size_px)
    return None


def lay_out_text(canvas: Canvas, tx_body: Element, box: tuple[float, float, float, float],
                 style: TextStyle) -> TextLayout:
    """Lay a text body (a:txBody / p:txBody) out in a pixel box with its inherited style: its
    lines wrapped to the box's width inside its insets and anchored in its height."""
    body_prs = [style.override, child(tx_body, "bodyPr")] + style.bodies
    px = canvas.px_per_emu
    insets = []
    for key, default in zip(("lIns", "tIns", "rIns", "bIns"), DEFAULT_INSETS):
        value = first_attr(body_prs, key)
        insets.append(int(value) if value is not None else default)
    x0, y0, x1, y1 = box
    frame = (x0 + insets[0] * px, y0 + insets[1] * px, x1 - insets[2] * px, y1 - insets[3] * px)
    widths = Measure(canvas.draw, canvas.check_time)
    lines = _body_lines(canvas, tx_body, style, body_prs, frame[2] - frame[0], widths)
    total = sum(line.height + line.before + line.after for line in lines)
    _place_vertically(lines, total, first_attr(body_prs, "anchor") or "t", frame)
    centred = truthy(first_attr(body_prs, "anchorCtr") or "0")
    return TextLayout(lines, frame, total, total + (insets[1] + insets[3]) * px, centred, widths)


def _place_vertically(lines: list[LaidLine], total: float, anchor: str, frame: tuple[float, ...]) -> None:
    """Set every line's top: the lines, ``total`` high, anchored at the frame's top, middle or bottom."""
    top, bottom = frame[1], frame[3]
    if anchor == "ctr":
        y = top + (bottom - top - total) / 2
    elif anchor == "b":
        y = bottom - total
    else:
        y = top
    for line in lines:
        y += line.before
        line.top = y
        y += line.height + line.after


def text_height(canvas: Canvas, tx_body: Element | None, box: tuple[float, float, float, float],
                style: TextStyle) -> float:
    """Pixels the text body needs in a box of that width (its lines, spacing and insets)."""
    if tx_body is None:
        return 0.0
    return lay_out_text(canvas, tx_body, box, style).extent


def draw_text(canvas: Canvas, tx_body: Element | None, box: tuple[float, float, float, float],
              style: TextStyle) -> None:
    """Draw a text body (a:txBody / p:txBody) into a pixel box with its inherited style."""
    if tx_body is None or not any(_paragraph_text(p).strip() for p in children(tx_body, "p")):
        return
    paint_text(canvas, lay_out_text(canvas, tx_body, box, style))


def _body_lines(canvas: Canvas, tx_body: Element, style: TextStyle, body_prs: list[Element | None], width: float,
                widths: Measure) -> list[LaidLine]:
    """The laid-out lines of every paragraph of a text body, top to bottom."""
    wrap = first_attr(body_prs, "wrap") != "none"
    autofit = first_child(body_prs, ("normAutofit", "noAutofit", "spAutoFit"))
    scale, spacing_cut = 1.0, 0.0
    if autofit is not None and local(autofit) == "normAutofit":
        scale = int(autofit.get("fontScale", "100000")) / 100000
        spacing_cut = int(autofit.get("lnSpcReduction", "0")) / 100000
    body = _Body(canvas, [child(tx_body, "lstStyle")] + style.lists, RunStyles.of(canvas), widths, style,
                 scale, spacing_cut, width, wrap)
    lines: list[LaidLine] = []
    number: dict[int, int] = {}
    for paragraph in children(tx_body, "p"):
        canvas.check_time()
        _paragraph_lines(body, paragraph, number, lines)
    if lines:
        lines[-1].after = 0.0  # nor is the last paragraph's space after added at the bottom
    return lines


class _Body(NamedTuple):
    """What every paragraph of one text body is laid out with."""

    canvas: Canvas
    lists: list[Element | None]
    styles: RunStyles
    widths: Measure
    style: TextStyle
    scale: float
    spacing_cut: float
    width: float
    wrap: bool


class _Spacing(NamedTuple):
    """A paragraph's spacing: of its lines (a share of single spacing, or an a:lnSpc in points),
    before and after it (pixels)."""

    line_pct: float
    points: Element | None  # the a:lnSpc when it is not a percentage
    before: float
    after: float


def _paragraph_runs(body: _Body, paragraph: Element,
                    rdefaults: list[Element | None]) -> tuple[list[Piece | None], list[tuple[Font, float]]]:
    """A paragraph's runs as Pieces (None for a line break) and the (font, size) of each line break."""
    runs: list[Piece | None] = []
    break_styles: list[tuple[Font, float]] = []  # (font, size) of each line break, in order
    for item in paragraph:
        if not isinstance(item.tag, str):
            continue
        kind = local(item)
        if kind in ("r", "fld"):
            text = "".join(t.text or "" for t in children(item, "t"))
            if text:
                run = Run(text, body.styles.format([child(item, "rPr")] + rdefaults, body.scale))
                runs.extend(pieces(body.styles, run, body.style.default_colour))
        elif kind == "br":
            runs.append(None)
            break_style = body.styles([child(item, "rPr")] + rdefaults, body.scale, "")
            break_styles.append((break_style.font, break_style.size_px))
    return runs, break_styles


def _paragraph_spacing(body: _Body, psources: list[Element | None], runs: list[Piece | None],
                       end_size: float) -> _Spacing:
    """Shrink-to-fit's spacing reduction cuts every paragraph's line spacing: a percentage loses
    the reduction, spacing in points (and the single spacing of paragraphs that set none) shrinks
    in proportion. Space before and after is sized on the paragraph's largest text."""
    px = body.canvas.px_per_emu
    spacing_el = first_child(psources, ("lnSpc",))
    base_size = max([r.size_px for r in runs if r is not None] or [end_size])
    pct = child(spacing_el, "spcPct")
    line_pct = max(0.1, (int(pct.get("val", "100000")) / 100000 if pct is not None else 1.0) - body.spacing_cut)
    space_before = spacing_px(first_child(psources, ("spcBef",)), base_size, px) or 0.0
    space_after = spacing_px(first_child(psources, ("spcAft",)), base_size, px) or 0.0
    return _Spacing(line_pct, spacing_el if pct is None else None, space_before, space_after)


def _line_height(body: _Body, spacing: _Spacing, size: float, first: bool) -> float:
    """Pixels of a line whose largest text is ``size``; ``first``: the body's first line."""
    height = single_height(size) * spacing.line_pct
    if first and spacing.line_pct > 1:
        # the first line of the body takes only part of its extra spacing above it
        height = single_height(size) * (1 + (spacing.line_pct - 1) * _FIRST_LINE_EXTRA)
    if spacing.points is not None:
        height = (spacing_px(spacing.points, size, body.canvas.px_per_emu) or height) * (1 - body.spacing_cut)
    return height


def _paragraph_lines(body: _Body, paragraph: Element, number: dict[int, int], lines: list[LaidLine]) -> None:
    """Lay out one paragraph and append its lines to ``lines``."""
    px = body.canvas.px_per_emu
    ppr = child(paragraph, "pPr")
    level = int(ppr.get("lvl", "0")) if ppr is not None else 0
    level_key = f"lvl{level + 1}pPr"
    psources = [ppr] + [child(lst, level_key) for lst in body.lists]
    align = _ALIGN.get(first_attr(psources, "algn") or "l", "l")
    margin = int(first_attr(psources, "marL") or 0) * px
    indent = int(first_attr(psources, "indent") or 0) * px
    rdefaults = [child(src, "defRPr") for src in psources]
    runs, break_styles = _paragraph_runs(body, paragraph, rdefaults)
    end = body.styles([child(paragraph, "endParaRPr")] + rdefaults, body.scale, "")
    bullet = _bullet(body.canvas, psources, runs, level, number)
    spacing = _paragraph_spacing(body, psources, runs, end.size_px)

    # The first line starts at the margin plus the indent (a hanging indent is negative),
    # with its bullet there and its text at the margin, or after the bullet when that is wider.
    first_x = max(0.0, margin + indent)
    text_x = first_x
    if bullet is not None:
        text_x = max(margin, first_x + body.widths(bullet.text, bullet.font) + 0.25 * bullet.size_px)
    breaks: set[int] = set()
    # the stops are read only for a paragraph that has a tab to move
    tabs = (TabStops.of(psources, px), text_x, margin) if _has_tab(runs) else None
    paragraph_lines = layout(body.widths, runs, body.width - text_x, body.width - margin, body.wrap, breaks, tabs)
    # an empty line a break ends is as high as the break's own text size
    empty_style = dict(zip(sorted(breaks), break_styles))
    last = len(paragraph_lines) - 1
    for index, line_runs in enumerate(paragraph_lines):
        empty_font, empty_size = empty_style.get(index, (end.font, end.size_px))
        sizes = [r.size_px for r in line_runs] or [empty_size]
        fonts = [r.font for r in line_runs] or [empty_font]
        lines.append(LaidLine(
            pieces=line_runs,
            x=text_x if index == 0 else margin,
            height=_line_height(body, spacing, max(sizes), first=not lines),
            descent=line_descent(fonts, sizes),
            align=align,
            stretch=_stretch(align, line_runs, index == last or index in breaks),
            # the first paragraph's space before is not added at the top of the box
            before=spacing.before if index == 0 and lines else 0.0,
            after=spacing.after if index == last else 0.0,
            bullet=bullet if index == 0 else None,
            bullet_x=first_x,
        ))


def _has_tab(runs: list[Piece | None]) -> bool:
    return any("\t" in run.text for run in runs if run is not None)


def _stretch(align: str, runs: list[Piece], last: bool) -> str | None:
    """How a line fills its width: None (it keeps its natural spacing), "words" (its spaces are
    widened) or "letters" (room is put between its letters)."""
    if align == "just" and not last and gaps_between_words(runs):
        return "words"
    if align == "dist" and runs:
        if gaps_between_words(runs):
            return "words"
        return "letters" if sum(len(r.text) for r in runs) > 1 else None
    return None


def paint_text(canvas: Canvas, laid: TextLayout) -> None:
    """Draw a laid-out text body: the lines that land on the image, each at its top."""
    left, _, right, _ = laid.frame
    if laid.centred and laid.lines:
        # the text block, as wide as its widest line, stands centred in the box
        widest = max(line.x + sum(laid.widths.of(r) for r in line.pieces) for line in laid.lines)
        if widest < right - left:
            left += (right - left - widest) / 2
            right = left + widest
    for line in laid.lines:
        if line.top > canvas.image.height:
            break  # the lines below are off the image
        if line.top + line.height + line.after >= 0:
            _draw_line(canvas, line, left, right, laid.widths)


def draw_vertical_text(canvas: Canvas, tx_body: Element | None, box: tuple[float, float, float, float],
                       style: TextStyle, vert: str | None) -> bool:
    """Vertical text (vert: vert, vert270, eaVert, mongolianVert): laid out on a layer as wide as
    the box is high, then turned into the box. False, drawing nothing, for level text."""
    turn = _TURNS.get(vert) if vert is not None else None
    if turn is None:
        return False
    x0, y0, x1, y1 = box
    width, height = math.ceil(x1 - x0), math.ceil(y1 - y0)
    if width < 1 or height < 1:
        return True
    layer = Image.new("RGBA", (height, width), (0, 0, 0, 0))
    sideways = copy.copy(canvas)
    sideways.image, sideways.draw = layer, ImageDraw.Draw(layer)
    draw_text(sideways, tx_body, (0, 0, height, width), style)
    turned = layer.transpose(turn)
    canvas.image.paste(turned, (round(x0), round(y0)), turned)
    return True


def _placed(line: LaidLine, available: float, widths: Measure) -> list[tuple[float, float, Piece]]:
    """(x from the line's start, width, piece) of a line's pieces, spread over ``available``
    pixels when it is justified or distributed."""
    if line.stretch:
        return spread(line.pieces, available, widths, letters=line.stretch == "letters")
    placed, offset = [], 0.0
    for run in line.pieces:
        width = widths.of(run)
        placed.append((offset, width, run))
        offset += width
    return placed


def _draw_line(canvas: Canvas, line: LaidLine, left: float, right: float, widths: Measure) -> None:
    """Draw one laid-out line: its bullet, then its runs in their styles."""
    available = right - left - line.x
    placed = _placed(line, available, widths)
    length = placed[-1][0] + placed[-1][1] if placed else 0.0
    if line.stretch:
        x = left + line.x
    elif line.align in ("ctr", "dist"):  # a distributed line with one letter stands centred
        x = left + line.x + (available - length) / 2
    elif line.align == "r":
        x = right - length
    else:
        x = left + line.x
    # the baseline sits the line's descent above its bottom: spacing other than single adds (or
    # takes) its difference above the text
    baseline = line.top + line.height - line.descent
    if line.bullet is not None:
        # the bullet keeps its place before the text wherever the alignment puts the text
        bullet = line.bullet
        canvas.draw.text((x - (line.x - line.bullet_x), baseline), bullet.text, font=bullet.font,
                         fill=bullet.colour, anchor="ls")
    for offset, advance, run in placed:
        if run.advance is not None:
            continue  # a tab: room up to its stop
        canvas.draw.text((x + offset, baseline - run.rise), run.text, font=run.font, fill=run.colour, anchor="ls")
        if run.underline and (run.text.strip() or line.stretch):
            _underline(canvas, (x + offset, baseline - run.rise), advance, run)


def _underline(canvas: Canvas, start: Point, advance: float, run: Piece) -> None:
    """A run's underline, a sixteenth of its size thick; one thinner than a pixel is drawn a pixel
    thick in the share of the pixel it covers, as it shows when scaled down."""
    x, baseline = start
    exact = run.size_px / 16
    thickness = max(1, round(exact))
    under = baseline + thickness * 2
    points = [(x, under), (x + advance, under)]
    blendable = canvas.image.mode in ("RGB", "RGBA") and isinstance(run.colour, tuple) and len(run.colour) == 3
    if exact >= 1 or not blendable:
        canvas.draw.line(points, fill=run.colour, width=thickness)
        return
    ImageDraw.Draw(canvas.image, "RGBA").line(points, fill=(*run.colour, round(255 * exact)), width=1)


def _bullet(canvas: Canvas, psources: list[Element | None], runs: list[Piece | None], level: int,
            number: dict[int, int]) -> Piece | None:
    """The Piece a paragraph's first line starts with (its bullet character or number), or None.
    ``number`` holds the running count of numbered paragraphs per level. The bullet's size, font
    and colour are its own where the paragraph or its list styles give them (buSzPct/buSzPts,
    buFont, buClr), else the first run's; the nearest of a kind wins, "follow the text" too."""
    if not runs or runs[0] is None:
        return None
    marker = first_child(psources, ("buNone", "buChar", "buAutoNum"))
    if marker is None or local(marker) == "buNone":
        return None
    first = runs[0]
    size_px = _bullet_size(canvas, psources, first.size_px)
    face = first.font
    if size_px != first.size_px and hasattr(face, "font_variant"):
        face = face.font_variant(size=size_px)
    typeface = first_child(psources, ("buFontTx", "buFont"))
    typeface = typeface.get("typeface") if typeface is not None and local(typeface) == "buFont" else None
    if local(marker) == "buChar":
        text = marker.get("char", "\u2022")
        if is_symbol_font(typeface):
            text = symbol_text(typeface, text)
            face = font(None, False, False, False, size_px)  # a font that has the symbols
        elif typeface:
            face = font(canvas.theme.font_name(typeface), False, False, bool(HAS_CJK.search(text)), size_px)
    else:
        number[level] = number.get(level, int(marker.get("startAt", "1")) - 1) + 1
        text = f"{number[level]}."
    colour_el = first_child(psources, ("buClrTx", "buClr"))
    colour = None
    if colour_el is not None and local(colour_el) == "buClr":
        colour = canvas.theme.colour(first_colour(colour_el))
    return Piece(text, face, colour or first.colour, size_px)


def _bullet_size(canvas: Canvas, psources: list[Element | None], text_px: float) -> float:
    """Pixels of a bullet: a percentage of the text's size (buSzPct, as 75000 or "75%"), points
    (buSzPts), or the text's size."""
    size = first_child(psources, ("buSzTx", "buSzPct", "buSzPts"))
    if size is None:
        return text_px
    value = size.get("val", "")
    try:
        if local(size) == "buSzPct":
            fraction = float(value[:-1]) / 100 if value.endswith("%") else int(value) / 100000
            return max(1.0, round(text_px * min(4.0, max(0.25, fraction)), 2))
        if local(size) == "buSzPts":
            return max(1.0, round(int(value) / 100 * EMU_PER_POINT * canvas.px_per_emu, 2))
    except (TypeError, ValueError):
        pass
    return text_px


def _paragraph_text(paragraph: Element) -> str:
    return "".join(t.text or "" for t in paragraph.iter(qn("a:t")))
