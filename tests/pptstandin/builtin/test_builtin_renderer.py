"""The built-in renderer draws what decks hold: each kind of shape lands in its colours where
python-pptx's geometry puts it, and what it cannot draw is named in a warning."""

import copy
import io
import math

import pytest
from lxml import etree
from PIL import Image
from pptx import Presentation
from pptx.chart.data import CategoryChartData, XyChartData
from pptx.dml.color import RGBColor
from pptx.enum.chart import XL_CHART_TYPE
from pptx.enum.dml import MSO_LINE_DASH_STYLE
from pptx.enum.shapes import MSO_CONNECTOR, MSO_SHAPE
from pptx.enum.text import PP_ALIGN
from pptx.oxml.ns import qn
from pptx.util import Inches, Pt

from pptstandin.builtin import BuiltinRenderer

from tests.helpers.decks import colour_bbox
from tests.helpers.rendering import (
    BLUE,
    GREEN,
    HEIGHT,
    PX,
    RED,
    WHITE,
    WIDTH,
    YELLOW,
    assert_box,
    graphic_frame,
    near,
    near_any,
    new_deck,
    px_box,
    render,
    solid_shape,
)

# --- groups ---------------------------------------------------------------------------------------


def test_nested_groups_place_children_through_both_offsets_and_scales(tmp_path, warnings):
    prs, slide = new_deck()
    outer = slide.shapes.add_group_shape()
    solid_shape(outer.shapes, MSO_SHAPE.RECTANGLE, (Inches(1), Inches(1), Inches(1), Inches(1)), RED)
    inner = outer.shapes.add_group_shape()
    solid_shape(inner.shapes, MSO_SHAPE.RECTANGLE, (Inches(2), Inches(2), Inches(1), Inches(1)), BLUE)
    # The inner group's child space (2..3 in) maps onto 3..5 in of the outer group's space.
    ix = inner._element.grpSpPr.get_or_add_xfrm()
    ix.off.x, ix.off.y, ix.ext.cx, ix.ext.cy = Inches(3), Inches(3), Inches(2), Inches(2)
    ix.chOff.x, ix.chOff.y, ix.chExt.cx, ix.chExt.cy = Inches(2), Inches(2), Inches(1), Inches(1)
    # The outer group's child space (1..5 in) maps onto 0.5..4.5 in x and 0.5..2.5 in y of the slide.
    ox = outer._element.grpSpPr.get_or_add_xfrm()
    ox.off.x, ox.off.y, ox.ext.cx, ox.ext.cy = Inches(0.5), Inches(0.5), Inches(4), Inches(2)
    ox.chOff.x, ox.chOff.y, ox.chExt.cx, ox.chExt.cy = Inches(1), Inches(1), Inches(4), Inches(4)

    image = render(tmp_path, prs)

    # outer: x' = 0.5 + (x - 1), y' = 0.5 + (y - 1) / 2 (inches)
    assert_box(colour_bbox(image, RED), px_box(Inches(0.5), Inches(0.5), Inches(1), Inches(0.5)))
    # inner: 2..3 in -> 3..5 in (outer space) -> x 2.5..4.5 in, y 1.5..2.5 in
    assert_box(colour_bbox(image, BLUE), px_box(Inches(2.5), Inches(1.5), Inches(2), Inches(1)))
    assert warnings() == []


# --- tables ---------------------------------------------------------------------------------------


def table_deck():
    prs, slide = new_deck()
    left, top, col, row = Inches(1), Inches(1), Inches(2), Inches(1)
    frame = slide.shapes.add_table(3, 3, left, top, col * 3, row * 3)
    table = frame.table
    for r in range(3):
        table.rows[r].height = row
    for c in range(3):
        table.columns[c].width = col
    table.cell(1, 0).fill.solid()
    table.cell(1, 0).fill.fore_color.rgb = RGBColor(*GREEN)
    table.cell(2, 2).fill.solid()
    table.cell(2, 2).fill.fore_color.rgb = RGBColor(*YELLOW)
    # row 2: the first two cells merged, filled blue
    table.cell(2, 0).merge(table.cell(2, 1))
    table.cell(2, 0).fill.solid()
    table.cell(2, 0).fill.fore_color.rgb = RGBColor(*BLUE)
    # a red 3 pt bottom border under cell (1, 2)
    tc_pr = table.cell(1, 2)._tc.get_or_add_tcPr()
    ln = etree.SubElement(tc_pr, qn("a:lnB"), w=str(Pt(3)))
    fill = etree.SubElement(ln, qn("a:solidFill"))
    etree.SubElement(fill, qn("a:srgbClr"), val="FF0000")
    tc_pr.insert(0, ln)  # borders come before the cell's fill
    for (r, c), align in {(1, 1): PP_ALIGN.RIGHT, (0, 1): PP_ALIGN.CENTER}.items():
        cell = table.cell(r, c)
        cell.text = "MMMM"
        cell.text_frame.paragraphs[0].alignment = align
        cell.text_frame.paragraphs[0].runs[0].font.size = Pt(20)
        cell.text_frame.paragraphs[0].runs[0].font.color.rgb = RGBColor(*RED)
    return prs, (left, top, col, row)


