"""Geometry as the format defines it: groups turn and mirror what they hold, custom paths name
guides and are filled even when open, the subpaths of a path leave holes, presets take their
outline from their guides, and shapes cast their outer shadow."""


import pytest
from lxml import etree
from pptx.dml.color import RGBColor
from pptx.enum.shapes import MSO_CONNECTOR, MSO_SHAPE
from pptx.enum.text import MSO_ANCHOR, PP_ALIGN
from pptx.util import Inches, Pt

from tests.helpers.decks import colour_bbox
from tests.helpers.rendering import PX, near, near_any, new_deck, px_box, render, solid_shape

RED, BLUE = (255, 0, 0), (0, 0, 255)
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
P = "http://schemas.openxmlformats.org/presentationml/2006/main"


def group_of_two(slide):
    """A 4 x 2 in group at (3, 2) in: red fills its left half, blue its right half."""
    group = slide.shapes.add_group_shape()
    solid_shape(group.shapes, MSO_SHAPE.RECTANGLE, (Inches(3), Inches(2), Inches(2), Inches(2)), RED)
    solid_shape(group.shapes, MSO_SHAPE.RECTANGLE, (Inches(5), Inches(2), Inches(2), Inches(2)), BLUE)
    xfrm = group._element.grpSpPr.get_or_add_xfrm()
    xfrm.off.x, xfrm.off.y, xfrm.ext.cx, xfrm.ext.cy = Inches(3), Inches(2), Inches(4), Inches(2)
    xfrm.chOff.x, xfrm.chOff.y, xfrm.chExt.cx, xfrm.chExt.cy = Inches(3), Inches(2), Inches(4), Inches(2)
    return group, xfrm


@pytest.mark.parametrize("turn, red_at, blue_at", [
    ({}, (4, 3), (6, 3)),
    ({"flipH": "1"}, (6, 3), (4, 3)),  # mirrored: red on the right
    ({"rot": "5400000"}, (5, 2), (5, 4)),  # a quarter turn clockwise: red on top, blue below
    ({"rot": "5400000", "flipH": "1"}, (5, 4), (5, 2)),  # mirrored first, then turned
])
def test_group_rotation_and_flips_move_its_children(tmp_path, turn, red_at, blue_at):
    prs, slide = new_deck()
    _, xfrm = group_of_two(slide)
    for name, value in turn.items():
        xfrm.set(name, value)

    image = render(tmp_path, prs)

    for (x, y), rgb in ((red_at, RED), (blue_at, BLUE)):
        # the child's centre, in inches, at 40 px per inch
        assert near(image.getpixel((round(x * 40), round(y * 40))), rgb, 30), (turn, rgb)


BOX = (Inches(2), Inches(2), Inches(4), Inches(3))


def custom_shape(slide, path_xml, guides=""):
    shape = solid_shape(slide.shapes, MSO_SHAPE.RECTANGLE, BOX, RED)
    sp_pr = shape._element.spPr
    prst = sp_pr.find(f"{{{A}}}prstGeom")
    geometry = etree.fromstring(
        f'<a:custGeom xmlns:a="{A}"><a:avLst/><a:gdLst>{guides}</a:gdLst><a:ahLst/><a:cxnLst/>'
        f'<a:rect l="0" t="0" r="r" b="b"/><a:pathLst>{path_xml}</a:pathLst></a:custGeom>'
    )
    prst.addprevious(geometry)
    sp_pr.remove(prst)
    return shape


@pytest.mark.parametrize("closed", [True, False])
def test_custom_triangle_is_filled_whether_or_not_its_path_is_closed(tmp_path, closed):
    prs, slide = new_deck()
    end = "<a:close/>" if closed else ""
    custom_shape(slide, '<a:path w="100" h="100"><a:moveTo><a:pt x="0" y="100"/></a:moveTo>'
                        f'<a:lnTo><a:pt x="50" y="0"/></a:lnTo><a:lnTo><a:pt x="100" y="100"/></a:lnTo>{end}</a:path>')

    image = render(tmp_path, prs)

    left, top, right, bottom = px_box(*BOX)
    assert near(image.getpixel((round((left + right) / 2), round(bottom - 10))), RED, 30)
    assert near(image.getpixel((round(left + 5), round(top + 5))), (255, 255, 255), 30)


