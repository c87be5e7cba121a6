"""Charts as the chart part describes them: its area's fill (or none), its axes' text, parts
placed by hand, and the chart style's colours."""

import io

import pytest
from lxml import etree
from pptx.chart.data import CategoryChartData, XyChartData
from pptx.dml.color import RGBColor
from pptx.enum.chart import XL_CHART_TYPE, XL_LABEL_POSITION, XL_LEGEND_POSITION, XL_MARKER_STYLE
from pptx.opc.constants import RELATIONSHIP_TYPE as RT
from pptx.opc.package import Part
from pptx.opc.packuri import PackURI
from pptx.util import Inches, Pt

from pptstandin.builtin.drawers.charts.formats import value_text

from tests.helpers.decks import colour_bbox, png_bytes
from tests.helpers.rendering import assert_box, near, new_deck, px_box, render

C = "http://schemas.openxmlformats.org/drawingml/2006/chart"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
NS = f'xmlns:c="{C}" xmlns:a="{A}" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
BOX = (Inches(1), Inches(1), Inches(8), Inches(5.5))
BLUE, RED = (0, 0, 255), (255, 0, 0)


def column_chart(categories=("a", "b", "c"), series=(("s1", (1, 2, 3)),), colour=BLUE, background=None,
                 kind=XL_CHART_TYPE.COLUMN_CLUSTERED):
    """A deck with a column chart (or a chart of ``kind``) over a coloured slide background
    (``background``: an RGB)."""
    prs, slide = new_deck()
    if background is not None:
        slide.background.fill.solid()
        slide.background.fill.fore_color.rgb = RGBColor(*background)
    data = CategoryChartData()
    data.categories = categories
    for name, values in series:
        data.add_series(name, values)
    chart = slide.shapes.add_chart(kind, *BOX, data).chart
    chart.has_legend = False
    chart.has_title = False
    if colour is not None:
        for plot_series in chart.plots[0].series:
            plot_series.format.fill.solid()
            plot_series.format.fill.fore_color.rgb = RGBColor(*colour)
    return prs, chart


def space_of(chart):
    return chart.part._element


def insert(parent, xml, before=None):
    """Add the XML fragment to ``parent`` (before its child of local name ``before``, if any)."""
    element = etree.fromstring(f"<wrap {NS}>{xml}</wrap>")[0]
    anchor = next((item for item in parent if etree.QName(item).localname == before), None)
    if anchor is not None:
        anchor.addprevious(element)
    else:
        parent.append(element)
    return element


def chart_space_fill(chart, fill_xml):
    space = space_of(chart)
    for old in space.findall(f"{{{C}}}spPr"):
        space.remove(old)
    insert(space, f"<c:spPr>{fill_xml}</c:spPr>", before="txPr" if space.find(f"{{{C}}}txPr") is not None
           else "externalData")


FRAME = px_box(*BOX)


@pytest.mark.parametrize("fill, corner", [
    ("picture", (0, 200, 0)),  # the picture, stretched over the chart area
    ("none", (255, 255, 0)),  # the slide's background shows through
    ("solid", (255, 0, 255)),
])
def test_chart_area_is_painted_with_its_own_fill_or_not_at_all(tmp_path, fill, corner):
    prs, chart = column_chart(background=(255, 255, 0))
    if fill == "picture":
        image_part = chart.part.package.get_or_add_image_part(io.BytesIO(png_bytes((8, 8), (0, 200, 0))))
        rid = chart.part.relate_to(image_part, RT.IMAGE)
        chart_space_fill(chart, f'<a:blipFill><a:blip r:embed="{rid}"/><a:stretch><a:fillRect/></a:stretch>'
                                '</a:blipFill>')
    elif fill == "none":
        chart_space_fill(chart, "<a:noFill/>")
    else:
        chart_space_fill(chart, '<a:solidFill><a:srgbClr val="FF00FF"/></a:solidFill>')

    image = render(tmp_path, prs)

    # just inside the chart's frame, where neither plot nor labels reach
    for x, y in ((FRAME[0] + 3, FRAME[1] + 3), (FRAME[2] - 4, FRAME[3] - 4)):
        assert all(abs(a - b) <= 30 for a, b in zip(image.getpixel((round(x), round(y))), corner))


def ink_columns(image, box, threshold=128):
    """x positions in ``box`` holding a dark pixel."""
    crop = image.convert("L").crop(tuple(round(v) for v in box))
    return {x + round(box[0]) for x in range(crop.width) for y in range(crop.height)
            if crop.getpixel((x, y)) < threshold}


def category_axis_text(chart, size, rot=None):
    cat_ax = space_of(chart).find(f".//{{{C}}}catAx")
    turn = f' rot="{rot}"' if rot is not None else ""
    insert(cat_ax, f'<c:txPr><a:bodyPr{turn}/><a:lstStyle/><a:p><a:pPr><a:defRPr sz="{size}"/></a:pPr>'
                   '<a:endParaRPr lang="en-US"/></a:p></c:txPr>', before="crossAx")


@pytest.mark.parametrize("rot", [None, "-2700000"])
def test_long_category_labels_keep_their_size_and_are_all_drawn(tmp_path, rot):
    names = tuple(f"Category number {n}" for n in range(1, 13))
    prs, chart = column_chart(categories=names, series=(("s1", tuple(range(1, 13))),))
    category_axis_text(chart, 700, rot)  # 7 pt: about 4 px high at 400 px wide

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in FRAME)
    bars = colour_bbox(image, BLUE, tolerance=20, within=frame)
    # the labels hang below the bars: each of the twelve slots has ink under it
    band = (frame[0], bars[3] + 2, frame[2], frame[3])
    ink = ink_columns(image, band)
    slot = (bars[2] - bars[0]) / 12
    for n in range(12):
        centre = bars[0] + slot * (n + 0.5)
        assert any(abs(x - centre) <= slot / 2 for x in ink), f"label {n + 1} missing"
    # small labels leave most of the chart to the plot
    assert bars[3] - frame[1] > 0.6 * (frame[3] - frame[1])


def manual_layout(x, y, w, h, inner=True):
    target = '<c:layoutTarget val="inner"/>' if inner else ""
    return (f'<c:layout><c:manualLayout>{target}<c:xMode val="edge"/><c:yMode val="edge"/>'
            f'<c:x val="{x}"/><c:y val="{y}"/><c:w val="{w}"/><c:h val="{h}"/></c:manualLayout></c:layout>')


