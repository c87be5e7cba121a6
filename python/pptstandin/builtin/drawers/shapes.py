"""Drawers of autoshapes and text boxes, connectors, pictures, groups, ink and alternate content."""

from __future__ import annotations

import math
from dataclasses import replace

from PIL import Image
from pptx.oxml.ns import qn

from pptstandin.builtin.canvas import Canvas, Scope
from pptstandin.builtin.drawers.registry import draw_tree, drawer
from pptstandin.builtin.geometry.outlines import shape_outline, silhouette
from pptstandin.builtin.geometry.paths import Subpath
from pptstandin.builtin.geometry.placement import Placement, Transform, placement
from pptstandin.builtin.geometry.textrects import text_placement, text_rect
from pptstandin.builtin.ooxml.colours import first_colour
from pptstandin.builtin.ooxml.effects import outer_shadow
from pptstandin.builtin.ooxml.fills import NO_FILL, Fill, GradientFill, PictureFill, SolidFill, element_fill, fill_of
from pptstandin.builtin.ooxml.lines import Line, line_of
from pptstandin.builtin.ooxml.xml import Element, child, children, local, path, placeholder_of, r_id, xfrm_of
from pptstandin.builtin.paint.effects import paint_shadow
from pptstandin.builtin.paint.fills import paint_polygons
from pptstandin.builtin.paint.metafile import is_metafile, metafile_picture
from pptstandin.builtin.paint.pasting import paste_picture
from pptstandin.builtin.paint.picture_cache import picture_key
from pptstandin.builtin.paint.pictures import stretched, tiled
from pptstandin.builtin.paint.strokes import stroke
from pptstandin.builtin.pixels import Point
from pptstandin.builtin.text.body import TextStyle, draw_text, uniform_style
from pptstandin.leftout import Cause

_TITLE_TYPES = ("title", "ctrTitle")
_R_LINK = qn("r:link")
# Vertical text runs turned clockwise by this much (degrees).
_VERTICAL_TURNS = {"vert": 90, "eaVert": 90, "mongolianVert": 90, "wordArtVertRtl": 90, "vert270": 270}
# A shaded path's fill is its shape's with black or white laid over it.
_SHADES = {"darken": SolidFill((0, 0, 0), alpha=0.4), "darkenLess": SolidFill((0, 0, 0), alpha=0.2),
           "lighten": SolidFill((255, 255, 255), alpha=0.4),
           "lightenLess": SolidFill((255, 255, 255), alpha=0.2)}
_OWN_TYPE_ON_MASTER = ("title", "body", "dt", "ftr", "sldNum")


def _master_type(ph_type: str) -> str:
    if ph_type in _TITLE_TYPES:
        return "title"
    return ph_type if ph_type in _OWN_TYPE_ON_MASTER else "body"


def inherited(element: Element, scope: Scope) -> list[Element]:
    """The placeholders a placeholder inherits from (layout's, master's), nearest first."""
    ph = placeholder_of(element)
    if ph is None:
        return []
    ph_type = ph.get("type", "obj")
    idx = ph.get("idx")
    found = []
    for base in scope.bases:
        tree = path(base, "cSld", "spTree")
        if tree is None:
            continue
        candidates = [(item, placeholder_of(item)) for item in tree.iter() if isinstance(item.tag, str)
                      and local(item) in ("sp", "pic", "graphicFrame") and placeholder_of(item) is not None]
        match = None
        if local(base) == "sldLayout" and idx is not None:
            match = next((item for item, p in candidates if p.get("idx") == idx), None)
        if match is None:
            wanted = ph_type if local(base) == "sldLayout" else _master_type(ph_type)
            match = next((item for item, p in candidates
                          if (p.get("type", "obj") if local(base) == "sldLayout"
                              else _master_type(p.get("type", "obj"))) == wanted), None)
        if match is not None:
            found.append(match)
            ph = placeholder_of(match)
            ph_type = ph.get("type", "obj")
            idx = ph.get("idx")
    return found


