"""Text bodies: paragraphs with their inherited styles, runs in their own fonts, wrapped to the box.

A paragraph's properties are looked up along a chain of list styles, nearest
first: the text body's own, then (for placeholders) the layout's and the
master's placeholder, then the master's title/body/other style or the
presentation's default text style.
"""

import copy
import math
from functools import lru_cache
from itertools import groupby
from typing import NamedTuple

from lxml import etree
from PIL import Image, ImageDraw, ImageFont
from pptx.oxml.ns import qn

from pptstandin.builtin.ooxml.colours import first_colour
from pptstandin.builtin.ooxml.xml import EMU_PER_POINT, child, children, local
from pptstandin.builtin.text.justify import gaps_between_words, spread
from pptstandin.builtin.text.lines import line_descent, single_height
from pptstandin.builtin.text.symbols import is_symbol_font, symbol_text
from pptstandin.builtin.text.tabs import TabStops
from pptstandin.builtin.text.wrapping import HAS_CJK, SCRIPT_RUNS, Measure, Piece, layout
from pptstandin.deck.fonts import fc_match, stand_in_for

DEFAULT_FONT_PT = 18
_R_ID = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
_HYPERLINK_COLOUR = etree.Element(qn("a:schemeClr"), val="hlink")
# Default text insets of a text body (bodyPr lIns/tIns/rIns/bIns), in EMU.
DEFAULT_INSETS = (91440, 45720, 91440, 45720)

_FALLBACK_FONTS = (
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/System/Library/Fonts/Supplemental/Arial.ttf",
    "/Library/Fonts/Arial.ttf",
    "/System/Library/Fonts/Helvetica.ttc",
)
_ALIGN = {"l": "l", "ctr": "ctr", "r": "r", "just": "just", "justLow": "just", "dist": "dist", "thaiDist": "dist"}


# Office fonts made in one weight only: bold text in them is drawn in that weight, as PowerPoint
# shows it, at that weight's widths (a substitute's real bold face is much wider).
_NO_BOLD_FACE = frozenset(("lucida sans unicode", "lucida console", "impact", "arial black",
                           "franklin gothic medium"))


@lru_cache(maxsize=64)
def _font_file(family, bold, italic, cjk):
    """(TrueType file, size factor) for the family: via fc-match; for an office font that is not
    installed, the free family closest to it drawn at the size that matches the office font's
    widths; else a common system font; (None, 1.0) when there is none."""
    # Pillow does not fall back per glyph: CJK text needs a font that has CJK glyphs.
    wanted = "sans-serif" if cjk or not family else family
    found, families = fc_match(wanted, bold, italic, cjk)
    stand_in = stand_in_for(wanted)
    if stand_in and wanted.lower() not in families.lower():
        closer = fc_match(stand_in.family, bold, italic, cjk)[0]
        if closer:
            return closer, stand_in.size
    if found:
        return found, 1.0
    for candidate in _FALLBACK_FONTS:
        try:
            with open(candidate, "rb"):
                return candidate, 1.0
        except OSError:
            continue
    return None, 1.0


@lru_cache(maxsize=256)
def font(family, bold, italic, cjk, size_px):
    found, factor = _font_file(family, bold, italic, cjk)
    if found:
        try:
            return ImageFont.truetype(found, size_px * factor)
        except OSError:
            pass
    return ImageFont.load_default(size=size_px)


def uniform_style(colour_element=None, size_hundredths=None, bold=None):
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


def _first_attr(sources, name):
    for source in sources:
        if source is not None and source.get(name) is not None:
            return source.get(name)
    return None


def _first_child(sources, names):
    for source in sources:
        for item in source if source is not None else ():
            if isinstance(item.tag, str) and local(item) in names:
                return item
    return None


def _truthy(value):
    return value in ("1", "true", "on")


class TextStyle:
    """What a text body inherits: list styles (nearest first) and body properties (nearest first)."""

    def __init__(self, lists=(), bodies=(), default_colour=(0, 0, 0), override=None):
        self.lists = [item for item in lists if item is not None]
        self.bodies = [item for item in bodies if item is not None]
        self.default_colour = default_colour
        self.override = override  # body properties that win over the text body's own


