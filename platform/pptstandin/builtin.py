"""A small slide renderer drawing with Pillow from what python-pptx reads.

It draws, in this order: the background colour (solid fills only; white
otherwise), the master's and layout's own shapes, then the slide's shapes.
Of each shape it knows:
- pictures (scaled into their box, cropping applied; undecodable formats skipped);
- rectangles, rounded rectangles and ellipses with a solid fill and/or outline,
  explicit or from the shape's theme style reference;
- text, in its box at its font size, wrapped to the box width;
- groups, walked recursively with their child offsets and scales.
It does not draw rotation, gradients, pattern fills, other geometries, tables
or charts. Geometry is exact: an EMU coordinate x lands on pixel
x * image_width / slide_width, as python-pptx's ratios say.
"""

import colorsys
import io
import re
import shutil
import subprocess
from functools import lru_cache

from lxml import etree
from PIL import Image, ImageDraw, ImageFont
from pptx.enum.shapes import MSO_SHAPE_TYPE, PP_PLACEHOLDER
from pptx.enum.text import PP_ALIGN
from pptx.opc.constants import RELATIONSHIP_TYPE as RT
from pptx.oxml.ns import qn

EMU_PER_POINT = 12700
DEFAULT_FONT_PT = 18
TITLE_FONT_PT = 44
LINE_SPACING = 1.2
# Default text insets of a text body (bodyPr lIns/rIns/tIns/bIns), in EMU.
DEFAULT_INSETS = (91440, 45720, 91440, 45720)
# Outline width when a line comes from the theme style only.
STYLE_LINE_EMU = 12700

_CLR_MAP_DEFAULT = {"bg1": "lt1", "tx1": "dk1", "bg2": "lt2", "tx2": "dk2"}
_CJK = "\u2e80-\u9fff\uac00-\ud7af\uf900-\ufaff\uff00-\uffef"
_TOKEN = re.compile(rf"\s+|[{_CJK}]|[^\s{_CJK}]+")
_HAS_CJK = re.compile(rf"[{_CJK}]")
_FALLBACK_FONTS = (
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/System/Library/Fonts/Supplemental/Arial.ttf",
    "/Library/Fonts/Arial.ttf",
    "/System/Library/Fonts/Helvetica.ttc",
)


@lru_cache(maxsize=64)
def _font_file(family, bold, italic, cjk):
    """A TrueType file for the family (via fc-match), or a common system font, or None."""
    fc_match = shutil.which("fc-match")
    if fc_match:
        # Pillow does not fall back per glyph: CJK text needs a font that has CJK glyphs.
        pattern = "sans-serif" if cjk or not family else family
        if bold:
            pattern += ":bold"
        if italic:
            pattern += ":italic"
        if cjk:
            pattern += ":lang=zh-tw"
        try:
            found = subprocess.run(
                [fc_match, "-f", "%{file}", pattern],
                capture_output=True, text=True, timeout=10, check=False,
            ).stdout.strip()
        except (OSError, subprocess.SubprocessError):
            found = ""
        if found:
            return found
    for path in _FALLBACK_FONTS:
        try:
            with open(path, "rb"):
                return path
        except OSError:
            continue
    return None


@lru_cache(maxsize=256)
def _font(family, bold, italic, cjk, size_px):
    path = _font_file(family, bold, italic, cjk)
    if path:
        try:
            return ImageFont.truetype(path, size_px)
        except OSError:
            pass
    return ImageFont.load_default(size=size_px)


def _local(element):
    return etree.QName(element).localname


