"""The built-in renderer lays text out as the format says: shrink-to-fit, line breaks, indents,
capitals, baselines and bullets."""

import shutil
import subprocess

import pytest
from lxml import etree
from pptx.dml.color import RGBColor
from pptx.enum.text import PP_ALIGN
from pptx.oxml.ns import qn
from pptx.util import Inches, Pt

from pptstandin.builtin.text.body import font

from tests.helpers.decks import colour_bbox
from tests.helpers.rendering import near, new_deck, render

INK = (0, 0, 0)


def text_box(slide, lines, size=20, box=(1, 1, 8, 5)):
    """A text box (inches) holding one paragraph per line, in black at ``size`` points."""
    shape = slide.shapes.add_textbox(*(Inches(v) for v in box))
    frame = shape.text_frame
    frame.word_wrap = True
    for index, text in enumerate(lines):
        paragraph = frame.paragraphs[0] if index == 0 else frame.add_paragraph()
        run = paragraph.add_run()
        run.text = text
        run.font.size = Pt(size)
        run.font.color.rgb = RGBColor(*INK)
    return shape


def ink_box(image, box=None):
    return colour_bbox(image.crop(box) if box else image, INK, 60)


@pytest.mark.parametrize("own_spacing", [None, "spcPct", "spcPts"])
def test_shrink_to_fit_reduces_every_paragraphs_line_spacing(tmp_path, own_spacing):
    heights = {}
    for reduction in (0, 20000):
        prs, slide = new_deck()
        shape = text_box(slide, ["M"] * 8)
        if own_spacing:
            for paragraph in shape.text_frame.paragraphs:
                ppr = paragraph._p.get_or_add_pPr()
                spacing = etree.SubElement(etree.SubElement(ppr, qn("a:lnSpc")), qn("a:" + own_spacing))
                spacing.set("val", "100000" if own_spacing == "spcPct" else "2400")
        body_pr = shape.text_frame._txBody.bodyPr
        for old in list(body_pr):
            body_pr.remove(old)  # a text box comes with "resize shape to fit text"
        etree.SubElement(body_pr, qn("a:normAutofit"), lnSpcReduction=str(reduction))
        top, bottom = ink_box(render(tmp_path, prs))[1::2]
        heights[reduction] = bottom - top
    # seven line steps make the span: 20 % off each of them
    assert heights[20000] < heights[0] * 0.87


RED = (255, 0, 0)


def set_run(run, **attributes):
    for key, value in attributes.items():
        run._r.get_or_add_rPr().set(key, value)


def band(image, top, bottom, rgb=INK):
    """The ink box within rows top..bottom of the slide."""
    return colour_bbox(image, rgb, 60, within=(0, top, image.width, bottom))


def test_words_break_after_hyphens_and_inside_words_too_long_for_a_line(tmp_path):
    prs, slide = new_deck()
    # 1.5 in box: neither fits on one line; the first breaks after its hyphen
    text_box(slide, ["MMMM-MMMM"], box=(1, 1, 1.5, 3))
    text_box(slide, ["M" * 40], box=(5, 1, 1.5, 3))

    image = render(tmp_path, prs)

    hyphenated = ink_box(image, (40, 40, 200, 160))
    long_word = ink_box(image, (200, 40, 400, 160))
    one_line = 20 * 40 / 72 * 1.3  # pixels of a 20 pt line here, with room
    assert hyphenated[3] - hyphenated[1] > one_line
    assert long_word[3] - long_word[1] > 3 * one_line  # cut into several lines...
    assert 200 + long_word[2] <= 5 * 40 + 1.5 * 40 + 2  # ...each within the box


@pytest.mark.parametrize("dash", ["-", "\u2013", "\u2014"])
def test_a_line_breaks_after_a_dash_not_inside_the_word_after_it(tmp_path, dash):
    prs, slide = new_deck()
    text_box(slide, [f"MM{dash}MMMMMM"], box=(1, 1, 1.5, 3))  # 1.5 in: "MM" and the dash, then the rest

    image = render(tmp_path, prs)

    first, second = band(image, 40, 58), band(image, 58, 76)
    assert second is not None
    assert first[2] - first[0] < 2.6 * 20 * 40 / 72  # two capitals and a dash, no third capital


def test_hanging_indent_puts_the_first_line_at_the_margin_plus_the_indent(tmp_path):
    prs, slide = new_deck()
    shape = text_box(slide, ["MMMM MMMM MMMM MMMM MMMM MMMM"], box=(1, 1, 4, 3))
    ppr = shape.text_frame.paragraphs[0]._p.get_or_add_pPr()
    ppr.set("marL", str(Inches(1)))
    ppr.set("indent", str(-Inches(0.5)))

    image = render(tmp_path, prs)

    inset = 91440 * 400 / Inches(10)
    first, second = band(image, 40, 62), band(image, 62, 84)
    assert abs(first[0] - (40 + inset + 20)) <= 3  # 1 in - 0.5 in
    assert abs(second[0] - (40 + inset + 40)) <= 3  # 1 in