# Superscript and subscript text is drawn this much smaller; small capitals this much.
_RAISED_SIZE = 2 / 3
# Line spacing above 100 %: the share of the extra spacing PowerPoint puts above the first line of
# a text body (measured on PowerPoint's PDFs: the text is closest to its page between 0.6 and 0.7;
# the whole extra, as between lines, and none both sit farther)
_FIRST_LINE_EXTRA = 2 / 3
_SMALL_CAPS_SIZE = 0.8


def _pieces(styles, sources, scale, text, default_colour):
    """The Pieces a run draws as: its text in capitals when it says so (small capitals in a
    smaller size), raised or lowered for superscript and subscript."""
    cap = _first_attr(sources, "cap") or "none"
    try:
        baseline = int(_first_attr(sources, "baseline") or 0) / 100000
    except ValueError:
        baseline = 0.0
    shrink = 1.0
    if baseline:
        full_size = styles(sources, scale, text)[2]
        shrink = _RAISED_SIZE
    if cap == "all":
        text = text.upper()
    segments = [(text, shrink)]
    if cap == "small":
        segments = []
        for lower, group in groupby(text, key=str.islower):
            chunk = "".join(group)
            segments.append((chunk.upper(), shrink * _SMALL_CAPS_SIZE) if lower else (chunk, shrink))
    # CJK characters are drawn in the run's East Asian font, the rest in its Latin one
    segments = [(part, size_scale) for chunk, size_scale in segments for part in SCRIPT_RUNS.findall(chunk)]
    pieces = []
    for chunk, size_shrink in segments:
        font_, colour, size_px, underline = styles(sources, scale, chunk, size_shrink)
        rise = baseline * full_size if baseline else 0.0
        pieces.append(Piece(chunk, font_, colour or default_colour, size_px, underline, rise))
    return pieces


class _RunStyles:
    """The run styles of one text body: _run_style's answer kept per distinct run properties
    (a run's own rPr, as written, and the inherited defaults it sits on). The defaults are keyed
    by the elements themselves, which the key keeps alive: an id of an element proxy that has been
    freed is soon another element's, and a paragraph of one level would take another level's style."""

    def __init__(self, canvas):
        self._canvas = canvas
        self._known = {}

    def __call__(self, sources, scale, text, shrink=1.0):
        own = sources[0]
        key = (etree.tostring(own) if own is not None else None, tuple(sources[1:]), scale, shrink,
               bool(HAS_CJK.search(text)))
        found = self._known.get(key)
        if found is None:
            found = self._known[key] = _run_style(self._canvas, sources, scale, text, shrink)
        return found


def _run_style(canvas, sources, scale, text, shrink=1.0):
    """(font, colour, pixel size, underline) of a run: ``scale`` is shrink-to-fit's font scale,
    ``shrink`` the smaller size of superscript and small capitals."""
    size = _first_attr(sources, "sz")
    size_pt = int(size) / 100 if size else DEFAULT_FONT_PT
    if scale != 1.0:
        # shrink-to-fit sets its text in whole points: the scaled size rounded (half up)
        size_pt = max(1.0, math.floor(size_pt * scale + 0.5))
    size_pt *= shrink
    bold = _truthy(_first_attr(sources, "b") or "0")
    italic = _truthy(_first_attr(sources, "i") or "0")
    underline = (_first_attr(sources, "u") or "none") != "none"
    cjk = bool(HAS_CJK.search(text))
    if cjk:
        east_asian = _first_child(sources, ("ea",))
        lang = _first_attr(sources, "lang")
        family = canvas.theme.east_asian_font_name(east_asian.get("typeface") if east_asian is not None else None, lang)
    else:
        latin = _first_child(sources, ("latin",))
        family = canvas.theme.font_name(latin.get("typeface") if latin is not None else None)
    if bold and family and family.lower() in _NO_BOLD_FACE:
        bold = False
    fill = _first_child(sources, ("solidFill", "noFill", "gradFill"))
    colour = None
    if fill is not None and local(fill) == "solidFill":
        colour = canvas.theme.colour(first_colour(fill))
    elif fill is not None and local(fill) == "gradFill":
        stop = child(child(fill, "gsLst"), "gs")
        colour = canvas.theme.colour(first_colour(stop))
    elif fill is not None:
        # letters without a fill show their outline (a:ln): drawn in the outline's colour
        outline = child(_first_child(sources, ("ln",)), "solidFill")
        if outline is not None:
            colour = canvas.theme.colour(first_colour(outline))
    link = child(sources[0], "hlinkClick")
    if link is not None and (link.get(_R_ID) or link.get("action")):
        # a hyperlink's text is underlined, in the theme's hyperlink colour unless the link says
        # it keeps the text's own (ahyp:hlinkClr val="tx")
        underline = True
        if not any(item.get("val") == "tx" for item in link.iter("{*}hlinkClr")):
            colour = canvas.theme.colour(_HYPERLINK_COLOUR) or colour
    # fractional pixel sizes: a size rounded to whole pixels makes small text up to a tenth too wide
    size_px = max(1.0, round(size_pt * EMU_PER_POINT * canvas.px_per_emu, 2))
    return font(family, bold, italic, cjk, size_px), colour, size_px, underline