def test_table_cells_fills_merges_borders_and_text(tmp_path, warnings):
    prs, (left, top, col, row) = table_deck()

    image = render(tmp_path, prs)

    def cell(r, c, cols=1):
        return px_box(left + col * c, top + row * r, col * cols, row)

    # (the style's 1 pt white borders and the 3 pt red one overlap the fills' edges)
    assert_box(colour_bbox(image, GREEN, tolerance=20), cell(1, 0), slack=3)
    assert_box(colour_bbox(image, YELLOW, tolerance=20), cell(2, 2), slack=3)
    assert_box(colour_bbox(image, BLUE, tolerance=20), cell(2, 0, cols=2), slack=3)  # one box over the merge
    # the table style's header row: accent 1 of the default theme, behind the centred text
    header = cell(0, 0)
    assert near(image.getpixel((int(header[0]) + 5, int(header[1]) + 5)), (79, 129, 189), 10)
    # the border: red along the bottom edge of cell (1, 2), not beyond it
    x0, y0, x1, y1 = cell(1, 2)
    border = colour_bbox(image, RED, tolerance=20, within=(x0 - 4, y1 - 6, x1 + 4, y1 + 6))
    assert_box((border[0], border[2]), (x0, x1), slack=3)
    assert abs((border[1] + border[3]) / 2 - y1) <= 2
    # text: centred in (0, 1), right-aligned in (1, 1), inside the cell margins (0.1 in)
    centred = colour_bbox(image, RED, tolerance=60, within=cell(0, 1))
    bx0, _, bx1, _ = cell(0, 1)
    assert abs((centred[0] + centred[2]) / 2 - (bx0 + bx1) / 2) <= 2
    right = colour_bbox(image, RED, tolerance=60, within=cell(1, 1))
    assert abs(right[2] - (cell(1, 1)[2] - 0.1 * 40)) <= 2
    assert right[0] > (cell(1, 1)[0] + cell(1, 1)[2]) / 2 - 10
    assert warnings() == []


def test_table_rows_grow_to_hold_their_text(tmp_path):
    prs, slide = new_deck()
    frame = slide.shapes.add_table(2, 1, Inches(1), Inches(1), Inches(2), Inches(0.4))
    table = frame.table
    table.rows[0].height = table.rows[1].height = Inches(0.2)
    table.cell(0, 0).text = "\n".join(["line"] * 4)  # four 18 pt lines need far more than 0.2 in
    table.cell(1, 0).fill.solid()
    table.cell(1, 0).fill.fore_color.rgb = RGBColor(*GREEN)

    image = render(tmp_path, prs)

    second_row = colour_bbox(image, GREEN, tolerance=20)
    # pushed down by the first row's four 18 pt (10 px) lines, not at 1.2 in where the grid puts it
    assert second_row[1] - Inches(1) * PX >= 4 * 10
    assert_box((second_row[0], second_row[2]), (Inches(1) * PX, Inches(3) * PX))


# --- lines, connectors and autoshapes -------------------------------------------------------------


@pytest.mark.parametrize("begin, end", [
    ((Inches(1), Inches(1)), (Inches(5), Inches(4))),   # down to the right
    ((Inches(5), Inches(1)), (Inches(1), Inches(4))),   # down to the left: flipped horizontally
    ((Inches(1), Inches(4)), (Inches(5), Inches(1))),   # up to the right: flipped vertically
])
def test_connector_runs_between_its_ends(tmp_path, begin, end):
    prs, slide = new_deck()
    line = slide.shapes.add_connector(MSO_CONNECTOR.STRAIGHT, *begin, *end)
    line.line.color.rgb = RGBColor(*RED)
    line.line.width = Pt(3)

    image = render(tmp_path, prs)

    for t in (0.1, 0.5, 0.9):
        x = (begin[0] + (end[0] - begin[0]) * t) * PX
        y = (begin[1] + (end[1] - begin[1]) * t) * PX
        assert near_any(image, x, y, RED), f"no line at {t:.0%} of the way"
    # the other diagonal of the box is empty
    x = (begin[0] + (end[0] - begin[0]) * 0.25) * PX
    y = (end[1] + (begin[1] - end[1]) * 0.25) * PX
    assert image.getpixel((round(x), round(y))) == WHITE


def test_dashed_line_leaves_gaps(tmp_path):
    prs, slide = new_deck()
    line = slide.shapes.add_connector(MSO_CONNECTOR.STRAIGHT, Inches(1), Inches(2), Inches(9), Inches(2))
    line.line.color.rgb = RGBColor(*BLUE)
    line.line.width = Pt(2)
    line.line.dash_style = MSO_LINE_DASH_STYLE.DASH

    image = render(tmp_path, prs)

    row = [near(image.getpixel((x, 80)), BLUE) for x in range(45, 355)]
    assert sum(row) > len(row) * 0.4
    assert not all(row)