@pytest.mark.parametrize("cap, text", [("all", "xxxx"), ("small", "hhhh")])
def test_capitals_stand_for_lowercase_letters(tmp_path, cap, text):
    prs, slide = new_deck()
    boxes = [text_box(slide, [shown], size=60, box=(0.5 + 3 * i, 1, 3, 2)) for i, shown in enumerate(
        [text, text, text.upper()])]
    set_run(boxes[1].text_frame.paragraphs[0].runs[0], cap=cap)

    image = render(tmp_path, prs)

    lower, capped, upper = (box[3] - box[1] for box in (
        colour_bbox(image, INK, 60, within=(20 + 120 * i, 0, 140 + 120 * i, 300)) for i in range(3)))
    if cap == "all":  # as tall as capitals, taller than an x
        assert abs(capped - upper) <= 1 and capped > lower + 3
    else:  # smaller capitals: below an h's ascender and a capital H
        assert capped < lower - 3 and capped < upper - 3


@pytest.mark.parametrize("baseline, higher", [("30000", True), ("-25000", False)])
def test_superscript_and_subscript_leave_the_baseline_smaller(tmp_path, baseline, higher):
    prs, slide = new_deck()
    shape = text_box(slide, ["M"], size=40)
    raised = shape.text_frame.paragraphs[0].add_run()
    raised.text = "M"
    raised.font.size = Pt(40)
    raised.font.color.rgb = RGBColor(*RED)
    set_run(raised, baseline=baseline)

    image = render(tmp_path, prs)

    plain, shifted = ink_box(image), colour_bbox(image, RED, 60)
    assert shifted[3] - shifted[1] < 0.8 * (plain[3] - plain[1])  # smaller
    assert (shifted[3] < plain[3] - 3) if higher else (shifted[3] > plain[3] + 3)


def bullet_paragraph(slide, align, char="\u2022", typeface=None):
    shape = text_box(slide, ["MMM"], size=28)
    paragraph = shape.text_frame.paragraphs[0]
    paragraph.alignment = align
    ppr = paragraph._p.get_or_add_pPr()
    ppr.set("marL", str(Inches(0.4)))
    ppr.set("indent", str(-Inches(0.4)))
    colour = etree.SubElement(ppr, qn("a:buClr"))
    etree.SubElement(colour, qn("a:srgbClr"), val="FF0000")
    if typeface:
        etree.SubElement(ppr, qn("a:buFont"), typeface=typeface)
    etree.SubElement(ppr, qn("a:buChar"), char=char)
    return shape


@pytest.mark.parametrize("align", [PP_ALIGN.LEFT, PP_ALIGN.CENTER, PP_ALIGN.RIGHT])
def test_bullet_stands_before_its_text_whatever_the_alignment(tmp_path, align):
    prs, slide = new_deck()
    bullet_paragraph(slide, align)

    image = render(tmp_path, prs)

    bullet, text = colour_bbox(image, RED, 60), ink_box(image)
    assert bullet is not None
    assert 0 < text[0] - bullet[2] <= 16 + 4  # 0.4 in from the bullet's start, less its width


@pytest.mark.parametrize("typeface, char", [("Wingdings", "l"), ("Wingdings", "\uf06c"), ("Symbol", "\u00b7")])
def test_symbol_font_bullets_are_drawn_as_the_symbols_they_show(tmp_path, typeface, char):
    prs, slide = new_deck()
    bullet_paragraph(slide, PP_ALIGN.LEFT, char, typeface)  # a round dot in both fonts

    image = render(tmp_path, prs)

    box = colour_bbox(image, RED, 60)
    width, height = box[2] - box[0], box[3] - box[1]
    red = sum(1 for x in range(box[0], box[2]) for y in range(box[1], box[3])
              if near(image.getpixel((x, y)), RED, 60))
    assert 0.7 <= width / height <= 1.4  # round, not a letter's stroke
    assert red >= 0.6 * width * height  # filled, not an empty box


def test_symbol_font_bullets_given_as_unicode_characters_show_those_characters(tmp_path):
    prs, slide = new_deck()
    bullet_paragraph(slide, PP_ALIGN.LEFT, "\u25a0", "Wingdings")  # a black square, not a dot

    image = render(tmp_path, prs)

    box = colour_bbox(image, RED, 60)
    red = sum(1 for x in range(box[0], box[2]) for y in range(box[1], box[3])
              if near(image.getpixel((x, y)), RED, 60))
    assert red >= 0.9 * (box[2] - box[0]) * (box[3] - box[1])  # square corners: more than a dot fills

def installed(name):
    """Whether fontconfig lists a font family of that name."""
    if not shutil.which("fc-list"):
        return False
    listed = subprocess.run(["fc-list", ":", "family"], capture_output=True, text=True, timeout=10).stdout
    return any(name.lower() in line.lower().split(",") for line in listed.splitlines())