def test_plot_area_and_legend_sit_where_their_manual_layout_puts_them(tmp_path):
    prs, chart = column_chart(series=(("s1", (3, 3, 3)), ("s2", (3, 3, 3))), colour=None)
    chart.plots[0].series[0].format.fill.solid()
    chart.plots[0].series[0].format.fill.fore_color.rgb = RGBColor(*BLUE)
    chart.plots[0].series[1].format.fill.solid()
    chart.plots[0].series[1].format.fill.fore_color.rgb = RGBColor(*RED)
    chart.has_legend = True
    plot_area = space_of(chart).find(f".//{{{C}}}plotArea")
    for old in plot_area.findall(f"{{{C}}}layout"):
        plot_area.remove(old)
    plot_area.insert(0, insert(plot_area, manual_layout(0.5, 0.1, 0.45, 0.5)))
    legend = space_of(chart).find(f".//{{{C}}}legend")
    insert(legend, manual_layout(0.02, 0.8, 0.2, 0.15, inner=False), before="overlay")

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in FRAME)
    width, height = frame[2] - frame[0], frame[3] - frame[1]
    plot = (frame[0] + 0.5 * width, frame[1] + 0.1 * height, frame[0] + 0.95 * width, frame[1] + 0.6 * height)
    bars = colour_bbox(image, BLUE, tolerance=20, within=(frame[0], frame[1], frame[2], frame[1] + 0.75 * height))
    assert bars is not None
    assert plot[0] - 1 <= bars[0] and bars[2] <= plot[2] + 1
    assert abs(bars[3] - plot[3]) <= 2  # the columns stand on the plot's bottom edge
    # the legend's swatches are in its box at the bottom left, not at the chart's right
    legend_box = (frame[0], frame[1] + 0.78 * height, frame[0] + 0.3 * width, frame[3])
    assert colour_bbox(image, RED, tolerance=20, within=legend_box) is not None
    assert colour_bbox(image, RED, tolerance=20, within=(frame[0] + 0.96 * width, frame[1], *frame[2:])) is None


@pytest.mark.parametrize("style, accent", [
    (2, "accent1"),  # the colourful style: series cycle through the accents
    (4, "accent2"),  # one accent: its shades
    (12, "accent2"),  # the same colours in the second row of styles
])
def test_series_without_colours_take_the_chart_styles(tmp_path, style, accent):
    prs, chart = column_chart(series=(("s1", (3, 3, 3)), ("s2", (3, 3, 3)), ("s3", (3, 3, 3))), colour=None)
    space = space_of(chart)
    for old in space.findall(f"{{{C}}}style"):
        space.remove(old)
    insert(space, f'<c:style val="{style}"/>', before="chart")
    theme = {"accent1": (0x4F, 0x81, 0xBD), "accent2": (0xC0, 0x50, 0x4D), "accent3": (0x9B, 0xBB, 0x59)}

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in FRAME)
    mid_y = (frame[1] + frame[3]) * 0.55
    colours = []
    for x in range(round(frame[0]), round(frame[2])):
        pixel = image.getpixel((x, round(mid_y)))
        if max(pixel) - min(pixel) > 40 and (not colours or colours[-1] != pixel):
            colours.append(pixel)
    first_three = list(dict.fromkeys(colours))[:3]
    assert len(first_three) == 3
    if accent == "accent1":
        for got, name in zip(first_three, ("accent1", "accent2", "accent3")):
            assert all(abs(a - b) <= 12 for a, b in zip(got, theme[name]))
    else:
        # shades of one hue: reddest channel first in all, and darker to lighter
        assert all(p[0] == max(p) for p in first_three)
        assert sum(first_three[0]) < sum(first_three[1]) < sum(first_three[2])


def test_a_zero_value_leaves_its_bar_out_and_the_others_in(tmp_path, renderer_warnings):
    prs, _ = column_chart(series=(("s1", (2, 0, 3)),))

    image = render(tmp_path, prs)

    frame = FRAME
    third = (frame[2] - frame[0]) / 3
    for n, drawn in enumerate((True, False, True)):
        column = (frame[0] + n * third, frame[1], frame[0] + (n + 1) * third, frame[3])
        assert (colour_bbox(image, BLUE, tolerance=20, within=column) is not None) == drawn
    assert renderer_warnings() == []


@pytest.mark.parametrize("overlap", [None, 100])
def test_bars_of_a_category_overlap_as_the_plot_says(tmp_path, overlap):
    prs, chart = column_chart(series=(("s1", (4, 4, 4)), ("s2", (2, 2, 2))), colour=None)
    for plot_series, rgb in zip(chart.plots[0].series, (BLUE, RED)):
        plot_series.format.fill.solid()
        plot_series.format.fill.fore_color.rgb = RGBColor(*rgb)
    if overlap is not None:
        chart.plots[0].overlap = overlap

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in FRAME)
    first = (frame[0], frame[1], frame[0] + (frame[2] - frame[0]) / 3, frame[3])
    blue = colour_bbox(image, BLUE, tolerance=20, within=first)
    red = colour_bbox(image, RED, tolerance=20, within=first)
    if overlap:
        assert abs(red[0] - blue[0]) <= 1 and abs(red[2] - blue[2]) <= 1  # one over the other
    else:
        assert abs(red[0] - blue[2]) <= 1  # side by side


@pytest.mark.parametrize("value, code, text", [
    (79.62639, "#,##0", "80"),
    (12345.678, "#,##0.00", "12,345.68"),
    (1234.5, '"$"#,##0', "$1,235"),
    (1234.5, "[$€-407]#,##0.0", "€1,234.5"),
    (0.2567, "0.0%", "25.7%"),
    (-5, "0;(0)", "(5)"),
    (-2.5, "0.0", "-2.5"),
    (0, '0;-0;"none"', "none"),
    (3.5, "0.0#", "3.5"),
    (0.5, "#.00", ".50"),
    (1500000, '#,##0,,"M"', "2M"),
    (45000, "mmm-yy", "Mar-23"),
    (12.25, "General", "12.25"),
    (float("nan"), "0.0", ""),
])
def test_numbers_are_written_as_their_format_code_says(value, code, text):
    assert value_text(value, code) == text


