"""What every drawer shares: XML helpers, theme colours, the EMU-to-pixel transform, the canvas.

Drawers work on the shape's XML element (python-pptx's oxml elements), looking
children up by local name, so one drawer serves the slide's ``p:`` shapes and
the ``dsp:`` shapes of a SmartArt drawing alike.
"""

import colorsys
import copy
import math
import time
from collections import Counter

from lxml import etree
from PIL import ImageDraw
from pptx.opc.constants import RELATIONSHIP_TYPE as RT
from pptx.oxml.ns import qn

from ..leftout import Cause, LeftOut

EMU_PER_POINT = 12700

_CLR_MAP_DEFAULT = {"bg1": "lt1", "tx1": "dk1", "bg2": "lt2", "tx2": "dk2"}
_R_ID = qn("r:id")
_R_EMBED = qn("r:embed")


def local(element):
    return etree.QName(element).localname


def child(element, name):
    """The first child of ``element`` whose local name is ``name`` (any namespace), or None."""
    if element is None:
        return None
    for item in element.iterchildren("{*}" + name):  # lxml matches the local name in C
        return item
    return None


def source_cropped(picture, blip_fill):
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


def path(element, *names):
    """child(child(element, a), b)... ; None as soon as a step is missing."""
    for name in names:
        element = child(element, name)
        if element is None:
            return None
    return element


def children(element, name):
    if element is None:
        return []
    return list(element.iterchildren("{*}" + name))


def children_of(element):
    """The element children of ``element`` (none for None)."""
    return [] if element is None else [item for item in element if isinstance(item.tag, str)]


def placeholder_of(element):
    """The p:ph of a shape element that is a placeholder, or None."""
    for holder in ("nvSpPr", "nvPicPr", "nvGraphicFramePr", "nvGrpSpPr", "nvCxnSpPr"):
        ph = path(element, holder, "nvPr", "ph")
        if ph is not None:
            return ph
    return None


def r_id(element):
    """The relationship id an element points through (r:embed or r:id), or None."""
    if element is None:
        return None
    return element.get(_R_EMBED) or element.get(_R_ID)


def hex_rgb(value):
    if not value or len(value) != 6:
        return None
    try:
        return tuple(int(value[i : i + 2], 16) for i in (0, 2, 4))
    except ValueError:
        return None


def _to_linear(c):
    c /= 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def _from_linear(v):
    v = min(1.0, max(0.0, v))
    c = v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
    return round(c * 255)


def _apply_modifiers(rgb, element):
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


def first_colour(element):
    """The first colour child (srgbClr, schemeClr, ...) of a fill or reference element."""
    if element is None:
        return None
    for item in element:
        if isinstance(item.tag, str) and local(item).endswith("Clr"):
            return item
    return None


class Theme:
    """Colours, fonts and fill styles of a slide master's theme, with the master's colour map."""

    def __init__(self, master):
        self.colours = {}
        self.fonts = {}
        self.fill_styles = []
        self.bg_fill_styles = []
        self.line_styles = []
        self.effect_styles = []
        self.part = None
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
        self.clr_map = dict(_CLR_MAP_DEFAULT)
        clr_map = master._element.find(qn("p:clrMap"))
        if clr_map is not None:
            self.clr_map.update(clr_map.attrib)

    def mapped(self, owners):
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

    def overridden(self, override=None, clr_map=None):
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

    def colour(self, element, placeholder=None):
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
        return _apply_modifiers(rgb, element)

    @property
    def text_colour(self):
        """The colour text takes when nothing sets one: the theme's colour for tx1, else black."""
        return self.colours.get(self.clr_map.get("tx1", "dk1")) or (0, 0, 0)

    def accent(self, index):
        """The theme's accent colour ``index`` (0-based, cycling through accent1..accent6)."""
        name = f"accent{index % 6 + 1}"
        rgb = self.colours.get(name) or _FALLBACK_ACCENTS[index % 6]
        cycle = index // 6
        if cycle:  # further rounds are darker, as office applications draw them
            rgb = tuple(round(c * max(0.4, 1 - 0.25 * cycle)) for c in rgb)
        return rgb

    def font_name(self, typeface):
        if typeface and typeface.startswith("+"):
            return self.fonts.get(typeface[:3])
        return typeface or self.fonts.get("+mn")

    def east_asian_font_name(self, typeface, lang=None):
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


def scheme_fonts(xml):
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


def plain_rgb(element):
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


def scheme_colours(scheme):
    """{name: RGB} of the colours an a:clrScheme sets (dk1, lt1, accent1, ...), whatever kind of
    colour element each entry holds, with its modifiers."""
    colours = {}
    for entry in scheme if scheme is not None else ():
        if not isinstance(entry.tag, str):
            continue
        colour = first_colour(entry)
        rgb = plain_rgb(colour) if colour is not None else None
        if rgb is not None:
            colours[local(entry)] = _apply_modifiers(rgb, colour)
    return colours


def colour_map_override(element):
    """The colour map a slide's or layout's p:clrMapOvr/a:overrideClrMapping sets, or None."""
    override = path(element, "clrMapOvr", "overrideClrMapping")
    return dict(override.attrib) if override is not None else None