@pytest.mark.parametrize("family, closer", [("Calibri Light", "Carlito"), ("Aptos", "Carlito"),
                                             ("Aptos Display", "Carlito"), ("Roboto", "Liberation Sans"),
                                             ("FreightSansLFPro", "Liberation Sans"),
                                             ("微软雅黑", "WenQuanYi Micro Hei")])
def test_office_fonts_not_installed_take_the_free_family_of_their_width(family, closer):
    if installed(family) or not installed(closer):
        pytest.skip(f"needs {closer} installed and {family} not")
    assert font(family, False, False, False, 20).getname()[0] == closer


def test_stand_in_drawn_at_its_size_factor_is_as_wide_as_the_office_font(tmp_path):
    # Consolas sets 0.55 em a letter; its stand-in Liberation Mono 0.6, so it is drawn at 0.92
    if installed("Consolas") or not installed("Liberation Mono"):
        pytest.skip("needs Liberation Mono installed and Consolas not")
    prs, slide = new_deck()
    for top, family in ((1, "Liberation Mono"), (3, "Consolas")):
        shape = text_box(slide, ["MMMMMMMMMMMMMMMMMMMM"], size=24, box=(0.5, top, 9, 1))
        shape.text_frame.paragraphs[0].runs[0].font.name = family

    image = render(tmp_path, prs, width=800)

    own, stand_in = (ink_box(image, (0, top * 80, 800, (top + 1.5) * 80)) for top in (1, 3))
    ratio = (stand_in[2] - stand_in[0]) / (own[2] - own[0])
    assert 0.9 <= ratio <= 0.94, ratio


@pytest.mark.parametrize("family, bold_is_wider", [("Lucida Sans Unicode", False), ("Impact", False), ("Arial", True)])
def test_bold_text_in_a_font_made_in_one_weight_keeps_that_weight(tmp_path, family, bold_is_wider):
    prs, slide = new_deck()
    for top, bold in ((1, False), (3, True)):
        shape = text_box(slide, ["Foundations of Geometry"], size=28, box=(0.5, top, 9, 1))
        run = shape.text_frame.paragraphs[0].runs[0]
        run.font.name, run.font.bold = family, bold

    image = render(tmp_path, prs, width=800)

    regular, bold = (ink_box(image, (0, top * 80, 800, (top + 1.5) * 80)) for top in (1, 3))
    widths = (regular[2] - regular[0], bold[2] - bold[0])
    assert (widths[1] > widths[0] * 1.04) == bold_is_wider, widths


def test_space_before_is_left_out_above_the_first_paragraph_only(tmp_path):
    tops = {}
    for before in (None, 3600):
        prs, slide = new_deck()
        shape = text_box(slide, ["MMM", "MMM"], size=20)
        if before:
            for paragraph in shape.text_frame.paragraphs:
                spacing = etree.SubElement(paragraph._p.get_or_add_pPr(), qn("a:spcBef"))
                etree.SubElement(spacing, qn("a:spcPts"), val=str(before))
        image = render(tmp_path, prs).convert("L")
        inked = [y for y in range(image.height) if image.crop((0, y, image.width, y + 1)).getextrema()[0] < 100]
        tops[before] = inked[0], next(y for y, above in zip(inked[1:], inked) if y > above + 1)
    assert abs(tops[3600][0] - tops[None][0]) <= 1  # nothing added at the top of the box
    assert tops[3600][1] - tops[None][1] >= 36 * 40 / 72 - 2  # 36 pt before the second


def bullet_red_box(tmp_path, *elements, own=True):
    """The red bullet's ink box: ``elements`` (tag, attributes) in the paragraph's own properties,
    or with ``own`` false in the text box's list style for its level."""
    prs, slide = new_deck()
    shape = bullet_paragraph(slide, PP_ALIGN.LEFT)
    ppr = shape.text_frame.paragraphs[0]._p.get_or_add_pPr()
    target = ppr
    if not own:
        lst = shape.text_frame._txBody.find(qn("a:lstStyle"))
        target = etree.SubElement(lst, qn("a:lvl1pPr"))
    for tag, attributes in elements:
        element = etree.Element(qn(tag), **attributes)
        if tag == "a:buClr":
            etree.SubElement(element, qn("a:srgbClr"), val="0000FF")
        target.insert(0, element)  # before the bullet's colour, font and character
    return colour_bbox(render(tmp_path, prs), RED, 60)


@pytest.mark.parametrize("size", [("a:buSzPct", {"val": "50000"}), ("a:buSzPct", {"val": "50%"}),
                                  ("a:buSzPts", {"val": "1400"})])