GREEN = (0, 160, 0)


@pytest.mark.parametrize("own_format", [None, "0.0000"])
def test_data_labels_take_their_number_format_and_text_properties(tmp_path, own_format):
    prs, slide = new_deck()
    data = CategoryChartData(number_format="#,##0")
    data.categories = ("a",)
    data.add_series("s1", (79.626390103711074,))
    chart = slide.shapes.add_chart(XL_CHART_TYPE.COLUMN_CLUSTERED, *BOX, data).chart
    chart.has_legend = False
    chart.has_title = False
    plot = chart.plots[0]
    plot.has_data_labels = True
    labels = plot.data_labels
    labels.show_value = True
    labels.font.size, labels.font.bold = Pt(24), True
    labels.font.color.rgb = RGBColor(*GREEN)
    if own_format:
        labels.number_format, labels.number_format_is_linked = own_format, False

    image = render(tmp_path, prs)

    label = colour_bbox(image, GREEN, tolerance=40, within=FRAME)
    digit = 24 * 40 / 72 * 0.55  # a digit's width at 24 pt here, about
    assert label[3] - label[1] >= 24 * 40 / 72 * 0.6  # the labels' own size, not the chart's 10 pt
    if own_format:
        assert label[2] - label[0] >= 5.5 * digit  # 79.6264
    else:
        assert label[2] - label[0] <= 2.6 * digit  # 80, the source's format


@pytest.mark.parametrize("case, titled", [
    ("named", True),  # a single series' name is the title
    ("nameless", False),
    ("title of its own, emptied", False),  # an empty c:rich is no title, not the series' name
])
def test_a_single_series_titles_its_chart_only_when_it_has_a_name(tmp_path, case, titled):
    prs, chart = column_chart(series=(("Rainfall", (1, 2, 3)),))
    space = space_of(chart)
    for deleted in space.iter(f"{{{C}}}autoTitleDeleted"):
        deleted.getparent().remove(deleted)
    if case == "nameless":
        for name in space.iter(f"{{{C}}}tx"):
            name.getparent().remove(name)
    if case.startswith("title"):
        insert(space.find(f"{{{C}}}chart"), '<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:pPr><a:defRPr sz="1800"/>'
                                             '</a:pPr><a:endParaRPr lang="en-US"/></a:p></c:rich></c:tx></c:title>',
               before="plotArea")

    image = render(tmp_path, prs)

    width = FRAME[2] - FRAME[0]
    top = (FRAME[0] + width * 0.3, FRAME[1], FRAME[2] - width * 0.3, FRAME[1] + (FRAME[3] - FRAME[1]) * 0.12)
    assert (colour_bbox(image, (0, 0, 0), tolerance=90, within=top) is not None) == titled


THEME_OVERRIDE = """<a:themeOverride xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">
<a:clrScheme name="own"><a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1>
<a:dk2><a:srgbClr val="000000"/></a:dk2><a:lt2><a:srgbClr val="FFFFFF"/></a:lt2>
<a:accent1><a:srgbClr val="00A000"/></a:accent1><a:accent2><a:srgbClr val="FF0000"/></a:accent2>
<a:accent3><a:srgbClr val="0000FF"/></a:accent3><a:accent4><a:srgbClr val="000000"/></a:accent4>
<a:accent5><a:srgbClr val="000000"/></a:accent5><a:accent6><a:srgbClr val="000000"/></a:accent6>
<a:hlink><a:srgbClr val="0000FF"/></a:hlink><a:folHlink><a:srgbClr val="0000FF"/></a:folHlink></a:clrScheme>
</a:themeOverride>"""


@pytest.mark.parametrize("overridden", [True, False])
def test_a_charts_theme_override_gives_its_series_their_colours(tmp_path, overridden):
    prs, chart = column_chart(series=(("s1", (3, 3, 3)), ("s2", (3, 3, 3))), colour=None)
    if overridden:
        part = Part(PackURI("/ppt/theme/themeOverride1.xml"),
                    "application/vnd.openxmlformats-officedocument.themeOverride+xml",
                    chart.part.package, THEME_OVERRIDE.encode())
        chart.part.relate_to(part, RT.THEME_OVERRIDE)

    image = render(tmp_path, prs)

    # the slide's own theme has a blue accent1 and a red accent2; the override green and red
    assert (colour_bbox(image, (0, 160, 0), tolerance=20, within=FRAME) is not None) == overridden
    assert (colour_bbox(image, (0x4F, 0x81, 0xBD), tolerance=12, within=FRAME) is None) == overridden
    assert colour_bbox(image, (0xC0, 0x50, 0x4D) if not overridden else RED, tolerance=12, within=FRAME)


USER_SHAPES = f"""<c:userShapes {NS} xmlns:cdr="http://schemas.openxmlformats.org/drawingml/2006/chartDrawing">
<cdr:relSizeAnchor><cdr:from><cdr:x>0.1</cdr:x><cdr:y>0.2</cdr:y></cdr:from>
<cdr:to><cdr:x>0.3</cdr:x><cdr:y>0.5</cdr:y></cdr:to>
<cdr:sp macro="" textlink=""><cdr:nvSpPr><cdr:cNvPr id="2" name="Box"/><cdr:cNvSpPr/></cdr:nvSpPr>
<cdr:spPr><a:xfrm><a:off x="500000" y="400000"/><a:ext cx="1000000" cy="900000"/></a:xfrm>
<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="00A000"/></a:solidFill></cdr:spPr>
</cdr:sp></cdr:relSizeAnchor>
<cdr:absSizeAnchor><cdr:from><cdr:x>0.6</cdr:x><cdr:y>0.1</cdr:y></cdr:from><cdr:ext cx="914400" cy="457200"/>
<cdr:sp macro="" textlink=""><cdr:nvSpPr><cdr:cNvPr id="3" name="Other"/><cdr:cNvSpPr/></cdr:nvSpPr>
<cdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="457200"/></a:xfrm>
<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="FF00FF"/></a:solidFill>
</cdr:spPr></cdr:sp></cdr:absSizeAnchor>
</c:userShapes>"""