class _Theme:
    """Colours and fonts of a slide master's theme."""

    def __init__(self, master):
        self.colours = {}
        self.fonts = {}
        try:
            theme_xml = etree.fromstring(master.part.part_related_by(RT.THEME).blob)
        except Exception:  # a master without a readable theme: no theme colours
            theme_xml = None
        if theme_xml is not None:
            scheme = theme_xml.find(f".//{qn('a:clrScheme')}")
            for entry in scheme if scheme is not None else ():
                for colour in entry:
                    value = colour.get("val") if _local(colour) == "srgbClr" else colour.get("lastClr")
                    if value:
                        self.colours[_local(entry)] = _hex(value)
            for kind, key in (("majorFont", "+mj"), ("minorFont", "+mn")):
                latin = theme_xml.find(f".//{qn('a:' + kind)}/{qn('a:latin')}")
                if latin is not None:
                    self.fonts[key] = latin.get("typeface")
        self.clr_map = dict(_CLR_MAP_DEFAULT)
        clr_map = master._element.find(qn("p:clrMap"))
        if clr_map is not None:
            self.clr_map.update(clr_map.attrib)

    def colour(self, element, placeholder=None):
        """RGB of a DrawingML colour element (srgbClr, schemeClr, sysClr, ...), or None."""
        if element is None:
            return None
        kind = _local(element)
        rgb = None
        if kind == "srgbClr":
            rgb = _hex(element.get("val"))
        elif kind == "sysClr":
            rgb = _hex(element.get("lastClr"))
        elif kind == "schemeClr":
            name = element.get("val")
            if name == "phClr":
                return placeholder
            rgb = self.colours.get(self.clr_map.get(name, name))
        elif kind == "scrgbClr":
            rgb = tuple(
                round(255 * min(1.0, int(element.get(c, "0")) / 100000)) for c in ("r", "g", "b")
            )
        if rgb is None:
            return None
        return _apply_modifiers(rgb, element)

    def font_name(self, typeface):
        if typeface and typeface.startswith("+"):
            return self.fonts.get(typeface[:3])
        return typeface or self.fonts.get("+mn")


def _hex(value):
    if not value or len(value) != 6:
        return None
    try:
        return tuple(int(value[i : i + 2], 16) for i in (0, 2, 4))
    except ValueError:
        return None


def _apply_modifiers(rgb, element):
    lum_mod = lum_off = None
    for modifier in element:
        name = _local(modifier)
        val = int(modifier.get("val", "0")) / 100000
        if name == "lumMod":
            lum_mod = val
        elif name == "lumOff":
            lum_off = val
        elif name == "shade":
            rgb = tuple(round(c * val) for c in rgb)
        elif name == "tint":
            rgb = tuple(round(255 - (255 - c) * val) for c in rgb)
    if lum_mod is not None or lum_off is not None:
        h, lum, s = colorsys.rgb_to_hls(*(c / 255 for c in rgb))
        lum = min(1.0, max(0.0, lum * (lum_mod if lum_mod is not None else 1) + (lum_off or 0)))
        rgb = tuple(round(c * 255) for c in colorsys.hls_to_rgb(h, lum, s))
    return rgb


def _first_colour_child(element):
    if element is None:
        return None
    for child in element:
        if _local(child).endswith("Clr"):
            return child
    return None


class _Transform:
    """Maps EMU coordinates of a shape tree to pixels: px = offset + scale * emu."""

    def __init__(self, ox, oy, kx, ky):
        self.ox, self.oy, self.kx, self.ky = ox, oy, kx, ky

    def box(self, left, top, width, height):
        x0 = round(self.ox + self.kx * left)
        y0 = round(self.oy + self.ky * top)
        x1 = round(self.ox + self.kx * (left + width))
        y1 = round(self.oy + self.ky * (top + height))
        return x0, y0, x1, y1

    def into_group(self, group):
        xfrm = group._element.find(qn("p:grpSpPr")).find(qn("a:xfrm"))
        ch_off = xfrm.find(qn("a:chOff")) if xfrm is not None else None
        ch_ext = xfrm.find(qn("a:chExt")) if xfrm is not None else None
        if ch_off is None or ch_ext is None:
            return self
        cx, cy = int(ch_ext.get("cx")), int(ch_ext.get("cy"))
        fx = group.width / cx if cx else 1.0
        fy = group.height / cy if cy else 1.0
        ox = self.ox + self.kx * (group.left - int(ch_off.get("x")) * fx)
        oy = self.oy + self.ky * (group.top - int(ch_off.get("y")) * fy)
        return _Transform(ox, oy, self.kx * fx, self.ky * fy)