def test_bullet_takes_its_own_size(tmp_path, size):
    plain = bullet_red_box(tmp_path)
    smaller = bullet_red_box(tmp_path, size)
    assert smaller[3] - smaller[1] <= 0.65 * (plain[3] - plain[1])  # half of 28 pt, or 14 pt


def test_nearest_bullet_colour_wins_and_follow_text_stops_the_list_styles(tmp_path):
    # the paragraph's red buClr wins over the list style's blue one
    assert bullet_red_box(tmp_path, ("a:buClr", {}), own=False) is not None
    prs, slide = new_deck()
    shape = bullet_paragraph(slide, PP_ALIGN.LEFT)
    ppr = shape.text_frame.paragraphs[0]._p.get_or_add_pPr()
    ppr.remove(ppr.find(qn("a:buClr")))
    ppr.insert(0, etree.Element(qn("a:buClrTx")))  # the text's colour, not the list style's red
    lvl = etree.SubElement(shape.text_frame._txBody.find(qn("a:lstStyle")), qn("a:lvl1pPr"))
    etree.SubElement(etree.SubElement(lvl, qn("a:buClr")), qn("a:srgbClr"), val="FF0000")
    image = render(tmp_path, prs)
    assert colour_bbox(image, RED, 60) is None
    assert ink_box(image)[0] < 40 + 8  # the bullet is drawn, in the text's black


def ink_rows(image, threshold=128):
    """The rows of the slide holding ink darker than ``threshold``."""
    grey = image.convert("L")
    return [y for y in range(grey.height) if grey.crop((0, y, grey.width, y + 1)).getextrema()[0] < threshold]


def test_text_is_measured_at_its_exact_size_not_a_whole_pixel_size(tmp_path):
    # 13.7 pt is 7.6 px here: a line that fits at that size, but not at 8 px, stays one line
    from PIL import Image, ImageDraw

    size = 13.7
    text = "MM " * 9 + "MM"
    family = font(None, False, False, False, 10).getname()[0]
    measure = ImageDraw.Draw(Image.new("L", (1, 1))).textlength
    exact = measure(text, font=font(family, False, False, False, size * 40 / 72))
    assert measure(text, font=font(family, False, False, False, 8)) > exact * 1.03
    room = exact * 1.02 / 40 + 0.2  # inches, with the box's insets
    prs, slide = new_deck()
    shape = text_box(slide, [text], size=size, box=(1, 1, room, 2))
    shape.text_frame.paragraphs[0].runs[0].font.name = family

    rows = ink_rows(render(tmp_path, prs))

    assert rows[-1] - rows[0] < 1.5 * size * 40 / 72  # one line


def test_reduced_line_spacing_is_taken_above_the_text(tmp_path):
    tops = {}
    for percent in (100000, 70000):
        prs, slide = new_deck()
        shape = text_box(slide, ["MMM"], size=40)
        spacing = etree.SubElement(shape.text_frame.paragraphs[0]._p.get_or_add_pPr(), qn("a:lnSpc"))
        etree.SubElement(spacing, qn("a:spcPct"), val=str(percent))
        tops[percent] = ink_rows(render(tmp_path, prs))[0]
    line = 40 * 40 / 72 * 1.2
    assert tops[100000] - tops[70000] >= 0.8 * 0.3 * line  # the whole 30 % of the line, not half of it


def line_tops(rows):
    """The first row of each run of consecutive ink rows."""
    return [row for index, row in enumerate(rows) if index == 0 or rows[index - 1] != row - 1]


def test_widened_line_spacing_puts_part_of_its_extra_above_the_first_line_and_all_of_it_between_lines(tmp_path):
    tops = {}
    for percent in (100000, 200000):
        prs, slide = new_deck()
        shape = text_box(slide, ["MMM", "MMM"], size=40)
        for paragraph in shape.text_frame.paragraphs:
            spacing = etree.SubElement(paragraph._p.get_or_add_pPr(), qn("a:lnSpc"))
            etree.SubElement(spacing, qn("a:spcPct"), val=str(percent))
        tops[percent] = line_tops(ink_rows(render(tmp_path, prs)))
    line = 40 * 40 / 72 * 1.2
    assert abs((tops[200000][0] - tops[100000][0]) - 2 / 3 * line) <= 2
    assert abs((tops[200000][1] - tops[200000][0]) - 2 * line) <= 2


@pytest.mark.parametrize("vert, corner", [("vert", "top right"), ("eaVert", "top right"), ("vert270", "bottom left")])
def test_vertical_table_text_is_turned_into_its_cell(tmp_path, vert, corner):
    prs, slide = new_deck()
    table = slide.shapes.add_table(1, 1, Inches(1), Inches(1), Inches(1.5), Inches(4)).table
    cell = table.cell(0, 0)
    cell.text = "MMM"
    run = cell.text_frame.paragraphs[0].runs[0]
    run.font.size, run.font.color.rgb = Pt(20), RGBColor(*RED)
    cell._tc.get_or_add_tcPr().set("vert", vert)  # left-aligned, at the top of the turned text

    image = render(tmp_path, prs)

    text = colour_bbox(image, RED, 60)
    assert text[3] - text[1] > 2 * (text[2] - text[0])  # standing, not lying
    x_mid, y_mid = (40 + 100) / 2, (40 + 200) / 2  # the cell spans 40..100 and 40..200 px
    if corner == "top right":
        assert text[0] > x_mid and text[3] < y_mid
    else:
        assert text[2] < x_mid and text[1] > y_mid