def _spacing(element, size_px, px_per_emu):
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


def text_height(canvas, tx_body, box, style):
    """Pixels the text body needs in a box of that width (its lines, spacing and insets)."""
    return draw_text(canvas, tx_body, box, style, measure=True)


# Vertical text (a table cell's vert): how the text, laid out across the box's height, is turned.
# East Asian and Mongolian vertical text is drawn turned like "vert" (as it shows Latin text).
_TURNS = {"vert": Image.Transpose.ROTATE_270, "eaVert": Image.Transpose.ROTATE_270,
          "mongolianVert": Image.Transpose.ROTATE_270, "vert270": Image.Transpose.ROTATE_90}


def draw_text(canvas, tx_body, box, style, measure=False):
    """Draw a text body (a:txBody / p:txBody) into a pixel box with its inherited style.
    With ``measure``, draw nothing and return the height the text needs."""
    if tx_body is None:
        return 0.0
    paragraphs = children(tx_body, "p")
    if not measure and not any(_paragraph_text(p).strip() for p in paragraphs):
        return 0.0
    body_prs = [style.override, child(tx_body, "bodyPr")] + style.bodies
    px = canvas.px_per_emu
    insets = []
    for key, default in zip(("lIns", "tIns", "rIns", "bIns"), DEFAULT_INSETS):
        value = _first_attr(body_prs, key)
        insets.append(int(value) if value is not None else default)
    x0, y0, x1, y1 = box
    frame = (x0 + insets[0] * px, y0 + insets[1] * px, x1 - insets[2] * px, y1 - insets[3] * px)
    widths = Measure(canvas.draw, canvas.check_time)
    lines = _body_lines(canvas, tx_body, style, body_prs, frame[2] - frame[0], widths)
    total = sum(line["height"] + line["before"] + line["after"] for line in lines)
    if measure:
        return total + (insets[1] + insets[3]) * px
    _place_lines(canvas, lines, total, body_prs, frame, widths)
    return total


def _body_lines(canvas, tx_body, style, body_prs, width, widths):
    """The laid-out lines of every paragraph of a text body, top to bottom."""
    wrap = _first_attr(body_prs, "wrap") != "none"
    autofit = _first_child(body_prs, ("normAutofit", "noAutofit", "spAutoFit"))
    scale, spacing_cut = 1.0, 0.0
    if autofit is not None and local(autofit) == "normAutofit":
        scale = int(autofit.get("fontScale", "100000")) / 100000
        spacing_cut = int(autofit.get("lnSpcReduction", "0")) / 100000
    body = _Body(canvas, [child(tx_body, "lstStyle")] + style.lists, _RunStyles(canvas), widths, style,
                 scale, spacing_cut, width, wrap)
    lines = []
    number = {}
    for paragraph in children(tx_body, "p"):
        canvas.check_time()
        _paragraph_lines(body, paragraph, number, lines)
    if lines:
        lines[-1]["after"] = 0.0  # nor is the last paragraph's space after added at the bottom
    return lines


class _Body(NamedTuple):
    """What every paragraph of one text body is laid out with."""

    canvas: object
    lists: list
    styles: object
    widths: object
    style: object
    scale: float
    spacing_cut: float
    width: float
    wrap: bool


def _paragraph_runs(body, paragraph, rdefaults):
    """A paragraph's runs (None for a line break) and the (font, size) of each line break."""
    runs = []
    break_styles = []  # (font, size) of each line break, in order
    for item in paragraph:
        if not isinstance(item.tag, str):
            continue
        kind = local(item)
        if kind in ("r", "fld"):
            text = "".join(t.text or "" for t in children(item, "t"))
            if text:
                runs.extend(_pieces(body.styles, [child(item, "rPr")] + rdefaults, body.scale, text,
                                    body.style.default_colour))
        elif kind == "br":
            runs.append(None)
            break_font, _, break_size, _ = body.styles([child(item, "rPr")] + rdefaults, body.scale, "")
            break_styles.append((break_font, break_size))
    return runs, break_styles


