"""Fills and outlines: reading them from DrawingML and painting them onto the canvas."""

import copy
import io
import math

from PIL import Image, ImageChops, ImageDraw, ImageOps

from pptstandin.builtin.canvas import Scope
from pptstandin.builtin.ooxml.colours import first_colour
from pptstandin.builtin.ooxml.xml import child, children, local, path, r_id
from pptstandin.builtin.paint import patterns
from pptstandin.builtin.paint.arrowheads import draw_end, end_of, trimmed
from pptstandin.builtin.paint.gradients import gradient_image, gradient_opacity, positions
from pptstandin.builtin.paint.pictures import source_cropped

# Outline width when a line comes from the theme without a width of its own, in EMU.
STYLE_LINE_EMU = 12700
_FILL_TAGS = ("noFill", "solidFill", "gradFill", "pattFill", "blipFill", "grpFill")
_DASHES = {  # dash and gap lengths in line widths
    "dash": (4, 3), "sysDash": (3, 1), "dot": (1, 1), "sysDot": (1, 1), "lgDash": (8, 3),
    "dashDot": (4, 3, 1, 3), "sysDashDot": (3, 1, 1, 1), "lgDashDot": (8, 3, 1, 3),
    "lgDashDotDot": (8, 3, 1, 3, 1, 3), "sysDashDotDot": (3, 1, 1, 1, 1, 1),
}


class Fill:
    """A resolved fill: kind "solid" (rgb), "gradient" (stops, angle, radial), "pattern" (pattern)
    or "picture" (image)."""

    def __init__(self, kind, rgb=None, stops=None, angle=0.0, radial=False, image=None, alpha=1.0):
        self.kind = kind
        self.alpha = alpha  # opacity, 0..1
        self.rgb = rgb
        self.stops = stops
        self.stop_opacity = None  # per stop, 0..1 (None: all opaque)
        self.angle = angle
        self.radial = radial
        self.path = "circle"  # of a radial (path) gradient: circle, rect or shape
        self.focus = (0.5, 0.5, 0.5, 0.5)  # its fill-to rectangle: l, t, r, b insets of the box
        self.image = image
        self.tile = None  # of a picture fill: (scale x, scale y, offset x, offset y in EMU, alignment, flip)
        self.stretch = (0.0, 0.0, 0.0, 0.0)  # of a stretched one: l, t, r, b insets of the box it fills
        self.overlay = None  # (Fill, blend mode) laid over this fill (an effectLst's a:fillOverlay)
        self.pattern = None  # of a pattern fill: (preset name, foreground, background, their opacities)
        self.turns = True  # of a gradient: whether it turns and mirrors with its shape
        self.scaled = False  # of a linear gradient: whether its angle is taken in the box stretched to a square

    @property
    def average(self):
        """One colour standing for the fill (for outlines of pictures, table text contrast...)."""
        if self.kind == "solid":
            return self.rgb
        if self.kind == "gradient":
            count = len(self.stops)
            return tuple(round(sum(s[1][i] for s in self.stops) / count) for i in range(3))
        if self.kind == "pattern":
            name, fg, bg = self.pattern[:3]
            part = patterns.share(name)
            return tuple(round(f * part + b * (1 - part)) for f, b in zip(fg, bg))
        return (128, 128, 128)


class Line:
    def __init__(self, rgb, width_px, dash=None, head=None, tail=None, alpha=1.0):
        self.rgb = rgb
        self.width = width_px
        self.dash = dash
        self.head = head
        self.tail = tail
        self.alpha = alpha  # opacity, 0..1


