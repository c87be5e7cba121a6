"""Fills, lines and shadows are read from DrawingML into typed values once: each kind of fill
element gives its own value, "no fill" and "not set here" stay apart, and a shape's line and
fill come from the nearest place that says them (its own properties, its style, what it inherits)."""

import io

import pytest
from lxml import etree
from PIL import Image
from pptx import Presentation

from pptstandin.builtin.canvas import Canvas
from pptstandin.builtin.ooxml.effects import outer_shadow
from pptstandin.builtin.ooxml.fills import (
    NO_FILL,
    NOT_SET,
    GradientFill,
    GradientStop,
    Overlay,
    PatternFill,
    PictureFill,
    SolidFill,
    Tile,
    element_fill,
    fill_of,
)
from pptstandin.builtin.ooxml.lines import End, Line, line_of
from pptstandin.builtin.ooxml.theme import Theme

_NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
       'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
       'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
# One pixel per point, so line widths read in points.
_PX_PER_EMU = 1 / 12700
RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)


@pytest.fixture(scope="module")
def canvas():
    """A canvas with the theme of python-pptx's default deck."""
    theme = Theme(Presentation().slide_master)
    return Canvas(Image.new("RGB", (8, 8)), theme, _PX_PER_EMU)


def xml(tag, inner=""):
    return etree.fromstring(f"<{tag} {_NS}>{inner}</{tag}>")


def solid_xml(hex_rgb, extra=""):
    return f'<a:solidFill><a:srgbClr val="{hex_rgb}">{extra}</a:srgbClr></a:solidFill>'


_STOPS = ('<a:gsLst><a:gs pos="100000"><a:srgbClr val="0000FF"/></a:gs>'
          '<a:gs pos="0"><a:srgbClr val="FF0000"><a:alpha val="25000"/></a:srgbClr></a:gs></a:gsLst>')
_SORTED_STOPS = (GradientStop(0.0, RED, 0.25), GradientStop(1.0, BLUE, 1.0))


@pytest.mark.parametrize("inner, expected", [
    pytest.param("", NOT_SET, id="nothing said"),
    pytest.param('<a:ln w="12700"/>', NOT_SET, id="a line is no fill"),
    pytest.param("<a:noFill/>", NO_FILL, id="no fill"),
    pytest.param("<a:noFill/>" + solid_xml("FF0000"), NO_FILL, id="first fill element wins"),
    pytest.param(solid_xml("FF0000", '<a:alpha val="50000"/>'), SolidFill(RED, alpha=0.5), id="solid"),
    pytest.param('<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>', NO_FILL, id="colour not to be had"),
    pytest.param('<a:pattFill prst="ltHorz"><a:fgClr><a:srgbClr val="0000FF"/></a:fgClr></a:pattFill>',
                 PatternFill("ltHorz", BLUE, (255, 255, 255)), id="pattern, background white by default"),
    pytest.param(f'<a:gradFill rotWithShape="0">{_STOPS}<a:lin ang="2700000" scaled="1"/></a:gradFill>',
                 GradientFill(_SORTED_STOPS, angle=45.0, turns=False, scaled=True), id="linear gradient"),
    pytest.param(f'<a:gradFill>{_STOPS}<a:path path="rect"><a:fillToRect l="100000" t="50000"/></a:path>'
                 "</a:gradFill>",
                 GradientFill(_SORTED_STOPS, angle=90.0, radial=True, path="rect", focus=(1.0, 0.5, 0.0, 0.0)),
                 id="path gradient"),
])
def test_each_fill_element_reads_into_its_own_value(canvas, inner, expected):
    assert fill_of(canvas, xml("p:spPr", inner)) == expected


def test_averages_stand_for_gradients_and_patterns(canvas):
    gradient = fill_of(canvas, xml("p:spPr", f"<a:gradFill>{_STOPS}</a:gradFill>"))
    assert gradient.average == (128, 0, 128)
    half = fill_of(canvas, xml("p:spPr", '<a:pattFill prst="pct50"><a:fgClr><a:srgbClr val="000000"/></a:fgClr>'
                                         '<a:bgClr><a:srgbClr val="FFFFFF"/></a:bgClr></a:pattFill>'))
    assert half.average == (128, 128, 128)


class _Pictures:
    """A scope holding one picture, 4 x 2 px, as rId1."""

    part = None

    def related_blob(self, rid):
        if rid != "rId1":
            return None
        data = io.BytesIO()
        Image.new("RGB", (4, 2), BLUE).save(data, "PNG")
        return data.getvalue()