@pytest.mark.parametrize("kind, inside, outside", [
    # points in units of the shape's box (0..1); the box is 2 x 2 in at (1 in, 1 in)
    (MSO_SHAPE.ROUNDED_RECTANGLE, [(0.5, 0.5), (0.5, 0.02), (0.02, 0.5)], [(0.01, 0.01), (0.99, 0.99)]),
    (MSO_SHAPE.ISOSCELES_TRIANGLE, [(0.5, 0.2), (0.1, 0.95), (0.9, 0.95)], [(0.1, 0.2), (0.9, 0.2)]),
    (MSO_SHAPE.RIGHT_ARROW, [(0.97, 0.5), (0.1, 0.5), (0.52, 0.05)], [(0.1, 0.1), (0.1, 0.9), (0.97, 0.1)]),
    (MSO_SHAPE.CHEVRON, [(0.2, 0.1), (0.97, 0.5), (0.5, 0.5)], [(0.1, 0.5), (0.97, 0.05)]),
    (MSO_SHAPE.OVAL, [(0.5, 0.5), (0.5, 0.03)], [(0.05, 0.05), (0.95, 0.95)]),
])
def test_autoshapes_are_drawn_as_their_outline(tmp_path, warnings, kind, inside, outside):
    prs, slide = new_deck()
    box = (Inches(1), Inches(1), Inches(2), Inches(2))
    solid_shape(slide.shapes, kind, box, GREEN)

    image = render(tmp_path, prs)

    x0, y0, x1, y1 = px_box(*box)
    for fx, fy in inside:
        assert near(image.getpixel((int(x0 + fx * (x1 - x0)), int(y0 + fy * (y1 - y0)))), GREEN), (fx, fy)
    for fx, fy in outside:
        assert image.getpixel((int(x0 + fx * (x1 - x0)), int(y0 + fy * (y1 - y0)))) == WHITE, (fx, fy)
    assert_box(colour_bbox(image, GREEN), (x0, y0, x1, y1))
    assert warnings() == []


def test_freeform_is_drawn_along_its_path(tmp_path, warnings):
    prs, slide = new_deck()
    # a right triangle with its right angle at the bottom left: 1..3 in across, 1..3 in down
    builder = slide.shapes.build_freeform(Inches(1), Inches(1), scale=1.0)
    builder.add_line_segments([(Inches(1), Inches(3)), (Inches(3), Inches(3))], close=True)
    shape = builder.convert_to_shape()
    shape.fill.solid()
    shape.fill.fore_color.rgb = RGBColor(*GREEN)
    shape.line.fill.background()

    image = render(tmp_path, prs)

    assert_box(colour_bbox(image, GREEN), px_box(Inches(1), Inches(1), Inches(2), Inches(2)))
    assert near(image.getpixel((50, 110)), GREEN)  # near the right angle
    assert image.getpixel((110, 50)) == WHITE  # the empty top-right half
    assert warnings() == []


def test_see_through_fill_lets_what_is_below_show(tmp_path):
    prs, slide = new_deck()
    solid_shape(slide.shapes, MSO_SHAPE.RECTANGLE, (Inches(1), Inches(1), Inches(2), Inches(2)), BLUE)
    over = solid_shape(slide.shapes, MSO_SHAPE.RECTANGLE, (Inches(2), Inches(1), Inches(2), Inches(2)), RED)
    colour = over._element.spPr.find(qn("a:solidFill"))[0]
    etree.SubElement(colour, qn("a:alpha"), val="50000")  # half see-through

    image = render(tmp_path, prs)

    assert near(image.getpixel((100, 80)), (128, 0, 128), 3)  # over the blue
    assert near(image.getpixel((140, 80)), (255, 128, 128), 3)  # over the white


def test_unknown_autoshape_fills_its_box_and_is_reported(tmp_path, warnings):
    prs, slide = new_deck()
    box = (Inches(1), Inches(1), Inches(2), Inches(1))
    solid_shape(slide.shapes, MSO_SHAPE.MOON, box, GREEN)
    solid_shape(slide.shapes, MSO_SHAPE.SUN, (Inches(5), Inches(1), Inches(1), Inches(1)), GREEN)

    image = render(tmp_path, prs)

    assert_box(colour_bbox(image, GREEN, within=(0, 0, 200, 300)), px_box(*box))
    assert warnings() == ["slide 1: 2 autoshapes drawn as their bounding rectangles (moon, sun)"]


