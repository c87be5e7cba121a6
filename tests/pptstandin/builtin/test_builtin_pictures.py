"""Pictures (p:pic) of the built-in renderer: their blip's colour effects and opacity, their crop,
fill rectangle and tiles, their geometry and their shadow."""

import io

import pytest
from lxml import etree
from PIL import Image
from pptx.oxml.ns import qn
from pptx.util import Inches

from tests.helpers.rendering import BLUE, RED, WHITE, near, new_deck, render

A = "http://schemas.openxmlformats.org/drawingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
STRETCH = "<a:stretch><a:fillRect/></a:stretch>"


def half_and_half():
    """A 48 x 48 px picture at 96 dpi (half an inch): red on the left, blue on the right."""
    picture = Image.new("RGB", (48, 48), RED)
    picture.paste(BLUE, (24, 0, 48, 48))
    data = io.BytesIO()
    picture.save(data, "PNG", dpi=(96, 96))
    data.seek(0)
    return data


GREY_OF_RED = (76, 76, 76)
CASES = {
    # id: (blip effects, what follows the blip in the blipFill, {x in inches: colour at mid height})
    "plain": ("", STRETCH, {1.5: RED, 4.5: BLUE}),
    "greyscale": ("<a:grayscl/>", STRETCH, {1.5: GREY_OF_RED}),
    "black and white": ('<a:biLevel thresh="50000"/>', STRETCH, {1.5: (0, 0, 0), 4.5: (0, 0, 0)}),
    # washed out: less contrast, brighter, still reddish
    "brightness and contrast": ('<a:lum bright="70000" contrast="-70000"/>', STRETCH, {1.5: (228, 205, 205)}),
    "colour made see-through": (
        '<a:clrChange><a:clrFrom><a:srgbClr val="FF0000"/></a:clrFrom>'
        '<a:clrTo><a:srgbClr val="FF0000"><a:alpha val="0"/></a:srgbClr></a:clrTo></a:clrChange>',
        STRETCH, {1.5: WHITE, 4.5: BLUE}),
    "half see-through": ('<a:alphaModFix amt="50000"/>', STRETCH, {1.5: (255, 128, 128)}),
    "cropped": ("", '<a:srcRect l="50000"/>' + STRETCH, {1.5: BLUE, 4.5: BLUE}),
    # the picture over the right half of its box only
    "fill rectangle": ("", '<a:stretch><a:fillRect l="50000"/></a:stretch>', {1.5: WHITE, 3.5: RED, 4.5: BLUE}),
    # half-inch tiles from the box's left edge: red, blue, red...
    "tiled": ("", '<a:tile tx="0" ty="0" sx="100000" sy="100000" algn="tl"/>',
              {1.125: RED, 1.375: BLUE, 1.625: RED, 4.875: BLUE}),
}


@pytest.mark.parametrize("effects, layout, expected", CASES.values(), ids=CASES.keys())
def test_picture_takes_its_effects_and_layout(tmp_path, effects, layout, expected):
    prs, slide = new_deck()
    picture = slide.shapes.add_picture(half_and_half(), Inches(1), Inches(1), Inches(4), Inches(4))
    blip_fill = picture._element.find(qn("p:blipFill"))
    blip = blip_fill.find(qn("a:blip"))
    for item in list(blip_fill):
        if item is not blip:
            blip_fill.remove(item)
    holder = etree.fromstring(f'<a:holder xmlns:a="{A}"><a:blip>{effects}</a:blip>{layout}</a:holder>')
    for effect in holder[0]:
        blip.append(effect)
    for item in holder[1:]:
        blip_fill.append(item)

    image = render(tmp_path, prs)  # 40 px per inch

    for x, rgb in expected.items():
        assert near(image.getpixel((round(x * 40), 120)), rgb, 12), (x, image.getpixel((round(x * 40), 120)))