def fill_of(canvas, element, scope=None, placeholder=None, style=None):
    """The Fill a fill-holding element (spPr, tcPr, bgPr, a style entry) gives, None for no fill,
    or ``...`` (Ellipsis) when it holds no fill element at all. A gradient without stops takes
    those of the shape's ``style`` (its theme fill), as office applications draw it."""
    if element is None:
        return ...
    for item in element:
        if not isinstance(item.tag, str):
            continue
        name = local(item)
        if name not in _FILL_TAGS:
            continue
        if name == "noFill":
            return None
        if name == "grpFill":
            return canvas.group_fill
        if name == "solidFill":
            colour = first_colour(item)
            rgb = canvas.theme.colour(colour, placeholder)
            return Fill("solid", rgb, alpha=opacity(colour)) if rgb else None
        if name == "gradFill":
            stops = []
            for stop in children(child(item, "gsLst"), "gs"):
                colour = first_colour(stop)
                rgb = canvas.theme.colour(colour, placeholder)
                if rgb:
                    stops.append((int(stop.get("pos", "0")) / 100000, rgb, opacity(colour)))
            lin = child(item, "lin")
            angle = int(lin.get("ang", "0")) / 60000 if lin is not None else 90.0
            shape_path = child(item, "path")
            if not stops:
                borrowed = style_fill(canvas, style, scope) if style is not None else None
                if borrowed is None or borrowed.kind != "gradient":
                    return borrowed
                opacities = borrowed.stop_opacity or [1.0] * len(borrowed.stops)
                stops = [(p, rgb, a) for (p, rgb), a in zip(borrowed.stops, opacities)]
            stops.sort(key=lambda s: s[0])
            fill = Fill("gradient", stops=[s[:2] for s in stops], angle=angle, radial=shape_path is not None)
            fill.turns = item.get("rotWithShape", "1") not in ("0", "false")
            fill.scaled = lin is not None and lin.get("scaled") in ("1", "true")
            fill.stop_opacity = [s[2] for s in stops]
            if shape_path is not None:
                fill.path = shape_path.get("path", "circle")
                to_rect = child(shape_path, "fillToRect")
                if to_rect is not None:
                    fill.focus = tuple(_fraction(to_rect, key) for key in ("l", "t", "r", "b"))
            return fill
        if name == "pattFill":
            fg_colour, bg_colour = first_colour(child(item, "fgClr")), first_colour(child(item, "bgClr"))
            fg = canvas.theme.colour(fg_colour, placeholder) or (0, 0, 0)
            bg = canvas.theme.colour(bg_colour, placeholder) or (255, 255, 255)
            fill = Fill("pattern", bg)
            fill.pattern = (item.get("prst", "pct5"), fg, bg, opacity(fg_colour), opacity(bg_colour))
            fill.rgb = fill.average  # what reads one colour gets the mix
            return fill
        if name == "blipFill":
            image = blip_image(scope, item, lambda colour: canvas.theme.colour(colour, placeholder))
            if image is None:
                return None
            fill = Fill("picture", image=image)
            fill_rect = path(item, "stretch", "fillRect")
            if fill_rect is not None:
                fill.stretch = tuple(_fraction(fill_rect, key) for key in ("l", "t", "r", "b"))
            tile = child(item, "tile")
            if tile is not None and child(item, "stretch") is None:
                fill.tile = (_fraction(tile, "sx", 1.0), _fraction(tile, "sy", 1.0), _number(tile, "tx"),
                             _number(tile, "ty"), tile.get("algn", "tl"), tile.get("flip", "none"))
            return fill
    return ...


def _number(element, key, default=0):
    try:
        return int(element.get(key, default))
    except ValueError:
        return default


def _fraction(element, key, default=0.0):
    """An attribute in thousandths of a percent (100000 = 1) as a fraction."""
    return _number(element, key, round(default * 100000)) / 100000


def opacity(element):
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


def blip_image(scope, blip_fill, colour_of=None):
    """The picture of a blipFill as an RGBA image with its source rectangle applied, or None.
    With ``colour_of`` (a colour element to RGB), its blip's colour effects apply: duotone
    (theme textures take the theme's colours that way), greyscale, brightness and contrast..."""
    blip = child(blip_fill, "blip")
    data = scope.related_blob(r_id(blip)) if scope is not None else None
    if not data:
        return None
    try:
        with Image.open(io.BytesIO(data)) as source:
            source.load()
            picture = source.convert("RGBA")
    except Exception:  # EMF/WMF/SVG and damaged images cannot be decoded
        return None
    if colour_of is not None:
        picture = _recoloured(picture, blip, colour_of)
    see_through = opacity(blip)
    if see_through < 1.0:
        picture.putalpha(picture.getchannel("A").point(lambda a: round(a * see_through)))
    return source_cropped(picture, blip_fill)