@pytest.mark.parametrize("turn", ["rotation", "vertical"])
def test_turned_text_runs_along_its_box(tmp_path, turn):
    prs, slide = new_deck()
    box = slide.shapes.add_textbox(Inches(3), Inches(1), Inches(4), Inches(1))
    box.text_frame.text = "MMMMMMMM"
    run = box.text_frame.paragraphs[0].runs[0]
    run.font.size, run.font.color.rgb = Pt(24), RGBColor(*RED)
    if turn == "rotation":
        box.rotation = 90
    else:  # vertical text in a tall box
        box.left, box.top, box.width, box.height = Inches(4.5), Inches(0.5), Inches(1), Inches(4)
        box.text_frame._txBody.find(qn("a:bodyPr")).set("vert", "vert")

    image = render(tmp_path, prs)

    text = colour_bbox(image, RED, tolerance=80)
    assert text[3] - text[1] > 3 * (text[2] - text[0])  # runs down the slide
    # around the box's centre line at 5 in
    assert abs((text[0] + text[2]) / 2 - Inches(5) * PX) <= Inches(0.5) * PX



@pytest.mark.parametrize("angle", [90, 180, 270, 30])
def test_turned_text_keeps_its_place_within_its_box(tmp_path, angle):
    # Text at its box's top left turns with the box about the box's middle (5 in, 4 in).
    def ink_from_middle(rotation):
        prs, slide = new_deck()
        box = slide.shapes.add_textbox(Inches(3), Inches(3), Inches(4), Inches(2))
        box.text_frame.text = "MM"
        run = box.text_frame.paragraphs[0].runs[0]
        run.font.size, run.font.color.rgb = Pt(24), RGBColor(*RED)
        box.rotation = rotation
        text = colour_bbox(render(tmp_path, prs), RED, tolerance=80)
        return ((text[0] + text[2]) / 2 - Inches(5) * PX, (text[1] + text[3]) / 2 - Inches(4) * PX)

    level_x, level_y = ink_from_middle(0)
    turn = math.radians(angle)
    want = (level_x * math.cos(turn) - level_y * math.sin(turn), level_x * math.sin(turn) + level_y * math.cos(turn))
    got = ink_from_middle(angle)
    assert math.dist(got, want) < Inches(0.1) * PX

# --- charts ---------------------------------------------------------------------------------------


CHART_BOX = (Inches(1), Inches(1), Inches(8), Inches(5.5))
SERIES_COLOURS = (RED, BLUE)


def chart_deck(kind, series, categories=("a", "b", "c")):
    prs, slide = new_deck()
    data = CategoryChartData()
    data.categories = categories
    for name, values in series:
        data.add_series(name, values)
    frame = slide.shapes.add_chart(kind, *CHART_BOX, data)
    chart = frame.chart
    chart.has_legend = False
    chart.has_title = False
    if kind != XL_CHART_TYPE.PIE:
        for plot_series, rgb in zip(chart.plots[0].series, SERIES_COLOURS):
            if kind == XL_CHART_TYPE.LINE:
                plot_series.format.line.color.rgb = RGBColor(*rgb)
                plot_series.format.line.width = Pt(3)
            else:
                plot_series.format.fill.solid()
                plot_series.format.fill.fore_color.rgb = RGBColor(*rgb)
    return prs, chart


@pytest.mark.parametrize("kind", [XL_CHART_TYPE.COLUMN_CLUSTERED, XL_CHART_TYPE.BAR_CLUSTERED])
def test_clustered_bars_stand_on_one_baseline_in_proportion(tmp_path, warnings, kind):
    prs, _ = chart_deck(kind, [("s1", (4, 2, 1)), ("s2", (1, 2, 4))])

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in px_box(*CHART_BOX))
    red = colour_bbox(image, RED, tolerance=20, within=frame)
    blue = colour_bbox(image, BLUE, tolerance=20, within=frame)
    assert red is not None and blue is not None
    if kind == XL_CHART_TYPE.COLUMN_CLUSTERED:
        assert abs(red[3] - blue[3]) <= 1  # one baseline
        # the tallest red (4) is twice the middle one (2): sample the middle category's bar
        mid = (frame[0] + frame[2]) / 2
        column = colour_bbox(image, RED, tolerance=20, within=(mid - 40, frame[1], mid + 40, frame[3]))
        assert (red[3] - red[1]) == pytest.approx(2 * (column[3] - column[1]), abs=2)
        # red leads the first category, blue the last
        assert red[0] < blue[0] and red[2] < blue[2]
    else:
        assert abs(red[0] - blue[0]) <= 1
        mid = (frame[1] + frame[3]) / 2
        bar = colour_bbox(image, RED, tolerance=20, within=(frame[0], mid - 30, frame[2], mid + 30))
        assert (red[2] - red[0]) == pytest.approx(2 * (bar[2] - bar[0]), abs=2)
        # the first category is at the bottom
        assert red[3] > blue[3] and red[1] > blue[1]
    assert warnings() == []