def text_style(canvas: Canvas, element: Element, scope: Scope, bases: list[Element]) -> TextStyle:
    """The TextStyle of a shape's text: its placeholder chain, or the deck's default text style."""
    lists = []
    bodies = []
    style = child(element, "style")
    font_ref = child(style, "fontRef")
    if font_ref is not None and first_colour(font_ref) is not None:
        lists.append(uniform_style(first_colour(font_ref)))
    for base in bases:
        body = child(base, "txBody")
        lists.append(child(body, "lstStyle"))
        bodies.append(child(body, "bodyPr"))
    ph = placeholder_of(element)
    styles = path(scope.master, "txStyles") if scope.master is not None else None
    if ph is not None and styles is not None:
        ph_type = _master_type(ph.get("type", "obj"))
        name = "titleStyle" if ph_type == "title" else "bodyStyle" if ph_type == "body" else "otherStyle"
        lists.append(child(styles, name))
    else:
        lists.append(scope.default_text_style)
    return TextStyle(lists, bodies, canvas.theme.text_colour)


def _sp_prs(element: Element, bases: list[Element]) -> list[Element | None]:
    return [child(element, "spPr")] + [child(base, "spPr") for base in bases]


def _first_xfrm(element: Element, bases: list[Element]) -> Element | None:
    for item in [element] + bases:
        xfrm = xfrm_of(item)
        if xfrm is not None and child(xfrm, "off") is not None:
            return xfrm
    return None


def _placed(element: Element, transform: Transform, scope: Scope) -> tuple[list[Element], Placement | None]:
    """The placeholders ``element`` inherits from, and where it lands (None: it has no place)."""
    bases = inherited(element, scope)
    xfrm = _first_xfrm(element, bases)
    return bases, placement(xfrm, transform)


@drawer("shape")
def draw_shape(canvas: Canvas, element: Element, transform: Transform, scope: Scope) -> None:
    bases, place = _placed(element, transform, scope)
    if place is None:
        return
    sp_prs = _sp_prs(element, bases)
    style = child(element, "style")
    fill = _turned(element_fill(canvas, sp_prs, style, scope), place)
    line = line_of(canvas, sp_prs, style, canvas.px_per_emu)
    if fill is not NO_FILL or line is not None:
        outline, unknown = shape_outline(sp_prs, place)
        if unknown:
            canvas.leave_out(
                "autoshape", ("drawn as its bounding rectangle", "drawn as their bounding rectangles"), unknown
            )
        if fill is not NO_FILL and fill.opaque:
            # (a see-through fill is drawn without its shadow: how much would show through it is left open)
            paint_shadow(canvas, silhouette(place, outline),
                         outer_shadow(canvas, sp_prs, style))
        paint_outline(canvas, place, outline, fill, line)
    # A SmartArt shape's text box (dsp:txXfrm) turns with the shape, and by its own rotation on top.
    tx_xfrm = child(element, "txXfrm")
    text_place = placement(tx_xfrm, transform)
    if text_place is None:
        text_place = text_placement(place, text_rect(sp_prs, place.width, place.height))
    else:
        text_place.rotation = (place.rotation + int(tx_xfrm.get("rot", "0")) / 60000) % 360
    tx_body = child(element, "txBody")
    if tx_body is None:
        return
    style = text_style(canvas, element, scope, bases)
    vertical = next((b.get("vert") for b in [child(tx_body, "bodyPr")] + style.bodies
                     if b is not None and b.get("vert")), "horz")
    turn = _VERTICAL_TURNS.get(vertical, 0)
    angle = (text_place.rotation + turn) % 360
    if not angle:
        draw_text(canvas, tx_body, text_place.box, style)
        return
    # Rotated text: drawn level on a clear layer (sides swapped for vertical text), then turned.
    w, h = text_place.width, text_place.height
    if w <= 0 or h <= 0:
        return
    if turn % 180:
        w, h = h, w
    layer = Canvas(Image.new("RGBA", (w, h), (0, 0, 0, 0)), canvas.theme, canvas.px_per_emu, canvas.deadline)
    draw_text(layer, tx_body, (0, 0, w, h), style)
    x0, y0, x1, y1 = text_place.box
    paste_turned(canvas.image, layer.image, angle, ((x0 + x1) / 2, (y0 + y1) / 2))