def _recoloured(picture, blip, colour_of):
    """The picture with its blip's colour effects, in their order: a:duotone (dark to light
    between two colours), a:grayscl, a:biLevel (black and white at a threshold), a:lum
    (brightness and contrast) and a:clrChange (one colour replaced, often by a see-through one)."""
    for effect in blip:
        if not isinstance(effect.tag, str):
            continue
        name = local(effect)
        if name not in ("duotone", "grayscl", "biLevel", "lum", "clrChange"):
            continue
        alpha = picture.getchannel("A")
        if name == "duotone":
            colours = [colour_of(item) for item in effect if isinstance(item.tag, str) and local(item).endswith("Clr")]
            if len(colours) == 2 and None not in colours:
                picture = ImageOps.colorize(picture.convert("L"), colours[0], colours[1]).convert("RGBA")
        elif name == "grayscl":
            picture = picture.convert("L").convert("RGBA")
        elif name == "biLevel":
            threshold = max(0, min(256, round(_fraction(effect, "thresh", 0.5) * 255)))
            picture = picture.convert("L").point([0] * threshold + [255] * (256 - threshold)).convert("RGBA")
        elif name == "lum":
            picture = _lightened(picture, _fraction(effect, "bright"), _fraction(effect, "contrast"))
        elif name == "clrChange":
            picture = _colour_changed(picture, effect, colour_of)
            continue
        picture.putalpha(alpha)
    return picture


def _lightened(picture, bright, contrast):
    """Contrast (-1..1: towards mid grey .. away from it), then brightness (-1..1: towards black
    .. towards white) applied to each channel."""
    if not bright and not contrast:
        return picture
    steep = 1 + contrast if contrast <= 0 else 1 / max(0.01, 1 - contrast)
    table = []
    for value in range(256):
        v = min(1.0, max(0.0, 0.5 + (value / 255 - 0.5) * steep))
        v = v + (1 - v) * bright if bright >= 0 else v * (1 + bright)
        table.append(round(min(1.0, max(0.0, v)) * 255))
    return picture.point(table * 3 + list(range(256)))


def _colour_changed(picture, change, colour_of):
    """The picture with the pixels of a:clrChange's "from" colour (give or take a little) in its
    "to" colour and opacity."""
    source, target = path(change, "clrFrom"), path(change, "clrTo")
    rgb_from, rgb_to = colour_of(first_colour(source)), colour_of(first_colour(target))
    if rgb_from is None or rgb_to is None:
        return picture
    near = Image.new("L", picture.size, 0)
    for channel, wanted in zip(picture.convert("RGB").split(), rgb_from):
        near = ImageChops.lighter(near, channel.point(lambda v, wanted=wanted: 0 if abs(v - wanted) <= 8 else 255))
    matching = near.point(lambda v: 255 - v)
    to_alpha = round(255 * opacity(first_colour(target)))
    changed = Image.new("RGBA", picture.size, (*rgb_to, to_alpha))
    return Image.composite(changed, picture, matching)


def style_fill(canvas, style, scope=None):
    """The fill a shape's style reference (p:style/a:fillRef) picks from the theme, or None."""
    return ref_fill(canvas, child(style, "fillRef"), scope)


def ref_fill(canvas, ref, scope=None):
    """The fill a theme reference (a:fillRef, p:bgRef: idx and colour) picks, or None."""
    if ref is None:
        return None
    idx = int(ref.get("idx", "0"))
    placeholder = canvas.theme.colour(first_colour(ref))
    if 1 <= idx <= len(canvas.theme.fill_styles):
        entry = canvas.theme.fill_styles[idx - 1]
    elif 1001 <= idx < 1001 + len(canvas.theme.bg_fill_styles):
        entry = canvas.theme.bg_fill_styles[idx - 1001]
    else:
        return Fill("solid", placeholder) if idx and placeholder else None
    # a theme's picture fills name their pictures through the theme part's relationships
    if canvas.theme.part is not None:
        scope = Scope(canvas.theme.part)
    found = fill_of(canvas, [entry], scope, placeholder)
    return None if found is ... else found