@pytest.mark.parametrize("shown", [True, False])
def test_value_labels_stand_over_their_bars_when_shown(tmp_path, shown):
    from pptx.enum.chart import XL_LABEL_POSITION

    prs, chart = chart_deck(XL_CHART_TYPE.COLUMN_CLUSTERED, [("s1", (1, 4, 1))])
    if shown:
        plot = chart.plots[0]
        plot.has_data_labels = True
        plot.data_labels.show_value = True
        plot.data_labels.position = XL_LABEL_POSITION.OUTSIDE_END

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in px_box(*CHART_BOX))
    mid = (frame[0] + frame[2]) / 2
    tall = colour_bbox(image, RED, tolerance=20, within=(mid - 60, frame[1], mid + 60, frame[3]))
    # dark text right above the tall bar, centred on it
    above = colour_bbox(image, (0, 0, 0), tolerance=100, within=(tall[0], tall[1] - 30, tall[2], tall[1] - 1))
    if shown:
        assert above is not None
        assert abs((above[0] + above[2]) / 2 - (tall[0] + tall[2]) / 2) <= 3
    else:
        assert above is None


def test_stacked_columns_put_each_series_on_the_one_below(tmp_path):
    prs, _ = chart_deck(XL_CHART_TYPE.COLUMN_STACKED, [("s1", (3, 3, 3)), ("s2", (1, 2, 3))])

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in px_box(*CHART_BOX))
    red = colour_bbox(image, RED, tolerance=20, within=frame)
    # the third column: blue (3) sits right on red (3), and is as tall
    third = (red[2] - (red[2] - red[0]) / 6, frame[1], red[2], frame[3])
    r = colour_bbox(image, RED, tolerance=20, within=third)
    b = colour_bbox(image, BLUE, tolerance=20, within=third)
    assert abs(b[3] - r[1]) <= 2
    assert (b[3] - b[1]) == pytest.approx(r[3] - r[1], abs=2)
    # and the two series share one column's width
    assert (b[0], b[2]) == (r[0], r[2])


def test_line_chart_points_follow_the_values(tmp_path):
    prs, _ = chart_deck(XL_CHART_TYPE.LINE, [("s1", (1, 3, 2))])

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in px_box(*CHART_BOX))
    line = colour_bbox(image, RED, tolerance=30, within=frame)
    assert line is not None
    width = line[2] - line[0]
    # sample the line's height at the three category centres: 1, 3 and 2 of the way up
    heights = []
    for fx in (0.0, 0.5, 1.0):
        x = line[0] + 2 + fx * (width - 4)
        column = colour_bbox(image, RED, tolerance=30, within=(x - 1, frame[1], x + 2, frame[3]))
        heights.append((column[1] + column[3]) / 2)
    top, low, middle = heights[1], heights[0], heights[2]
    assert top < middle < low
    assert (low - middle) == pytest.approx(middle - top, abs=3)  # 1 -> 2 -> 3 are equal steps


def test_pie_slices_start_at_twelve_and_run_clockwise(tmp_path):
    prs, _ = chart_deck(XL_CHART_TYPE.PIE, [("s1", (3, 1))], categories=("big", "small"))

    image = render(tmp_path, prs, width=800)

    x0, y0, x1, y1 = (v * 2 for v in px_box(*CHART_BOX))
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    r = min(x1 - x0, y1 - y0) * 0.3
    first, second = (79, 129, 189), (192, 80, 77)  # accent 1 and 2 of the default theme
    # 3/4 of the pie from twelve o'clock: right, bottom and lower left are the first slice;
    # upper left is the second
    for dx, dy, rgb in [(r, 0, first), (0, r, first), (-r, r * 0.3, first), (-r * 0.6, -r * 0.6, second)]:
        assert near(image.getpixel((round(cx + dx), round(cy + dy))), rgb, 12), (dx, dy)


def test_doughnut_hole_shows_what_lies_behind(tmp_path):
    prs, _ = chart_deck(XL_CHART_TYPE.DOUGHNUT, [("s1", (3, 1))], categories=("big", "small"))
    fill = prs.slides[0].background.fill
    fill.solid()
    fill.fore_color.rgb = RGBColor(*YELLOW)

    image = render(tmp_path, prs, width=800)

    x0, y0, x1, y1 = (v * 2 for v in px_box(*CHART_BOX))
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    r = min(x1 - x0, y1 - y0) * 0.42  # on the ring
    assert image.getpixel((round(cx), round(cy))) == YELLOW
    assert near(image.getpixel((round(cx + r), round(cy))), (79, 129, 189), 12)