def test_shapes_drawn_over_a_chart_sit_at_their_anchors(tmp_path):
    prs, chart = column_chart(colour=BLUE)
    part = Part(PackURI("/ppt/drawings/drawing1.xml"),
                "application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml",
                chart.part.package, USER_SHAPES.encode())
    rid = chart.part.relate_to(part, RT.CHART_USER_SHAPES)
    insert(space_of(chart), f'<c:userShapes r:id="{rid}"/>')

    image = render(tmp_path, prs)

    width, height = FRAME[2] - FRAME[0], FRAME[3] - FRAME[1]
    # from and to fractions of the chart's frame, whatever the shape's own offset and size say
    assert_box(colour_bbox(image, (0, 160, 0), tolerance=20, within=FRAME),
               (FRAME[0] + 0.1 * width, FRAME[1] + 0.2 * height, FRAME[0] + 0.3 * width, FRAME[1] + 0.5 * height))
    # from a fraction, 1 x 0.5 in large (40 x 20 px here)
    left, top = FRAME[0] + 0.6 * width, FRAME[1] + 0.1 * height
    assert_box(colour_bbox(image, (255, 0, 255), tolerance=20, within=FRAME), (left, top, left + 40, top + 20))


def coloured_series(chart, colours):
    for plot_series, rgb in zip(chart.plots[0].series, colours):
        plot_series.format.fill.solid()
        plot_series.format.fill.fore_color.rgb = RGBColor(*rgb)


@pytest.mark.parametrize("kind, front", [
    ("areaChart", RED),  # flat areas: each series over the ones before it
    ("area3DChart", BLUE),  # 3-D areas: the first series stands in front
])
def test_areas_overlap_in_the_order_their_kind_draws_them(tmp_path, kind, front):
    prs, chart = column_chart(series=(("s1", (4, 4, 4)), ("s2", (2, 2, 2))), colour=None, kind=XL_CHART_TYPE.AREA)
    coloured_series(chart, (BLUE, RED))
    space_of(chart).find(f".//{{{C}}}areaChart").tag = f"{{{C}}}{kind}"

    image = render(tmp_path, prs)

    middle = (FRAME[0] + FRAME[2]) / 2
    blue, red = (colour_bbox(image, rgb, tolerance=20, within=FRAME) for rgb in (BLUE, RED))
    plot = (0, min(blue[1], (red or blue)[1]), 0, max(blue[3], (red or blue)[3]))  # the areas' span: 0 to 4
    low, high = plot[3] - (plot[3] - plot[1]) * 0.2, plot[1] + (plot[3] - plot[1]) * 0.2
    assert near(image.getpixel((round(middle), round(low))), front, 20)  # where both series cover
    assert near(image.getpixel((round(middle), round(high))), BLUE, 20)  # above the second series


@pytest.mark.parametrize("outlined", [True, False])
def test_bars_are_outlined_by_their_series_line(tmp_path, outlined):
    prs, chart = column_chart(series=(("s1", (2, 3, 4)),))
    if outlined:
        line = chart.plots[0].series[0].format.line
        line.color.rgb = RGBColor(*RED)
        line.width = Pt(3)  # 2 px here

    image = render(tmp_path, prs)

    bars, outline = (colour_bbox(image, rgb, tolerance=20, within=FRAME) for rgb in (BLUE, RED))
    assert (outline is not None) == outlined
    if outlined:  # the line runs around the bars, on their edge
        assert outline[0] <= bars[0] and outline[1] <= bars[1] and outline[2] >= bars[2]
        assert near(image.getpixel((outline[0], bars[3] - 4)), RED, 20)  # the first bar's left side


@pytest.mark.parametrize("symbol, corner_filled", [
    ("square", True),
    ("diamond", False),
    ("auto", False),  # the first series' automatic symbol: a diamond
    ("none", None),
])
def test_line_markers_take_their_symbol_size_and_fill(tmp_path, symbol, corner_filled):
    prs, chart = column_chart(series=(("s1", (3, 3, 3)),), colour=None, kind=XL_CHART_TYPE.LINE_MARKERS)
    series = chart.plots[0].series[0]
    series.format.line.fill.background()  # no line: only the markers show
    ser = series._element
    for old in ser.findall(f"{{{C}}}marker"):
        ser.remove(old)
    insert(ser, f'<c:marker><c:symbol val="{symbol}"/><c:size val="20"/><c:spPr><a:solidFill>'
                '<a:srgbClr val="FF0000"/></a:solidFill><a:ln><a:noFill/></a:ln></c:spPr></c:marker>', before="cat")

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in FRAME)
    marks = colour_bbox(image, RED, tolerance=30, within=frame)
    if corner_filled is None:
        assert marks is None
        return
    size = 20 * 80 / 72  # 20 pt wide
    third = (frame[2] - frame[0]) / 3
    first = colour_bbox(image, RED, tolerance=30, within=(frame[0], frame[1], frame[0] + third, frame[3]))
    assert abs((first[2] - first[0]) - size) <= 2 and abs((first[3] - first[1]) - size) <= 2
    cx, cy = (first[0] + first[2]) // 2, (first[1] + first[3]) // 2
    assert near(image.getpixel((cx, cy)), RED, 30)
    assert near(image.getpixel((first[0] + 2, first[1] + 2)), RED, 30) == corner_filled


@pytest.mark.parametrize("kind, top_first", [
    (XL_CHART_TYPE.BAR_CLUSTERED, RED),  # bars run upwards from the first series: so does the legend
    (XL_CHART_TYPE.COLUMN_CLUSTERED, BLUE),
])
def test_legend_lists_series_in_the_order_their_bars_stand(tmp_path, kind, top_first):
    prs, chart = column_chart(series=(("s1", (3, 3)), ("s2", (2, 2))), categories=("a", "b"), colour=None, kind=kind)
    coloured_series(chart, (BLUE, RED))
    chart.has_legend = True

    image = render(tmp_path, prs)

    width = FRAME[2] - FRAME[0]
    legend = (FRAME[0] + 0.8 * width, FRAME[1], FRAME[2], FRAME[3])
    blue, red = (colour_bbox(image, rgb, tolerance=20, within=legend) for rgb in (BLUE, RED))
    assert (red[1] < blue[1]) == (top_first == RED)