def line_of(canvas, sources, style, px_per_emu, lines=()):
    """The Line of a shape: the first a:ln among ``sources`` (spPr elements, nearest first) that
    says something, else the style's line reference; None for no outline. ``lines`` gives
    line elements (a:ln, a:lnB, ...) directly instead."""
    width_emu = None
    colour = ...
    alpha = 1.0
    dash = head = tail = None
    ref = child(style, "lnRef")
    own = len(lines) + 1  # the shape's own style comes after its own spPr, before inherited ones
    for index, ln in enumerate(list(lines) + [child(sp_pr, "ln") for sp_pr in sources]):
        if index == own and colour is ... and _says_something(ref):
            colour, alpha = canvas.theme.colour(first_colour(ref)), opacity(first_colour(ref))
        if ln is None:
            continue
        if width_emu is None and ln.get("w"):
            width_emu = int(ln.get("w"))
        if colour is ...:
            for item in ln:
                if not isinstance(item.tag, str):
                    continue
                name = local(item)
                if name == "noFill":
                    colour = None
                elif name in ("solidFill", "gradFill", "pattFill"):
                    found = fill_of(canvas, [item])
                    colour = found.average if found not in (None, ...) else None
                    alpha = found.alpha if found not in (None, ...) else 1.0
        dash_el = child(ln, "prstDash")
        if dash is None and dash_el is not None:
            dash = _DASHES.get(dash_el.get("val"))
        head = head or end_of(child(ln, "headEnd"))
        tail = tail or end_of(child(ln, "tailEnd"))
    if _says_something(ref) and (colour is ... or width_emu is None):
        idx = int(ref.get("idx"))
        if colour is ...:
            colour, alpha = canvas.theme.colour(first_colour(ref)), opacity(first_colour(ref))
        if width_emu is None and 1 <= idx <= len(canvas.theme.line_styles):
            theme_w = canvas.theme.line_styles[idx - 1].get("w")
            width_emu = int(theme_w) if theme_w else None
    if colour is ... or colour is None:
        return None
    width = max(1, round((width_emu if width_emu is not None else STYLE_LINE_EMU) * px_per_emu))
    return Line(colour, width, dash, head, tail, alpha) if alpha > 0 else None


def paint_polygon(canvas, points, fill):
    """Fill a closed polygon of pixel points with a Fill (slanted and curved edges smoothed)."""
    paint_polygons(canvas, [points], fill)


def paint_polygons(canvas, polygons, fill):
    """Fill polygons of pixel points together with a Fill by the even-odd rule: where they
    overlap an odd number of times is inside, so an inner polygon leaves a hole."""
    polygons = [points for points in polygons if len(points) >= 3]
    if fill is None or not polygons:
        return
    xs = [p[0] for points in polygons for p in points]
    ys = [p[1] for points in polygons for p in points]
    x0, y0 = math.floor(min(xs)), math.floor(min(ys))
    x1, y1 = math.ceil(max(xs)), math.ceil(max(ys))
    w, h = x1 - x0 + 1, y1 - y0 + 1
    if w <= 0 or h <= 0:
        return
    mask = coverage(polygons[0], x0, y0, w, h, polygons[1:])
    if fill.kind == "solid" and fill.overlay is None:
        if fill.alpha < 1.0:
            mask = mask.point(lambda a: round(a * fill.alpha))
        canvas.image.paste(fill.rgb, (x0, y0, x0 + w, y0 + h), mask)
        return
    patch, alpha = _patch(canvas, fill, w, h)
    alpha = _times(alpha, fill.alpha, (w, h))
    if fill.overlay is not None:
        patch, alpha = _overlaid(canvas, patch, alpha, *fill.overlay)
    if alpha is not None:
        mask = ImageChops.multiply(mask, alpha)
    canvas.image.paste(patch, (x0, y0), mask)


def _times(alpha, factor, size):
    """An opacity (L image, None when opaque) times a factor 0..1."""
    if factor >= 1.0:
        return alpha
    alpha = Image.new("L", size, 255) if alpha is None else alpha
    return alpha.point(lambda a: round(a * factor))


