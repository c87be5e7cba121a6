"""The built-in renderer resolves what a shape takes from its theme as the format says: colour maps
and their overrides, theme fill styles, and the precedence between a shape's own and inherited fills."""

import io

import pytest
from lxml import etree
from PIL import Image
from pptx import Presentation
from pptx.opc.constants import RELATIONSHIP_TYPE as RT
from pptx.oxml.ns import qn
from pptx.util import Inches, Pt

from pptstandin.builtin import BuiltinRenderer
from pptstandin.builtin.ooxml.theme import Theme

from tests.helpers.rendering import WHITE, near, new_deck, render

BLACK = (0, 0, 0)
_DARK_MAP = dict(bg1="dk1", tx1="lt1", bg2="dk2", tx2="lt2")
_LIGHT_MAP = dict(bg1="lt1", tx1="dk1", bg2="lt2", tx2="dk2")


def set_colour_map(owner_element, mapping):
    """Replace an owner's (layout's or slide's) p:clrMapOvr: a mapping, or None for the master's."""
    for old in owner_element.findall(qn("p:clrMapOvr")):
        owner_element.remove(old)
    ovr = etree.SubElement(owner_element, qn("p:clrMapOvr"))
    if mapping is None:
        etree.SubElement(ovr, qn("a:masterClrMapping"))
    else:
        full = dict(accent1="accent1", accent2="accent2", accent3="accent3", accent4="accent4",
                    accent5="accent5", accent6="accent6", hlink="hlink", folHlink="folHlink", **mapping)
        etree.SubElement(ovr, qn("a:overrideClrMapping"), **full)


def ink_in(image, box):
    """The set of colours in a pixel box."""
    return {colour for _, colour in image.crop(box).getcolors(1 << 20)}


@pytest.mark.parametrize("layout_map, slide_map, background, text", [
    (_DARK_MAP, None, BLACK, WHITE),          # the slide keeps what its layout maps
    (_DARK_MAP, _LIGHT_MAP, WHITE, BLACK),    # the slide's own override wins
    (None, _DARK_MAP, BLACK, WHITE),
    (None, None, WHITE, BLACK),
])
def test_colour_map_overrides_reach_background_and_text(tmp_path, layout_map, slide_map, background, text):
    prs, slide = new_deck()  # the master's background is the theme's bg1, its text tx1
    set_colour_map(slide.slide_layout._element, layout_map)
    set_colour_map(slide._element, slide_map)
    box = slide.shapes.add_textbox(Inches(1), Inches(1), Inches(8), Inches(2))
    box.text_frame.text = "MMMMMMMM"
    box.text_frame.paragraphs[0].runs[0].font.size = Pt(60)

    image = render(tmp_path, prs)

    assert image.getpixel((3, 3)) == background
    assert any(near(c, text, 30) for c in ink_in(image, (40, 40, 360, 120)))



def test_a_shared_background_follows_each_slides_colour_map(tmp_path):
    # One gradient background on the master, drawn for slide after slide by one renderer: a slide
    # whose colour map differs gets its own colours.
    prs, slide = new_deck()
    for _ in range(2):
        prs.slides.add_slide(prs.slide_layouts[6])
    set_colour_map(prs.slides[1]._element, _DARK_MAP)
    c_sld = prs.slide_master._element.find(qn("p:cSld"))
    c_sld.insert(0, etree.fromstring(
        '<p:bg xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"'
        ' xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><p:bgPr>'
        '<a:gradFill><a:gsLst><a:gs pos="0"><a:schemeClr val="bg1"/></a:gs>'
        '<a:gs pos="100000"><a:schemeClr val="accent1"/></a:gs></a:gsLst><a:lin ang="0"/></a:gradFill>'
        '</p:bgPr></p:bg>'))
    path = tmp_path / "deck.pptx"
    prs.save(path)
    renderer = BuiltinRenderer(Presentation(str(path)))
    try:
        first, dark, again = (renderer.render(number, 400, 300) for number in (1, 2, 3))
    finally:
        renderer.close()

    assert near(first.getpixel((2, 150)), WHITE, 10) and near(first.getpixel((397, 150)), ACCENT1, 12)
    assert near(dark.getpixel((2, 150)), BLACK, 10) and near(dark.getpixel((397, 150)), ACCENT1, 12)
    assert again.tobytes() == first.tobytes()

