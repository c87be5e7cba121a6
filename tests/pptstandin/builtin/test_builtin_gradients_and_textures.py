"""Gradients, picture and pattern fills of the built-in renderer: path gradients from their focus,
scaled linear gradients, the theme's gradient backgrounds, stops' transparency, tiled pictures
repeated at their own size, patterns by their cells."""

import io

import pytest
from lxml import etree
from PIL import Image, ImageStat
from pptx import Presentation
from pptx.enum.shapes import MSO_SHAPE
from pptx.opc.constants import RELATIONSHIP_TYPE as RT
from pptx.oxml.ns import qn
from pptx.util import Inches

from tests.helpers.rendering import BLUE, GREEN, RED, YELLOW, near, new_deck, render, solid_shape

A = "http://schemas.openxmlformats.org/drawingml/2006/main"
P = "http://schemas.openxmlformats.org/presentationml/2006/main"


def filled_square(slide, fill_xml, left=1, top=1, side=4, height=None):
    """A square (inches; ``height`` makes it a rectangle) whose spPr holds ``fill_xml`` (an element
    in the a: namespace) and no line."""
    shape = slide.shapes.add_shape(MSO_SHAPE.RECTANGLE, Inches(left), Inches(top), Inches(side),
                                   Inches(side if height is None else height))
    shape.line.fill.background()
    sp_pr = shape._element.spPr
    for old in sp_pr.findall(qn("a:solidFill")):
        sp_pr.remove(old)
    holder = etree.fromstring(f'<a:holder xmlns:a="{A}">{fill_xml}</a:holder>')
    sp_pr.find(qn("a:prstGeom")).addnext(holder[0])
    return shape


def gradient(stops, shape_path=None, focus=None, angle=0, scaled=False):
    """A gradFill of (position, RRGGBB, alpha or None) stops, linear at ``angle`` or along a path."""
    gs = ""
    for pos, colour, alpha in stops:
        see_through = "" if alpha is None else f'<a:alpha val="{alpha}"/>'
        gs += f'<a:gs pos="{pos}"><a:srgbClr val="{colour}">{see_through}</a:srgbClr></a:gs>'
    if shape_path:
        rect = "" if focus is None else '<a:fillToRect l="{}" t="{}" r="{}" b="{}"/>'.format(*focus)
        direction = f'<a:path path="{shape_path}">{rect}</a:path>'
    else:
        direction = f'<a:lin ang="{angle}" scaled="{int(scaled)}"/>'
    return f"<a:gradFill><a:gsLst>{gs}</a:gsLst>{direction}</a:gradFill>"


# the square spans pixels 40..200 both ways
@pytest.mark.parametrize("shape_path, focus, at_focus, at_rim", [
    ("circle", (50000, 50000, 50000, 50000), (120, 120), (41, 41)),
    ("circle", (0, 0, 100000, 100000), (41, 41), (198, 198)),
    ("rect", (100000, 100000, 0, 0), (198, 198), (41, 120)),
])
def test_path_gradient_runs_from_its_focus_to_the_rim(tmp_path, shape_path, focus, at_focus, at_rim):
    prs, slide = new_deck()
    filled_square(slide, gradient([(0, "FF0000", None), (100000, "0000FF", None)], shape_path, focus))

    image = render(tmp_path, prs)

    assert near(image.getpixel(at_focus), RED, 30)
    assert near(image.getpixel(at_rim), BLUE, 60)


@pytest.mark.parametrize("scaled", [False, True])
def test_scaled_linear_gradient_takes_its_angle_in_the_box_stretched_to_a_square(tmp_path, scaled):
    prs, slide = new_deck()
    # 45 degrees over a box four times as wide as high: pixels 40..360 across, 40..120 down
    filled_square(slide, gradient([(0, "FF0000", None), (100000, "0000FF", None)], angle=2700000, scaled=scaled),
                  side=8, height=2)

    image = render(tmp_path, prs)

    top_right, bottom_left = image.getpixel((357, 43)), image.getpixel((43, 117))
    assert near(image.getpixel((42, 42)), RED, 30) and near(image.getpixel((357, 117)), BLUE, 30)
    if scaled:  # from corner to corner: the other two corners lie half way
        assert near(top_right, bottom_left, 12) and near(top_right, (128, 0, 128), 40)
    else:  # a true 45 degrees: the far right is much nearer the last stop than the bottom
        assert top_right[2] - bottom_left[2] > 100