_DARK_SYSTEM_COLOURS = frozenset({
    "windowText", "menuText", "captionText", "btnText", "infoText", "grayText",
    "windowFrame", "3dDkShadow", "btnShadow", "activeBorder", "inactiveCaptionText", "background",
})
_FALLBACK_ACCENTS = ((68, 114, 196), (237, 125, 49), (165, 165, 165), (255, 192, 0), (91, 155, 213), (112, 173, 71))
_PRESET_COLOURS = {
    "black": (0, 0, 0), "white": (255, 255, 255), "red": (255, 0, 0), "green": (0, 128, 0),
    "blue": (0, 0, 255), "yellow": (255, 255, 0), "gray": (128, 128, 128), "grey": (128, 128, 128),
    "orange": (255, 165, 0), "purple": (128, 0, 128), "darkBlue": (0, 0, 139), "darkRed": (139, 0, 0),
    "darkGreen": (0, 100, 0), "lightGray": (211, 211, 211), "ltGray": (211, 211, 211),
    "dkGray": (169, 169, 169), "navy": (0, 0, 128), "cyan": (0, 255, 255), "magenta": (255, 0, 255),
}


class Transform:
    """Maps EMU coordinates of a shape tree to pixels: px = offset + scale * emu, then the turns
    of the groups the tree lies in (innermost first): each (cx, cy, rotation, flip_h, flip_v)
    flips and rotates what it holds about the group's centre (cx, cy), in pixels."""

    def __init__(self, ox, oy, kx, ky, turns=()):
        self.ox, self.oy, self.kx, self.ky = ox, oy, kx, ky
        self.turns = tuple(turns)

    def point(self, x, y):
        return self.ox + self.kx * x, self.oy + self.ky * y

    def box(self, left, top, width, height):
        x0 = round(self.ox + self.kx * left)
        y0 = round(self.oy + self.ky * top)
        x1 = round(self.ox + self.kx * (left + width))
        y1 = round(self.oy + self.ky * (top + height))
        return x0, y0, x1, y1

    def into_group(self, xfrm):
        """The transform of a group's children, from the group's xfrm (off, ext, chOff, chExt);
        this transform itself when there is no xfrm or it lacks one of them."""
        off, ext = child(xfrm, "off"), child(xfrm, "ext")
        ch_off, ch_ext = child(xfrm, "chOff"), child(xfrm, "chExt")
        if off is None or ext is None or ch_off is None or ch_ext is None:
            return self
        cx, cy = int(ch_ext.get("cx")), int(ch_ext.get("cy"))
        width, height = int(ext.get("cx")), int(ext.get("cy"))
        fx = width / cx if cx else 1.0
        fy = height / cy if cy else 1.0
        ox = self.ox + self.kx * (int(off.get("x")) - int(ch_off.get("x")) * fx)
        oy = self.oy + self.ky * (int(off.get("y")) - int(ch_off.get("y")) * fy)
        turns = self.turns
        rotation = _rotation(xfrm)
        flip_h, flip_v = _flips(xfrm)
        if rotation or flip_h or flip_v:
            centre = self.point(int(off.get("x")) + width / 2, int(off.get("y")) + height / 2)
            turns = ((*centre, rotation, flip_h, flip_v),) + turns
        return Transform(ox, oy, self.kx * fx, self.ky * fy, turns)

    def turned(self, place):
        """The Placement ``place`` after the turns of the groups it lies in."""
        for gx, gy, rotation, flip_h, flip_v in self.turns:
            x0, y0, x1, y1 = place.box
            cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
            turn, own_h, own_v = place.rotation, place.flip_h, place.flip_v
            if flip_h:
                cx, own_h, turn = 2 * gx - cx, not own_h, -turn
            if flip_v:
                cy, own_v, turn = 2 * gy - cy, not own_v, -turn
            if rotation:
                angle = math.radians(rotation)
                cos, sin, dx, dy = math.cos(angle), math.sin(angle), cx - gx, cy - gy
                cx, cy = gx + dx * cos - dy * sin, gy + dx * sin + dy * cos
            w, h = x1 - x0, y1 - y0
            left, top = round(cx - w / 2), round(cy - h / 2)
            place = Placement((left, top, left + w, top + h), (turn + rotation) % 360, own_h, own_v)
        return place