def test_a_title_without_its_own_size_is_a_fifth_larger_than_the_charts_text(tmp_path):
    prs, chart = column_chart(categories=("HHHHHH",), series=(("s1", (1,)),), colour=(200, 200, 255))
    chart.font.size = Pt(24)
    chart.has_title = True
    chart.chart_title.text_frame.text = "HHHHHH"
    chart.chart_title.text_frame.paragraphs[0].runs[0].font.bold = False

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in FRAME)
    bars = colour_bbox(image, (200, 200, 255), tolerance=10, within=frame)
    middle = (frame[0] + frame[2]) / 2, 0.3 * (frame[2] - frame[0])  # clear of the value axis' labels
    title = ink_columns(image, (middle[0] - middle[1], frame[1], middle[0] + middle[1], bars[1] - 2))
    label = ink_columns(image, (middle[0] - middle[1], bars[3] + 2, middle[0] + middle[1], frame[3]))
    assert 1.12 <= (max(title) - min(title)) / (max(label) - min(label)) <= 1.3


@pytest.mark.parametrize("upright_first", [True, False])
def test_scatter_values_run_along_the_upright_axis_whichever_comes_first(tmp_path, upright_first):
    prs, slide = new_deck()
    data = XyChartData()
    points = data.add_series("s")
    for x, y in ((1, 10), (2, 40), (3, 20)):
        points.add_data_point(x, y)
    chart = slide.shapes.add_chart(XL_CHART_TYPE.XY_SCATTER, *BOX, data).chart
    chart.has_legend = False
    plot_area = space_of(chart).find(f".//{{{C}}}plotArea")
    axes = plot_area.findall(f"{{{C}}}valAx")
    for axis in axes:
        for old in axis.findall(f"{{{C}}}majorGridlines"):
            axis.remove(old)
        plot_area.remove(axis)
    upright = next(a for a in axes if a.find(f"{{{C}}}axPos").get("val") in ("l", "r"))
    insert(upright, '<c:majorGridlines><c:spPr><a:ln w="25400"><a:solidFill><a:srgbClr val="FF0000"/>'
                    '</a:solidFill></a:ln></c:spPr></c:majorGridlines>', before="numFmt")
    axes.sort(key=lambda a: a is not upright if upright_first else a is upright)
    for axis in axes:
        plot_area.append(axis)

    image = render(tmp_path, prs)

    # red gridlines across the plot at the y ticks: wide and flat, several rows of them
    rules = colour_bbox(image, RED, tolerance=40, within=FRAME)
    assert rules is not None and rules[2] - rules[0] > 0.6 * (FRAME[2] - FRAME[0])
    rows = {y for y in range(rules[1], rules[3]) if near(image.getpixel(((rules[0] + rules[2]) // 2, y)), RED, 40)}
    assert len(rows) >= 4 and rules[3] - rules[1] > 0.5 * (FRAME[3] - FRAME[1])


@pytest.mark.parametrize("kind, line_key", [
    (XL_CHART_TYPE.LINE_MARKERS, True),  # a stretch of the series' line with its marker
    (XL_CHART_TYPE.COLUMN_CLUSTERED, False),  # a square of the series' fill
])
def test_legend_keys_show_lines_for_line_series_and_boxes_for_bars(tmp_path, kind, line_key):
    prs, chart = column_chart(series=(("s1", (1, 2, 3)),), colour=None, kind=kind)
    chart.has_legend = True
    series = chart.plots[0].series[0]
    if line_key:
        series.format.line.color.rgb = RGBColor(*RED)
        series.marker.format.fill.solid()
        series.marker.format.fill.fore_color.rgb = RGBColor(*BLUE)
        series.marker.style = XL_MARKER_STYLE.SQUARE
        series.marker.size = 10
    else:
        series.format.fill.solid()
        series.format.fill.fore_color.rgb = RGBColor(*RED)

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in FRAME)
    legend = (frame[0] + 0.82 * (frame[2] - frame[0]), frame[1], frame[2], frame[3])
    key = colour_bbox(image, RED, tolerance=30, within=legend)
    assert key is not None
    wide, high = key[2] - key[0], key[3] - key[1]
    if line_key:
        assert wide >= 1.4 * high  # a line (with its marker on it), not a box
        marker = colour_bbox(image, BLUE, tolerance=30, within=legend)
        assert marker is not None and abs((marker[0] + marker[2]) / 2 - (key[0] + key[2]) / 2) <= 2
    else:
        assert abs(wide - high) <= 1


def test_radar_rings_leave_room_for_their_labels_inside_the_chart(tmp_path):
    names = tuple(f"A long category name {n}" for n in range(1, 6))
    prs, chart = column_chart(categories=names, series=(("s1", (10, 20, 30, 40, 50)),), colour=None,
                              kind=XL_CHART_TYPE.RADAR)

    image = render(tmp_path, prs)

    # nothing is drawn beside the chart's frame: the labels end inside it
    for strip in ((FRAME[0] - 30, FRAME[1], FRAME[0] - 1, FRAME[3]), (FRAME[2] + 1, FRAME[1], FRAME[2] + 30, FRAME[3])):
        assert not ink_columns(image, strip, threshold=200)
    # the values stand up the first spoke, left of the chart's middle: 0 to 60 in steps of 20
    middle = (FRAME[0] + FRAME[2]) / 2
    values = ink_columns(image, (middle - 25, FRAME[1] + 30, middle - 1, (FRAME[1] + FRAME[3]) / 2))
    assert values


@pytest.mark.parametrize("position, downwards", [
    ("nextTo", False),  # under the zero line, on the side of the lower values
    ("nextTo", True),  # values running downwards: over the zero line
    ("low", False),  # under the plot
])
def test_category_labels_stand_by_the_axis_where_it_crosses_or_low(tmp_path, position, downwards):
    prs, chart = column_chart(categories=("MM", "MM", "MM"), series=(("s1", (-4, 4, -4)),), colour=(200, 200, 255))
    cat_ax = space_of(chart).find(f".//{{{C}}}catAx")
    cat_ax.find(f"{{{C}}}tickLblPos").set("val", position)
    if downwards:
        scaling = space_of(chart).find(f".//{{{C}}}valAx/{{{C}}}scaling")
        for old in scaling.findall(f"{{{C}}}orientation"):
            scaling.remove(old)
        insert(scaling, '<c:orientation val="maxMin"/>')

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in FRAME)
    bars = colour_bbox(image, (200, 200, 255), tolerance=10, within=frame)
    middle = (bars[0] + bars[2]) / 2
    upright = colour_bbox(image, (200, 200, 255), tolerance=10, within=(middle - 5, frame[1], middle + 5, frame[3]))
    zero = upright[1] if downwards else upright[3]  # the middle bar stands on (or hangs from) the zero line
    # the second label, between the negative bars: in the band beside the zero line, or under the plot
    under_zero = ink_columns(image, (middle - 40, zero + 2, middle + 40, zero + 30))
    over_zero = ink_columns(image, (middle - 40, zero - 30, middle + 40, zero - 2))
    under_plot = ink_columns(image, (middle - 40, bars[3] + 2, middle + 40, frame[3]))
    assert bool(under_zero) == (position == "nextTo" and not downwards)
    assert bool(over_zero) == (position == "nextTo" and downwards)
    assert bool(under_plot) == (position == "low")


def test_minor_gridlines_run_between_the_major_ones(tmp_path):
    prs, chart = column_chart(series=(("s1", (4, 4, 4)),), colour=(200, 200, 255))
    val_ax = space_of(chart).find(f".//{{{C}}}valAx")
    insert(val_ax, '<c:minorGridlines><c:spPr><a:ln w="12700"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>'
                   '</a:ln></c:spPr></c:minorGridlines>', before="numFmt")

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in FRAME)
    rules = colour_bbox(image, RED, tolerance=40, within=frame)
    x = rules[0] + 2  # beside the first bar
    rows = [y for y in range(rules[1], rules[3]) if near(image.getpixel((x, y)), RED, 40)
            and not near(image.getpixel((x, y - 1)), RED, 40)]
    assert len(rows) >= 20  # 0 to 4.5 by 0.5, a fifth of it each: over twenty lines


def test_chart_text_asks_for_the_typeface_its_text_properties_name(tmp_path, monkeypatch):
    import pptstandin.builtin.drawers.charts as charts_package
    import pptstandin.builtin.drawers.charts.axes as axes_module

    asked = []

    def recording(real):
        def font(family, *args):
            asked.append(family)
            return real(family, *args)
        return font

    monkeypatch.setattr(axes_module, "font", recording(axes_module.font))
    monkeypatch.setattr(charts_package, "font", recording(charts_package.font))
    prs, chart = column_chart()
    chart.has_legend = True
    chart.font.name = "Chart Face"  # the chart's own text: every part that names none
    cat_ax = space_of(chart).find(f".//{{{C}}}catAx")
    insert(cat_ax, '<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr><a:latin typeface="Axis Face"/>'
                   '</a:defRPr></a:pPr><a:endParaRPr lang="en-US"/></a:p></c:txPr>', before="crossAx")

    render(tmp_path, prs)

    assert "Axis Face" in asked and "Chart Face" in asked  # the category axis' own, the rest the chart's
    assert set(asked) <= {"Axis Face", "Chart Face"}


@pytest.mark.parametrize("case", ["one point's label deleted", "category and value on two lines"])
def test_data_labels_show_the_parts_each_point_asks_for(tmp_path, case):
    prs, chart = column_chart(categories=("a", "b", "c"), series=(("s1", (2, 2, 2)),), colour=(200, 200, 255))
    plot = chart.plots[0]
    plot.has_data_labels = True
    labels = plot.data_labels
    labels.show_value = True
    labels.font.color.rgb = RGBColor(*GREEN)
    labels.font.size = Pt(14)
    d_lbls = space_of(chart).find(f".//{{{C}}}dLbls")
    if case.startswith("one"):
        d_lbls.insert(0, insert(d_lbls, '<c:dLbl><c:idx val="1"/><c:delete val="1"/></c:dLbl>'))
    else:
        labels.show_category_name = True
        separator = insert(d_lbls, "<c:separator/>")
        separator.text = "\n"

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in FRAME)
    bars = colour_bbox(image, (200, 200, 255), tolerance=10, within=frame)
    third = (bars[2] - bars[0]) / 3
    found = [colour_bbox(image, GREEN, tolerance=60, within=(bars[0] + n * third, frame[1], bars[0] + (n + 1) * third,
                                                           bars[3])) for n in range(3)]
    if case.startswith("one"):
        assert [box is not None for box in found] == [True, False, True]
    else:
        line = 14 * 80 / 72  # px
        assert all(box is not None and box[3] - box[1] > 1.5 * line for box in found)  # "a" over "2"