# The background fill styles of the themes of 2007-2010: path gradients of the placeholder colour,
# its tint, shade and saturation changed per stop; the first lights the slide from above it.
_THEME_BACKGROUNDS = f"""<a:bgFillStyleLst xmlns:a="{A}">
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
<a:gradFill rotWithShape="1"><a:gsLst>
<a:gs pos="0"><a:schemeClr val="phClr"><a:tint val="40000"/><a:satMod val="350000"/></a:schemeClr></a:gs>
<a:gs pos="40000"><a:schemeClr val="phClr"><a:tint val="45000"/><a:shade val="99000"/><a:satMod val="350000"/>
</a:schemeClr></a:gs>
<a:gs pos="100000"><a:schemeClr val="phClr"><a:shade val="20000"/><a:satMod val="255000"/></a:schemeClr></a:gs>
</a:gsLst><a:path path="circle"><a:fillToRect l="50000" t="-80000" r="50000" b="180000"/></a:path></a:gradFill>
<a:gradFill rotWithShape="1"><a:gsLst>
<a:gs pos="0"><a:schemeClr val="phClr"><a:tint val="80000"/><a:satMod val="300000"/></a:schemeClr></a:gs>
<a:gs pos="100000"><a:schemeClr val="phClr"><a:shade val="30000"/><a:satMod val="200000"/></a:schemeClr></a:gs>
</a:gsLst><a:path path="circle"><a:fillToRect l="50000" t="50000" r="50000" b="50000"/></a:path></a:gradFill>
</a:bgFillStyleLst>"""


def _theme_background_deck(idx, colour):
    """A deck whose master's background is the theme's background style ``idx`` in ``colour``."""
    prs = Presentation()
    theme_part = prs.slide_master.part.part_related_by(RT.THEME)
    theme = etree.fromstring(theme_part.blob)
    old = theme.find(f".//{qn('a:bgFillStyleLst')}")
    old.getparent().replace(old, etree.fromstring(_THEME_BACKGROUNDS))
    theme_part._blob = etree.tostring(theme)
    c_sld = prs.slide_master._element.find(qn("p:cSld"))
    for bg in c_sld.findall(qn("p:bg")):
        c_sld.remove(bg)
    c_sld.insert(0, etree.fromstring(
        f'<p:bg xmlns:p="{P}" xmlns:a="{A}"><p:bgRef idx="{idx}">{colour}</p:bgRef></p:bg>'))
    prs.slides.add_slide(prs.slide_layouts[6])
    return prs


def _light_blue(rgb):
    return sum(rgb) / 3 > 120 and rgb[2] > rgb[0] + 40


def _navy(rgb):
    return sum(rgb) / 3 < 60 and rgb[2] > rgb[0] + 30


# the default theme's text 2 is a dark blue (1F497D); 320 x 240 px
@pytest.mark.parametrize("idx, colour, light_at", [
    (1002, '<a:schemeClr val="tx2"/>', (160, 2)),            # lit from above the slide
    (1003, '<a:schemeClr val="tx2"/>', (160, 120)),          # lit in its middle
    (1003, '<a:srgbClr val="1F497D"/>', (160, 120)),
])
def test_theme_gradient_background_runs_from_light_blue_to_navy(tmp_path, idx, colour, light_at):
    image = render(tmp_path, _theme_background_deck(idx, colour), width=320)

    assert _light_blue(image.getpixel(light_at)), image.getpixel(light_at)
    for corner in ((1, 238), (318, 238)):
        assert _navy(image.getpixel(corner)), image.getpixel(corner)


def test_gradient_stops_transparency_shows_what_lies_below(tmp_path):
    prs, slide = new_deck()
    solid_shape(slide.shapes, MSO_SHAPE.RECTANGLE, (Inches(0), Inches(0), Inches(10), Inches(7.5)), GREEN)
    filled_square(slide, gradient([(0, "FF0000", None), (100000, "FF0000", 0)]))

    image = render(tmp_path, prs)

    assert near(image.getpixel((42, 120)), RED, 10)
    assert near(image.getpixel((197, 120)), GREEN, 10)