class BuiltinRenderer:
    """Draws the slides of one parsed presentation (parsed once, drawn on demand)."""

    def __init__(self, prs):
        self._prs = prs
        self._slides = list(prs.slides)
        self._slide_width = int(prs.slide_width)
        self._slide_height = int(prs.slide_height)
        self._themes = {}

    def close(self):
        self._prs = None
        self._slides = []
        self._themes = {}

    def _theme(self, master):
        key = id(master.part)
        if key not in self._themes:
            self._themes[key] = _Theme(master)
        return self._themes[key]

    def render(self, slide_number, width, height):
        """Slide ``slide_number`` (1-based) as an RGB image of exactly width x height pixels."""
        slide = self._slides[slide_number - 1]
        layout = slide.slide_layout
        master = layout.slide_master
        theme = self._theme(master)
        image = Image.new("RGB", (width, height), self._background(theme, slide, layout, master))
        painter = _Painter(image, theme, width / self._slide_width)
        transform = _Transform(0.0, 0.0, width / self._slide_width, height / self._slide_height)
        layers = []
        if slide._element.get("showMasterSp") not in ("0", "false"):
            if layout._element.get("showMasterSp") not in ("0", "false"):
                layers.append(master.shapes)
            layers.append(layout.shapes)
        for shapes in layers:
            for shape in shapes:
                if not shape.is_placeholder:
                    painter.shape(shape, transform)
        for shape in slide.shapes:
            painter.shape(shape, transform)
        return image

    @staticmethod
    def _background(theme, *owners):
        for owner in owners:
            bg = owner._element.cSld.find(qn("p:bg"))
            if bg is None:
                continue
            bg_pr = bg.find(qn("p:bgPr"))
            if bg_pr is not None:
                fill = bg_pr.find(qn("a:solidFill"))
                colour = theme.colour(_first_colour_child(fill))
            else:
                colour = theme.colour(_first_colour_child(bg.find(qn("p:bgRef"))))
            return colour or (255, 255, 255)
        return (255, 255, 255)