def paste_turned(target: Image.Image, layer: Image.Image, angle: float, centre: Point) -> None:
    """Paste an RGBA layer turned clockwise by ``angle`` degrees about its middle, which lands on
    ``centre``. Only the part of the layer that holds ink is turned: text layers are mostly clear."""
    ink = layer.getchannel("A").getbbox()
    if ink is None:
        return
    piece = layer.crop(ink)
    # where the piece's middle lies from the layer's, turned with it
    dx, dy = (ink[0] + ink[2] - layer.width) / 2, (ink[1] + ink[3] - layer.height) / 2
    theta = math.radians(angle)
    cx = centre[0] + dx * math.cos(theta) - dy * math.sin(theta)
    cy = centre[1] + dx * math.sin(theta) + dy * math.cos(theta)
    turned = piece.rotate(-angle, expand=True, resample=Image.Resampling.BICUBIC)  # quarter turns are exact
    target.paste(turned, (round(cx - turned.width / 2), round(cy - turned.height / 2)), turned)


def _turned(fill: Fill | None, place: Placement) -> Fill | None:
    """A linear gradient mirrored and turned with its shape, unless it keeps to the slide."""
    if not isinstance(fill, GradientFill) or fill.radial or not fill.turns:
        return fill
    angle = fill.angle
    if place.flip_h:
        angle = 180 - angle
    if place.flip_v:
        angle = -angle
    angle = (angle + place.rotation) % 360
    if angle == fill.angle % 360:
        return fill
    return replace(fill, angle=angle)


def paint_outline(
    canvas: Canvas, place: Placement, outline: list[Subpath], fill: Fill | None, line: Line | None
) -> None:
    """Fill and stroke a shape's subpaths in order; the subpaths of one path are filled together
    when the first of them comes, so its holes stay open."""
    groups: dict[int, list[list[Point]]] = {}
    for points, _, filled, _ in outline:
        if filled:
            groups.setdefault(filled, []).append(place.points(points))
    for points, closed, filled, stroked in outline:
        if filled in groups:
            polygons = groups.pop(filled)
            paint_polygons(canvas, polygons, fill)
            shade = _SHADES.get(getattr(filled, "shade", "norm"))
            if shade is not None and fill is not NO_FILL:
                paint_polygons(canvas, polygons, shade)
        if stroked:
            stroke(canvas, place.points(points), line, closed=closed)


@drawer("connector")
def draw_connector(canvas: Canvas, element: Element, transform: Transform, scope: Scope) -> None:
    place = placement(xfrm_of(element), transform)
    if place is None:
        return
    sp_prs = [child(element, "spPr")]
    line = line_of(canvas, sp_prs, child(element, "style"), canvas.px_per_emu)
    if line is None:
        return
    outline, unknown = shape_outline(sp_prs, place)
    if unknown:
        canvas.leave_out("connector", "drawn straight", unknown, Cause.SIMPLIFIED)
        outline = [Subpath([(0, 0), (place.width, place.height)], False, None, True)]
    for points, closed, _, _ in outline:
        stroke(canvas, place.points(points), line, closed=closed)


@drawer("picture")
def draw_picture(canvas: Canvas, element: Element, transform: Transform, scope: Scope) -> None:
    """A picture over its own fill (which shows where the picture is see-through, or where it
    has no image), under its outline."""
    bases, place = _placed(element, transform, scope)
    if place is None:
        return
    x0, y0, x1, y1 = place.box
    if x1 <= x0 or y1 <= y0:
        return
    sp_prs = _sp_prs(element, bases)
    style = child(element, "style")
    shadow = outer_shadow(canvas, sp_prs, style)
    fill = _turned(element_fill(canvas, sp_prs, style, scope), place)
    if fill is not NO_FILL:
        outline, _ = shape_outline(sp_prs, place)
        if fill.alpha >= 1.0:
            paint_shadow(canvas, silhouette(place, outline), shadow)
            shadow = None
        paint_outline(canvas, place, outline, fill, None)
    picture = _picture_image(canvas, element, scope, place)
    if picture is not None:
        paste_picture(canvas, picture, place, sp_prs, shadow)
    line = line_of(canvas, sp_prs, style, canvas.px_per_emu)
    if line is not None:
        outline, _ = shape_outline(sp_prs, place)
        for points, closed, _, _ in outline:
            stroke(canvas, place.points(points), line, closed=closed)