def test_chart_of_another_type_is_a_framed_box_with_its_title(tmp_path, warnings):
    prs, slide = new_deck()
    data = CategoryChartData()
    data.categories = ("a", "b", "c")
    data.add_series("s1", (1, 2, 3))
    chart = slide.shapes.add_chart(XL_CHART_TYPE.RADAR, *CHART_BOX, data).chart
    chart.has_title = True
    chart.chart_title.text_frame.text = "Stock"
    chart.plots[0]._element.tag = qn("c:stockChart")  # a kind python-pptx cannot make itself

    image = render(tmp_path, prs)

    x0, y0, x1, y1 = px_box(*CHART_BOX)
    frame = colour_bbox(image, (160, 160, 160), tolerance=10)
    assert_box(frame, (x0, y0, x1, y1))
    title = colour_bbox(image, (64, 64, 64), tolerance=60, within=(x0 + 2, y0 + 2, x1 - 2, y0 + 40))
    assert title is not None and abs((title[0] + title[2]) / 2 - (x0 + x1) / 2) <= 3
    assert warnings() == ["slide 1: 1 chart drawn as a framed box (stock)"]


def test_scatter_points_land_at_their_coordinates(tmp_path):
    prs, slide = new_deck()
    data = XyChartData()
    series = data.add_series("s")
    for x, y in ((1, 1), (2, 4), (3, 9)):
        series.add_data_point(x, y)
    chart = slide.shapes.add_chart(XL_CHART_TYPE.XY_SCATTER, *CHART_BOX, data).chart
    chart.has_legend = False
    chart.plots[0].series[0].marker.format.fill.solid()
    chart.plots[0].series[0].marker.format.fill.fore_color.rgb = RGBColor(*RED)

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in px_box(*CHART_BOX))
    marks = colour_bbox(image, RED, tolerance=30, within=frame)
    assert marks is not None
    # three markers (7 pt, about 8 px wide), rising to the right: the top-right one and the
    # bottom-left one are marks, at their centres
    assert near(image.getpixel((marks[2] - 4, marks[1] + 4)), RED, 30)
    assert near(image.getpixel((marks[0] + 4, marks[3] - 4)), RED, 30)


# --- pictures -------------------------------------------------------------------------------------


def quadrants_png():
    image = Image.new("RGB", (40, 40), RED)
    image.paste(GREEN, (20, 0, 40, 20))
    image.paste(BLUE, (0, 20, 20, 40))
    image.paste(YELLOW, (20, 20, 40, 40))
    buffer = io.BytesIO()
    image.save(buffer, format="PNG")
    buffer.seek(0)
    return buffer


def test_cropped_picture_shows_only_what_is_left_stretched_over_its_box(tmp_path):
    prs, slide = new_deck()
    box = (Inches(1), Inches(1), Inches(4), Inches(2))
    picture = slide.shapes.add_picture(quadrants_png(), *box)
    picture.crop_left = 0.5  # only the right half: green over yellow

    image = render(tmp_path, prs)

    x0, y0, x1, y1 = px_box(*box)
    assert colour_bbox(image, RED, tolerance=20) is None
    assert colour_bbox(image, BLUE, tolerance=20) is None
    assert_box(colour_bbox(image, GREEN, tolerance=20), (x0, y0, x1, (y0 + y1) / 2))
    assert_box(colour_bbox(image, YELLOW, tolerance=20), (x0, (y0 + y1) / 2, x1, y1))


# --- backgrounds and what slides inherit ----------------------------------------------------------


@pytest.mark.parametrize("owner", ["slide", "layout", "master"])
def test_background_comes_from_the_nearest_owner(tmp_path, owner):
    prs, slide = new_deck()
    colours = {"master": BLUE, "layout": GREEN, "slide": RED}
    owners = {"master": prs.slide_master, "layout": slide.slide_layout, "slide": slide}
    order = ["master", "layout", "slide"]
    for name in order[: order.index(owner) + 1]:
        fill = owners[name].background.fill
        fill.solid()
        fill.fore_color.rgb = RGBColor(*colours[name])

    image = render(tmp_path, prs)

    assert image.getpixel((3, 3)) == colours[owner]


def test_theme_background_style_takes_the_reference_colour(tmp_path):
    prs, slide = new_deck()
    c_sld = prs.slide_master._element.cSld
    for old in c_sld.findall(qn("p:bg")):
        c_sld.remove(old)
    bg = etree.Element(qn("p:bg"))
    ref = etree.SubElement(bg, qn("p:bgRef"), idx="1001")  # the theme's first background style
    etree.SubElement(ref, qn("a:schemeClr"), val="accent2")
    c_sld.insert(0, bg)

    image = render(tmp_path, prs)

    assert near(image.getpixel((3, 3)), (192, 80, 77), 3)  # accent 2 of the default theme


def test_gradient_background_runs_between_its_stops(tmp_path):
    prs, slide = new_deck()
    fill = slide.background.fill
    fill.gradient()
    fill.gradient_angle = 0  # left to right
    fill.gradient_stops[0].color.rgb = RGBColor(*RED)
    fill.gradient_stops[1].color.rgb = RGBColor(*BLUE)

    image = render(tmp_path, prs)

    assert near(image.getpixel((1, 150)), RED, 8)
    assert near(image.getpixel((398, 150)), BLUE, 8)