def test_a_line_break_at_the_end_of_a_paragraph_leaves_an_empty_line(tmp_path):
    tops = {}
    for trailing in (False, True):
        prs, slide = new_deck()
        shape = text_box(slide, ["MMM", "MMM"], size=20)
        if trailing:
            first = shape.text_frame.paragraphs[0]._p
            first.append(etree.Element(qn("a:br")))
        rows = ink_rows(render(tmp_path, prs))
        tops[trailing] = next(y for y, above in zip(rows[1:], rows) if y > above + 1)
    assert tops[True] - tops[False] >= 20 * 40 / 72  # the second paragraph a line lower


def test_letters_without_a_fill_show_in_their_outline_colour(tmp_path):
    prs, slide = new_deck()
    shape = text_box(slide, ["MMM"], size=40)
    rpr = shape.text_frame.paragraphs[0].runs[0]._r.get_or_add_rPr()
    for old in list(rpr):
        rpr.remove(old)
    outline = etree.SubElement(rpr, qn("a:ln"), w="18000")
    etree.SubElement(etree.SubElement(outline, qn("a:solidFill")), qn("a:srgbClr"), val="FF0000")
    etree.SubElement(rpr, qn("a:noFill"))

    image = render(tmp_path, prs)

    assert colour_bbox(image, RED, 60) is not None
    assert ink_box(image) is None  # not in the default black


@pytest.mark.parametrize("centred", [False, True])
def test_anchor_centre_stands_the_text_block_in_the_middle_of_the_box(tmp_path, centred):
    prs, slide = new_deck()
    shape = text_box(slide, ["MMMM MMMM", "MM"], box=(1, 1, 8, 3))  # left-aligned lines
    if centred:
        shape.text_frame._txBody.bodyPr.set("anchorCtr", "1")

    image = render(tmp_path, prs)

    box = ink_box(image)
    middle = (40 + 360) / 2
    if centred:
        assert abs((box[0] + box[2]) / 2 - middle) <= 3  # the widest line centred...
        assert band(image, box[1] + 16, box[1] + 40)[0] - box[0] <= 2  # ...the other left-aligned to it
    else:
        assert box[0] <= 40 + 8


# --- line metrics ---------------------------------------------------------------------------------

LINE_WIDTH = 1440  # two pixels per point on a 10 in slide
PX_PER_PT = LINE_WIDTH / 720


def descent(family):
    """The descent (share of the em) of the lines of the file drawing ``family``."""
    from fontTools.ttLib import TTFont

    face = TTFont(font(family, False, False, False, 20).path, fontNumber=0, lazy=True)
    return -face["hhea"].descent / face["head"].unitsPerEm


def baselines(image, top=0, bottom=None):
    """The baseline row of each line of capitals H: the row below the last inked row of each band
    of inked rows (between rows top and bottom)."""
    rows = [y for y in ink_rows(image) if top <= y < (bottom or image.height)]
    ends = [y for y, after in zip(rows, rows[1:] + [None]) if after != y + 1]
    return [end + 1 for end in ends]


def plain_body(shape):
    """The text box's body properties, emptied (a text box comes with "resize shape to fit text")."""
    body_pr = shape.text_frame._txBody.bodyPr
    for old in list(body_pr):
        body_pr.remove(old)
    return body_pr


def spacing(ppr, tag, kind, val):
    etree.SubElement(etree.SubElement(ppr, qn(tag)), qn(kind), val=str(val))


# font, size (pt), paragraph spacing (element, kind, value) and the pitch it makes in line heights
# of 1.2 em (scale) plus points (extra)
LINE_CASES = [
    ("Calibri", 28, None, 1.0, 0),
    ("Arial", 12, None, 1.0, 0),
    ("Times New Roman", 44, None, 1.0, 0),
    ("DejaVu Sans", 20, None, 1.0, 0),
    ("Calibri", 24, ("a:lnSpc", "a:spcPct", 80000), 0.8, 0),
    ("Arial", 24, ("a:lnSpc", "a:spcPct", 150000), 1.5, 0),
    ("Calibri", 24, ("a:lnSpc", "a:spcPts", 3000), None, 30),
    ("DejaVu Sans", 20, ("a:spcBef", "a:spcPct", 50000), 1.5, 0),
    ("Calibri", 20, ("a:spcAft", "a:spcPts", 1200), 1.0, 12),
]