@pytest.mark.parametrize("entry, expected", [
    ('<a:sysClr val="windowText"/>', BLACK),  # a system colour without its last value
    ('<a:hslClr hue="14400000" sat="100000" lum="20000"/>', (0, 0, 102)),
    ('<a:scrgbClr r="0" g="0" b="20000"/>', (0, 0, 124)),  # linear light
    ('<a:prstClr val="navy"/>', (0, 0, 128)),
])
def test_dark_background_takes_its_theme_colour_of_any_kind(tmp_path, entry, expected):
    # A dark theme maps the background (bg1) to a dark colour, here dk2, given by a kind of
    # colour element other than srgbClr; the master's background is the theme's bg1.
    prs, slide = new_deck()
    prs.slide_master._element.find(qn("p:clrMap")).set("bg1", "dk2")
    theme = theme_part(prs)
    blob = theme.blob.decode("utf-8")
    start, end = blob.index("<a:dk2>") + len("<a:dk2>"), blob.index("</a:dk2>")
    theme._blob = (blob[:start] + entry + blob[end:]).encode("utf-8")

    image = render(tmp_path, prs)

    assert near(image.getpixel((200, 150)), expected, 3)


ACCENT1, ACCENT2, ACCENT6 = (0x4F, 0x81, 0xBD), (0xC0, 0x50, 0x4D), (0xF7, 0x96, 0x46)  # default theme
_STYLE = (
    '<p:style xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"'
    ' xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
    '<a:lnRef idx="0"><a:schemeClr val="accent1"/></a:lnRef>'
    '<a:fillRef idx="{fill}"><a:schemeClr val="{colour}"/></a:fillRef>'
    '<a:effectRef idx="0"><a:schemeClr val="accent1"/></a:effectRef>'
    '<a:fontRef idx="minor"><a:schemeClr val="lt1"/></a:fontRef></p:style>'
)


def theme_part(prs):
    return prs.slide_master.part.part_related_by(RT.THEME)


def package_part(prs, suffix):
    return next(p for p in prs.part.package.iter_parts() if str(p.partname).endswith(suffix))


def test_placeholders_own_style_fill_wins_over_the_masters_no_fill(tmp_path):
    prs = Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[1])  # title and content
    for owner in (prs.slide_master, slide.slide_layout):
        for shape in owner.placeholders:
            if shape.placeholder_format.type is not None and "TITLE" in str(shape.placeholder_format.type):
                shape.fill.background()  # "no fill"
    title = slide.shapes.title
    title._element.spPr.addnext(etree.fromstring(_STYLE.format(fill=1, colour="accent2")))
    x0, y0 = (round(v * 400 / prs.slide_width) for v in (title.left, title.top))

    image = render(tmp_path, prs)

    assert near(image.getpixel((x0 + 3, y0 + 3)), ACCENT2, 3)


def test_gradient_without_stops_takes_those_of_its_theme_fill(tmp_path):
    prs, slide = new_deck()
    shape = slide.shapes.add_shape(1, Inches(1), Inches(1), Inches(4), Inches(4))  # rectangle
    sp_pr = shape._element.spPr
    for old in sp_pr.findall(qn("a:solidFill")):
        sp_pr.remove(old)
    grad = etree.SubElement(sp_pr, qn("a:gradFill"))
    etree.SubElement(grad, qn("a:lin"), ang="5400000", scaled="1")
    ln = sp_pr.find(qn("a:ln"))
    if ln is not None:
        sp_pr.remove(ln)
    sp_pr.getparent().replace(shape._element.find(qn("p:style")), etree.fromstring(
        _STYLE.format(fill=3, colour="accent1")))

    image = render(tmp_path, prs)

    top, bottom = image.getpixel((120, 45)), image.getpixel((120, 195))
    assert top != WHITE and bottom != WHITE
    assert top[2] > top[0] and bottom[2] > bottom[0]  # accent 1 is blue
    assert top != bottom  # and it runs from one stop to another