def _patch(canvas, fill, w, h):
    """An RGB w x h image of a fill, and its opacity (an L image, None when opaque)."""
    if fill.kind == "solid":
        return Image.new("RGB", (w, h), fill.rgb), None
    if fill.kind == "gradient":
        ramp = positions(fill, w, h)
        return gradient_image(fill, w, h, ramp), gradient_opacity(fill, w, h, ramp)
    if fill.kind == "pattern":
        name, fg, bg, fg_alpha, bg_alpha = fill.pattern
        mask = patterns.pattern_mask(name, w, h, canvas.px_per_emu)
        patch = Image.composite(Image.new("RGB", (w, h), fg), Image.new("RGB", (w, h), bg), mask)
        if fg_alpha >= 1.0 and bg_alpha >= 1.0:
            return patch, None
        alpha = Image.composite(Image.new("L", (w, h), round(255 * fg_alpha)),
                                Image.new("L", (w, h), round(255 * bg_alpha)), mask)
        return patch, alpha
    patch = tiled(fill, w, h, canvas.px_per_emu) if fill.tile else stretched(fill, w, h)
    alpha = patch.getchannel("A")
    return patch.convert("RGB"), (alpha if alpha.getextrema() != (255, 255) else None)


_BLENDS = {"mult": ImageChops.multiply, "screen": ImageChops.screen, "darken": ImageChops.darker,
           "lighten": ImageChops.lighter}


def _overlaid(canvas, patch, alpha, overlay, blend):
    """A fill's patch and opacity with another fill laid over it in a blend mode ("over" covers
    it), composited as usual: where the fill below is see-through the overlay shows as it is,
    and the opacities add up (an opaque overlay makes the fill opaque)."""
    top, top_alpha = _patch(canvas, overlay, *patch.size)
    top_alpha = _times(top_alpha, overlay.alpha, patch.size)
    blended = _BLENDS.get(blend, lambda _below, above: above)(patch, top)
    if alpha is not None:
        blended = Image.composite(blended, top, alpha)
    if top_alpha is None:
        return blended, None
    if alpha is None:
        return Image.composite(blended, patch, top_alpha), None
    return Image.composite(blended, patch, top_alpha), ImageChops.screen(alpha, top_alpha)


# Polygons up to this many pixels are drawn four times finer and scaled down (smooth edges).
_SMOOTH_AREA = 1_000_000


def coverage(points, x0, y0, w, h, others=()):
    """An L mask (w x h, origin x0, y0) of the polygon: 255 inside, partial along slanted edges.
    Further polygons (``others``) are combined with it by the even-odd rule."""
    rectangle = not others and len(points) == 4 and len({round(x, 3) for x, _ in points}) == 2 and len(
        {round(y, 3) for _, y in points}) == 2
    factor = 1 if rectangle else _fineness(w, h)
    mask = Image.new("L", (w * factor, h * factor), 0)
    ImageDraw.Draw(mask).polygon(_on_fine_grid(points, x0, y0, factor), fill=255)
    for other in others:
        layer = Image.new("L", mask.size, 0)
        ImageDraw.Draw(layer).polygon(_on_fine_grid(other, x0, y0, factor), fill=255)
        mask = ImageChops.difference(mask, layer)  # on masks of 0 and 255: exclusive or
    return mask.reduce(factor) if factor > 1 else mask


def _fineness(w, h):
    """How many times finer a w x h patch with slanted edges is drawn before it is scaled down."""
    return 4 if w * h <= _SMOOTH_AREA else 2 if w * h <= 4 * _SMOOTH_AREA else 1


def _on_fine_grid(points, x0, y0, factor):
    """Pixel points moved to a grid ``factor`` times finer whose origin is (x0, y0)."""
    shift = (factor - 1) / 2  # pixel centres of the fine grid line up with the coarse one's
    return [((x - x0) * factor + shift, (y - y0) * factor + shift) for x, y in points]


def paint_box(canvas, box, fill):
    """Fill the pixels x0..x1-1, y0..y1-1 of a box."""
    x0, y0, x1, y1 = box
    if x1 <= x0 or y1 <= y0:
        return
    x1, y1 = x1 - 1, y1 - 1
    paint_polygon(canvas, [(x0, y0), (x1, y0), (x1, y1), (x0, y1)], fill)