def test_custom_path_points_and_arcs_may_name_guides(tmp_path):
    prs, slide = new_deck()
    # a box over the right half only, its corner given by guides; then a half disc on the left
    custom_shape(
        slide,
        '<a:path><a:moveTo><a:pt x="hc" y="t"/></a:moveTo><a:lnTo><a:pt x="r" y="t"/></a:lnTo>'
        '<a:lnTo><a:pt x="r" y="bottom"/></a:lnTo><a:lnTo><a:pt x="hc" y="bottom"/></a:lnTo><a:close/></a:path>'
        '<a:path><a:moveTo><a:pt x="wd4" y="t"/></a:moveTo>'
        '<a:arcTo wR="quarter" hR="hd2" stAng="cd4neg" swAng="cd2neg"/><a:close/></a:path>',
        guides='<a:gd name="bottom" fmla="*/ h 1 2"/><a:gd name="quarter" fmla="*/ w 1 4"/>'
               '<a:gd name="cd4neg" fmla="+- 0 0 cd4"/><a:gd name="cd2neg" fmla="+- 0 0 cd2"/>',
    )

    image = render(tmp_path, prs)

    left, top, right, bottom = px_box(*BOX)
    width, height = right - left, bottom - top
    assert near(image.getpixel((round(left + width * 0.75), round(top + height * 0.25))), RED, 30)
    assert near(image.getpixel((round(left + width * 0.75), round(top + height * 0.75))), (255, 255, 255), 30)
    # the half disc: centred at (w/4, h/2), bulging left
    assert near(image.getpixel((round(left + width * 0.1), round(top + height * 0.5))), RED, 30)
    assert near(image.getpixel((round(left + width * 0.4), round(top + height * 0.5))), (255, 255, 255), 30)


SQUARE = '<a:moveTo><a:pt x="{0}" y="{0}"/></a:moveTo><a:lnTo><a:pt x="{1}" y="{0}"/></a:lnTo>' \
    '<a:lnTo><a:pt x="{1}" y="{1}"/></a:lnTo><a:lnTo><a:pt x="{0}" y="{1}"/></a:lnTo><a:close/>'


@pytest.mark.parametrize("paths, centre", [
    (f'<a:path w="100" h="100">{SQUARE.format(0, 100)}{SQUARE.format(25, 75)}</a:path>', (255, 255, 255)),
    # the inner square drawn the other way round cuts a hole all the same
    (f'<a:path w="100" h="100">{SQUARE.format(0, 100)}{SQUARE.format(75, 25)}</a:path>', (255, 255, 255)),
    (f'<a:path w="100" h="100">{SQUARE.format(0, 100)}</a:path>'
     f'<a:path w="100" h="100">{SQUARE.format(25, 75)}</a:path>', RED),  # paths of their own: no hole
])
def test_subpaths_of_one_path_are_filled_together_leaving_holes(tmp_path, paths, centre):
    prs, slide = new_deck()
    custom_shape(slide, paths)

    image = render(tmp_path, prs)

    left, top, right, bottom = px_box(*BOX)
    assert near(image.getpixel((round((left + right) / 2), round((top + bottom) / 2))), centre, 30)
    assert near(image.getpixel((round(left + 5), round((top + bottom) / 2))), RED, 30)