def _picture_image(canvas: Canvas, element: Element, scope: Scope, place: Placement) -> Image.Image | None:
    """A picture's image (RGBA) at its place's size, or None (said why)."""
    blip_fill = _blip_fill(element)
    missing = _missing_image(blip_fill, scope)
    if missing:
        canvas.leave_out("picture", f"left out ({missing})", cause=Cause.ABSENT)
        return None
    picture = picture_fill(canvas, blip_fill, scope, place)
    if picture is None:
        picture = metafile_picture(canvas, scope, blip_fill, (place.width, place.height))
    if picture is None and not is_metafile(scope.related_blob(r_id(child(blip_fill, "blip")))):
        canvas.leave_out("picture", "left out (a format Pillow cannot read)")
    return picture


def _blip_fill(element: Element) -> Element | None:
    """A picture's blipFill: its own, or, when it sits in a markup-compatibility block (a Mac
    deck offers a PDF picture with a PNG to fall back on), the fallback's, else the first choice's."""
    found = child(element, "blipFill")
    if found is not None:
        return found
    block = child(element, "AlternateContent")
    for option in [child(block, "Fallback")] + children(block, "Choice"):
        found = child(option, "blipFill")
        if found is not None:
            return found
    return None


def _missing_image(blip_fill: Element | None, scope: Scope) -> str | None:
    """Why a picture has no image to draw (it names none, only links to a file outside the deck,
    or names a part the deck lacks), or None when it has one."""
    blip = child(blip_fill, "blip")
    if blip is None or not (r_id(blip) or blip.get(_R_LINK)):
        return "it names no image"
    if not r_id(blip):
        return "linked to a file outside the deck"
    if scope.related_part(r_id(blip)) is None:
        return "its image is missing from the deck"
    return None


def picture_fill(canvas: Canvas, blip_fill: Element | None, scope: Scope, place: Placement) -> Image.Image | None:
    """A picture's image at its placement's size, as its blipFill lays it out (stretched over its
    fill rectangle, or tiled) and recoloured by its blip's effects; None when not decodable."""
    def laid_out() -> Image.Image | None:
        fill = fill_of(canvas, [blip_fill], scope)
        if not isinstance(fill, PictureFill):
            return None
        if fill.tile:
            return tiled(fill, place.width, place.height, canvas.px_per_emu)
        return stretched(fill, place.width, place.height)

    part = scope.related_part(r_id(child(blip_fill, "blip")))
    if canvas.pictures is None or part is None:
        return laid_out()
    return canvas.pictures.get(picture_key(canvas, blip_fill, part, (place.width, place.height)), laid_out)


@drawer("group")
def draw_group(canvas: Canvas, element: Element, transform: Transform, scope: Scope) -> None:
    grp_sp_pr = child(element, "grpSpPr")
    inner = transform.into_group(child(grp_sp_pr, "xfrm"))
    outer_fill = canvas.group_fill
    found = element_fill(canvas, [grp_sp_pr], None, scope)
    canvas.group_fill = found
    try:
        draw_tree(canvas, element, inner, scope)
    finally:
        canvas.group_fill = outer_fill


@drawer("ink")
def draw_ink(canvas: Canvas, element: Element, transform: Transform, scope: Scope) -> None:
    canvas.leave_out("ink", "left out")


@drawer("alternate content")
def draw_alternate(canvas: Canvas, element: Element, transform: Transform, scope: Scope) -> None:
    """Markup-compatibility blocks: draw the fallback, which every reader understands, except
    for charts of the newer kinds, whose fallback is only a note that they cannot be shown."""
    for choice in children(element, "Choice"):
        for frame in children(choice, "graphicFrame"):
            data = path(frame, "graphic", "graphicData")
            if data is not None and (data.get("uri") or "").endswith("/chartex"):
                draw_tree(canvas, choice, transform, scope)
                return
    fallback = child(element, "Fallback")
    if fallback is None:
        choices = children(element, "Choice")
        fallback = choices[0] if choices else None
    if fallback is not None:
        draw_tree(canvas, fallback, transform, scope)