@pytest.mark.parametrize("geometry, expected", [
    # the top left and bottom right corners rounded, the others square
    ('<a:prstGeom prst="round2DiagRect"><a:avLst><a:gd name="adj1" fmla="val 50000"/></a:avLst></a:prstGeom>',
     {(1.05, 1.05): WHITE, (4.95, 1.05): BLUE, (1.05, 4.95): RED, (4.95, 4.95): WHITE}),
    ('<a:prstGeom prst="donut"><a:avLst/></a:prstGeom>', {(3.0, 3.0): WHITE, (1.3, 3.0): RED, (1.05, 1.05): WHITE}),
    ('<a:custGeom><a:avLst/><a:gdLst/><a:pathLst><a:path w="2" h="2"><a:moveTo><a:pt x="0" y="0"/></a:moveTo>'
     '<a:lnTo><a:pt x="2" y="0"/></a:lnTo><a:lnTo><a:pt x="0" y="2"/></a:lnTo><a:close/></a:path></a:pathLst>'
     '</a:custGeom>', {(1.5, 1.5): RED, (4.5, 4.5): WHITE, (4.5, 1.2): BLUE}),
], ids=["rounded diagonal corners", "donut", "custom triangle"])
def test_picture_is_cut_to_its_geometry(tmp_path, geometry, expected):
    prs, slide = new_deck()
    picture = slide.shapes.add_picture(half_and_half(), Inches(1), Inches(1), Inches(4), Inches(4))
    sp_pr = picture._element.spPr
    prst = sp_pr.find(qn("a:prstGeom"))
    prst.addprevious(etree.fromstring(f'<a:holder xmlns:a="{A}">{geometry}</a:holder>')[0])
    sp_pr.remove(prst)

    image = render(tmp_path, prs, width=800)  # 80 px per inch

    for (x, y), rgb in expected.items():
        pixel = image.getpixel((round(x * 80), round(y * 80)))
        assert near(pixel, rgb, 12), (x, y, pixel)


def test_picture_casts_its_shadow_where_it_is_opaque(tmp_path):
    prs, slide = new_deck()
    picture = Image.new("RGBA", (48, 48), (0, 0, 0, 0))
    picture.paste(RED + (255,), (24, 0, 48, 48))  # see-through on the left, red on the right
    data = io.BytesIO()
    picture.save(data, "PNG")
    data.seek(0)
    shape = slide.shapes.add_picture(data, Inches(1), Inches(1), Inches(4), Inches(4))
    shape._element.spPr.append(etree.fromstring(
        f'<a:effectLst xmlns:a="{A}"><a:outerShdw dist="76200" dir="5400000">'
        '<a:srgbClr val="0000FF"/></a:outerShdw></a:effectLst>'))

    image = render(tmp_path, prs, width=800)  # 80 px per inch: the shadow 6 px below

    assert near(image.getpixel((round(4 * 80), round(5 * 80) + 3)), BLUE, 12)
    assert near(image.getpixel((round(2 * 80), round(5 * 80) + 3)), WHITE, 3)
    assert near(image.getpixel((round(2 * 80), round(3 * 80))), WHITE, 3)  # nothing through the clear half


def left_clear_right_red():
    """A 48 x 48 px picture, see-through on the left and red on the right."""
    picture = Image.new("RGBA", (48, 48), (0, 0, 0, 0))
    picture.paste(RED + (255,), (24, 0, 48, 48))
    data = io.BytesIO()
    picture.save(data, "PNG")
    data.seek(0)
    return data


def test_picture_fill_shows_where_the_picture_is_see_through(tmp_path):
    prs, slide = new_deck()
    shape = slide.shapes.add_picture(left_clear_right_red(), Inches(1), Inches(1), Inches(4), Inches(4))
    shape._element.spPr.find(qn("a:prstGeom")).addnext(
        etree.fromstring(f'<a:solidFill xmlns:a="{A}"><a:srgbClr val="0000FF"/></a:solidFill>'))

    image = render(tmp_path, prs)  # 40 px per inch

    assert near(image.getpixel((80, 120)), BLUE, 12)  # the clear half shows the fill
    assert near(image.getpixel((160, 120)), RED, 12)  # the picture lies over it
    assert image.getpixel((20, 120)) == WHITE