def test_placeholder_takes_position_and_text_style_from_layout_and_layout_shapes_show(tmp_path):
    prs = Presentation()
    layout = prs.slide_layouts[5]  # "Title Only"
    title_ph = next(ph for ph in layout.placeholders if ph.placeholder_format.type == 1)
    title_ph.left, title_ph.top, title_ph.width, title_ph.height = Inches(1), Inches(4), Inches(8), Inches(2)
    # the layout's title style: red text, left-aligned
    body = title_ph.text_frame._txBody
    lst = body.find(qn("a:lstStyle"))
    if lst is None:
        lst = etree.Element(qn("a:lstStyle"))
        body.find(qn("a:bodyPr")).addnext(lst)
    lvl = etree.SubElement(lst, qn("a:lvl1pPr"), algn="l")
    rpr = etree.SubElement(lvl, qn("a:defRPr"))
    etree.SubElement(etree.SubElement(rpr, qn("a:solidFill")), qn("a:srgbClr"), val="FF0000")
    slide = prs.slides.add_slide(layout)
    # a shape of the layout's own (python-pptx adds shapes to slides only: move one over)
    shape = solid_shape(slide.shapes, MSO_SHAPE.RECTANGLE, (Inches(0), Inches(0), Inches(1), Inches(1)), BLUE)
    layout.shapes._spTree.append(shape._element)
    slide.shapes.title.text = "Inherited"
    slide.shapes.add_textbox(Inches(1), Inches(1), Inches(3), Inches(1))  # empty: draws nothing

    image = render(tmp_path, prs)

    text = colour_bbox(image, RED, tolerance=80)
    x0, y0, x1, y1 = px_box(Inches(1), Inches(4), Inches(8), Inches(2))
    assert text is not None and x0 < text[0] < x0 + 10  # left-aligned inside the inset
    assert y0 < text[1] and text[3] < y1
    assert_box(colour_bbox(image, BLUE, tolerance=10), px_box(0, 0, Inches(1), Inches(1)))


# --- graphic frames it cannot draw ------------------------------------------------------------------


def test_frames_it_cannot_draw_are_boxes_and_named_once_per_kind(tmp_path, warnings):
    prs, slide = new_deck()
    smartart = etree.Element(
        "{http://schemas.openxmlformats.org/drawingml/2006/diagram}relIds",
        nsmap={"dgm": "http://schemas.openxmlformats.org/drawingml/2006/diagram"},
    )
    for box in ((Inches(1), Inches(1), Inches(3), Inches(2)), (Inches(5), Inches(1), Inches(3), Inches(2))):
        graphic_frame(slide, "http://schemas.openxmlformats.org/drawingml/2006/diagram", box, copy.deepcopy(smartart))
    graphic_frame(slide, "http://example.com/ink", (Inches(1), Inches(4), Inches(3), Inches(2)))
    path = tmp_path / "frames.pptx"
    prs.save(path)
    renderer = BuiltinRenderer(Presentation(str(path)))

    image = renderer.render(1, WIDTH, HEIGHT)
    renderer.render(1, WIDTH, HEIGHT)  # drawn again: no second warning

    frame = colour_bbox(image, (160, 160, 160), tolerance=10, within=(0, 0, 200, 130))
    assert_box(frame, px_box(Inches(1), Inches(1), Inches(3), Inches(2)))
    assert colour_bbox(image, (160, 160, 160), tolerance=10, within=(0, 140, 200, 300)) is not None
    assert sorted(warnings()) == [
        "slide 1: 1 graphic frame drawn as a box (ink)",
        "slide 1: 2 SmartArt drawn as a box",
    ]


SMARTART_DRAWING = """<dsp:drawing xmlns:dsp="http://schemas.microsoft.com/office/drawing/2008/diagram"
  xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><dsp:spTree>
 <dsp:nvGrpSpPr><dsp:cNvPr id="0" name=""/><dsp:cNvGrpSpPr/></dsp:nvGrpSpPr><dsp:grpSpPr/>
 <dsp:sp modelId="{1}"><dsp:nvSpPr><dsp:cNvPr id="0" name=""/><dsp:cNvSpPr/></dsp:nvSpPr>
  <dsp:spPr><a:xfrm><a:off x="457200" y="457200"/><a:ext cx="914400" cy="914400"/></a:xfrm>
   <a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="00AA00"/></a:solidFill></dsp:spPr>
 </dsp:sp></dsp:spTree></dsp:drawing>"""