def test_table_style_takes_fills_and_lines_from_the_theme(tmp_path):
    prs, slide = new_deck()
    style_id = "{11111111-2222-3333-4444-555555555555}"
    styles = package_part(prs, "tableStyles.xml")
    styles._blob = (
        '<a:tblStyleLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" def="{0}">'
        '<a:tblStyle styleId="{0}" styleName="themed"><a:wholeTbl><a:tcStyle><a:tcBdr>'
        '<a:left><a:lnRef idx="3"><a:schemeClr val="accent6"/></a:lnRef></a:left>'
        '</a:tcBdr><a:fillRef idx="1"><a:schemeClr val="accent2"/></a:fillRef></a:tcStyle></a:wholeTbl>'
        '</a:tblStyle></a:tblStyleLst>'
    ).replace("{0}", style_id).encode()
    frame = slide.shapes.add_table(2, 2, Inches(1), Inches(1), Inches(8), Inches(2))
    tbl_pr = frame.table._tbl.tblPr
    for old in list(tbl_pr):
        tbl_pr.remove(old)
    for flag in list(tbl_pr.attrib):
        del tbl_pr.attrib[flag]
    etree.SubElement(tbl_pr, qn("a:tableStyleId")).text = style_id

    image = render(tmp_path, prs)

    assert near(image.getpixel((200, 60)), ACCENT2, 3)
    assert any(near(image.getpixel((x, 60)), ACCENT6, 10) for x in range(38, 43))


@pytest.mark.parametrize("recolour, expected", [
    ("", (20, 160, 90)),
    # theme textures are recoloured: dark to light between black and the background's colour
    ('<a:duotone><a:srgbClr val="000000"/><a:schemeClr val="phClr"/></a:duotone>', ACCENT2),
])
def test_background_takes_the_themes_picture_fill(tmp_path, recolour, expected):
    prs, slide = new_deck()
    c_sld = prs.slide_master._element.cSld
    c_sld.find(qn("p:bg")).find(qn("p:bgRef")).find(qn("a:schemeClr")).set("val", "accent2")
    picture = io.BytesIO()
    Image.new("RGB", (8, 8), (20, 160, 90) if not recolour else WHITE).save(picture, "PNG")
    image_part, _ = slide.part.get_or_add_image_part(picture)
    theme = theme_part(prs)
    rid = theme.relate_to(image_part, RT.IMAGE)
    blob = theme.blob.decode("utf-8")
    start = blob.index("<a:bgFillStyleLst>") + len("<a:bgFillStyleLst>")
    picture_fill = (f'<a:blipFill><a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/'
                    f'relationships" r:embed="{rid}">{recolour}</a:blip><a:stretch><a:fillRect/></a:stretch>'
                    f'</a:blipFill>')
    theme._blob = (blob[:start] + picture_fill + blob[start:]).encode("utf-8")  # becomes style 1001

    image = render(tmp_path, prs)

    assert near(image.getpixel((200, 150)), expected, 3)


@pytest.mark.parametrize("minor_ea, typeface, lang, family", [
    ("", "+mn-ea", "zh-CN", "\u5b8b\u4f53"),  # no East Asian typeface: the script's entry (Hans)
    ("", "+mn-ea", "zh-TW", "\u65b0\u7d30\u660e\u9ad4"),  # Hant
    ("", None, "ja-JP", "\uff2d\uff33 \uff30\u30b4\u30b7\u30c3\u30af"),  # no a:ea at all: the minor font's
    ("", "+mn-ea", "en-US", "\u5b8b\u4f53"),  # a language of no East Asian script: Hans
    ("Yu Gothic", "+mn-ea", "zh-TW", "Yu Gothic"),  # the theme's own East Asian typeface wins
    ("Yu Gothic", "SimSun", "zh-CN", "SimSun"),  # a typeface named in the run is itself
])
def test_east_asian_typefaces_resolve_through_the_themes_font_scheme(tmp_path, minor_ea, typeface, lang, family):
    prs, _ = new_deck()
    part = prs.slide_masters[0].part.part_related_by(RT.THEME)
    theme = etree.fromstring(part.blob)
    theme.find(f".//{qn('a:minorFont')}/{qn('a:ea')}").set("typeface", minor_ea)
    part._blob = etree.tostring(theme)
    path = tmp_path / "deck.pptx"
    prs.save(path)

    assert Theme(Presentation(str(path)).slide_masters[0]).east_asian_font_name(typeface, lang) == family