def test_picture_in_a_compatibility_block_takes_its_fallback(tmp_path, renderer_warnings):
    """A Mac deck offers a PDF picture to readers that know it, and a bitmap to all others."""
    prs, slide = new_deck()
    shape = slide.shapes.add_picture(half_and_half(), Inches(1), Inches(1), Inches(4), Inches(4))
    blip_fill = shape._element.find(qn("p:blipFill"))
    block = etree.fromstring(
        '<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">'
        '<mc:Choice xmlns:ma="http://schemas.microsoft.com/office/mac/drawingml/2008/main" Requires="ma"/>'
        "<mc:Fallback/></mc:AlternateContent>")
    blip_fill.addprevious(block)
    block[1].append(blip_fill)

    image = render(tmp_path, prs)

    assert near(image.getpixel((60, 120)), RED, 12)
    assert near(image.getpixel((180, 120)), BLUE, 12)
    assert renderer_warnings() == []


@pytest.mark.parametrize("blip, why", [
    (None, "it names no image"),
    ('<a:blip xmlns:a="{A}" xmlns:r="{R}" r:embed="rId999"/>', "its image is missing from the deck"),
    ('<a:blip xmlns:a="{A}" xmlns:r="{R}" r:link="rId999"/>', "linked to a file outside the deck"),
])
def test_picture_without_an_image_is_named_with_the_reason(tmp_path, renderer_warnings, blip, why):
    prs, slide = new_deck()
    shape = slide.shapes.add_picture(half_and_half(), Inches(1), Inches(1), Inches(4), Inches(4))
    old = shape._element.find(qn("p:blipFill")).find(qn("a:blip"))
    if blip is not None:
        old.addprevious(etree.fromstring(blip.format(A=A, R=R)))
    old.getparent().remove(old)

    image = render(tmp_path, prs)

    assert image.getpixel((120, 120)) == WHITE
    assert renderer_warnings() == [f"slide 1: 1 picture left out ({why})"]


def test_a_picture_shown_again_is_drawn_from_the_cache_to_the_same_pixels(tmp_path):
    """The same image on four slides: plain twice, greyscale, and plain at another size. Drawn one
    after another by one renderer (which keeps the plain one after its second showing), each
    slide is byte for byte what a renderer that drew nothing before makes of it; the greyscale
    and the resized ones are not taken for the kept plain one."""
    from pptstandin.builtin import BuiltinRenderer

    prs, _ = new_deck()
    sizes = [Inches(4), Inches(4), Inches(4), Inches(3)]
    for number, size in enumerate(sizes, start=1):
        slide = prs.slides[0] if number == 1 else prs.slides.add_slide(prs.slide_layouts[6])
        picture = slide.shapes.add_picture(half_and_half(), Inches(1), Inches(1), size, size)
        if number == 3:
            picture._element.find(qn("p:blipFill")).find(qn("a:blip")).append(etree.SubElement(
                etree.Element("holder"), f"{{{A}}}grayscl"))
    path = tmp_path / "deck.pptx"
    prs.save(path)

    def drawn(renderer, number):
        return renderer.draw(number, 400, 300).image.tobytes()

    from pptx import Presentation

    one_run = BuiltinRenderer(Presentation(str(path)))
    in_turn = [drawn(one_run, number) for number in (1, 2, 3, 4, 2)]
    assert one_run._pictures.size_in_bytes > 0  # the plain picture was kept
    alone = []
    for number in (1, 2, 3, 4, 2):
        fresh = BuiltinRenderer(Presentation(str(path)))
        alone.append(drawn(fresh, number))
        fresh.close()
    assert in_turn == alone
    assert in_turn[2] != in_turn[1] and in_turn[3] != in_turn[1]