class _Painter:
    def __init__(self, image, theme, px_per_emu):
        self.image = image
        self.draw = ImageDraw.Draw(image)
        self.theme = theme
        self.px_per_emu = px_per_emu

    def shape(self, shape, transform):
        try:
            kind = shape.shape_type
        except NotImplementedError:
            kind = None
        if kind == MSO_SHAPE_TYPE.GROUP:
            inner = transform.into_group(shape)
            for child in shape.shapes:
                self.shape(child, inner)
            return
        if shape.left is None or shape.width is None:
            return
        box = transform.box(shape.left, shape.top, shape.width, shape.height)
        if kind == MSO_SHAPE_TYPE.PICTURE:
            self.picture(shape, box)
            return
        if shape._element.tag == qn("p:sp"):
            self.geometry(shape, box)
        if getattr(shape, "has_text_frame", False) and shape.has_text_frame:
            self.text(shape, box)

    def picture(self, shape, box):
        x0, y0, x1, y1 = box
        if x1 <= x0 or y1 <= y0:
            return
        try:
            with Image.open(io.BytesIO(shape.image.blob)) as source:
                source.load()
                picture = source.convert("RGBA")
        except Exception:  # EMF/WMF/SVG and damaged images are not drawn
            return
        w, h = picture.size
        crop = (
            round(w * shape.crop_left), round(h * shape.crop_top),
            round(w * (1 - shape.crop_right)), round(h * (1 - shape.crop_bottom)),
        )
        if crop != (0, 0, w, h) and crop[2] > crop[0] and crop[3] > crop[1]:
            picture = picture.crop(crop)
        picture = picture.resize((x1 - x0, y1 - y0), Image.Resampling.LANCZOS)
        self.image.paste(picture, (x0, y0), picture)

    def _fill_and_line(self, shape):
        sp_pr = shape._element.find(qn("p:spPr"))
        style = shape._element.find(qn("p:style"))
        fill = None
        explicit = sp_pr.find(qn("a:solidFill")) if sp_pr is not None else None
        other = any(
            sp_pr is not None and sp_pr.find(qn(tag)) is not None
            for tag in ("a:noFill", "a:gradFill", "a:pattFill", "a:blipFill", "a:grpFill")
        )
        if explicit is not None:
            fill = self.theme.colour(_first_colour_child(explicit))
        elif not other and style is not None:
            ref = style.find(qn("a:fillRef"))
            if ref is not None and ref.get("idx", "0") != "0":
                fill = self.theme.colour(_first_colour_child(ref))
        line = None
        line_emu = STYLE_LINE_EMU
        ln = sp_pr.find(qn("a:ln")) if sp_pr is not None else None
        if ln is not None and ln.get("w"):
            line_emu = int(ln.get("w"))
        if ln is not None and ln.find(qn("a:solidFill")) is not None:
            line = self.theme.colour(_first_colour_child(ln.find(qn("a:solidFill"))))
        elif (ln is None or ln.find(qn("a:noFill")) is None) and style is not None:
            ref = style.find(qn("a:lnRef"))
            if ref is not None and ref.get("idx", "0") != "0":
                line = self.theme.colour(_first_colour_child(ref))
        return fill, line, line_emu

    def geometry(self, shape, box):
        sp_pr = shape._element.find(qn("p:spPr"))
        geom = sp_pr.find(qn("a:prstGeom")) if sp_pr is not None else None
        preset = geom.get("prst") if geom is not None else None
        if preset not in ("rect", "roundRect", "ellipse"):
            return
        x0, y0, x1, y1 = box
        if x1 <= x0 or y1 <= y0:
            return
        fill, line, line_emu = self._fill_and_line(shape)
        if fill is None and line is None:
            return
        width = max(1, round(line_emu * self.px_per_emu)) if line is not None else 0
        xy = (x0, y0, x1 - 1, y1 - 1)
        if preset == "rect":
            self.draw.rectangle(xy, fill=fill, outline=line, width=width)
        elif preset == "ellipse":
            self.draw.ellipse(xy, fill=fill, outline=line, width=width)
        else:
            try:
                adj = shape.adjustments[0] if len(shape.adjustments) else 0.16667
            except Exception:
                adj = 0.16667
            radius = round(max(0.0, min(0.5, adj)) * min(x1 - x0, y1 - y0))
            self.draw.rounded_rectangle(xy, radius=radius, fill=fill, outline=line, width=width)

    def _paragraph_style(self, shape, paragraph):
        size_pt = None
        bold = italic = False
        family = None
        colour = None
        for run in paragraph.runs:
            font = run.font
            size_pt = size_pt or (font.size.pt if font.size else None)
            bold = bold or bool(font.bold)
            italic = italic or bool(font.italic)
            family = family or font.name
            rpr = run._r.find(qn("a:rPr"))
            if colour is None and rpr is not None:
                colour = self.theme.colour(_first_colour_child(rpr.find(qn("a:solidFill"))))
        if size_pt is None and paragraph.font.size is not None:
            size_pt = paragraph.font.size.pt
        if size_pt is None:
            size_pt = DEFAULT_FONT_PT
            if shape.is_placeholder:
                try:
                    if shape.placeholder_format.type in (PP_PLACEHOLDER.TITLE, PP_PLACEHOLDER.CENTER_TITLE):
                        size_pt = TITLE_FONT_PT
                except ValueError:
                    pass
        if colour is None:
            style = shape._element.find(qn("p:style"))
            ref = style.find(qn("a:fontRef")) if style is not None else None
            colour = self.theme.colour(_first_colour_child(ref)) or (0, 0, 0)
        return size_pt, bold, italic, self.theme.font_name(family), colour

    def text(self, shape, box):
        frame = shape.text_frame
        if not frame.text.strip():
            return
        body_pr = frame._txBody.find(qn("a:bodyPr"))
        attrs = body_pr.attrib if body_pr is not None else {}
        insets = [int(attrs.get(k, d)) for k, d in zip(("lIns", "tIns", "rIns", "bIns"), DEFAULT_INSETS)]
        x0, y0, x1, y1 = box
        left = x0 + insets[0] * self.px_per_emu
        top = y0 + insets[1] * self.px_per_emu
        right = x1 - insets[2] * self.px_per_emu
        bottom = y1 - insets[3] * self.px_per_emu
        wrap = attrs.get("wrap") != "none"
        lines = []  # (text, font, colour, alignment, line height)
        for paragraph in frame.paragraphs:
            text = paragraph.text  # runs, fields, and "\v" for line breaks
            size_pt, bold, italic, family, colour = self._paragraph_style(shape, paragraph)
            size_px = max(1, round(size_pt * EMU_PER_POINT * self.px_per_emu))
            font = _font(family, bold, italic, bool(_HAS_CJK.search(text)), size_px)
            for piece in text.split("\v") if text else [""]:
                wrapped = self._wrap(piece, font, right - left) if wrap else [piece]
                for line in wrapped:
                    lines.append((line, font, colour, paragraph.alignment, size_px * LINE_SPACING))
        total = sum(item[4] for item in lines)
        anchor = attrs.get("anchor", "t")
        if anchor == "ctr":
            y = top + (bottom - top - total) / 2
        elif anchor == "b":
            y = bottom - total
        else:
            y = top
        for line, font, colour, alignment, line_height in lines:
            if line:
                length = self.draw.textlength(line, font=font)
                if alignment in (PP_ALIGN.CENTER, PP_ALIGN.DISTRIBUTE):
                    x = left + (right - left - length) / 2
                elif alignment == PP_ALIGN.RIGHT:
                    x = right - length
                else:
                    x = left
                self.draw.text((x, y), line, font=font, fill=colour)
            y += line_height

    def _wrap(self, text, font, max_width):
        lines, current = [], ""
        for token in _TOKEN.findall(text):
            candidate = current + token
            if current and not token.isspace() and self.draw.textlength(candidate, font=font) > max_width:
                lines.append(current.rstrip())
                current = token
            else:
                current = candidate
        lines.append(current.rstrip())
        return lines