@pytest.mark.parametrize("inner, stretch, tile", [
    ('<a:blip r:embed="rId1"/><a:stretch><a:fillRect l="10000" r="-20000"/></a:stretch>',
     (0.1, 0.0, -0.2, 0.0), None),
    ('<a:blip r:embed="rId1"/><a:tile tx="12700" sx="50000" algn="ctr" flip="x"/>',
     (0.0, 0.0, 0.0, 0.0), Tile(0.5, 1.0, 12700, 0, "ctr", "x")),
    # a stretch beside a tile wins
    ('<a:blip r:embed="rId1"/><a:tile/><a:stretch><a:fillRect/></a:stretch>', (0.0, 0.0, 0.0, 0.0), None),
])
def test_picture_fill_holds_its_image_and_how_it_is_laid_out(canvas, inner, stretch, tile):
    fill = fill_of(canvas, xml("p:spPr", f"<a:blipFill>{inner}</a:blipFill>"), _Pictures())
    assert isinstance(fill, PictureFill)
    assert (fill.image.size, fill.image.mode, fill.stretch, fill.tile) == ((4, 2), "RGBA", stretch, tile)


def test_picture_fill_without_a_readable_image_is_no_fill(canvas):
    assert fill_of(canvas, xml("p:spPr", '<a:blipFill><a:blip r:embed="rId9"/></a:blipFill>'), _Pictures()) is NO_FILL


def test_group_fill_is_the_groups_and_no_fill_outside_a_group(canvas):
    element = xml("p:spPr", "<a:grpFill/>")
    assert fill_of(canvas, element) is NO_FILL
    canvas.group_fill = SolidFill(GREEN)
    try:
        assert fill_of(canvas, element) == SolidFill(GREEN)
    finally:
        canvas.group_fill = None


def test_fill_overlay_of_the_nearest_effect_list_is_laid_over_the_fill(canvas):
    own = xml("p:spPr", solid_xml("FF0000"))
    inherited = xml("p:spPr", f'<a:effectLst><a:fillOverlay blend="mult">{solid_xml("00FF00")}</a:fillOverlay>'
                              "</a:effectLst>")
    assert element_fill(canvas, [own, inherited], None, None) == SolidFill(
        RED, overlay=Overlay(SolidFill(GREEN), "mult"))
    assert element_fill(canvas, [xml("p:spPr", "<a:noFill/>"), inherited], None, None) is NO_FILL


_STYLE = xml("p:style", '<a:lnRef idx="1"><a:srgbClr val="00FF00"/></a:lnRef>')


@pytest.mark.parametrize("own, inherited, expected", [
    pytest.param(f'<a:ln w="25400">{solid_xml("FF0000")}</a:ln>', "", Line(RED, 2), id="own line"),
    pytest.param('<a:ln w="38100"/>', f'<a:ln>{solid_xml("0000FF")}</a:ln>', Line(GREEN, 3),
                 id="own width, the style's colour before the inherited one"),
    pytest.param("", f'<a:ln w="50800">{solid_xml("0000FF")}</a:ln>', Line(GREEN, 4),
                 id="inherited width"),
    pytest.param("<a:ln><a:noFill/></a:ln>", "", None, id="own no line"),
    pytest.param('<a:ln w="12700">' + solid_xml("FF0000", '<a:alpha val="0"/>') + "</a:ln>", "", None,
                 id="see-through line"),
    pytest.param(f'<a:ln w="12700">{solid_xml("FF0000")}<a:prstDash val="dash"/><a:tailEnd type="arrow" w="lg"/>'
                 "</a:ln>", '<a:ln><a:prstDash val="dot"/><a:headEnd type="bogus"/></a:ln>',
                 Line(RED, 1, (4, 3), End("triangle"), End("arrow", 5.0, 3.0)), id="dashes and ends"),
])
def test_line_comes_from_the_nearest_place_that_says_it(canvas, own, inherited, expected):
    sources = [xml("p:spPr", own), xml("p:spPr", inherited)]
    assert line_of(canvas, sources, _STYLE, _PX_PER_EMU) == expected


def test_line_without_a_width_takes_the_themes(canvas):
    # the default theme's first line style is 9525 EMU wide: 3 px at 4 px per point
    assert line_of(canvas, [xml("p:spPr")], _STYLE, _PX_PER_EMU * 4) == Line(GREEN, 3)
    assert line_of(canvas, [xml("p:spPr")], None, _PX_PER_EMU) is None


def test_outer_shadow_reads_colour_offset_and_blur(canvas):
    sp_pr = xml("p:spPr", '<a:effectLst><a:outerShdw dist="127000" dir="5400000" blurRad="25400">'
                          '<a:srgbClr val="0000FF"><a:alpha val="40000"/></a:srgbClr></a:outerShdw></a:effectLst>')
    shadow = outer_shadow(canvas, [sp_pr], None)
    assert shadow.rgb == BLUE and shadow.alpha == 0.4 and shadow.blur == 2.0
    assert (round(shadow.dx, 6), round(shadow.dy, 6)) == (0.0, 10.0)
    assert outer_shadow(canvas, [xml("p:spPr", "<a:effectLst/>")], None) is None