def _paragraph_lines(body, paragraph, number, lines):
    """Lay out one paragraph and append its lines to ``lines``."""
    canvas, px, widths = body.canvas, body.canvas.px_per_emu, body.widths
    ppr = child(paragraph, "pPr")
    level = int(ppr.get("lvl", "0")) if ppr is not None else 0
    level_key = f"lvl{level + 1}pPr"
    psources = [ppr] + [child(lst, level_key) for lst in body.lists]
    align = _ALIGN.get(_first_attr(psources, "algn") or "l", "l")
    margin = int(_first_attr(psources, "marL") or 0) * px
    indent = int(_first_attr(psources, "indent") or 0) * px
    rdefaults = [child(src, "defRPr") for src in psources]
    runs, break_styles = _paragraph_runs(body, paragraph, rdefaults)
    end_font, _, end_size, _ = body.styles([child(paragraph, "endParaRPr")] + rdefaults, body.scale, "")
    bullet = _bullet(canvas, psources, runs, level, number)

    # Shrink-to-fit's spacing reduction cuts every paragraph's line spacing: a percentage
    # loses the reduction, spacing in points (and the single spacing of paragraphs that set
    # none) shrinks in proportion.
    spacing_el = _first_child(psources, ("lnSpc",))
    base_size = max([r.size_px for r in runs if r is not None] or [end_size])
    pct = child(spacing_el, "spcPct")
    line_pct = max(0.1, (int(pct.get("val", "100000")) / 100000 if pct is not None else 1.0) - body.spacing_cut)
    space_before = _spacing(_first_child(psources, ("spcBef",)), base_size, px) or 0.0
    space_after = _spacing(_first_child(psources, ("spcAft",)), base_size, px) or 0.0

    # The first line starts at the margin plus the indent (a hanging indent is negative),
    # with its bullet there and its text at the margin, or after the bullet when that is wider.
    first_x = max(0.0, margin + indent)
    text_x = first_x
    if bullet is not None:
        text_x = max(margin, first_x + widths(bullet.text, bullet.font) + 0.25 * bullet.size_px)
    breaks = set()
    tabs = (TabStops.of(psources, px), text_x, margin)
    paragraph_lines = layout(widths, runs, body.width - text_x, body.width - margin, body.wrap, breaks, tabs)
    # an empty line a break ends is as high as the break's own text size
    empty_style = dict(zip(sorted(breaks), break_styles))
    for index, line_runs in enumerate(paragraph_lines):
        empty_font, empty_size = empty_style.get(index, (end_font, end_size))
        sizes = [r.size_px for r in line_runs] or [empty_size]
        fonts = [r.font for r in line_runs] or [empty_font]
        height = single_height(max(sizes)) * line_pct
        if not lines and line_pct > 1:
            # the first line of the body takes only part of its extra spacing above it
            height = single_height(max(sizes)) * (1 + (line_pct - 1) * _FIRST_LINE_EXTRA)
        if pct is None and spacing_el is not None:
            height = (_spacing(spacing_el, max(sizes), px) or height) * (1 - body.spacing_cut)
        lines.append({
            "runs": line_runs,
            "x": text_x if index == 0 else margin,
            "height": height,
            "descent": line_descent(fonts, sizes),
            "align": align,
            "stretch": _stretch(align, line_runs, index == len(paragraph_lines) - 1 or index in breaks),
            # the first paragraph's space before is not added at the top of the box
            "before": space_before if index == 0 and lines else 0.0,
            "after": space_after if index == len(paragraph_lines) - 1 else 0.0,
            "bullet": bullet if index == 0 else None,
            "bullet_x": first_x,
        })


def _place_lines(canvas, lines, total, body_prs, frame, widths):
    """Draw the laid-out lines, ``total`` high, anchored in the frame (left, top, right, bottom)."""
    left, top, right, bottom = frame
    anchor = _first_attr(body_prs, "anchor") or "t"
    if anchor == "ctr":
        y = top + (bottom - top - total) / 2
    elif anchor == "b":
        y = bottom - total
    else:
        y = top
    if _truthy(_first_attr(body_prs, "anchorCtr") or "0") and lines:
        # the text block, as wide as its widest line, stands centred in the box
        widest = max(line["x"] + sum(widths.of(r) for r in line["runs"]) for line in lines)
        if widest < right - left:
            left += (right - left - widest) / 2
            right = left + widest
    for line in lines:
        y += line["before"]
        if y > canvas.image.height:
            break  # the lines below are off the image
        if y + line["height"] + line["after"] >= 0:
            _draw_line(canvas, line, y, left, right, widths)
        y += line["height"] + line["after"]