def test_tiled_picture_fill_repeats_the_picture_at_its_size(tmp_path):
    prs, slide = new_deck()
    picture = Image.new("RGB", (48, 48), RED)  # half an inch at 96 dpi: 20 px here
    picture.paste(BLUE, (24, 0, 48, 48))
    data = io.BytesIO()
    picture.save(data, "PNG", dpi=(96, 96))
    _, rid = slide.part.get_or_add_image_part(data)
    filled_square(slide, (
        f'<a:blipFill><a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
        f' r:embed="{rid}"/><a:tile tx="0" ty="0" sx="100000" sy="100000" flip="none" algn="tl"/></a:blipFill>'))

    image = render(tmp_path, prs)

    # tiles of 20 px from x = 40: red then blue halves, again and again
    assert [near(image.getpixel((x, 100)), RED, 30) for x in (45, 55, 125, 135, 185, 195)] == [
        True, False, True, False, True, False]
    assert near(image.getpixel((55, 100)), BLUE, 30)


def test_stretched_picture_fill_keeps_to_its_fill_rectangle(tmp_path):
    prs, slide = new_deck()
    picture = Image.new("RGB", (40, 10), RED)
    for index, colour in enumerate((GREEN, BLUE, YELLOW)):
        picture.paste(colour, (10 * (index + 1), 0, 10 * (index + 2), 10))
    data = io.BytesIO()
    picture.save(data, "PNG")
    _, rid = slide.part.get_or_add_image_part(data)
    # insets of -50 % left and right: the picture is twice the box's width, its middle shows
    filled_square(slide, (
        f'<a:blipFill><a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
        f' r:embed="{rid}"/><a:stretch><a:fillRect l="-50000" r="-50000"/></a:stretch></a:blipFill>'))

    image = render(tmp_path, prs)

    # the square spans pixels 40..200: green over its left half, blue over its right half
    assert near(image.getpixel((60, 120)), GREEN, 30) and near(image.getpixel((180, 120)), BLUE, 30)


def _slide_background_picture(slide, picture, placing):
    """Give the slide a background of ``picture`` (an Image) in a blipFill placed by ``placing``."""
    data = io.BytesIO()
    picture.save(data, "PNG", dpi=(96, 96))
    _, rid = slide.part.get_or_add_image_part(data)
    slide._element.cSld.insert(0, etree.fromstring(
        f'<p:bg xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="{A}"><p:bgPr>'
        f'<a:blipFill><a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
        f' r:embed="{rid}"/>{placing}</a:blipFill><a:effectLst/></p:bgPr></p:bg>'))


# At 400 px a 48 px picture (half an inch at 96 dpi) makes 20 px tiles: red left half, blue right.
@pytest.mark.parametrize("placing, expected", [
    # an inset that does not fall on a whole pixel (the picture starts 3.2 px in)
    ('<a:stretch><a:fillRect l="800" t="800"/></a:stretch>', {(2, 100): None, (60, 100): RED, (300, 100): BLUE}),
    # offsets reaching left of and above the slide: the grid starts 7 px left of the edge
    ('<a:tile tx="-160020" ty="-160020" sx="100000" sy="100000" flip="none" algn="tl"/>',
     {(1, 5): RED, (5, 5): BLUE, (15, 5): RED}),
    # flipped tiles (the grid starts two tiles left of the edge): every other tile is mirrored,
    # so blue halves meet blue and red halves red
    ('<a:tile tx="-914400" ty="0" sx="100000" sy="100000" flip="x" algn="tl"/>',
     {(5, 5): RED, (15, 5): BLUE, (25, 5): BLUE, (35, 5): RED, (45, 5): RED}),
])
def test_background_picture_is_placed_at_any_inset_or_offset(tmp_path, placing, expected):
    prs, slide = new_deck()
    picture = Image.new("RGB", (48, 48), RED)
    picture.paste(BLUE, (24, 0, 48, 48))
    _slide_background_picture(slide, picture, placing)

    image = render(tmp_path, prs)

    for point, colour in expected.items():
        if colour is None:  # outside the picture: the white page
            assert near(image.getpixel(point), (255, 255, 255), 10), point
        else:
            assert near(image.getpixel(point), colour, 30), (point, image.getpixel(point))