# (preset, points inside as fractions of the box, points outside) in a 4 x 3 in box
PRESETS = [
    (MSO_SHAPE.STRIPED_RIGHT_ARROW, [(0.01, 0.5), (0.9, 0.5), (0.5, 0.3)], [(0.035, 0.5), (0.5, 0.1)]),
    (MSO_SHAPE.FLOWCHART_MANUAL_INPUT, [(0.9, 0.1), (0.1, 0.9)], [(0.1, 0.1)]),
    (MSO_SHAPE.RECTANGULAR_CALLOUT, [(0.5, 0.5), (0.29, 1.1)], [(0.9, 1.1)]),
    (MSO_SHAPE.PIE, [(0.25, 0.5), (0.75, 0.75)], [(0.75, 0.25)]),
    (MSO_SHAPE.LEFT_BRACE, [(0.7, 0.5)], [(0.1, 0.1), (0.1, 0.9)]),
    (MSO_SHAPE.DONUT, [(0.1, 0.5), (0.5, 0.1)], [(0.5, 0.5), (0.02, 0.02)]),  # its hole stays open
    (MSO_SHAPE.FRAME, [(0.04, 0.5), (0.5, 0.95)], [(0.5, 0.5)]),
    (MSO_SHAPE.ROUND_2_SAME_RECTANGLE, [(0.01, 0.99), (0.5, 0.01)], [(0.01, 0.01)]),
    (MSO_SHAPE.HEART, [(0.5, 0.9), (0.25, 0.3)], [(0.5, 0.1), (0.05, 0.95)]),
    (MSO_SHAPE.RIGHT_ARROW_CALLOUT, [(0.3, 0.05), (0.95, 0.5)], [(0.9, 0.1)]),
    (MSO_SHAPE.UP_ARROW_CALLOUT, [(0.5, 0.05), (0.1, 0.9)], [(0.1, 0.1)]),  # the down one turned over
    (MSO_SHAPE.QUAD_ARROW, [(0.5, 0.5), (0.03, 0.5), (0.5, 0.03)], [(0.1, 0.1), (0.9, 0.9)]),
    (MSO_SHAPE.BENT_ARROW, [(0.1, 0.9), (0.95, 0.25)], [(0.6, 0.8)]),
    (MSO_SHAPE.FLOWCHART_PREPARATION, [(0.5, 0.5), (0.05, 0.5)], [(0.02, 0.05)]),
    (MSO_SHAPE.FLOWCHART_COLLATE, [(0.5, 0.1), (0.5, 0.9)], [(0.1, 0.5)]),
    (MSO_SHAPE.FLOWCHART_MAGNETIC_DISK, [(0.5, 0.5), (0.5, 0.02)], [(0.02, 0.02)]),
    (MSO_SHAPE.MATH_EQUAL, [(0.5, 0.38)], [(0.5, 0.5), (0.5, 0.1)]),
    (MSO_SHAPE.CUBE, [(0.5, 0.6)], [(0.05, 0.05), (0.95, 0.95)]),
    (MSO_SHAPE.LIGHTNING_BOLT, [(0.5, 0.5)], [(0.1, 0.9), (0.9, 0.1)]),
    (MSO_SHAPE.STAR_10_POINT, [(0.5, 0.5), (0.5, 0.03)], [(0.05, 0.05)]),
    (MSO_SHAPE.DECAGON, [(0.5, 0.5), (0.03, 0.5)], [(0.03, 0.03)]),
    (MSO_SHAPE.CLOUD_CALLOUT, [(0.5, 0.5)], [(0.03, 0.03), (0.97, 0.97)]),
    (MSO_SHAPE.EXPLOSION1, [(0.5, 0.5)], [(0.03, 0.03), (0.5, 0.1)]),
    (MSO_SHAPE.HALF_FRAME, [(0.05, 0.5), (0.5, 0.05)], [(0.5, 0.5)]),
    (MSO_SHAPE.PIE_WEDGE, [(0.9, 0.9)], [(0.05, 0.05)]),
]


@pytest.mark.parametrize("kind, inside, outside", PRESETS, ids=lambda v: getattr(v, "name", None))
def test_presets_take_their_outline_from_their_guides(tmp_path, renderer_warnings, kind, inside, outside):
    prs, slide = new_deck()
    solid_shape(slide.shapes, kind, BOX, RED)

    image = render(tmp_path, prs, width=800)

    left, top, right, bottom = (v * 2 for v in px_box(*BOX))
    for points, rgb in ((inside, RED), (outside, (255, 255, 255))):
        for fx, fy in points:
            pixel = image.getpixel((round(left + fx * (right - left)), round(top + fy * (bottom - top))))
            assert near(pixel, rgb, 30), (kind, fx, fy)
    assert renderer_warnings() == []
    assert colour_bbox(image, RED, tolerance=30) is not None


@pytest.mark.parametrize("effects, shadow", [
    (None, True),  # the style's effect reference: the theme's shadow, cast downwards
    ('<a:effectLst><a:outerShdw dist="38100" dir="5400000"><a:srgbClr val="0000FF"/></a:outerShdw></a:effectLst>',
     True),
    ("<a:effectLst/>", False),  # its own empty effect list: no shadow
])
def test_shape_casts_its_outer_shadow(tmp_path, effects, shadow):
    prs, slide = new_deck()
    shape = solid_shape(slide.shapes, MSO_SHAPE.RECTANGLE, BOX, RED)
    if effects is not None:
        shape._element.spPr.append(etree.fromstring(f'<a:holder xmlns:a="{A}">{effects}</a:holder>')[0])

    image = render(tmp_path, prs, width=800)  # 80 px per inch

    left, top, right, bottom = (v * 2 for v in px_box(*BOX))
    below = image.getpixel((round((left + right) / 2), round(bottom + 2)))
    assert (sum(below) < 3 * 235) == shadow, below
    assert near(image.getpixel((round((left + right) / 2), round(top - 3))), (255, 255, 255), 3)
    if effects and shadow:
        assert below[2] > below[0] + 40  # in its own colour