@pytest.mark.parametrize("values, ratio", [
    ((2000, 2003), 3),  # far from zero: the axis starts at 1998.5, the bars 1.5 and 4.5 high
    ((2, 3), 1.5),  # spread over more than a sixth of their height: the axis starts at zero
])
def test_the_value_axis_leaves_zero_out_only_for_data_far_from_it(tmp_path, values, ratio):
    prs, chart = column_chart(categories=("a", "b"), series=(("s1", values),))

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in FRAME)
    middle = (frame[0] + frame[2]) / 2
    first = colour_bbox(image, BLUE, tolerance=20, within=(frame[0], frame[1], middle, frame[3]))
    second = colour_bbox(image, BLUE, tolerance=20, within=(middle, frame[1], frame[2], frame[3]))
    measured = (second[3] - second[1]) / (first[3] - first[1])
    assert abs(measured - ratio) <= 0.1 * ratio


def test_a_legend_under_the_plot_wraps_its_entries_into_rows_within_the_chart(tmp_path):
    names = [f"A rather long series name {n}" for n in range(1, 9)]
    prs, chart = column_chart(series=tuple((name, (0, 0, 0)) for name in names), colour=RED)
    chart.has_legend = True
    chart.legend.position = XL_LEGEND_POSITION.BOTTOM
    chart.legend.include_in_layout = False

    image = render(tmp_path, prs)

    swatches = colour_bbox(image, RED, tolerance=20)  # the values are zero: no bars, only the legend's keys
    assert FRAME[0] <= swatches[0] and swatches[2] <= FRAME[2]
    assert swatches[3] - swatches[1] > 2 * 10 * 40 / 72  # more than one row of 10 pt entries