def draw_vertical_text(canvas, tx_body, box, style, vert):
    """Vertical text (vert: vert, vert270, eaVert, mongolianVert): laid out on a layer as wide as
    the box is high, then turned into the box. False, drawing nothing, for level text."""
    turn = _TURNS.get(vert)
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


def _stretch(align, runs, last):
    """How a line fills its width: None (it keeps its natural spacing), "words" (its spaces are
    widened) or "letters" (room is put between its letters)."""
    if align == "just" and not last and gaps_between_words(runs):
        return "words"
    if align == "dist" and runs:
        if gaps_between_words(runs):
            return "words"
        return "letters" if sum(len(r.text) for r in runs) > 1 else None
    return None


def _draw_line(canvas, line, y, left, right, widths):
    """Draw one laid-out line whose top is at ``y``: its bullet, then its runs in their styles."""
    runs = line["runs"]
    available = right - left - line["x"]
    if line["stretch"]:
        placed = spread(runs, available, widths, letters=line["stretch"] == "letters")
    else:
        placed, offset = [], 0.0
        for run in runs:
            width = widths.of(run)
            placed.append((offset, width, run))
            offset += width
    length = placed[-1][0] + placed[-1][1] if placed else 0.0
    if line["stretch"]:
        x = left + line["x"]
    elif line["align"] in ("ctr", "dist"):  # a distributed line with one letter stands centred
        x = left + line["x"] + (available - length) / 2
    elif line["align"] == "r":
        x = right - length
    else:
        x = left + line["x"]
    # the baseline sits the line's descent above its bottom: spacing other than single adds (or
    # takes) its difference above the text
    baseline = y + line["height"] - line["descent"]
    if line["bullet"] is not None:
        # the bullet keeps its place before the text wherever the alignment puts the text
        bullet = line["bullet"]
        canvas.draw.text((x - (line["x"] - line["bullet_x"]), baseline), bullet.text, font=bullet.font,
                         fill=bullet.colour, anchor="ls")
    for offset, advance, run in placed:
        if run.advance is not None:
            continue  # a tab: room up to its stop
        canvas.draw.text((x + offset, baseline - run.rise), run.text, font=run.font, fill=run.colour, anchor="ls")
        if run.underline and (run.text.strip() or line["stretch"]):
            _underline(canvas, (x + offset, baseline - run.rise), advance, run)


def _underline(canvas, start, advance, run):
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


def _bullet(canvas, psources, runs, level, number):
    """The Piece a paragraph's first line starts with (its bullet character or number), or None.
    ``number`` holds the running count of numbered paragraphs per level. The bullet's size, font
    and colour are its own where the paragraph or its list styles give them (buSzPct/buSzPts,
    buFont, buClr), else the first run's; the nearest of a kind wins, "follow the text" too."""
    if not runs or runs[0] is None:
        return None
    marker = _first_child(psources, ("buNone", "buChar", "buAutoNum"))
    if marker is None or local(marker) == "buNone":
        return None
    first = runs[0]
    size_px = _bullet_size(canvas, psources, first.size_px)
    face = first.font
    if size_px != first.size_px and hasattr(face, "font_variant"):
        face = face.font_variant(size=size_px)
    typeface = _first_child(psources, ("buFontTx", "buFont"))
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
    colour_el = _first_child(psources, ("buClrTx", "buClr"))
    colour = None
    if colour_el is not None and local(colour_el) == "buClr":
        colour = canvas.theme.colour(first_colour(colour_el))
    return Piece(text, face, colour or first.colour, size_px)


def _bullet_size(canvas, psources, text_px):
    """Pixels of a bullet: a percentage of the text's size (buSzPct, as 75000 or "75%"), points
    (buSzPts), or the text's size."""
    size = _first_child(psources, ("buSzTx", "buSzPct", "buSzPts"))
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


def _paragraph_text(paragraph):
    return "".join(t.text or "" for t in paragraph.iter(qn("a:t")))