@pytest.mark.parametrize("kind, front, side, lighter", [
    # points as fractions of the 4 x 3 in box
    (MSO_SHAPE.CUBE, (0.4, 0.6), (0.95, 0.5), False),  # its right side darker
    (MSO_SHAPE.CUBE, (0.4, 0.6), (0.6, 0.1), True),  # its top lighter
    (MSO_SHAPE.CAN, (0.5, 0.6), (0.5, 0.12), True),  # its lid lighter
    (MSO_SHAPE.FOLDED_CORNER, (0.5, 0.5), (0.92, 0.9), False),  # its fold darker
])
def test_sides_of_solids_are_shaded(tmp_path, kind, front, side, lighter):
    prs, slide = new_deck()
    solid_shape(slide.shapes, kind, BOX, (0, 100, 200))

    image = render(tmp_path, prs, width=800)

    left, top, right, bottom = (v * 2 for v in px_box(*BOX))

    def at(fx, fy):
        return image.getpixel((round(left + fx * (right - left)), round(top + fy * (bottom - top))))

    assert near(at(*front), (0, 100, 200), 8)
    shaded = at(*side)
    assert shaded != (255, 255, 255)
    assert (sum(shaded) > sum(at(*front)) + 30) if lighter else (sum(shaded) < sum(at(*front)) - 30), shaded


def test_line_callout_draws_its_leader_outside_its_box(tmp_path):
    prs, slide = new_deck()
    solid_shape(slide.shapes, MSO_SHAPE.LINE_CALLOUT_1, BOX, RED, line=BLUE)

    image = render(tmp_path, prs)  # 40 px per inch

    # the box (2..6 x 2..5 in) is filled; the leader runs from 1/12 of its width left of it, 3/16 of
    # its height down, to 23/60 of its width left and 9/8 of its height down
    assert near(image.getpixel((160, 140)), RED, 30)
    start, end = (2 - 4 / 12, 2 + 3 * 0.1875), (2 - 4 * 0.38333, 2 + 3 * 1.125)
    for t in (0.25, 0.5, 0.75):
        x, y = (start[0] + (end[0] - start[0]) * t) * 40, (start[1] + (end[1] - start[1]) * t) * 40
        assert near_any(image, x, y, BLUE, reach=2), t


# --- connectors ---------------------------------------------------------------------------------

def connector(slide, prst, adjust=(), turn=(), begin=(2, 2), end=(6, 4), points=3):
    """A red connector of preset ``prst`` from ``begin`` to ``end`` (inches), its adjust values and
    xfrm attributes (rot, flipH, flipV) set."""
    line = slide.shapes.add_connector(MSO_CONNECTOR.ELBOW, Inches(begin[0]), Inches(begin[1]),
                                      Inches(end[0]), Inches(end[1]))
    line.line.color.rgb = RGBColor(*RED)
    line.line.width = Pt(points)
    geometry = line._element.spPr.find(f"{{{A}}}prstGeom")
    geometry.set("prst", prst)
    av_lst = geometry.find(f"{{{A}}}avLst")
    for name, value in adjust:
        etree.SubElement(av_lst, f"{{{A}}}gd", name=name, fmla=f"val {value}")
    xfrm = line._element.spPr.find(f"{{{A}}}xfrm")
    for name, value in turn:
        xfrm.set(name, value)
    return line


# (preset, adjust values, xfrm attributes, a point on its path, a point off it; inches, box 2..6 x 2..4)
CONNECTORS = [
    ("bentConnector2", (), (), (6, 3), (4, 3)),
    ("bentConnector3", (("adj1", 25000),), (), (3, 3), (4, 3)),
    ("bentConnector3", (("adj1", 25000),), (("flipH", "1"),), (5, 3), (3, 3)),
    ("bentConnector3", (("adj1", 25000),), (("rot", "5400000"),), (4, 2), (4, 3)),  # a quarter turn
    ("bentConnector4", (("adj1", 25000), ("adj2", 75000)), (), (4.5, 3.5), (4, 3)),
    ("bentConnector5", (("adj1", 20000), ("adj2", 50000), ("adj3", 80000)), (), (4, 3), (2.8, 3.5)),
    ("curvedConnector3", (("adj1", 25000),), (), (3, 3), (4, 3)),
]