@pytest.mark.parametrize("right_angles", [False, True])
def test_a_3d_chart_in_perspective_drawn_flat_keeps_to_its_front(tmp_path, right_angles):
    drawn = []
    for three_d in (False, True):
        prs, chart = column_chart(series=(("s1", (4, 4, 4)),))
        if three_d:
            space_of(chart).find(f".//{{{C}}}barChart").tag = f"{{{C}}}bar3DChart"
            insert(space_of(chart).find(f"{{{C}}}chart"), '<c:view3D><c:rotX val="15"/><c:rotY val="20"/>'
                                                         f'<c:rAngAx val="{int(right_angles)}"/>'
                                                         '<c:perspective val="30"/></c:view3D>', before="plotArea")
        (tmp_path / str(three_d)).mkdir()
        drawn.append(colour_bbox(render(tmp_path / str(three_d), prs), BLUE, tolerance=20, within=FRAME))
    flat, front = drawn
    width, height = FRAME[2] - FRAME[0], FRAME[3] - FRAME[1]
    if right_angles:  # the depth is a narrow band: the front keeps the plot
        assert front == flat
    else:
        assert front[1] - flat[1] > 0.1 * height  # lower: the depth rises above the front
        assert flat[2] - front[2] > 0.05 * width  # narrower: the depth runs off to the right
        assert abs(front[3] - flat[3]) <= 2  # on the same floor


@pytest.mark.parametrize("where", [None, "series", "one point"])
def test_exploded_pie_slices_are_pulled_out_from_the_centre(tmp_path, where):
    prs, chart = column_chart(categories=("a", "b", "c", "d"), series=(("s1", (1, 1, 1, 1)),), colour=None,
                              kind=XL_CHART_TYPE.PIE)
    ser = chart.plots[0].series[0]._element
    if where == "series":
        insert(ser, '<c:explosion val="25"/>', before="cat")
    elif where == "one point":  # the first quarter, from 12 to 3 o'clock
        insert(ser, '<c:dPt><c:idx val="0"/><c:bubble3D val="0"/><c:explosion val="25"/></c:dPt>', before="cat")

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in FRAME)
    pie = colour_bbox(image, (0x4F, 0x81, 0xBD), tolerance=30, within=frame)  # the first slice (accent1)
    others = colour_bbox(image, (0xC0, 0x50, 0x4D), tolerance=30, within=frame)  # the second (accent2)
    gap = others[1] - pie[3]  # between the first quarter (12 to 3 o'clock) and the second (3 to 6)
    if where is None:
        assert gap <= 2  # the slices meet
    else:
        assert gap > 10  # pulled apart by a quarter of the radius (one or both of them)


def test_value_labels_one_over_another_keep_about_two_lines_apart(tmp_path):
    prs, chart = column_chart(series=(("s1", (1, 2, 3.3)),), colour=(200, 200, 255))
    chart.font.size = Pt(28)  # about 31 px here: labels 0.5 apart would crowd the short axis
    val_ax = space_of(chart).find(f".//{{{C}}}valAx")
    for old in val_ax.findall(f"{{{C}}}majorGridlines"):
        val_ax.remove(old)
    insert(val_ax, '<c:majorGridlines><c:spPr><a:ln w="12700"><a:solidFill><a:srgbClr val="FF0000"/>'
                   '</a:solidFill></a:ln></c:spPr></c:majorGridlines>', before="numFmt")

    image = render(tmp_path, prs, width=800)

    rules = colour_bbox(image, RED, tolerance=40, within=tuple(v * 2 for v in FRAME))
    x = rules[0] + 2
    rows = [y for y in range(rules[1], rules[3] + 1) if near(image.getpixel((x, y)), RED, 40)
            and not near(image.getpixel((x, y - 1)), RED, 40)]
    font_px = 28 * 80 / 72
    assert len(rows) >= 3
    assert min(b - a for a, b in zip(rows, rows[1:])) >= 1.8 * font_px - 1


@pytest.mark.parametrize("kind", ["out", "in", "none"])
def test_value_axis_tick_marks_point_out_in_or_not_at_all(tmp_path, kind):
    prs, chart = column_chart(series=(("s1", (1, 2, 3)),), colour=(200, 200, 255))
    val_ax = space_of(chart).find(f".//{{{C}}}valAx")
    for old in val_ax.findall(f"{{{C}}}majorTickMark") + val_ax.findall(f"{{{C}}}majorGridlines"):
        val_ax.remove(old)
    insert(val_ax, f'<c:majorTickMark val="{kind}"/>', before="tickLblPos")
    insert(val_ax, '<c:spPr><a:ln w="25400"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:ln></c:spPr>',
           before="crossAx")

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in FRAME)
    axis = colour_bbox(image, RED, tolerance=40, within=frame)  # the value axis line and its ticks
    bars = colour_bbox(image, (200, 200, 255), tolerance=10, within=frame)
    # the axis line: the column of the most red, along the plot's left edge
    line_x = max(range(axis[0], axis[2]),
                 key=lambda x: sum(near(image.getpixel((x, y)), RED, 40) for y in range(axis[1], axis[3])))
    outside = colour_bbox(image, RED, tolerance=40, within=(frame[0], frame[1], line_x - 2, frame[3]))
    inside = colour_bbox(image, RED, tolerance=40, within=(line_x + 3, frame[1], line_x + 20, bars[1] - 2))
    assert (outside is not None) == (kind == "out")
    assert (inside is not None) == (kind == "in")


@pytest.mark.parametrize("blanks, joined", [("gap", False), ("span", True)])
def test_a_missing_point_breaks_a_line_unless_the_chart_spans_it(tmp_path, blanks, joined):
    prs, chart = column_chart(categories=("a", "b", "c", "d", "e"), series=(("s1", (2, 2, None, 2, 2)),),
                              colour=None, kind=XL_CHART_TYPE.LINE)
    chart.plots[0].series[0].format.line.color.rgb = RGBColor(*RED)
    chart_element = space_of(chart).find(f"{{{C}}}chart")
    for old in chart_element.findall(f"{{{C}}}dispBlanksAs"):
        chart_element.remove(old)
    insert(chart_element, f'<c:dispBlanksAs val="{blanks}"/>', before="showDLblsOverMax")

    image = render(tmp_path, prs)

    line = colour_bbox(image, RED, tolerance=40, within=FRAME)
    middle = round((line[0] + line[2]) / 2)  # the missing point's place, between two runs of two
    column = [image.getpixel((middle, y)) for y in range(line[1], line[3])]
    assert any(near(pixel, RED, 40) for pixel in column) == joined