class Placement:
    """Where a shape lands: its pixel box and its rotation and flips."""

    def __init__(self, box, rotation=0.0, flip_h=False, flip_v=False):
        self.box = box
        self.rotation = rotation
        self.flip_h = flip_h
        self.flip_v = flip_v

    @property
    def width(self):
        return self.box[2] - self.box[0]

    @property
    def height(self):
        return self.box[3] - self.box[1]

    def points(self, local_points):
        """Pixel points of points given relative to the box's top-left corner (unrotated)."""
        x0, y0, x1, y1 = self.box
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        angle = math.radians(self.rotation)
        cos, sin = math.cos(angle), math.sin(angle)
        # Pillow fills the pixels on a polygon's far edges too: a box x0..x1 covers x0..x1-1.
        sx = (x1 - x0 - 1) / (x1 - x0) if x1 - x0 > 1 else 1.0
        sy = (y1 - y0 - 1) / (y1 - y0) if y1 - y0 > 1 else 1.0
        cx, cy = x0 + (x1 - x0 - 1) / 2 if x1 - x0 > 1 else cx, y0 + (y1 - y0 - 1) / 2 if y1 - y0 > 1 else cy
        out = []
        for px, py in local_points:
            x, y = x0 + px * sx, y0 + py * sy
            if self.flip_h:
                x = 2 * cx - x
            if self.flip_v:
                y = 2 * cy - y
            if angle:
                dx, dy = x - cx, y - cy
                x, y = cx + dx * cos - dy * sin, cy + dx * sin + dy * cos
            out.append((x, y))
        return out


def xfrm_of(element):
    """The a:xfrm of a shape element (in spPr, grpSpPr or a graphic frame's own xfrm), or None."""
    for holder in ("spPr", "grpSpPr"):
        xfrm = path(element, holder, "xfrm")
        if xfrm is not None:
            return xfrm
    return child(element, "xfrm")


def placement(xfrm, transform):
    """The Placement of an xfrm under a transform, or None when there is no xfrm or it has no offset and size."""
    off, ext = child(xfrm, "off"), child(xfrm, "ext")
    if off is None or ext is None:
        return None
    try:
        box = transform.box(int(off.get("x")), int(off.get("y")), int(ext.get("cx")), int(ext.get("cy")))
        rotation = _rotation(xfrm)
    except (TypeError, ValueError):
        return None
    return transform.turned(Placement(box, rotation, *_flips(xfrm)))


def _rotation(xfrm):
    return int(xfrm.get("rot", "0")) / 60000


def _flips(xfrm):
    return xfrm.get("flipH") in ("1", "true"), xfrm.get("flipV") in ("1", "true")


class Scope:
    """Where a shape tree lives: its package part (for relationships and pictures), the layers
    its placeholders inherit from (layout, master), and the deck-wide text defaults."""

    def __init__(self, part, bases=(), master=None, default_text_style=None):
        self.part = part
        self.bases = list(bases)  # cSld-owning elements, nearest first
        self.master = master  # the master's element, for its text styles
        self.default_text_style = default_text_style

    def related_blob(self, rid):
        """The bytes of the part a relationship id names, or None."""
        part = self.related_part(rid) if rid else None
        return part.blob if part is not None else None

    def related_part(self, rid):
        """The part a relationship id names, or None."""
        try:
            return self.part.related_part(rid)
        except (KeyError, AttributeError):
            return None

    def with_part(self, part):
        return Scope(part, self.bases, self.master, self.default_text_style)


_INVARIANT_PLURALS = {"SmartArt", "ink"}


class OutOfTime(Exception):
    """The slide's drawing ran past its time limit."""


class Canvas:
    """The image being drawn, with the theme, the pixel scale, and a tally of what was left out."""

    def __init__(self, image, theme, px_per_emu, deadline=None):
        self.image = image
        self.draw = ImageDraw.Draw(image)
        self.theme = theme
        self.px_per_emu = px_per_emu
        self.deadline = deadline  # time.monotonic() by which the slide's drawing must end, or None
        self.group_fill = None  # the fill of the group being drawn, for children with grpFill
        self.pictures = None  # a picture_cache.PictureCache kept across slides, or None
        self._left_out = Counter()
        self._details = {}
        self._causes = {}

    def check_time(self):
        """Raise OutOfTime once the deadline has passed; long drawing steps call it as they go."""
        if self.deadline is not None and time.monotonic() > self.deadline:
            raise OutOfTime

    def leave_out(self, noun, how, detail=None, cause=Cause.NOT_DRAWN):
        """Note one shape that was not drawn (fully): e.g. ("SmartArt", "drawn as a box").
        ``how`` may be a (singular, plural) pair when the phrase depends on the count;
        ``cause`` says why (a ``leftout.Cause``)."""
        key = (noun, how)
        self._left_out[key] += 1
        self._causes.setdefault(key, cause)
        if detail:
            self._details.setdefault(key, [])
            if detail not in self._details[key]:
                self._details[key].append(detail)

    def left_out(self):
        """(kind, phrase) per kind left out: phrases like '1 SmartArt drawn as a box'."""
        phrases = []
        for (noun, how), count in self._left_out.items():
            shown = noun if count == 1 or noun in _INVARIANT_PLURALS else noun + "s"
            said = how if isinstance(how, str) else how[0] if count == 1 else how[1]
            phrase = f"{count} {shown} {said}"
            details = self._details.get((noun, how))
            if details:
                phrase += f" ({', '.join(details)})"
            phrases.append(((noun, how), phrase))
        return phrases

    def left_out_records(self):
        """What was left out, as ``leftout.LeftOut`` records (one per kind and way)."""
        return tuple(LeftOut(key[0], phrase, self._causes[key]) for key, phrase in self.left_out())