@pytest.mark.parametrize("prst, adjust, turn, on, off", CONNECTORS)
def test_connectors_bend_where_their_adjust_values_say(tmp_path, renderer_warnings, prst, adjust, turn, on, off):
    prs, slide = new_deck()
    connector(slide, prst, adjust, turn)

    image = render(tmp_path, prs)

    assert near_any(image, on[0] * 40, on[1] * 40, RED, reach=2), "no line where the connector runs"
    assert not near_any(image, off[0] * 40, off[1] * 40, RED, reach=2), "a line where the connector does not run"
    assert renderer_warnings() == []


# the line is 3 px wide along y = 120 and ends at x = 240; a medium end is 9 px across
@pytest.mark.parametrize("kind, red, white", [
    (None, [], [(234, 122), (238, 123), (243, 120)]),
    ("triangle", [(234, 122)], [(238, 123), (243, 120)]),  # the line's tip is taken back inside the point
    ("oval", [(238, 123), (243, 120)], [(234, 122)]),  # round, centred on the line's end
])
def test_line_ends_are_drawn_by_kind(tmp_path, kind, red, white):
    prs, slide = new_deck()
    line = connector(slide, "straightConnector1", begin=(2, 3), end=(6, 3), points=6)
    if kind:
        etree.SubElement(line._element.spPr.find(f"{{{A}}}ln"), f"{{{A}}}tailEnd", type=kind)

    image = render(tmp_path, prs)

    assert [xy for xy in red if not near(image.getpixel(xy), RED, 60)] == []
    assert [xy for xy in white + [(86, 122)] if image.getpixel(xy) != (255, 255, 255)] == []  # no head


def test_line_end_after_an_elbow_without_a_stub_points_along_the_next_leg(tmp_path):
    prs, slide = new_deck()
    line = connector(slide, "bentConnector3", (("adj1", 0),), begin=(2, 2), end=(6, 4), points=9)
    etree.SubElement(line._element.spPr.find(f"{{{A}}}ln"), f"{{{A}}}headEnd", type="triangle")

    image = render(tmp_path, prs)

    # the path starts with a stub of no length at (80, 80), then runs down: the head points up there,
    # 15 px long and wide, wider than the 5 px line
    assert near(image.getpixel((84, 90)), RED, 60)
    assert near(image.getpixel((76, 90)), RED, 60)


# --- where a shape's text goes --------------------------------------------------------------------

@pytest.mark.parametrize("kind, turn, corner", [
    # the 4 x 4 in box at (2 in, 1 in); the text rectangle's top-left corner, in inches
    (MSO_SHAPE.RECTANGLE, 0, (2, 1)),
    (MSO_SHAPE.OVAL, 0, (2 + 4 * 0.1464, 1 + 4 * 0.1464)),  # the square inscribed in the circle
    (MSO_SHAPE.ISOSCELES_TRIANGLE, 0, (3, 3)),  # the lower half, between the slanted sides
    (MSO_SHAPE.DIAMOND, 0, (3, 2)),
    (MSO_SHAPE.CUBE, 0, (2, 2)),  # the front face, below the top one an inch deep
    (MSO_SHAPE.FLOWCHART_PREPARATION, 0, (2.8, 1)),  # between the slanted ends
    (MSO_SHAPE.ISOSCELES_TRIANGLE, 180, None),  # turned over: the text rectangle is the upper half
    ("custom", 0, (4, 3)),  # its own a:rect: the lower right quarter
])
def test_text_sits_in_its_shapes_text_rectangle(tmp_path, kind, turn, corner):
    prs, slide = new_deck()
    shape = slide.shapes.add_shape(MSO_SHAPE.RECTANGLE if kind == "custom" else kind,
                                   Inches(2), Inches(1), Inches(4), Inches(4))
    if kind == "custom":
        prst = shape._element.spPr.find(f"{{{A}}}prstGeom")
        prst.addprevious(etree.fromstring(
            f'<a:custGeom xmlns:a="{A}"><a:avLst/><a:gdLst/><a:rect l="hc" t="vc" r="r" b="b"/><a:pathLst>'
            '<a:path w="1" h="1"><a:moveTo><a:pt x="0" y="0"/></a:moveTo><a:lnTo><a:pt x="1" y="1"/></a:lnTo>'
            "</a:path></a:pathLst></a:custGeom>"))
        prst.getparent().remove(prst)
    shape.fill.background()
    shape.line.fill.background()
    shape.rotation = turn
    frame = shape.text_frame
    frame.margin_left = frame.margin_top = frame.margin_right = frame.margin_bottom = 0
    frame.vertical_anchor = MSO_ANCHOR.TOP
    frame.text = "M"
    frame.paragraphs[0].alignment = PP_ALIGN.LEFT
    frame.paragraphs[0].runs[0].font.size = Pt(20)
    frame.paragraphs[0].runs[0].font.color.rgb = RGBColor(*RED)

    image = render(tmp_path, prs)  # 40 px per inch

    left, top, right, bottom = colour_bbox(image, RED, tolerance=80)
    if corner is None:
        assert 40 <= top and bottom <= 120, (top, bottom)
        return
    x, y = corner[0] * 40, corner[1] * 40
    assert x <= left <= x + 5, (left, x)
    assert y <= top <= y + 12, (top, y)