@pytest.mark.parametrize("family, size, spaced, scale, extra", LINE_CASES)
def test_lines_are_1_2_em_apart_with_the_fonts_descent_below_the_baseline(
        tmp_path, family, size, spaced, scale, extra):
    prs, slide = new_deck()
    shape = text_box(slide, ["HHH"] * 3, size=size, box=(1, 1, 8, 5.5))
    plain_body(shape)
    for paragraph in shape.text_frame.paragraphs:
        paragraph.runs[0].font.name = family
        if spaced:
            spacing(paragraph._p.get_or_add_pPr(), *spaced)

    found = baselines(render(tmp_path, prs, width=LINE_WIDTH))

    line = size * 1.2 * (scale or 0) + extra  # points from one line's top to the next one's
    box_top = 72 + 3.6  # the box at 1 in, its default top inset 0.05 in
    first = box_top + (line if spaced and spaced[0] == "a:lnSpc" else size * 1.2)
    if scale and scale > 1 and spaced[0] == "a:lnSpc":
        first -= (line - size * 1.2) / 3  # a third of the extra spacing is not above the first line
    first -= descent(family) * size
    want = [first + line * index for index in range(3)]
    assert found == pytest.approx([y * PX_PER_PT for y in want], abs=1.5)


def test_a_font_without_a_file_takes_the_descent_freetype_gives():
    # Pillow's own font, used where no font file is found, lives in memory
    from PIL import ImageFont

    from pptstandin.builtin.text.lines import descent as line_descent

    face = ImageFont.load_default(size=40)
    assert line_descent(face, 40) == pytest.approx(face.getmetrics()[1], abs=0.01)


def test_bottom_anchored_text_keeps_its_descent_above_the_inset(tmp_path):
    prs, slide = new_deck()
    shape = text_box(slide, ["HHH"], size=40, box=(1, 1, 8, 3))
    shape.text_frame.paragraphs[0].runs[0].font.name = "Calibri"
    plain_body(shape).set("anchor", "b")

    (found,) = baselines(render(tmp_path, prs, width=LINE_WIDTH))

    want = (72 * 4 - 3.6 - descent("Calibri") * 40) * PX_PER_PT
    assert found == pytest.approx(want, abs=1.5)


@pytest.mark.parametrize("anchor", ["b", "ctr"])
def test_the_last_paragraphs_space_after_does_not_lift_anchored_text(tmp_path, anchor):
    found = {}
    for after in (None, 2400):
        prs, slide = new_deck()
        shape = text_box(slide, ["HHH", "HHH"], size=24, box=(1, 1, 8, 4))
        plain_body(shape).set("anchor", anchor)
        if after:
            for paragraph in shape.text_frame.paragraphs:
                spacing(paragraph._p.get_or_add_pPr(), "a:spcAft", "a:spcPts", after)
        found[after] = baselines(render(tmp_path, prs, width=LINE_WIDTH))
    # the space after the first paragraph parts the lines, the block growing up from the bottom or
    # both ways from the middle; the space after the last is not there
    gap = 24 * PX_PER_PT
    lift = gap / 2 if anchor == "ctr" else gap
    assert found[2400] == pytest.approx([found[None][0] - lift, found[None][1] + gap - lift], abs=1.5)


def test_a_table_row_grows_to_the_height_its_lines_are_drawn_in(tmp_path):
    # the row's height is measured with the same lines the text is drawn in: the last line's
    # descent and the bottom inset end exactly where the next row starts
    prs, slide = new_deck()
    graphic_frame = slide.shapes.add_table(2, 1, Inches(1), Inches(1), Inches(4), Inches(0.4))
    # a table without a style: no fills behind the letters, no borders between the rows
    graphic_frame._element.graphic.graphicData.tbl.tblPr.find(qn("a:tableStyleId")).text = (
        "{2D5ABB26-0587-4C30-8999-92F81FD0307C}")
    table = graphic_frame.table
    table.rows[0].height = table.rows[1].height = Inches(0.2)
    frame = table.cell(0, 0).text_frame
    for index in range(3):
        paragraph = frame.paragraphs[0] if index == 0 else frame.add_paragraph()
        run = paragraph.add_run()
        run.text = "HHH"
        run.font.size, run.font.name = Pt(24), "Calibri"
        run.font.color.rgb = RGBColor(*INK)
        spacing(paragraph._p.get_or_add_pPr(), "a:lnSpc", "a:spcPct", 130000)
    table.cell(1, 0).fill.solid()
    table.cell(1, 0).fill.fore_color.rgb = RGBColor(*RED)

    image = render(tmp_path, prs, width=LINE_WIDTH)

    next_row = colour_bbox(image, RED, 20)[1]
    last = baselines(image, bottom=next_row)[-1]
    below = 3.6 + descent("Calibri") * 24  # the cell's bottom inset 0.05 in, then the descent
    assert next_row - last == pytest.approx(below * PX_PER_PT, abs=1.5)