def test_smartart_is_drawn_from_the_drawing_stored_beside_it(tmp_path, warnings):
    from pptx.opc.package import Part
    from pptx.opc.packuri import PackURI

    prs, slide = new_deck()
    frame_box = (Inches(2), Inches(1), Inches(4), Inches(3))
    graphic_frame(slide, "http://schemas.openxmlformats.org/drawingml/2006/diagram", frame_box)
    drawing = Part(PackURI("/ppt/diagrams/drawing1.xml"), "application/vnd.ms-office.drawingml.diagramDrawing+xml",
                   prs.part.package, SMARTART_DRAWING.encode())
    slide.part.relate_to(drawing, "http://schemas.microsoft.com/office/2007/relationships/diagramDrawing")

    image = render(tmp_path, prs)

    # the drawing's shapes sit relative to the frame's corner: 2.5 in, 1.5 in
    assert_box(colour_bbox(image, GREEN, tolerance=20), px_box(Inches(2.5), Inches(1.5), Inches(1), Inches(1)))
    assert warnings() == []


CHARTEX = """<cx:chartSpace xmlns:cx="http://schemas.microsoft.com/office/drawing/2014/chartex"
  xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><cx:chart>
 <cx:title><cx:tx><cx:rich><a:bodyPr/><a:p><a:r><a:t>Flow</a:t></a:r></a:p></cx:rich></cx:tx></cx:title>
 <cx:plotArea><cx:plotAreaRegion><cx:series layoutId="waterfall"/></cx:plotAreaRegion></cx:plotArea>
</cx:chart></cx:chartSpace>"""


def test_newer_chart_kinds_are_framed_boxes_not_their_fallback_note(tmp_path, warnings):
    from pptx.opc.package import Part
    from pptx.opc.packuri import PackURI

    prs, slide = new_deck()
    box = (Inches(1), Inches(1), Inches(4), Inches(3))
    part = Part(PackURI("/ppt/charts/chartEx1.xml"), "application/vnd.ms-office.chartex+xml",
                prs.part.package, CHARTEX.encode())
    rid = slide.part.relate_to(part, "http://schemas.microsoft.com/office/2014/relationships/chartEx")
    chart_ref = etree.Element("{http://schemas.microsoft.com/office/drawing/2014/chartex}chart")
    chart_ref.set(qn("r:id"), rid)
    frame = graphic_frame(slide, "http://schemas.microsoft.com/office/drawing/2014/chartex", box, chart_ref)
    # what older readers show instead: a red note
    note = solid_shape(slide.shapes, MSO_SHAPE.RECTANGLE, box, RED)._element
    mc = "http://schemas.openxmlformats.org/markup-compatibility/2006"
    alternate = etree.Element(f"{{{mc}}}AlternateContent", nsmap={"mc": mc})
    frame.addprevious(alternate)
    etree.SubElement(alternate, f"{{{mc}}}Choice", Requires="cx1").append(frame)
    etree.SubElement(alternate, f"{{{mc}}}Fallback").append(note)

    image = render(tmp_path, prs)

    assert colour_bbox(image, RED, tolerance=20) is None
    assert_box(colour_bbox(image, (160, 160, 160), tolerance=10), px_box(*box))
    assert warnings() == ["slide 1: 1 chart drawn as a framed box (waterfall)"]


def test_hidden_shapes_are_not_drawn(tmp_path):
    prs, slide = new_deck()
    hidden = solid_shape(slide.shapes, MSO_SHAPE.RECTANGLE, (Inches(1), Inches(1), Inches(2), Inches(2)), RED)
    hidden._element.nvSpPr.cNvPr.set("hidden", "1")
    solid_shape(slide.shapes, MSO_SHAPE.RECTANGLE, (Inches(4), Inches(1), Inches(2), Inches(2)), BLUE)

    image = render(tmp_path, prs)

    assert colour_bbox(image, RED, tolerance=20) is None
    assert colour_bbox(image, BLUE, tolerance=20) is not None


def test_ole_object_is_drawn_from_its_preview_picture(tmp_path, warnings):
    prs, slide = new_deck()
    icon = tmp_path / "icon.png"
    Image.new("RGB", (32, 32), GREEN).save(icon)
    workbook = tmp_path / "book.xlsx"
    workbook.write_bytes(b"not really a workbook")
    box = (Inches(2), Inches(2), Inches(2), Inches(1))
    slide.shapes.add_ole_object(str(workbook), "Excel.Sheet.12", *box, icon_file=str(icon))

    image = render(tmp_path, prs)

    assert_box(colour_bbox(image, GREEN, tolerance=20), px_box(*box))
    assert warnings() == []


# --- the PowerPoint-made decks, when they are beside the checkout ----------------------------------


def test_powerpoint_made_decks_draw_without_errors(decks, warnings):
    for deck in sorted(decks.glob("*.pptx")):
        prs = Presentation(str(deck))
        renderer = BuiltinRenderer(prs)
        for number in range(1, len(prs.slides) + 1):
            image = renderer.render(number, 160, round(160 * int(prs.slide_height) / int(prs.slide_width)))
            assert image.size[0] == 160
    failures = [message for message in warnings() if "after an error" in message]
    assert failures == []