def stretched(fill, width, height):
    """An RGBA width x height patch of a picture fill's picture stretched over the box less the
    fill rectangle's insets (negative insets: the picture reaches beyond the box and is cut)."""
    left, top, right, bottom = fill.stretch
    if not any(fill.stretch):
        return fill.image.resize((width, height), Image.Resampling.LANCZOS)
    tw, th = width * (1 - left - right), height * (1 - top - bottom)
    if tw <= 0 or th <= 0:
        return Image.new("RGBA", (width, height))
    ox, oy = left * width, top * height  # where the picture's corner lands in the patch
    kx, ky = fill.image.width / tw, fill.image.height / th  # picture pixels per patch pixel
    # the part of the patch the picture covers, and the part of the picture that lands there
    dx0, dy0 = max(0, round(ox)), max(0, round(oy))
    dx1, dy1 = min(width, round(ox + tw)), min(height, round(oy + th))
    patch = Image.new("RGBA", (width, height))
    if dx1 > dx0 and dy1 > dy0:
        # the pixel edges are rounded, the fill rectangle's are not: keep the source box on the picture
        pw, ph = fill.image.size
        box = (max(0.0, (dx0 - ox) * kx), max(0.0, (dy0 - oy) * ky),
               min(pw, (dx1 - ox) * kx), min(ph, (dy1 - oy) * ky))
        patch.paste(fill.image.resize((dx1 - dx0, dy1 - dy0), Image.Resampling.LANCZOS, box=box), (dx0, dy0))
    return patch