# --- justified and distributed lines --------------------------------------------------------------


def line_boxes(image):
    """The ink box of each line of text (bands of inked rows, lowercase letters joined)."""
    rows = ink_rows(image)
    bands, start = [], None
    for y, after in zip(rows, rows[1:] + [None]):
        start = y if start is None else start
        if after is None or after > y + 2:
            bands.append(ink_box(image, (0, start, image.width, y + 1)))
            start = None
    return bands


def test_justified_lines_fill_the_width_but_the_last_and_those_a_break_ends(tmp_path):
    prs, slide = new_deck()
    shape = text_box(slide, ["word " * 14 + "end"], size=20, box=(1, 1, 4, 4))
    paragraph = shape.text_frame.paragraphs[0]
    paragraph.alignment = PP_ALIGN.JUSTIFY
    p = paragraph._p
    etree.SubElement(p, qn("a:br"))
    run = etree.SubElement(p, qn("a:r"))
    run.append(etree.fromstring(etree.tostring(paragraph.runs[0]._r.rPr)))
    etree.SubElement(run, qn("a:t")).text = "word " * 7 + "end"

    lines = line_boxes(render(tmp_path, prs, width=800))

    right = 5 * 80 - 0.1 * 80  # the box's right edge less its inset, at 80 px per inch
    ends = [box[2] for box in lines]
    short = [index for index, end in enumerate(ends) if end < right - 20]
    # two lines keep their natural spacing: the one the break ends and the paragraph's last
    assert len(lines) >= 5 and len(short) == 2 and short[1] == len(lines) - 1
    reaching = [end for index, end in enumerate(ends) if index not in short]
    assert reaching == pytest.approx([right] * len(reaching), abs=2)


@pytest.mark.parametrize("text", ["HHH", "HH HH"])
def test_distributed_lines_fill_the_width_even_the_last(tmp_path, text):
    prs, slide = new_deck()
    shape = text_box(slide, [text], size=20, box=(1, 1, 4, 1))
    shape.text_frame.paragraphs[0]._p.get_or_add_pPr().set("algn", "dist")

    (line,) = line_boxes(render(tmp_path, prs, width=800))

    assert (line[0], line[2]) == pytest.approx((1.1 * 80, 4.9 * 80), abs=3)


@pytest.mark.parametrize("text, stops, interval, second_at", [
    ("I\tI", None, None, 0.5),             # the deck's default stops: every half inch here
    ("I\t\tI", None, None, 1.0),
    ("I\tI", None, Inches(0.8), 0.8),      # the paragraph's own interval
    ("I\tI\tI", [Inches(2.2)], None, 2.2), # a listed stop, then default ones beyond it
])
def test_tabs_move_the_text_after_them_to_the_next_stop(tmp_path, text, stops, interval, second_at):
    prs, slide = new_deck()
    shape = text_box(slide, [text], size=20, box=(1, 1, 8, 1))
    ppr = shape.text_frame.paragraphs[0]._p.get_or_add_pPr()
    if interval:
        ppr.set("defTabSz", str(interval))
    if stops:
        tab_list = etree.SubElement(ppr, qn("a:tabLst"))
        for stop in stops:
            etree.SubElement(tab_list, qn("a:tab"), pos=str(stop), algn="l")

    image = render(tmp_path, prs)

    # columns holding ink, gathered into strokes: one per letter "I", none for a tab
    columns = [x for x in range(image.width) if band(image.crop((x, 40, x + 1, 80)), 0, 40)]
    strokes = [x for x in columns if x - 1 not in columns]
    inner_left = (1 + 0.1) * 40  # the box's left edge and its inset, at 40 px per inch
    assert len(strokes) == text.count("I")
    assert abs(strokes[1] - (inner_left + second_at * 40)) <= 2
    if len(strokes) == 3:  # the next default stop past 2.2 in is at 2.5 in
        assert abs(strokes[2] - (inner_left + 2.5 * 40)) <= 2


def test_an_empty_line_a_break_ends_is_as_high_as_the_breaks_own_size(tmp_path):
    tops = {}
    for points in (3, 40):
        prs, slide = new_deck()
        paragraph = text_box(slide, ["MMM"], size=20).text_frame.paragraphs[0]._p
        line_break = etree.Element(qn("a:br"))
        etree.SubElement(line_break, qn("a:rPr"), sz=str(points * 100))
        paragraph.insert(paragraph.index(paragraph.find(qn("a:r"))), line_break)
        rows = ink_rows(render(tmp_path, prs))
        tops[points] = rows[0]
    assert abs(tops[40] - tops[3] - (40 - 3) * 1.2 * 40 / 72) <= 2