def test_line_data_labels_stand_where_their_position_says(tmp_path):
    prs, chart = column_chart(categories=("a",), series=(("s1", (2,)),), colour=None, kind=XL_CHART_TYPE.LINE_MARKERS)
    plot = chart.plots[0]
    plot.has_data_labels = True
    plot.data_labels.show_value = True
    plot.data_labels.font.color.rgb = RGBColor(*GREEN)
    plot.data_labels.position = XL_LABEL_POSITION.ABOVE
    series = plot.series[0]
    series.marker.format.fill.solid()
    series.marker.format.fill.fore_color.rgb = RGBColor(*RED)

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in FRAME)
    point, label = (colour_bbox(image, rgb, tolerance=40, within=frame) for rgb in (RED, GREEN))
    assert label[3] <= point[1] + 1  # over the point
    assert abs((label[0] + label[2]) / 2 - (point[0] + point[2]) / 2) <= 3  # centred on it


def test_a_legend_leaves_out_the_entries_it_deletes(tmp_path):
    prs, chart = column_chart(series=(("s1", (3, 3, 3)), ("s2", (2, 2, 2))), colour=None)
    coloured_series(chart, (BLUE, RED))
    chart.has_legend = True
    legend = space_of(chart).find(f".//{{{C}}}legend")
    insert(legend, '<c:legendEntry><c:idx val="1"/><c:delete val="1"/></c:legendEntry>', before="overlay")

    image = render(tmp_path, prs)

    width = FRAME[2] - FRAME[0]
    swatch = colour_bbox(image, BLUE, tolerance=20, within=(FRAME[0] + 0.9 * width, FRAME[1], FRAME[2], FRAME[3]))
    assert swatch is not None
    # the swatches' column, right of the plot, holds the first series' only
    assert colour_bbox(image, RED, tolerance=20, within=(swatch[0], FRAME[1], swatch[2], FRAME[3])) is None


def test_a_doughnut_draws_each_series_as_a_ring_from_the_inside_out(tmp_path):
    prs, chart = column_chart(categories=("a", "b"), series=(("s1", (1, 1)), ("s2", (1, 1))), colour=None,
                              kind=XL_CHART_TYPE.DOUGHNUT)
    for vary in space_of(chart).iter(f"{{{C}}}varyColors"):
        vary.set("val", "0")
    coloured_series(chart, (BLUE, RED))

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in FRAME)
    rings = colour_bbox(image, RED, tolerance=20, within=frame)  # the outer ring
    cx, cy = round((rings[0] + rings[2]) / 2), round((rings[1] + rings[3]) / 2)
    along = [image.getpixel((x, cy + 3)) for x in range(cx, rings[2])]  # from the centre out to the right
    colours = [c for c in (BLUE if near(p, BLUE, 20) else RED if near(p, RED, 20) else None for p in along) if c]
    assert colours and colours[0] == BLUE and colours[-1] == RED  # the first series inside, the second around it


def test_a_series_on_a_second_value_axis_takes_that_axis_scale(tmp_path):
    prs, chart = column_chart(series=(("bars", (1000, 1000, 1000)), ("share", (0.5, 0.5, 0.5))), colour=None)
    coloured_series(chart, ((200, 200, 255), RED))
    plot_area = space_of(chart).find(f".//{{{C}}}plotArea")
    bar_chart = plot_area.find(f"{{{C}}}barChart")
    share = bar_chart.findall(f"{{{C}}}ser")[1]
    share.find(f"{{{C}}}spPr").append(etree.fromstring(
        f'<a:ln xmlns:a="{A}" w="38100"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:ln>'))
    line_chart = insert(plot_area, '<c:lineChart><c:grouping val="standard"/><c:marker val="1"/>'
                                   '<c:axId val="500"/><c:axId val="600"/></c:lineChart>', before="catAx")
    line_chart.insert(1, share)
    insert(share, '<c:marker><c:symbol val="none"/></c:marker>', before="cat")
    insert(plot_area, '<c:valAx><c:axId val="600"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
                      '<c:delete val="0"/><c:axPos val="r"/><c:numFmt formatCode="0%" sourceLinked="0"/>'
                      '<c:tickLblPos val="nextTo"/><c:crossAx val="500"/><c:crosses val="max"/></c:valAx>'
                      '<c:catAx><c:axId val="500"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
                      '<c:delete val="1"/><c:axPos val="b"/><c:crossAx val="600"/></c:catAx>')

    image = render(tmp_path, prs, width=800)

    frame = tuple(v * 2 for v in FRAME)
    bars = colour_bbox(image, (200, 200, 255), tolerance=10, within=frame)
    line = colour_bbox(image, RED, tolerance=40, within=frame)
    # on its own axis (0 to 60 %) the line runs high over the plot, not along the bars' floor
    assert line[3] < bars[3] - 0.5 * (bars[3] - bars[1])


@pytest.mark.parametrize("where, xml", [
    ("barChart", '<c:gapWidth val="150%"/>'),  # a percentage, as some writers give it
    ("barChart", '<c:overlap val="lots"/>'),
    ("ser", '<c:dPt><c:idx val="first"/><c:spPr><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></c:spPr></c:dPt>'),
])
def test_unreadable_numbers_in_a_chart_fall_back_to_their_defaults(tmp_path, renderer_warnings, where, xml):
    prs, chart = column_chart()
    parent = space_of(chart).find(f".//{{{C}}}{where}")
    name = etree.QName(etree.fromstring(f"<w {NS}>{xml}</w>")[0]).localname
    for old in parent.findall(f"{{{C}}}{name}"):
        parent.remove(old)
    insert(parent, xml, before="axId" if where == "barChart" else "cat")

    image = render(tmp_path, prs)

    assert colour_bbox(image, BLUE, tolerance=20, within=FRAME) is not None  # the chart is drawn
    assert renderer_warnings() == []