@pytest.mark.parametrize("where", ["own line", "style's line"])
@pytest.mark.parametrize("slanted", [False, True])
def test_see_through_outlines_let_what_is_below_show(tmp_path, where, slanted):
    # A red outline at 40 % opacity over white: pink, not red.
    prs, slide = new_deck()
    shape = slide.shapes.add_shape(MSO_SHAPE.DIAMOND if slanted else MSO_SHAPE.RECTANGLE,
                                   Inches(2), Inches(2), Inches(4), Inches(3))
    shape.fill.background()
    shape.line.width = Pt(12)
    if where == "own line":
        shape.line.color.rgb = RGBColor(255, 0, 0)
        colour = shape.line._get_or_add_ln().find(f"{{{A}}}solidFill/{{{A}}}srgbClr")
    else:  # the shape's style gives the colour
        ln_ref = shape._element.find(f"{{{P}}}style/{{{A}}}lnRef")
        ln_ref.clear()
        ln_ref.set("idx", "1")
        colour = etree.SubElement(ln_ref, f"{{{A}}}srgbClr", val="FF0000")
    etree.SubElement(colour, f"{{{A}}}alpha", val="40000")

    image = render(tmp_path, prs)

    # on the outline: the left corner of the diamond's edge, or the rectangle's left side
    x, y = (round(Inches(2.1) * PX), round(Inches(3.5) * PX)) if slanted else (round(Inches(2) * PX), 150)
    assert near(image.getpixel((x, y)), (255, 153, 153), 25), image.getpixel((x, y))


_OVAL = '<a:prstGeom xmlns:a="%s" prst="ellipse"><a:avLst/></a:prstGeom>' % A
_BOX = '<a:prstGeom xmlns:a="%s" prst="rect"><a:avLst/></a:prstGeom>' % A
_PEAK = ('<a:custGeom xmlns:a="%s"><a:avLst/><a:gdLst/><a:pathLst><a:path w="2" h="2"><a:moveTo><a:pt x="1" y="0"/>'
         '</a:moveTo><a:lnTo><a:pt x="2" y="2"/></a:lnTo><a:lnTo><a:pt x="0" y="2"/></a:lnTo><a:close/></a:path>'
         '</a:pathLst></a:custGeom>' % A)


@pytest.mark.parametrize("layout_geometry, own_geometry, corner", [
    (_OVAL, None, (255, 255, 255)),  # none of its own: the layout placeholder's ellipse
    (_PEAK, None, (255, 255, 255)),  # the layout placeholder's custom triangle
    (_OVAL, _BOX, RED),  # its own rectangle wins over the layout's ellipse
    (_PEAK, _OVAL, (255, 255, 255)),  # its own preset wins over the layout's custom geometry
])
def test_a_placeholder_takes_the_nearest_geometry(tmp_path, layout_geometry, own_geometry, corner):
    prs, _ = new_deck()
    layout = prs.slide_layouts[1]  # "Title and Content": its body placeholder has idx 1
    layout_body = next(ph for ph in layout.placeholders if ph.placeholder_format.idx == 1)
    layout_body._element.spPr.append(etree.fromstring(layout_geometry))
    slide = prs.slides.add_slide(layout)
    body = slide.placeholders[1]
    body.left, body.top, body.width, body.height = Inches(2), Inches(2), Inches(4), Inches(4)
    body.fill.solid()
    body.fill.fore_color.rgb = RGBColor(*RED)
    if own_geometry is not None:
        body._element.spPr.find(f"{{{A}}}xfrm").addnext(etree.fromstring(own_geometry))
    image = render(tmp_path, prs, slide=2)
    assert near(image.getpixel((round(Inches(2.2) * PX), round(Inches(2.2) * PX))), corner)  # near the top-left corner
    assert near(image.getpixel((round(Inches(4) * PX), round(Inches(5.8) * PX))), RED)  # near the middle of the bottom