@pytest.mark.parametrize("keeps_text_colour, expected", [(False, (0, 0, 255)), (True, INK)])
def test_hyperlink_text_is_underlined_in_the_themes_hyperlink_colour(tmp_path, keeps_text_colour, expected):
    prs, slide = new_deck()  # the theme's hyperlink colour is 0000FF
    shape = text_box(slide, ["MMMM"], size=40, box=(1, 1, 8, 1.5))
    run = shape.text_frame.paragraphs[0].runs[0]
    run.hyperlink.address = "https://example.com/"
    if keeps_text_colour:
        link = run._r.get_or_add_rPr().find(qn("a:hlinkClick"))
        link.append(etree.fromstring(
            '<a:extLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:ext uri="{A12FA001-AC4F-418D'
            '-AE19-62706E023703}"><ahyp:hlinkClr xmlns:ahyp="http://schemas.microsoft.com/office/drawing/2018/'
            'hyperlinkcolor" val="tx"/></a:ext></a:extLst>'))

    image = render(tmp_path, prs, width=800)

    text = colour_bbox(image, expected, 60)
    assert text is not None, "no text in the expected colour"
    # the underline: one row below the letters inked over (nearly) the text's whole width
    width = text[2] - text[0]
    inked = [sum(near(image.getpixel((x, y)), expected, 60) for x in range(text[0], text[2]))
             for y in range(text[1], text[3])]
    assert any(count > 0.9 * width for count in inked[-8:]), inked[-8:]


def test_underline_thinner_than_a_pixel_shows_as_the_share_it_covers(tmp_path):
    # 10 pt at 40 px an inch: 5.6 px letters, an underline a third of a pixel thick
    prs, slide = new_deck()
    shape = text_box(slide, ["underlined text here"], size=10, box=(1, 1, 8, 1))
    shape.text_frame.paragraphs[0].runs[0].font.underline = True

    image = render(tmp_path, prs).convert("L")

    text = image.point(lambda v: 255 if v < 250 else 0).getbbox()  # where anything is drawn
    rows = [[image.getpixel((x, y)) for x in range(text[0] + 2, text[2] - 2)] for y in range(text[1], text[3])]
    long_rows = [row for row in rows if sum(v < 250 for v in row) > 0.9 * len(row)]
    assert long_rows, "no underline"
    assert 100 <= min(min(row) for row in long_rows[-1:]) <= 230  # grey, not the letters' full black


def shrunk_text_box(slide, text, size_hundredths, font_scale=None):
    """A text box whose one run is ``size_hundredths`` large, shrunk to fit at ``font_scale``."""
    shape = text_box(slide, [text], size=size_hundredths / 100, box=(0.5, 1, 9, 2))
    shape.text_frame.word_wrap = False
    body_pr = shape.text_frame._txBody.bodyPr
    for old in list(body_pr):
        body_pr.remove(old)
    if font_scale is not None:
        etree.SubElement(body_pr, qn("a:normAutofit"), fontScale=str(font_scale))
    return shape


@pytest.mark.parametrize("size, font_scale, whole, exact", [
    (2000, 77500, 1600, 1550),  # 15.5 pt: half a point rounds up
    (1600, 92500, 1500, 1480),  # 14.8 pt
    (2800, 62500, 1800, 1750),  # 17.5 pt
])
def test_shrink_to_fit_sets_its_text_in_whole_points(tmp_path, size, font_scale, whole, exact):
    widths = {}
    for key, hundredths, scale in (("shrunk", size, font_scale), ("whole", whole, None), ("exact", exact, None)):
        prs, slide = new_deck()
        shrunk_text_box(slide, "MMMMMMMMMMMMMMMMMMMMMMMM", hundredths, scale)
        left, _, right, _ = ink_box(render(tmp_path, prs, width=1600))
        widths[key] = right - left
    assert abs(widths["shrunk"] - widths["whole"]) <= 2
    assert abs(widths["shrunk"] - widths["exact"]) > 4


@pytest.mark.parametrize("latin", ["Liberation Mono", "DejaVu Sans"])
def test_cjk_characters_take_the_east_asian_font_and_latin_letters_the_latin_one(tmp_path, latin):
    from PIL import Image, ImageDraw

    cjk, letters = "\u6f22\u5b57\u6f22\u5b57", "illustrate illustrate"
    prs, slide = new_deck()
    frame = text_box(slide, [cjk + letters], size=40, box=(0.5, 1, 9, 2)).text_frame
    frame.word_wrap = False
    run = frame.paragraphs[0].runs[0]
    run.font.name = latin
    etree.SubElement(run._r.get_or_add_rPr(), qn("a:ea"), typeface="Microsoft YaHei")

    left, _, right, _ = ink_box(render(tmp_path, prs, width=1600))

    size_px = 40 * 1600 / 720
    measure = ImageDraw.Draw(Image.new("L", (1, 1))).textlength
    expected = (measure(cjk, font=font("Microsoft YaHei", False, False, True, size_px))
                + measure(letters, font=font(latin, False, False, False, size_px)))
    assert abs((right - left) - expected) < 0.03 * expected