@pytest.mark.parametrize("see_through, blend, expected", [
    ("", "mult", (128, 0, 0)), ("", "over", RED), ("", "lighten", (255, 128, 128)),
    # a half see-through fill under an opaque overlay: opaque, half the overlay and half the blend
    ('<a:alpha val="50000"/>', "mult", (191, 0, 0)),
])
def test_fill_overlay_is_blended_over_the_fill(tmp_path, see_through, blend, expected):
    prs, slide = new_deck()
    shape = filled_square(slide, f'<a:solidFill><a:srgbClr val="808080">{see_through}</a:srgbClr></a:solidFill>')
    effects = etree.fromstring(
        f'<a:effectLst xmlns:a="{A}"><a:fillOverlay blend="{blend}">'
        '<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:fillOverlay></a:effectLst>')
    shape._element.spPr.find(qn("a:ln")).addnext(effects)

    image = render(tmp_path, prs)

    assert near(image.getpixel((120, 120)), expected, 3)


def pattern(prst, fg="FF0000", bg="FFFFFF"):
    return (f'<a:pattFill prst="{prst}"><a:fgClr><a:srgbClr val="{fg}"/></a:fgClr>'
            f'<a:bgClr><a:srgbClr val="{bg}"/></a:bgClr></a:pattFill>')


@pytest.mark.parametrize("prst, along", [("dkHorz", (1, 0)), ("dkVert", (0, 1))])
def test_pattern_fill_draws_its_stripes(tmp_path, prst, along):
    prs, slide = new_deck()
    filled_square(slide, pattern(prst))

    image = render(tmp_path, prs, width=1920)  # 192 px per inch: two pixels per bit of the pattern

    dx, dy = along
    seen = set()
    for step in range(32):  # across the stripes, each pixel like the one a few pixels along its stripe
        x, y = 480 + step * dy, 480 + step * dx
        pixel = image.getpixel((x, y))
        assert near(pixel, RED, 10) or near(pixel, (255, 255, 255), 10), pixel
        assert pixel == image.getpixel((x + 5 * dx, y + 5 * dy))
        seen.add(near(pixel, RED, 10))
    assert seen == {True, False}


def test_pattern_fill_finer_than_the_pixels_shows_its_mix(tmp_path):
    prs, slide = new_deck()
    filled_square(slide, pattern("pct25", fg="000000"))

    image = render(tmp_path, prs)  # 40 px per inch: a bit of the pattern is under half a pixel

    grey = ImageStat.Stat(image.convert("L").crop((80, 80, 160, 160))).mean[0]
    assert abs(grey - 191) < 8, grey


# a left-to-right gradient from red to blue in the square (pixels 40..200 both ways)
@pytest.mark.parametrize("turn, red_at, blue_at", [
    ({}, (45, 120), (195, 120)),
    ({"rot": "5400000"}, (120, 45), (120, 195)),  # a quarter turn clockwise: red on top
    ({"flipH": "1"}, (195, 120), (45, 120)),  # mirrored: red on the right
    ({"rot": "5400000", "rotWithShape": "0"}, (45, 120), (195, 120)),  # keeps to the slide
])
def test_linear_gradient_turns_and_mirrors_with_its_shape(tmp_path, turn, red_at, blue_at):
    prs, slide = new_deck()
    shape = filled_square(slide, gradient([(0, "FF0000", None), (100000, "0000FF", None)]))
    for name, value in turn.items():
        if name == "rotWithShape":
            shape._element.spPr.find(qn("a:gradFill")).set(name, value)
        else:
            shape._element.spPr.find(qn("a:xfrm")).set(name, value)

    image = render(tmp_path, prs)

    assert near(image.getpixel(red_at), RED, 40), image.getpixel(red_at)
    assert near(image.getpixel(blue_at), BLUE, 40), image.getpixel(blue_at)