def tiled(fill, width, height, px_per_emu):
    """An RGBA width x height patch of a picture fill's picture repeated at its own size (96 dpi
    unless it says otherwise) times the tile's scale, the grid placed by the tile's alignment
    and offset."""
    picture = fill.image
    sx, sy, tx, ty, align, flip = fill.tile
    dpi = picture.info.get("dpi") or (96, 96)
    tw = max(1, round(picture.width * 914400 / max(1, dpi[0]) * abs(sx) * px_per_emu))
    th = max(1, round(picture.height * 914400 / max(1, dpi[1]) * abs(sy) * px_per_emu))
    tile = picture.resize((tw, th), Image.Resampling.LANCZOS)
    horizontal = "l" if align in ("tl", "l", "bl") else "r" if align in ("tr", "r", "br") else "ctr"
    vertical = "t" if align in ("tl", "t", "tr") else "b" if align in ("bl", "b", "br") else "ctr"
    x = round(tx * px_per_emu) + {"l": 0, "ctr": (width - tw) // 2, "r": width - tw}[horizontal]
    y = round(ty * px_per_emu) + {"t": 0, "ctr": (height - th) // 2, "b": height - th}[vertical]
    tile, tw, th = _mirrored_block(tile, flip)
    x, y = x % tw - tw, y % th - th  # the grid's first tile starts at or left of / above the patch
    row = Image.new("RGBA", (width - x, th))
    for left in range(0, width - x, tw):
        row.paste(tile, (left, 0))
    patch = Image.new("RGBA", (width, height))
    for top in range(y, height, th):
        patch.paste(row, (x, top))
    return patch


def _mirrored_block(tile, flip):
    """(block, width, height): the tile, and beside or below it its mirror image when the tiles
    flip ("x", "y", "xy"): every other tile is mirrored, so the block repeats instead."""
    tw, th = tile.size
    across, down = flip in ("x", "xy"), flip in ("y", "xy")
    if not across and not down:
        return tile, tw, th
    block = Image.new("RGBA", (tw * (2 if across else 1), th * (2 if down else 1)))
    block.paste(tile, (0, 0))
    if across:
        block.paste(ImageOps.mirror(tile), (tw, 0))
    if down:
        block.paste(ImageOps.flip(tile), (0, th))
    if across and down:
        block.paste(ImageOps.flip(ImageOps.mirror(tile)), (tw, th))
    return block, block.width, block.height


def stroke(canvas, points, line, closed=False):
    """Draw a polyline (closed: a polygon outline) with a Line's colour, opacity, width, dashes
    and arrowheads; slanted lines get smooth edges like fills do."""
    if line is None or len(points) < 2:
        return
    if closed:
        points = list(points) + [points[0]]
    pad = max(4, line.width * 3) + line.width
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    x0, y0 = math.floor(min(xs) - pad), math.floor(min(ys) - pad)
    w, h = math.ceil(max(xs) + pad) - x0 + 1, math.ceil(max(ys) + pad) - y0 + 1
    level = all(abs(xa - xb) < 1e-6 or abs(ya - yb) < 1e-6 for (xa, ya), (xb, yb) in zip(points, points[1:]))
    factor = 1 if level else _fineness(w, h)
    if factor == 1 and line.alpha >= 1.0:
        _stroke_with(canvas.draw, points, line, closed, line.rgb, 1)
        return
    mask = Image.new("L", (w * factor, h * factor), 0)
    _stroke_with(ImageDraw.Draw(mask), _on_fine_grid(points, x0, y0, factor), line, closed, 255, factor)
    if factor > 1:
        mask = mask.reduce(factor)
    canvas.image.paste(line.rgb, (x0, y0, x0 + w, y0 + h), _times(mask, line.alpha, mask.size))


def _stroke_with(pen, points, line, closed, ink, scale):
    width = line.width * scale
    if not closed and (line.head or line.tail):
        ends = points
        points = trimmed(points, line.head, line.tail, width)
    if line.dash:
        for segment in _dashed(points, [d * width for d in line.dash]):
            pen.line(segment, fill=ink, width=width)
    else:
        pen.line(points, fill=ink, width=width, joint="curve" if len(points) > 2 else None)
    if not closed:
        if line.tail:
            draw_end(pen, ends, line.tail, width, ink, at_start=False)
        if line.head:
            draw_end(pen, ends, line.head, width, ink, at_start=True)


def _dashed(points, pattern):
    segments, current = [], [points[0]]
    index, left, on = 0, pattern[0], True
    for (xa, ya), (xb, yb) in zip(points, points[1:]):
        length = math.hypot(xb - xa, yb - ya)
        done = 0.0
        while length - done > left:
            done += left
            t = done / length
            point = (xa + (xb - xa) * t, ya + (yb - ya) * t)
            if on:
                current.append(point)
                segments.append(current)
            current = [point]
            on = not on
            index = (index + 1) % len(pattern)
            left = max(1.0, pattern[index])
        left -= length - done
        current.append((xb, yb))
    if on and len(current) > 1:
        segments.append(current)
    return segments


def solid(rgb):
    return Fill("solid", rgb) if rgb else None


def _says_something(ref):
    """Whether a style reference (a:fillRef, a:lnRef) picks something: idx 0 leaves it to others."""
    return ref is not None and ref.get("idx", "0") not in ("0", "")


def element_fill(canvas, sources, style, scope):
    """The fill of a shape: its own spPr's (``sources[0]``), else its own style's fill reference,
    else the first fill among the spPr elements it inherits (``sources[1:]``, nearest first);
    None for no fill. So a placeholder's own style is not lost to its master's "no fill"."""
    found = ...
    for index, sp_pr in enumerate(sources):
        if index == 1 and _says_something(child(style, "fillRef")):
            found = style_fill(canvas, style, scope)
            break
        found = fill_of(canvas, sp_pr, scope, style=style)
        if found is not ...:
            break
    if found is ...:
        found = style_fill(canvas, style, scope)
    return _with_overlay(canvas, found, sources, scope)


def _with_overlay(canvas, fill, sources, scope):
    """The fill with the fill overlay (a:effectLst/a:fillOverlay) of the nearest spPr that has
    an effect list laid over it."""
    if fill is None:
        return None
    for sp_pr in sources:
        effects = child(sp_pr, "effectLst")
        if effects is None:
            continue
        overlay = child(effects, "fillOverlay")
        if overlay is not None:
            over = fill_of(canvas, overlay, scope)
            if over not in (None, ...):
                fill = copy.copy(fill)
                fill.overlay = (over, overlay.get("blend", "over"))
        break
    return fill


__all__ = [
    "Fill", "Line", "fill_of", "blip_image", "style_fill", "ref_fill", "line_of", "paint_polygon", "paint_polygons",
    "paint_box",
    "gradient_image", "stroke", "solid", "element_fill",
]
